// The observer of Zentor: a sliding-mode current observer in the stationary
// frame with a phase-locked loop on its switching signals.
#pragma once

#include "vector_control/layout.h"

namespace vc {

// Zentor's own states.
namespace sliding_mode_state {
enum : int {
  z_alpha = 7,       // alpha switching signal of the latest call, V
  z_beta = 8,        // beta switching signal of the latest call, V
  i_alpha_est = 11,  // estimated alpha current, A
  i_beta_est = 12,   // estimated beta current, A
  I_pll = 13,        // phase-locked-loop integrator, rad/s
};
// Every state above.
inline constexpr int kOwn[] = {z_alpha, z_beta, i_alpha_est, i_beta_est, I_pll};
}  // namespace sliding_mode_state
static_assert(own_states_apart(sliding_mode_state::kOwn),
              "a sliding-mode state lies on another state");

// The dialog values the observer uses (units as in layout.h). Zentor has no
// speed low pass, so Tf_w is not among them.
struct SlidingModeParams {
  double Ts;      // sample period, s
  double Rs;      // stator resistance, Ohm
  double Ls;      // stator inductance, H
  double Kp_pll;  // phase-locked-loop gain, rad/(V s)
  double Ti_pll;  // phase-locked-loop integral time, V s^2/rad

  // The values of this call's dialog parameters p (in dialog order).
  static SlidingModeParams from_dialog(const double* p) {
    SlidingModeParams r;
    r.Ts = p[param::Ts];
    r.Rs = p[param::Rs];
    r.Ls = p[param::Ls];
    r.Kp_pll = p[param::Kp_pll];
    r.Ti_pll = p[param::Ti_pll];
    return r;
  }
};

// One observer step: updates states 7, 8, 11, 12 and 13 and advances theta_e
// and w_e (w_e takes the loop's output unfiltered).
void sliding_mode_observer_step(double* x, double i_alpha, double i_beta,
                                const SlidingModeParams& p);

}  // namespace vc
