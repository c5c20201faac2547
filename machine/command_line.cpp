// The MATLAB command line of a chart S-function: a call with nlhs >= 0 is
// offered, unchanged, to a fixed chain of command processors, and the first
// one that takes it ends the chain.
#include <iterator>

#include "machine/machine.h"
#include "mex/mex.h"

namespace sfb::machine {

namespace {

// A command processor takes the mexFunction arguments and returns 1 when it
// handled the call, 0 when the call is not its own.
using CommandProcessor = int (*)(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);

// "sf_debug_api", answered by the runtime's debugger interface.
int offer_to_debugger(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
  return sf_debug_api_handler(nlhs, plhs, nrhs, prhs);
}

// The chain, in the order in which a call is offered. The model's own queries
// (checksums, unlock, autoinheritance and resolved-functions records) take
// their places after the debugger's interface.
constexpr CommandProcessor kCommandProcessors[] = {
    &offer_to_debugger,
};

}  // namespace

int process_command_line_call(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
  for (CommandProcessor processor : kCommandProcessors) {
    if (processor(nlhs, plhs, nrhs, prhs) != 0) return 1;
  }
  mexErrMsgTxt("Unsuccessful command.");
}

}  // namespace sfb::machine
