// The machine layer: model-wide data, method routing and the model's
// lifecycle, written once over the deliverable's ModelConfig.
#include "machine/machine.h"

#include <cstring>

#include "charts/charts.h"
#include "mex/mex.h"
#include "platform/whole_number.h"

namespace sfb::machine {

std::uint32_t machine_number = 0;
double current_time = 0.0;
std::int32_t initializer_callable = 1;
std::int32_t terminator_callable = 0;

namespace {

// The model's optimisation information while it is cached. It is persistent,
// so nothing but this layer destroys it: unload_optimization_info, or the end
// of the library's life when a cache is still held then (a library unloaded
// between a set work widths and the chart terminate that would drop it).
struct OptimizationInfoCache {
  mxArray* array = nullptr;
  OptimizationInfoCache() = default;
  OptimizationInfoCache(const OptimizationInfoCache&) = delete;
  OptimizationInfoCache& operator=(const OptimizationInfoCache&) = delete;
  ~OptimizationInfoCache() {
    if (array) mxDestroyArray(array);
  }
};
OptimizationInfoCache optimization_info_cache;

// The method flag of a simulator call: element 0 of the fourth right-hand
// argument, truncated toward zero. A flag that is missing or that no 32-bit
// integer can hold gives a value that no method has.
std::int32_t method_flag(int nrhs, mxArray* prhs[]) {
  constexpr std::int32_t kNoFlag = -1;
  if (nrhs < 4 || !prhs || !prhs[3]) return kNoFlag;
  const double* p = mxGetPr(prhs[3]);
  return p ? platform::int_of(p[0]).value_or(kNoFlag) : kNoFlag;
}

}  // namespace

// ------------------------------------------------------------ mexFunction

int every_call_hook(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
  if (nlhs >= 0) return 0;
  if (method_flag(nrhs, prhs) == kFlagSetWorkWidths && plhs) {
    install_shell_methods(reinterpret_cast<BlockRecord*>(plhs[1]));
  }
  return 0;
}

// --------------------------------------------------------- method routing

int machine_method_dispatcher(BlockRecord* block, const char* machine_name,
                              std::uint32_t chart_number, const char* specialization, int method,
                              void* data) {
  if (!machine_name || std::strcmp(machine_name, deliverable_model().model_name) != 0) return 0;
  return chart_dispatcher(block, chart_number, specialization, method, data);
}

int chart_dispatcher(BlockRecord* block, std::uint32_t chart_number, const char* /*specialization*/,
                     int method, void* data) {
  const ChartConfig* chart = find_chart(deliverable_model(), chart_number);
  if (!chart) return 0;
  charts::method_dispatcher(*chart, block, method, data);
  return 1;
}

// --------------------------------------------------------------- lifecycle

void machine_initialize(BlockRecord* block) {
  // Asked on every call; only the low byte counts.
  const bool code_generation = static_cast<std::uint8_t>(block_is_code_generation(block)) != 0;
  if (initializer_callable == 0) return;
  // The flags change first: a registration that raises still leaves the
  // model initialised, so a later start does not try again.
  initializer_callable = 0;
  terminator_callable = 1;
  if (code_generation) {
    machine_register_exports(block);
  } else {
    debug_register();
  }
  model_initialize();
}

void machine_terminate() {
  if (terminator_callable == 0) return;
  terminator_callable = 0;
  initializer_callable = 1;
  model_terminate();
  debug_terminate_machine();
}

int machine_intercept_hook(int /*is_start*/) { return 0; }

int machine_is_initialized() { return initializer_callable == 0 ? 1 : 0; }

// ------------------------------------------------ optimisation information

mxArray* load_optimization_info() {
  if (optimization_info_cache.array) return optimization_info_cache.array;
  const ModelConfig& model = deliverable_model();
  mxArray* info = preload_optimization_info(model.model_name, model.model_name);
  mexMakeArrayPersistent(info);
  optimization_info_cache.array = info;
  return info;
}

void unload_optimization_info() {
  if (!optimization_info_cache.array) return;
  mxDestroyArray(optimization_info_cache.array);
  optimization_info_cache.array = nullptr;
}

// ------------------------------------------------- the model's own routines

void debug_register() {
  const ModelConfig& model = deliverable_model();
  machine_number = debug_register_machine(model.model_name, model.debug_target_name, 0,
                                          model.debug_chart_count, 0, 0, 0);
  debug_set_machine_event_bounds(machine_number, 0, 0);
  debug_set_machine_data_base(machine_number, 0);
}

void machine_register_exports(BlockRecord* block) { register_exports(block); }

void register_exports(BlockRecord* /*block*/) {}

void model_initialize() {}

void model_terminate() {}

}  // namespace sfb::machine

const MachineEntryPoints kMachineEntryPoints = {
    &mex::boundary<&sfb::machine::machine_method_dispatcher>::fn,
    &mex::boundary<&sfb::machine::machine_initialize>::fn,
    &mex::boundary<&sfb::machine::machine_terminate>::fn,
    &mex::boundary<&sfb::machine::machine_intercept_hook>::fn,
};
