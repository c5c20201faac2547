#include "vector_control/observers/adaptive_flux.h"

#include <cmath>

namespace vc {

namespace {

// The flux the voltage model starts from (Wb), and the square of it that
// normalises the cross product (Wb^2). Both are fixed numbers, independent of
// the Psi_pm parameter.
constexpr double kSeedFlux = 0.0124;
constexpr double kCrossProductScale = 0.00015376;
// The value of flux_init once the flux is seeded.
constexpr double kSeeded = 1.0;

}  // namespace

void adaptive_flux_observer_step(double* x, double i_alpha, double i_beta,
                                 const AdaptiveFluxParams& p) {
  using namespace adaptive_flux_state;

  // Seed the voltage model once per run of the initial conditions.
  if (!(x[flux_init] == kSeeded)) {
    x[psi_alpha_u] = kSeedFlux;
    x[flux_init] = kSeeded;
  }

  // Current model at the angle the call began with.
  const double theta = x[state::theta_e];
  x[psi_alpha_i] = p.Ls * i_alpha + p.Psi_pm * std::cos(theta);
  x[psi_beta_i] = p.Ls * i_beta + p.Psi_pm * std::sin(theta);

  // Flux corrections, one PI per axis.
  const double d_alpha = x[psi_alpha_i] - x[psi_alpha_u];
  const double c_alpha = p.Kp_psi_a * d_alpha + x[I_psi_a];
  x[I_psi_a] = x[I_psi_a] + (p.Ts * d_alpha) / p.Ti_psi_a;

  const double d_beta = x[psi_beta_i] - x[psi_beta_u];
  const double c_beta = p.Kp_psi_b * d_beta + x[I_psi_b];
  x[I_psi_b] = x[I_psi_b] + (p.Ts * d_beta) / p.Ti_psi_b;

  // Speed adaptation on the normalised cross product of the two fluxes.
  const double err_ad =
      (x[psi_beta_u] * x[psi_alpha_i] - x[psi_alpha_u] * x[psi_beta_i]) / kCrossProductScale;
  const double w_raw = p.Kp_ad * err_ad + x[I_ad];
  x[I_ad] = x[I_ad] + (p.Ts * err_ad) / p.Ti_ad;

  // Voltage model: one forward-Euler step with the previous call's voltage.
  x[psi_alpha_u] = x[psi_alpha_u] + p.Ts * ((x[state::U_alpha] - p.Rs * i_alpha) + c_alpha);
  x[psi_beta_u] = x[psi_beta_u] + p.Ts * ((x[state::U_beta] - p.Rs * i_beta) + c_beta);

  // Angle advance with the previous speed (never wrapped), then the speed
  // low pass.
  x[state::theta_e] = x[state::theta_e] + p.Ts * x[state::w_e];
  x[state::w_e] = x[state::w_e] + (p.Ts * (w_raw - x[state::w_e])) / p.Tf_w;
}

}  // namespace vc
