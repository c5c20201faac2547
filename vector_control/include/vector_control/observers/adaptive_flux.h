// The observer of Kolvar: a model-reference adaptive flux observer. A voltage
// model of the stator flux is pulled towards a current model by a PI
// correction per axis; the speed is adapted from the cross product of the two
// fluxes and passes a low pass.
#pragma once

#include "vector_control/layout.h"

namespace vc {

// Kolvar's own states.
namespace adaptive_flux_state {
enum : int {
  psi_alpha_u = 7,   // voltage-model alpha flux, Wb
  psi_beta_u = 8,    // voltage-model beta flux, Wb
  psi_alpha_i = 11,  // current-model alpha flux of the latest call, Wb
  psi_beta_i = 12,   // current-model beta flux of the latest call, Wb
  I_ad = 13,         // speed-adaptation integrator, rad/s
  I_psi_a = 14,      // alpha flux-correction integrator, V
  I_psi_b = 15,      // beta flux-correction integrator, V
  flux_init = 16,    // 1.0 once the voltage-model flux has been seeded, 1
};
// Every state above.
inline constexpr int kOwn[] = {psi_alpha_u, psi_beta_u, psi_alpha_i, psi_beta_i,
                               I_ad,        I_psi_a,    I_psi_b,     flux_init};
}  // namespace adaptive_flux_state
static_assert(own_states_apart(adaptive_flux_state::kOwn),
              "an adaptive-flux state lies on another state");

// The dialog values the observer uses (units as in layout.h).
struct AdaptiveFluxParams {
  double Ts;        // sample period, s
  double Rs;        // stator resistance, Ohm
  double Psi_pm;    // permanent-magnet flux linkage, Wb
  double Ls;        // stator inductance, H
  double Kp_ad;     // speed-adaptation gain, rad/s
  double Ti_ad;     // speed-adaptation integral time, s^2/rad
  double Tf_w;      // time constant of the speed low pass, s
  double Kp_psi_a;  // alpha flux-correction gain, 1/s
  double Ti_psi_a;  // alpha flux-correction integral time, s^2
  double Kp_psi_b;  // beta flux-correction gain, 1/s
  double Ti_psi_b;  // beta flux-correction integral time, s^2

  // The values of this call's dialog parameters p (in dialog order).
  static AdaptiveFluxParams from_dialog(const double* p) {
    AdaptiveFluxParams r;
    r.Ts = p[param::Ts];
    r.Rs = p[param::Rs];
    r.Psi_pm = p[param::Psi_pm];
    r.Ls = p[param::Ls];
    r.Kp_ad = p[param::Kp_ad];
    r.Ti_ad = p[param::Ti_ad];
    r.Tf_w = p[param::Tf_w];
    r.Kp_psi_a = p[param::Kp_psi_a];
    r.Ti_psi_a = p[param::Ti_psi_a];
    r.Kp_psi_b = p[param::Kp_psi_b];
    r.Ti_psi_b = p[param::Ti_psi_b];
    return r;
  }
};

// One observer step: updates states 7, 8 and 11..16 and advances theta_e and
// w_e.
void adaptive_flux_observer_step(double* x, double i_alpha, double i_beta,
                                 const AdaptiveFluxParams& p);

}  // namespace vc
