#include "vector_control/observers/sliding_mode.h"

#include <cmath>

namespace vc {

namespace {

// Switching-signal gain (V/A) and clamp (V).
constexpr double kSwitchingGain = 100.0;
constexpr double kSwitchingMax = 12.0;
constexpr double kSwitchingMin = -12.0;

void clamp_switching(double& z) {
  if (kSwitchingMax < z) z = kSwitchingMax;
  if (kSwitchingMin > z) z = kSwitchingMin;
}

// Advances one axis of the current model
//   d(i_est)/dt = (1/Ls)*U - (Rs/Ls)*i_est - (1/Ls)*z
// by one period Ts with U and z held, by its exact solution. a is
// (-(Rs/Ls))*Ts and e = exp(a). The drive term's factor (1 - e)/Rs is taken
// as -expm1(a)/Rs: 1 - e cancels to nothing for a tiny resistance, while
// expm1 keeps every digit down to the smallest a. Without resistance, or
// with one so small that a rounds to zero, the model is a pure integrator.
double advance_current(double i_est, double U, double z, double a, double e,
                       const SlidingModeParams& p) {
  if (p.Rs == 0.0 || a == 0.0) return i_est + (p.Ts / p.Ls) * (U - z);
  return e * i_est + ((-std::expm1(a)) / p.Rs) * (U - z);
}

}  // namespace

void sliding_mode_observer_step(double* x, double i_alpha, double i_beta,
                                const SlidingModeParams& p) {
  using namespace sliding_mode_state;

  // Switching signals from the previous call's current estimates, clamped.
  x[z_alpha] = kSwitchingGain * (x[i_alpha_est] - i_alpha);
  x[z_beta] = kSwitchingGain * (x[i_beta_est] - i_beta);
  clamp_switching(x[z_alpha]);
  clamp_switching(x[z_beta]);

  // Current model, driven by the previous call's voltage and this call's
  // switching signals.
  const double a = (-(p.Rs / p.Ls)) * p.Ts;
  const double e = std::exp(a);
  x[i_alpha_est] = advance_current(x[i_alpha_est], x[state::U_alpha], x[z_alpha], a, e, p);
  x[i_beta_est] = advance_current(x[i_beta_est], x[state::U_beta], x[z_beta], a, e, p);

  // Phase-locked loop on the switching signals, at the angle the call began
  // with.
  const double theta = x[state::theta_e];
  const double err_pll = (-x[z_alpha]) * std::cos(theta) - x[z_beta] * std::sin(theta);
  const double w_raw = err_pll * p.Kp_pll + x[I_pll];
  x[I_pll] = x[I_pll] + (p.Ts / p.Ti_pll) * err_pll;

  // Angle advance with the previous speed (never wrapped), then the new speed.
  x[state::theta_e] = x[state::theta_e] + p.Ts * x[state::w_e];
  x[state::w_e] = w_raw;
}

}  // namespace vc
