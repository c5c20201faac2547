// The observer of Zentor: a sliding-mode current observer in the stationary
// frame with a phase-locked loop on its switching signals.
#pragma once

namespace vc {

// Zentor's own states.
namespace sliding_mode_state {
enum : int {
  z_alpha = 7,       // alpha switching signal of the latest call
  z_beta = 8,        // beta switching signal of the latest call
  i_alpha_est = 11,  // estimated alpha current
  i_beta_est = 12,   // estimated beta current
  I_pll = 13,        // phase-locked-loop integrator
};
}  // namespace sliding_mode_state

// One observer step: updates states 7, 8, 11, 12 and 13 and advances theta_e
// and w_e (w_e takes the loop's output unfiltered).
void sliding_mode_observer_step(double* x, double i_alpha, double i_beta, double Ts, double Rs,
                                double Ls, double Kp_pll, double Ti_pll);

}  // namespace vc
