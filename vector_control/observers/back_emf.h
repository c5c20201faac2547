// The observer of Jastel: a back-EMF estimate in the stationary frame with a
// phase-locked loop and a low pass on the speed.
#pragma once

namespace vc {

// Jastel's own states.
namespace back_emf_state {
enum : int {
  e_alpha = 7,        // alpha back-EMF estimate of the latest call
  e_beta = 8,         // beta back-EMF estimate of the latest call
  i_alpha_prev = 11,  // alpha measured current of the previous call
  i_beta_prev = 12,   // beta measured current of the previous call
  I_pll = 13,         // phase-locked-loop integrator
};
}  // namespace back_emf_state

// One observer step: updates states 7, 8, 11, 12 and 13 and advances theta_e
// and w_e.
void back_emf_observer_step(double* x, double i_alpha, double i_beta, double Ts, double Rs,
                            double Ls, double Kp_pll, double Ti_pll, double Tf_w);

}  // namespace vc
