// The S-function glue: the one exported entry point of a deliverable.
//
// It is compiled into every deliverable (never into a platform library), so
// that each MEX file carries its own dispatch over its own definition.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/cold.h"
#include "platform/whole_number.h"
#include "simulink/sfunction.h"

namespace sfunction {

namespace {

void no_var_hit(BlockRecord* S) {
  ssSetErrorStatus(S, "The S-function does not declare a variable sample time.");
}

void no_zero_crossings(BlockRecord* S) {
  ssSetErrorStatus(S, "The S-function does not declare zero crossings.");
}

// The paths off a simulation step's road are kept out of line (and out of
// the frames of the dispatch, SFB_COLD), so that the road itself stays short.

SFB_COLD void set_flag_error(BlockRecord* S, const SFunctionDefinition& def, int flag) {
  char text[256];
  std::snprintf(text, sizeof text, "S-function '%s' does not handle method flag %d.", def.name,
                flag);
  ssSetErrorStatus(S, text);
}

// Records the definition's methods, then runs the block's initialize sizes.
SFB_COLD void set_up(const SFunctionDefinition& def, BlockRecord* S) {
  const char* loaded = S->sfunction_name ? S->sfunction_name : "";
  if (std::strcmp(def.name, loaded) != 0) {
    const std::string text = std::string("S-function name mismatch: the MEX file '") + loaded +
                             "' holds the compiled S-function '" + def.name + "'.";
    ssSetErrorStatus(S, text.c_str());
    return;
  }
  S->methods = def.methods;
  S->methods2 = def.methods2;
  if (!S->methods.get_time_of_next_var_hit)
    S->methods.get_time_of_next_var_hit = &mex::boundary<&no_var_hit>::fn;
  if (!S->methods.zero_crossings)
    S->methods.zero_crossings = &mex::boundary<&no_zero_crossings>::fn;
  if (S->methods.initialize_sizes) mex::call_out(S->methods.initialize_sizes, S);
}

double flag_of(int nrhs, mxArray* prhs[]) {
  if (nrhs < 4 || !prhs[3]) return -1.0;
  const double* p = mxGetPr(prhs[3]);
  return p ? p[0] : -1.0;
}

// The method flag of a simulator call: the first element of prhs[3] when it
// is a double holding an integer in the int range. Anything else (no flag, no
// double data, a fraction, NaN, a value beyond the int range) is no method
// flag at all.
bool method_flag(int nrhs, mxArray* prhs[], int* flag) {
  if (nrhs < 4 || !prhs[3]) return false;
  const double* p = mxGetPr(prhs[3]);
  const std::optional<int> whole = p ? platform::int_of(p[0]) : std::nullopt;
  if (!whole) return false;
  *flag = *whole;
  return static_cast<double>(*flag) == p[0];
}

// The shortest decimal text that reads back as v, a whole number in its
// digits; NaN and the infinities as
// MATLAB spells them (the C library's spelling differs between platforms).
void format_number(double v, char* text, size_t size) {
  if (std::isnan(v)) {
    std::snprintf(text, size, "NaN");
    return;
  }
  if (std::isinf(v)) {
    std::snprintf(text, size, v < 0 ? "-Inf" : "Inf");
    return;
  }
  if (v == std::trunc(v) && std::fabs(v) < 1e17) {
    std::snprintf(text, size, "%.0f", v);
    return;
  }
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(text, size, "%.*g", precision, v);
    if (std::strtod(text, nullptr) == v) return;
  }
}

// What prhs[3] holds, as the unknown-flag message names it: a number as
// given, a char array as a short quoted excerpt (printable characters only),
// any other array by its size and class.
SFB_COLD void describe_flag(int nrhs, mxArray* prhs[], char* text, size_t size) {
  const mxArray* a = nrhs >= 4 ? prhs[3] : nullptr;
  if (!a) {
    std::snprintf(text, size, "(none)");
  } else if (const double* p = mxGetPr(a)) {
    format_number(p[0], text, size);
  } else if (mxIsChar(a)) {
    char excerpt[28];
    mxGetString_730(a, excerpt, sizeof excerpt);
    // The message is one line of printable text.
    for (char* c = excerpt; *c; ++c)
      if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) > 0x7e) *c = '?';
    const bool cut = mxGetNumberOfElements(a) >= sizeof excerpt;
    std::snprintf(text, size, "'%s%s'", excerpt, cut ? "..." : "");
  } else {
    std::snprintf(text, size, "<%zux%zu %s>", mxGetM(a), mxGetN(a), mxGetClassName(a));
  }
}

SFB_COLD void set_unknown_flag_error(BlockRecord* S, const SFunctionDefinition& def, int nrhs,
                                     mxArray* prhs[]) {
  char flag[64];
  describe_flag(nrhs, prhs, flag, sizeof flag);
  char text[256];
  std::snprintf(text, sizeof text, "S-function '%s' does not handle method flag %s.", def.name,
                flag);
  ssSetErrorStatus(S, text);
}

int task_of(int nrhs, mxArray* prhs[]) {
  if (nrhs < 3 || !prhs[2]) return 0;
  // A task identifier that no int holds (NaN among them) is task 0.
  const double* p = mxGetPr(prhs[2]);
  return p ? platform::int_of(p[0]).value_or(0) : 0;
}

void call_slot(BlockMethod m, const SFunctionDefinition& def, BlockRecord* S, int flag) {
  if (m)
    mex::call_out(m, S);
  else
    set_flag_error(S, def, flag);
}

void call_task_slot(BlockTaskMethod m, const SFunctionDefinition& def, BlockRecord* S, int flag,
                    int tid) {
  if (m)
    mex::call_out(m, S, tid);
  else
    set_flag_error(S, def, flag);
}

SFB_COLD void no_block_record() { mexErrMsgTxt("Simulator call without a block record."); }

// A call from the simulator other than outputs: dispatch the flag to the
// block's method slots.
SFB_COLD void other_simulator_call(const SFunctionDefinition& def, BlockRecord* S, int flag,
                                   mxArray* plhs[], int nrhs, mxArray* prhs[]) {
  MethodTable& m = S->methods;
  MethodTable2& m2 = S->methods2;
  switch (flag) {
    case kFlagInitializeSizes: set_up(def, S); break;
    case kFlagInitializeSampleTimes: call_slot(m.initialize_sample_times, def, S, flag); break;
    case kFlagInitializeConditions: call_slot(m.initialize_conditions, def, S, flag); break;
    case kFlagCheckParameters: call_slot(m.check_parameters, def, S, flag); break;
    case kFlagOutputs: call_task_slot(m.outputs, def, S, flag, task_of(nrhs, prhs)); break;
    case kFlagUpdate: call_task_slot(m.update, def, S, flag, task_of(nrhs, prhs)); break;
    case kFlagDerivatives: call_slot(m.derivatives, def, S, flag); break;
    case kFlagTerminate: call_slot(m.terminate, def, S, flag); break;
    case kFlagZeroCrossings: call_slot(m.zero_crossings, def, S, flag); break;
    case kFlagGetTimeOfNextVarHit: call_slot(m.get_time_of_next_var_hit, def, S, flag); break;
    case kFlagSetWorkWidths: call_slot(m.set_work_widths, def, S, flag); break;
    case kFlagStart: call_slot(m.start, def, S, flag); break;
    case kFlagProcessParameters: call_slot(m.process_parameters, def, S, flag); break;
    case kFlagRtw: call_slot(m.rtw, def, S, flag); break;
    case kFlagExtModeExec: call_slot(m2.ext_mode_exec, def, S, flag); break;
    case kFlagEnable: call_slot(m2.enable, def, S, flag); break;
    case kFlagDisable: call_slot(m2.disable, def, S, flag); break;
    case kFlagGetSimState:
      if (!def.has_sim_state || !m2.get_sim_state) {
        ssSetErrorStatus(S, sim_state_get_message());
      } else {
        // The state goes to the caller in plhs[0].
        plhs[0] = mex::call_out(m2.get_sim_state, S);
      }
      break;
    case kFlagSetSimState:
      if (!def.has_sim_state || !m2.set_sim_state)
        ssSetErrorStatus(S, sim_state_set_message());
      else
        mex::call_out(m2.set_sim_state, S, nrhs >= 3 ? prhs[2] : nullptr);
      break;
    default: set_flag_error(S, def, flag); break;
  }
}

// A call from the simulator: outputs, the call of every step, goes straight
// to its slot; every other flag through the dispatch above.
inline void simulator_call(const SFunctionDefinition& def, mxArray* plhs[], int nrhs,
                           mxArray* prhs[]) {
  BlockRecord* S = reinterpret_cast<BlockRecord*>(plhs[1]);
  if (!S) no_block_record();
  int flag;
  if (!method_flag(nrhs, prhs, &flag)) {
    set_unknown_flag_error(S, def, nrhs, prhs);
    return;
  }
  if (flag == kFlagOutputs) {
    call_task_slot(S->methods.outputs, def, S, flag, task_of(nrhs, prhs));
    return;
  }
  other_simulator_call(def, S, flag, plhs, nrhs, prhs);
}

// A call from the MATLAB command line (nlhs >= 0).
SFB_COLD void command_line_call(const SFunctionDefinition& def, int nlhs, mxArray* plhs[], int nrhs,
                                mxArray* prhs[]) {
  if (def.command_line) {
    mex::call_out(def.command_line, nlhs, plhs, nrhs, prhs);
    return;
  }
  // A MATLAB call with flag 0 is the set-up call of the block in plhs[1].
  if (flag_of(nrhs, prhs) == 0.0 && plhs && plhs[1]) {
    set_up(def, reinterpret_cast<BlockRecord*>(plhs[1]));
    return;
  }
  mexErrMsgTxt("This S-function takes no command-line calls.");
}

}  // namespace

const char* sim_state_get_message() {
  return "Unexpected call to mdlGetSimState (MDL_SIM_STATE not defined)";
}
const char* sim_state_set_message() {
  return "Unexpected call to mdlSetSimState (MDL_SIM_STATE not defined)";
}

void dispatch(const SFunctionDefinition& def, int nlhs, mxArray* plhs[], int nrhs,
              mxArray* prhs[]) {
  if (def.every_call_hook && mex::call_out(def.every_call_hook, nlhs, plhs, nrhs, prhs) != 0)
    return;
  if (nlhs < 0) {
    simulator_call(def, plhs, nrhs, prhs);
    return;
  }
  command_line_call(def, nlhs, plhs, nrhs, prhs);
}

}  // namespace sfunction
