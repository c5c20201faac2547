#include "vector_control/observers/back_emf.h"

#include <cmath>

namespace vc {

void back_emf_observer_step(double* x, double i_alpha, double i_beta, const BackEmfParams& p) {
  using namespace back_emf_state;

  // Back-EMF from the previous call's voltage, the resistive drop and the
  // backward difference of the current.
  x[e_alpha] = (x[state::U_alpha] - p.Rs * i_alpha) - (p.Ls * (i_alpha - x[i_alpha_prev])) / p.Ts;
  x[e_beta] = (x[state::U_beta] - p.Rs * i_beta) - (p.Ls * (i_beta - x[i_beta_prev])) / p.Ts;
  x[i_alpha_prev] = i_alpha;
  x[i_beta_prev] = i_beta;

  // Phase-locked loop at the angle the call began with.
  const double theta = x[state::theta_e];
  const double err_pll = (-x[e_alpha]) * std::cos(theta) - x[e_beta] * std::sin(theta);
  const double w_raw = err_pll * p.Kp_pll + x[I_pll];
  x[I_pll] = x[I_pll] + (p.Ts / p.Ti_pll) * err_pll;

  // Angle advance with the previous speed (never wrapped), then the speed
  // low pass.
  x[state::theta_e] = x[state::theta_e] + p.Ts * x[state::w_e];
  x[state::w_e] = x[state::w_e] + (p.Ts / p.Tf_w) * (w_raw - x[state::w_e]);
}

}  // namespace vc
