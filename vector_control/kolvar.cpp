// Kolvar: the vector-control block with the model-reference adaptive flux
// observer.
#include "vector_control/block.h"
#include "vector_control/observers/adaptive_flux.h"

namespace {

struct Kolvar {
  static constexpr const char* name = "Kolvar";
  static constexpr int num_params = 26;
  static constexpr int num_states = 17;
  static void observe(double* x, double i_alpha, double i_beta, const double* p) {
    vc::adaptive_flux_observer_step(x, i_alpha, i_beta, vc::AdaptiveFluxParams::from_dialog(p));
  }
};

}  // namespace

const SFunctionDefinition kSFunction = vc::make_sfunction<Kolvar>();
