// The block methods of the vector-control S-functions, written once for the
// three blocks.
//
// A block is described by a small struct (vector_control/block_descriptors.h
// holds the three):
//
//   struct Jastel {
//     static constexpr const char* name = "Jastel";
//     static constexpr int num_params = 22;
//     static constexpr int num_states = 14;
//     static void observe(double* x, double i_alpha, double i_beta, const double* p);
//   };
//
// and its deliverable defines
//
//   const SFunctionDefinition kSFunction = vc::make_sfunction<vc::Jastel>();
//
// The block keeps nothing outside its block record: all that lives from one
// call to the next is in the discrete-state vector.
#pragma once

#include <limits>

#include "simulink/sfunction.h"
#include "vector_control/control_step.h"

namespace vc {
namespace block {

// Input and output ports of every vector-control block.
inline constexpr int kNumInputs = 6;
inline constexpr int kNumOutputs = 5;
inline constexpr int kSpeedReferencePort = 0;  // w_ref, width 1
inline constexpr int kPhaseCurrentPort = 5;    // i_abc, width 3
inline constexpr int kPhaseVoltagePort = 0;    // U_abc, width 3
inline constexpr int kSpeedEstimatePort = 1;   // w_est, width 1
inline constexpr int kAngleEstimatePort = 2;   // theta_est, width 1

// The first element of a dialog parameter's value as a real double (the real
// part of a complex one). A value without double data to read (another class,
// no elements, or no value at all) reads as a quiet NaN.
inline double first_element(const mxArray* value) {
  const double* data = mxGetPr(value);
  return data ? data[0] : std::numeric_limits<double>::quiet_NaN();
}
// The first element of dialog parameter `index` (a parameter that was not
// given reads as a quiet NaN).
double read_parameter(const BlockRecord* S, int index);
// Parameters 0..count-1 in index order, one read each.
void read_parameters(const BlockRecord* S, double* p, int count);
// The same for a count known where the block is compiled: an outputs call
// reads every parameter this way, so the loop is kept to one mxGetPr per
// parameter when the block was given them all (the common case), without a
// range test per index.
template <int Count>
inline void read_parameters(const BlockRecord* S, double* p) {
  if (ssGetSFcnParamsCount(S) < Count) {
    read_parameters(S, p, Count);
    return;
  }
  const mxArray* const* params = S->params;
#pragma GCC unroll 32
  for (int i = 0; i < Count; ++i) p[i] = first_element(params[i]);
}

void initialize_sizes(BlockRecord* S, int num_params, int num_states);
void initialize_sample_times(BlockRecord* S);
void initialize_conditions(BlockRecord* S);

// Whether the record carries the states and ports that an output call uses
// (it does after a complete set-up; not after a refused one).
inline bool has_output_interface(const BlockRecord* S, int num_states) {
  if (ssGetNumDiscStates(S) < num_states || !ssGetRealDiscStates(S)) return false;
  if (ssGetNumInputPorts(S) != kNumInputs || ssGetNumOutputPorts(S) != kNumOutputs) return false;
  return ssGetInputPortSignal(S, kSpeedReferencePort) &&
         ssGetInputPortSignal(S, kPhaseCurrentPort) &&
         ssGetOutputPortRealSignal(S, kPhaseVoltagePort) &&
         ssGetOutputPortRealSignal(S, kSpeedEstimatePort) &&
         ssGetOutputPortRealSignal(S, kAngleEstimatePort);
}

inline StepInputs read_inputs(const BlockRecord* S) {
  const double* w_ref = ssGetInputPortSignal(S, kSpeedReferencePort);
  const double* i_abc = ssGetInputPortSignal(S, kPhaseCurrentPort);
  return StepInputs{w_ref[0], i_abc[0], i_abc[1], i_abc[2]};
}

inline void write_outputs(BlockRecord* S, const StepOutputs& out) {
  double* U_abc = ssGetOutputPortRealSignal(S, kPhaseVoltagePort);
  U_abc[0] = out.U_a;
  U_abc[1] = out.U_b;
  U_abc[2] = out.U_c;
  ssGetOutputPortRealSignal(S, kSpeedEstimatePort)[0] = out.w_est;
  ssGetOutputPortRealSignal(S, kAngleEstimatePort)[0] = out.theta_est;
}

}  // namespace block

template <class Block>
struct BlockMethods {
  static void mdlInitializeSizes(BlockRecord* S) {
    block::initialize_sizes(S, Block::num_params, Block::num_states);
  }
  static void mdlInitializeSampleTimes(BlockRecord* S) { block::initialize_sample_times(S); }
  static void mdlInitializeConditions(BlockRecord* S) { block::initialize_conditions(S); }
  static void mdlStart(BlockRecord*) {}
  // The task identifier is not used.
  static void mdlOutputs(BlockRecord* S, int) {
    if (!block::has_output_interface(S, Block::num_states)) return;
    double p[Block::num_params];
    block::read_parameters<Block::num_params>(S, p);
    const StepInputs in = block::read_inputs(S);
    StepOutputs out;
    control_step(p, ssGetRealDiscStates(S), in, out, &Block::observe);
    block::write_outputs(S, out);
  }
  static void mdlUpdate(BlockRecord*, int) {}
  static void mdlDerivatives(BlockRecord*) {}
  static void terminateBlock(BlockRecord*) {}
};

// The S-function definition of a block: its name and its boundary-safe
// methods. Every slot not filled here stays empty, so the glue answers those
// flags itself.
template <class Block>
constexpr SFunctionDefinition make_sfunction() {
  using M = BlockMethods<Block>;
  return SFunctionDefinition{
      Block::name,
      MethodTable{
          &mex::boundary<&M::mdlInitializeSizes>::fn,        // initialize_sizes
          &mex::boundary<&M::mdlInitializeSampleTimes>::fn,  // initialize_sample_times
          &mex::boundary<&M::mdlInitializeConditions>::fn,   // initialize_conditions
          nullptr,                                           // check_parameters
          &mex::boundary<&M::mdlOutputs>::fn,                // outputs
          &mex::boundary<&M::mdlUpdate>::fn,                 // update
          &mex::boundary<&M::mdlDerivatives>::fn,            // derivatives
          &mex::boundary<&M::terminateBlock>::fn,            // terminate
          nullptr,                                           // zero_crossings
          nullptr,                                           // get_time_of_next_var_hit
          nullptr,                                           // set_work_widths
          &mex::boundary<&M::mdlStart>::fn,                  // start
          nullptr,                                           // process_parameters
          nullptr,                                           // rtw
      },
      MethodTable2{nullptr, nullptr, nullptr, nullptr, nullptr},
      false,    // has_sim_state
      nullptr,  // every_call_hook
      nullptr,  // command_line
  };
}

}  // namespace vc
