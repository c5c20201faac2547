// The observer of Jastel: a back-EMF estimate in the stationary frame with a
// phase-locked loop and a low pass on the speed.
#pragma once

#include "vector_control/layout.h"

namespace vc {

// Jastel's own states.
namespace back_emf_state {
enum : int {
  e_alpha = 7,        // alpha back-EMF estimate of the latest call, V
  e_beta = 8,         // beta back-EMF estimate of the latest call, V
  i_alpha_prev = 11,  // alpha measured current of the previous call, A
  i_beta_prev = 12,   // beta measured current of the previous call, A
  I_pll = 13,         // phase-locked-loop integrator, rad/s
};
// Every state above.
inline constexpr int kOwn[] = {e_alpha, e_beta, i_alpha_prev, i_beta_prev, I_pll};
}  // namespace back_emf_state
static_assert(own_states_apart(back_emf_state::kOwn), "a back-EMF state lies on another state");

// The dialog values the observer uses (units as in layout.h).
struct BackEmfParams {
  double Ts;      // sample period, s
  double Rs;      // stator resistance, Ohm
  double Ls;      // stator inductance, H
  double Kp_pll;  // phase-locked-loop gain, rad/(V s)
  double Ti_pll;  // phase-locked-loop integral time, V s^2/rad
  double Tf_w;    // time constant of the speed low pass, s

  // The values of this call's dialog parameters p (in dialog order).
  static BackEmfParams from_dialog(const double* p) {
    BackEmfParams r;
    r.Ts = p[param::Ts];
    r.Rs = p[param::Rs];
    r.Ls = p[param::Ls];
    r.Kp_pll = p[param::Kp_pll];
    r.Ti_pll = p[param::Ti_pll];
    r.Tf_w = p[param::Tf_w];
    return r;
  }
};

// One observer step: updates states 7, 8, 11, 12 and 13 and advances theta_e
// and w_e.
void back_emf_observer_step(double* x, double i_alpha, double i_beta, const BackEmfParams& p);

}  // namespace vc
