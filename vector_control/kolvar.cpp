// Kolvar: the vector-control block with the model-reference adaptive flux
// observer.
#include "vector_control/block.h"
#include "vector_control/observers/adaptive_flux.h"

namespace {

struct Kolvar {
  static constexpr const char* name = "Kolvar";
  static constexpr int num_params = 26;
  // One past the highest state index, flux_init at 16.
  static constexpr int num_states = 17;
  static void observe(double* x, double i_alpha, double i_beta, const double* p) {
    using namespace vc::param;
    // Within the observer Psi_pm scales only the current model; the voltage model's seed and the
    // cross-product divisor are fixed constants, so changing Psi_pm also changes the effective
    // gain of the speed adaptation.
    vc::adaptive_flux_observer_step(x, i_alpha, i_beta, p[Ts], p[Rs], p[Psi_pm], p[Ls], p[Kp_ad],
                                    p[Ti_ad], p[Tf_w], p[Kp_psi_a], p[Ti_psi_a], p[Kp_psi_b],
                                    p[Ti_psi_b]);
  }
};

}  // namespace

const SFunctionDefinition kSFunction = vc::make_sfunction<Kolvar>();
