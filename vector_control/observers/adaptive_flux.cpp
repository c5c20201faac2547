#include "vector_control/observers/adaptive_flux.h"

#include <cmath>

#include "vector_control/layout.h"

namespace vc {

namespace {

// The flux the voltage model starts from, and the square of it that
// normalises the cross product. Both are fixed numbers, independent of the
// Psi_pm parameter.
constexpr double kSeedFlux = 0.0124;
constexpr double kCrossProductScale = 0.00015376;
constexpr double kSeeded = 1.0;

}  // namespace

void adaptive_flux_observer_step(double* x, double i_alpha, double i_beta, double Ts, double Rs,
                                 double Psi_pm, double Ls, double Kp_ad, double Ti_ad,
                                 double Tf_w, double Kp_psi_a, double Ti_psi_a, double Kp_psi_b,
                                 double Ti_psi_b) {
  using namespace adaptive_flux_state;

  // Seed the voltage model once per run of the initial conditions.
  if (!(x[flux_init] == kSeeded)) {
    x[psi_alpha_u] = kSeedFlux;
    x[flux_init] = kSeeded;
  }

  // Current model at the angle the call began with.
  const double theta = x[state::theta_e];
  x[psi_alpha_i] = Ls * i_alpha + Psi_pm * std::cos(theta);
  x[psi_beta_i] = Ls * i_beta + Psi_pm * std::sin(theta);

  // Flux corrections, one PI per axis.
  const double d_alpha = x[psi_alpha_i] - x[psi_alpha_u];
  const double c_alpha = Kp_psi_a * d_alpha + x[I_psi_a];
  x[I_psi_a] = x[I_psi_a] + (Ts * d_alpha) / Ti_psi_a;

  const double d_beta = x[psi_beta_i] - x[psi_beta_u];
  const double c_beta = Kp_psi_b * d_beta + x[I_psi_b];
  x[I_psi_b] = x[I_psi_b] + (Ts * d_beta) / Ti_psi_b;

  // Speed adaptation on the normalised cross product of the two fluxes.
  const double err_ad =
      (x[psi_beta_u] * x[psi_alpha_i] - x[psi_alpha_u] * x[psi_beta_i]) / kCrossProductScale;
  const double w_raw = Kp_ad * err_ad + x[I_ad];
  x[I_ad] = x[I_ad] + (Ts * err_ad) / Ti_ad;

  // Voltage model: one forward-Euler step with the previous call's voltage.
  x[psi_alpha_u] = x[psi_alpha_u] + Ts * ((x[state::U_alpha] - Rs * i_alpha) + c_alpha);
  x[psi_beta_u] = x[psi_beta_u] + Ts * ((x[state::U_beta] - Rs * i_beta) + c_beta);

  // Angle advance with the previous speed (never wrapped), then the speed
  // low pass.
  x[state::theta_e] = x[state::theta_e] + Ts * x[state::w_e];
  x[state::w_e] = x[state::w_e] + (Ts * (w_raw - x[state::w_e])) / Tf_w;
}

}  // namespace vc
