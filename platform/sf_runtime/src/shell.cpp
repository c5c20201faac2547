// The runtime shell: the block methods that the machine layer installs into a
// chart block's method slots, and the binding of the machine layer.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "internal.h"
#include "platform/cold.h"

namespace sfr {

namespace {

std::vector<const MachineEntryPoints*> g_machines;
std::string g_last_error;

// What the guard does with an error: it becomes the block's error status.
SFB_COLD void guard_caught(BlockRecord* block, const char* message) {
  // A raise that came back through call_out has already been taken out of
  // the pending slot; nothing may stay pending after a guard. (The message
  // is the caught exception's own, not the pending slot's.)
  mex_error_clear();
  note_guarded_error(message);
  if (block) ssSetErrorStatus(block, message);
}

// Runs a method under the guard: an error becomes the block's error status.
template <class F>
void guarded(BlockRecord* block, F&& f) noexcept {
  try {
    f();
  } catch (const std::bad_alloc&) {
    guard_caught(block, "Out of memory.");
  } catch (const std::exception& e) {
    guard_caught(block, e.what());
  } catch (...) {
    guard_caught(block, "Unknown error.");
  }
}

ChartHooks& started_hooks(BlockRecord* block) {
  ChartHooks* h = hooks_of(block);
  if (!h) internal_error("The chart block '%s' has not been started.\n", ssGetPath(block));
  return *h;
}

template <class Hook>
void call_hook(Hook hook, const char* role) {
  if (!hook) internal_error("The chart has no %s hook.\n", role);
}

bool stops(int intercept_result) { return (intercept_result & 0xFF) != 0; }

void run_gateway(ChartHooks& h) {
  call_hook(h.gateway, "gateway");
  mex::call_out(h.gateway, h.instance);
}

void call_if_set(ChartHook hook, void* instance) {
  if (hook) mex::call_out(hook, instance);
}

}  // namespace

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = sfr_detail::vformat(fmt, args);
  va_end(args);
  return text;
}

void internal_error(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = sfr_detail::vformat(fmt, args);
  va_end(args);
  mex::raise("Stateflow Internal Error: \n" + text);
}

const MachineEntryPoints& current_machine() {
  if (g_machines.empty() || !g_machines.back())
    internal_error("No state machine is bound to the chart runtime.\n");
  return *g_machines.back();
}

void note_guarded_error(const char* message) {
  try {
    g_last_error = message ? message : "";
  } catch (...) {
    g_last_error.clear();  // out of memory for the copy: the block's status still has it
  }
}

void reset_error_state() {
  g_last_error.clear();
  mex_error_clear();
}

}  // namespace sfr

using namespace sfr;

extern "C" {

void sfr_push_machine(const MachineEntryPoints* machine) {
  mex::contain([&] { g_machines.push_back(machine); });
}

void sfr_pop_machine(void) {
  if (!g_machines.empty()) g_machines.pop_back();
}

int sfr_machine_depth(void) { return static_cast<int>(g_machines.size()); }

const char* sfr_last_error(void) { return g_last_error.c_str(); }

// ------------------------------------------------------- the shell methods

void shell_initialize_sample_times(BlockRecord* block) noexcept {
  mex::contain([&] {
    const ChartInfo info = query_chart_info(block);
    ssSetNumSampleTimes(block, 1);
    ssSetSampleTime(block, 0, info.sample_time);
    ssSetOffsetTime(block, 0, info.offset_time);
  });
}

void shell_initialize_conditions(BlockRecord* block) noexcept {
  guarded(block, [&] {
    ChartHooks& h = started_hooks(block);
    call_hook(h.initialize, "initialize");
    mex::call_out(h.initialize, h.instance);
    h.initialized = 1;
  });
}

void shell_outputs(BlockRecord* block, int /*tid*/) noexcept {
  guarded(block, [&] {
    ChartHooks& h = started_hooks(block);
    const double sample_time = ssGetSampleTime(block, 0);
    const bool major = ssIsMajorTimeStep(block);
    if (sample_time == -1.0) {
      if (h.is_embedded_matlab != 0 || major) run_gateway(h);
    } else if (sample_time == 0.0) {
      if (h.direct_gateway != 0) {
        run_gateway(h);
      } else if (major) {
        call_if_set(h.step_prologue, h.instance);
        run_gateway(h);
        call_if_set(h.step_epilogue, h.instance);
      } else {
        const ModelInfo* model = block->model;
        if (model && ssGetT(block) == model->minor_step_time)
          call_if_set(h.step_prologue_repeat, h.instance);
        else
          call_if_set(h.step_prologue, h.instance);
        run_gateway(h);
      }
    } else if (major) {
      run_gateway(h);
    }
  });
}

void shell_terminate(BlockRecord* block) noexcept {
  mex::contain([&] {
    const MachineEntryPoints& machine = current_machine();
    if (stops(mex::call_out(machine.intercept_hook, 0))) return;
    reset_error_state();
    if (ChartHooks* h = hooks_of(block)) {
      // The hook frees the record that holds it: take what is needed first.
      const ChartHook terminate = h->terminate;
      void* instance = h->instance;
      if (terminate) mex::call_out(terminate, instance);
    }
    ssSetUserData(block, nullptr);
    mex::call_out(machine.terminate);
    while (mexIsLocked()) mexUnlock();
  });
}

void shell_rtw(BlockRecord* block) noexcept {
  mex::contain([&] {
    ChartHooks& h = started_hooks(block);
    call_hook(h.write_rtw, "write_rtw");
    (void)mex::call_out(h.write_rtw, block);
  });
}

void shell_set_work_widths(BlockRecord* block) noexcept {
  mex::contain([&] { dispatch(block, kFlagSetWorkWidths, nullptr); });
}

void shell_start(BlockRecord* block) noexcept {
  guarded(block, [&] {
    const MachineEntryPoints& machine = current_machine();
    if (stops(mex::call_out(machine.intercept_hook, 1))) return;
    mex::call_out(machine.initialize, block);
    dispatch(block, kFlagStart, nullptr);
    if (!mexIsLocked()) mexLock();
  });
}

void shell_enable(BlockRecord* block) noexcept {
  guarded(block, [&] {
    if (ChartHooks* h = hooks_of(block)) call_if_set(h->enable, h->instance);
  });
}

void shell_disable(BlockRecord* block) noexcept {
  guarded(block, [&] {
    if (ChartHooks* h = hooks_of(block)) call_if_set(h->disable, h->instance);
  });
}

void shell_ext_mode_exec(BlockRecord* block) noexcept {
  guarded(block, [&] {
    if (ChartHooks* h = hooks_of(block)) call_if_set(h->ext_mode_exec, h->instance);
  });
}

void shell_process_parameters(BlockRecord* block) noexcept {
  mex::contain([&] { dispatch(block, kFlagProcessParameters, nullptr); });
}

void shell_zero_crossings(BlockRecord* block) noexcept {
  // Charts leave zero_crossings null: the field is tested, so the method
  // never reaches a chart that has none.
  guarded(block, [&] {
    if (ChartHooks* h = hooks_of(block)) call_if_set(h->zero_crossings, h->instance);
  });
}

void shell_derivatives(BlockRecord* block) noexcept {
  guarded(block, [&] {
    if (ChartHooks* h = hooks_of(block)) call_if_set(h->derivatives, h->instance);
  });
}

mxArray* shell_get_sim_state(BlockRecord* block) noexcept {
  return mex::contain_value<mxArray*>(nullptr, [&] {
    ChartHooks& h = started_hooks(block);
    call_hook(h.get_sim_state, "get_sim_state");
    return mex::call_out(h.get_sim_state, block);
  });
}

void shell_set_sim_state(BlockRecord* block, const mxArray* state) noexcept {
  mex::contain([&] {
    ChartHooks& h = started_hooks(block);
    call_hook(h.set_sim_state, "set_sim_state");
    mex::call_out(h.set_sim_state, block, state);
  });
}

}  // extern "C"
