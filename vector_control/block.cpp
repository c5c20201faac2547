#include "vector_control/block.h"

namespace vc {
namespace block {

double read_parameter(const BlockRecord* S, int index) {
  return first_element(ssGetSFcnParam(S, index));
}

void read_parameters(const BlockRecord* S, double* p, int count) {
  for (int i = 0; i < count; ++i) p[i] = read_parameter(S, i);
}

void initialize_sizes(BlockRecord* S, int num_params, int num_states) {
  ssSetNumSFcnParams(S, num_params);
  // A wrong parameter count returns before any state or port is declared; has_output_interface is
  // what then keeps mdlOutputs from touching them.
  if (ssGetNumSFcnParams(S) != ssGetSFcnParamsCount(S)) return;

  ssSetNumContStates(S, 0);
  ssSetNumDiscStates(S, num_states);

  if (!ssSetNumInputPorts(S, kNumInputs)) return;
  static const int kInputWidths[kNumInputs] = {1, 1, 1, 1, 1, 3};
  for (int port = 0; port < kNumInputs; ++port) {
    ssSetInputPortWidth(S, port, kInputWidths[port]);
    // read_inputs indexes i_abc[0..2] through one pointer, so the elements must be adjacent.
    ssSetInputPortRequiredContiguous(S, port, 1);
    ssSetInputPortDirectFeedThrough(S, port, 1);
  }

  if (!ssSetNumOutputPorts(S, kNumOutputs)) return;
  static const int kOutputWidths[kNumOutputs] = {3, 1, 1, 1, 1};
  for (int port = 0; port < kNumOutputs; ++port) ssSetOutputPortWidth(S, port, kOutputWidths[port]);

  ssSetNumSampleTimes(S, 1);
  ssSetNumRWork(S, 0);
  ssSetNumIWork(S, 0);
  ssSetNumPWork(S, 0);
  ssSetNumModes(S, 0);
  ssSetNumNonsampledZCs(S, 0);
  ssSetSimStateCompliance(S, 1);
  ssSetOptions(S, 0);
}

void initialize_sample_times(BlockRecord* S) {
  ssSetSampleTime(S, 0, read_parameter(S, 0));
  ssSetOffsetTime(S, 0, 0.0);
}

void initialize_conditions(BlockRecord* S) {
  double* x = ssGetRealDiscStates(S);
  const int n = ssGetNumDiscStates(S);
  // Zero also clears Kolvar's flux_init mark, so its next outputs call seeds the flux again.
  for (int i = 0; i < n; ++i) x[i] = 0.0;
}

}  // namespace block
}  // namespace vc
