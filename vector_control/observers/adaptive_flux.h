// The observer of Kolvar: a model-reference adaptive flux observer. A voltage
// model of the stator flux is pulled towards a current model by a PI
// correction per axis; the speed is adapted from the cross product of the two
// fluxes and passes a low pass.
#pragma once

namespace vc {

// Kolvar's own states.
namespace adaptive_flux_state {
enum : int {
  psi_alpha_u = 7,   // voltage-model alpha flux
  psi_beta_u = 8,    // voltage-model beta flux
  psi_alpha_i = 11,  // current-model alpha flux of the latest call
  psi_beta_i = 12,   // current-model beta flux of the latest call
  I_ad = 13,         // speed-adaptation integrator
  I_psi_a = 14,      // alpha flux-correction integrator
  I_psi_b = 15,      // beta flux-correction integrator
  flux_init = 16,    // 1.0 once the voltage-model flux has been seeded
};
}  // namespace adaptive_flux_state

// One observer step: updates states 7, 8 and 11..16 and advances theta_e and
// w_e.
void adaptive_flux_observer_step(double* x, double i_alpha, double i_beta, double Ts, double Rs,
                                 double Psi_pm, double Ls, double Kp_ad, double Ti_ad,
                                 double Tf_w, double Kp_psi_a, double Ti_psi_a, double Kp_psi_b,
                                 double Ti_psi_b);

}  // namespace vc
