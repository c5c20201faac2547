// Jastel: the vector-control block with the back-EMF observer.
#include "vector_control/block.h"
#include "vector_control/observers/back_emf.h"

namespace {

struct Jastel {
  static constexpr const char* name = "Jastel";
  static constexpr int num_params = 22;
  static constexpr int num_states = 14;
  static void observe(double* x, double i_alpha, double i_beta, const double* p) {
    vc::back_emf_observer_step(x, i_alpha, i_beta, vc::BackEmfParams::from_dialog(p));
  }
};

}  // namespace

const SFunctionDefinition kSFunction = vc::make_sfunction<Jastel>();
