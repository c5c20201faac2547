// The S-function glue that is compiled into every deliverable.
//
// A deliverable describes itself with one SFunctionDefinition and the glue
// supplies its mexFunction:
//
//  * a simulator call has nlhs < 0; the block record is in plhs[1] and the
//    method flag is element 0 of prhs[3]. The optional argument of a flag
//    (the task identifier of outputs, the state of a set-sim-state call) is
//    prhs[2];
//  * the set-up call (flag 0) records the block's methods in the record and
//    runs initialize_sizes. A vector-control block takes it with nlhs >= 0,
//    as a MATLAB call; a chart S-function takes every nlhs >= 0 call as a
//    command-line query, and its set-up comes as a simulator call;
//  * at set-up the glue compares the compiled S-function name with the name
//    of the MEX file that the block loaded, and refuses a mismatch.
//
// Flags reach the block through the method slots. A flag with an empty slot
// never reaches the block: the glue sets an error status of its own.
#pragma once

#include <type_traits>

#include "mex/mex.h"
#include "simulink/block_record.h"

struct SFunctionDefinition {
  const char* name;  // the S-function name compiled into the deliverable
  MethodTable methods;
  MethodTable2 methods2;
  // Whether the S-function has simulation-state methods of its own; without
  // them a get or set simulation-state call only sets an error status.
  bool has_sim_state;
  // Called first on every call with the mexFunction arguments; a non-zero
  // result ends the call. May be null. Boundary-safe, like the methods: a
  // raise is left pending.
  int (*every_call_hook)(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) noexcept;
  // Takes a command-line call (nlhs >= 0). When null, nlhs >= 0 with flag 0
  // is the set-up call and any other command-line call is an error.
  int (*command_line)(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) noexcept;
};

namespace sfunction {

// The glue's mexFunction body for the given definition. Raises as
// mexErrMsgTxt does; the exported mexFunction contains it.
void dispatch(const SFunctionDefinition& def, int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);

// Texts of the glue's own error statuses.
const char* sim_state_get_message();
const char* sim_state_set_message();

}  // namespace sfunction

// Each deliverable defines this one object.
extern const SFunctionDefinition kSFunction;

// The one exported function of a deliverable, which its entry defines: of
// the type that the host calls (mex_function), so that it never throws.
extern "C" SFB_DLL_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[]) noexcept;
static_assert(std::is_same_v<decltype(&mexFunction), mex_function>,
              "mexFunction is what the host calls");
