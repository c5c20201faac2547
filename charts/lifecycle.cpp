// A chart block's lifecycle: the method dispatcher, start, process
// parameters, and the hooks through which the runtime shell drives a started
// block (initialize, enable, disable, gateway, terminate).
#include <cstring>
#include <new>

#include "chart_instance.h"
#include "charts/charts.h"
#include "machine/machine.h"
#include "mex/mex.h"

namespace sfb::charts {

namespace {

// ---- hooks, as the runtime shell calls them through ChartHooks

void on_initialize(void* p) {
  ChartInstance& instance = *as_instance(p);
  // The 0 asks for the partial registration; start has already made the full one with 1.
  debug_register(instance.block, 0);
  initialize_params(instance);
  // The chart's own initialisation.
  instance.event = -1;
  // This time variable belongs to the machine, not to the instance, so each hook that sets it
  // overwrites what another chart block left there.
  machine::current_time = ssGetT(instance.block);
  instance.is_active = 0;
}

void on_enable(void* p) { machine::current_time = ssGetT(as_instance(p)->block); }

void on_disable(void* p) { machine::current_time = ssGetT(as_instance(p)->block); }

void on_gateway(void* p) { gateway(*as_instance(p)); }

// Tolerates a null instance, unlike the other hooks that take this pointer. The block pointer is
// copied out first because it is still needed after the instance is freed. The hook record lies
// inside the instance and goes with it, so the user-data slot is emptied to keep instance_of_block
// from following a dangling pointer.
void on_terminate(void* p) {
  if (ChartInstance* instance = as_instance(p)) {
    BlockRecord* block = instance->block;
    // The same condition under which set_work_widths registers the chart's dwork.
    if (block_is_code_generation(block) || block_is_external_mode(block)) {
      release_dwork_var_names(block);
    }
    finalize(*instance);
    heap_free(instance);
    ssSetUserData(block, nullptr);
  }
  // Runs even without an instance, since set_work_widths can load this information before the
  // block has started.
  machine::unload_optimization_info();
}

mxArray* on_get_sim_state(BlockRecord* block) { return get_sim_state(block); }

void on_set_sim_state(BlockRecord* block, const mxArray* state) { set_sim_state(block, state); }

std::int32_t on_write_rtw(BlockRecord* block) { return write_rtw(block); }

// Not stored in ChartHooks: start calls it directly.
void on_init_subcharts(ChartInstance& instance) { init_child_structs(instance); }

}  // namespace

// ------------------------------------------------------------------ helpers

ChartInstance* instance_of_block(const BlockRecord* block) {
  // The slot holds the address of the hooks member, not of the instance, so the way back goes
  // through the instance pointer that start stored in the record.
  const auto* hooks = static_cast<const ChartHooks*>(block ? ssGetUserData(block) : nullptr);
  return hooks ? as_instance(hooks->instance) : nullptr;
}

std::uint32_t chart_index(const ChartConfig& chart) {
  // Pointer subtraction, so the chart must be an element of the model's own array and never a
  // copy: &charts[2] gives 2.
  return static_cast<std::uint32_t>(&chart - machine::deliverable_model().charts);
}

std::string chart_function_name(const ChartConfig& chart, const char* role) {
  // An empty role leaves the trailing underscore in the name.
  return "c" + std::to_string(chart.chart_file_number) + "_" +
         machine::deliverable_model().model_name + "_" + role;
}

std::string is_active_name(const ChartConfig& chart) {
  return "is_active_c" + std::to_string(chart.chart_file_number) + "_" +
         machine::deliverable_model().model_name;
}

const char* data_name(const ChartConfig& chart, std::uint32_t n) {
  if (n == 1) return chart.variant->output_name;
  // The output takes number 1, so later inputs shift down by one: n = 0 gives input_names[0], n =
  // 2 gives input_names[1], n = 3 gives input_names[2]. The caller must keep n in range, as
  // nothing is checked here.
  return chart.variant->input_names[n == 0 ? 0 : n - 1];
}

// --------------------------------------------------------- method dispatcher

void method_dispatcher(const ChartConfig& chart, BlockRecord* block, int method, void* /*data*/) {
  switch (method) {
    case kFlagSetWorkWidths: set_work_widths(chart, block); break;
    case kFlagStart: start(chart, block); break;
    case kFlagProcessParameters: process_parameters(chart, block); break;
    default: {
      const std::string dispatcher = chart_function_name(chart, "method_dispatcher");
      raise_chart_error("Stateflow Internal Error:\nError calling %s.\nCan't handle method %d.\n",
                        dispatcher.c_str(), method);
    }
  }
}

// -------------------------------------------------------------------- start

void start(const ChartConfig& chart, BlockRecord* block) {
  // A started block keeps its one instance until its terminate. A second
  // start is refused before it allocates anything, so the instance, its
  // debugger registration and the model's run stay as the first start left
  // them, and the terminate to come ends them once.
  if (instance_of_block(block)) {
    const std::string name = chart_function_name(chart, "start");
    raise_chart_error(
        "Stateflow Internal Error:\nError calling %s.\nThe chart block is started already.\n",
        name.c_str());
  }
  void* memory = heap_alloc(sizeof(ChartInstance));
  if (!memory) raise_chart_error("Could not allocate memory for chart instance.");
  auto* instance = new (memory) ChartInstance;
  std::memset(instance, 0, sizeof *instance);
  instance->chart = &chart;

  const ChartCallbacks& callbacks = chart_callbacks(chart);
  ChartHooks& h = instance->hooks;
  h.instance = instance;
  h.is_embedded_matlab = 1;
  h.initialized = 0;
  h.gateway = &mex::boundary<&on_gateway>::fn;
  h.initialize = &mex::boundary<&on_initialize>::fn;
  h.terminate = &mex::boundary<&on_terminate>::fn;
  h.enable = &mex::boundary<&on_enable>::fn;
  h.disable = &mex::boundary<&on_disable>::fn;
  h.get_sim_state = &mex::boundary<&on_get_sim_state>::fn;
  h.set_sim_state = &mex::boundary<&on_set_sim_state>::fn;
  h.sim_state_info = callbacks.sim_state_info;
  h.zero_crossings = nullptr;
  h.direct_gateway = 0;
  h.derivatives = nullptr;
  h.write_rtw = &mex::boundary<&on_write_rtw>::fn;
  h.start = callbacks.start;
  h.set_work_widths = callbacks.set_work_widths;
  h.ext_mode_exec = nullptr;
  h.step_prologue = nullptr;
  h.step_prologue_repeat = nullptr;
  h.step_epilogue = nullptr;

  instance->block = block;
  ssSetUserData(block, &instance->hooks);
  init_data_store_addresses(*instance);
  on_init_subcharts(*instance);
  debug_register(block, 1);
}

// ------------------------------------------------------- process parameters

void process_parameters(const ChartConfig& /*chart*/, BlockRecord* block) {
  // The count is read again on every pass.
  for (int i = 0; i < ssGetNumRunTimeParams(block); ++i) {
    GenericCallback callback = block->model ? block->model->generic_callback : nullptr;
    // Only parameters with bit 1 set in their attributes are passed on: 3 & 2 is 2 and qualifies,
    // 5 & 2 is 0 and does not.
    if ((ssGetSFcnParamAttributes(block, i) & 2u) != 0 && callback) {
      mex::call_out(callback, block, 33, static_cast<std::int32_t>(i), nullptr);
    }
  }
  if (machine::machine_is_initialized() != 0) {
    // A block whose slot is still empty has no instance to initialise.
    if (ChartInstance* instance = instance_of_block(block)) initialize_params(*instance);
  }
}

// ------------------------------------------------------------------ gateway

void gateway(ChartInstance& instance) {
  // There is no default case, so a kind not listed here would run no step and raise nothing.
  switch (chart_kind(*instance.chart)) {
    case ChartKind::vector_limiter: vector_limiter_step(instance); break;
    case ChartKind::magnitude_floor: magnitude_floor_step(instance); break;
  }
}

}  // namespace sfb::charts
