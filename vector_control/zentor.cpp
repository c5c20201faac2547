// Zentor: the vector-control block with the sliding-mode observer. It reads
// Tf_w with the other parameters but has no speed low pass.
#include "vector_control/block.h"
#include "vector_control/observers/sliding_mode.h"

namespace {

struct Zentor {
  static constexpr const char* name = "Zentor";
  static constexpr int num_params = 22;
  static constexpr int num_states = 14;
  static void observe(double* x, double i_alpha, double i_beta, const double* p) {
    vc::sliding_mode_observer_step(x, i_alpha, i_beta, vc::SlidingModeParams::from_dialog(p));
  }
};

}  // namespace

const SFunctionDefinition kSFunction = vc::make_sfunction<Zentor>();
