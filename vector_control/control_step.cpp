#include "vector_control/control_step.h"

#include <cmath>

#include "vector_control/transforms.h"

namespace vc {
namespace detail {

void control_before_seam(const double* p, double* x, const StepInputs& in, SeamValues& v) {
  const double k = kPhaseShift;
  const PhaseShiftTrig& trig = phase_shift_trig();

  const double Ts = p[param::Ts];
  const double Kp_w = p[param::Kp_w];
  const double Ti_w = p[param::Ti_w];
  const double Tt_w = p[param::Tt_w];
  const double Td_w = p[param::Td_w];
  const double N_w = p[param::N_w];
  const double Kp_iq = p[param::Kp_iq];
  const double Ti_iq = p[param::Ti_iq];
  const double Tt_iq = p[param::Tt_iq];
  const double Kp_id = p[param::Kp_id];
  const double Ti_id = p[param::Ti_id];
  const double Tt_id = p[param::Tt_id];
  const double Us_lim = p[param::Us_lim];
  const double Is_lim = p[param::Is_lim];
  const double Lq = p[param::Lq];
  const double Ld = p[param::Ld];
  const double Psi_pm = p[param::Psi_pm];

  // Estimates as the call began.
  const double theta = x[state::theta_e];
  const double w_m = x[state::w_e] / 3.0;
  v.theta = theta;
  v.w_m = w_m;

  // Rotor-frame currents (amplitude-invariant Park transform at theta).
  const double i_a = in.i_a;
  const double i_b = in.i_b;
  const double i_c = in.i_c;
  v.cos_theta = std::cos(theta);
  v.cos_theta_minus_k = std::cos(theta - k);
  v.cos_theta_plus_k = std::cos(theta + k);
  v.sin_theta = std::sin(theta);
  v.sin_theta_minus_k = std::sin(theta - k);
  v.sin_theta_plus_k = std::sin(theta + k);
  const double id =
      (2.0 * ((i_a * v.cos_theta + i_b * v.cos_theta_minus_k) + i_c * v.cos_theta_plus_k)) / 3.0;
  const double iq =
      (-2.0 * ((i_a * v.sin_theta + i_b * v.sin_theta_minus_k) + i_c * v.sin_theta_plus_k)) / 3.0;

  // Stationary-frame currents (amplitude-invariant Clarke transform), for the
  // observer only.
  v.i_alpha = (2.0 * ((i_a + i_b * trig.cos_k) + i_c * trig.cos_neg_k)) / 3.0;
  v.i_beta = (2.0 * (i_b * trig.sin_k + i_c * trig.sin_neg_k)) / 3.0;

  // Speed controller: proportional, integral, and derivative through a
  // first-order low pass discretised exactly for a held input.
  const double e_w = in.w_ref - w_m;
  const double a = std::exp(((-Ts) * N_w) / Td_w);
  const double I_w0 = x[state::I_w];
  const double D_w0 = x[state::D_w];
  const double iq_ref = ((Kp_w * e_w) + I_w0) + N_w * (((Kp_w * e_w) - D_w0) + D_w0 * a);
  x[state::D_w] = (Kp_w * e_w) + D_w0 * a;
  x[state::I_w] = I_w0 + ((Kp_w * Ts) / Ti_w) * e_w;

  // Current-vector limit; the speed integrator is corrected by the amount the
  // limit took off (zero when it did not act).
  const double iq_sat = limit_vector(iq_ref, id, Is_lim);
  x[state::I_w] = x[state::I_w] + (((iq_sat - iq_ref) * Kp_w) * Ts) / Tt_w;

  // q-current controller.
  const double e_q = iq_sat - iq;
  const double Uq = Kp_iq * e_q + x[state::I_iq];
  x[state::I_iq] = x[state::I_iq] + ((Kp_iq * Ts) / Ti_iq) * e_q;

  // q-voltage limit against the previous call's unclamped d voltage, with
  // anti-windup through the speed gain.
  const double Uq_sat = limit_vector(Uq, x[state::Ud_prev], Us_lim);
  x[state::I_iq] = x[state::I_iq] + (((Uq_sat - Uq) * Kp_w) * Ts) / Tt_iq;

  // d-current controller (reference 0) with clamp; corrections only when a
  // clamp acts.
  const double e_d = 0.0 - id;
  double Ud = Kp_id * e_d + x[state::I_id];
  x[state::Ud_prev] = Ud;
  x[state::I_id] = x[state::I_id] + ((Kp_id * Ts) / Ti_id) * e_d;
  if (Us_lim < Ud) {
    x[state::I_id] = x[state::I_id] + (((Us_lim - Ud) * Kp_w) * Ts) / Tt_id;
    Ud = Us_lim;
  }
  if (-Us_lim > Ud) {
    x[state::I_id] = x[state::I_id] + ((((-Us_lim) - Ud) * Kp_w) * Ts) / Tt_id;
    Ud = -Us_lim;
  }

  // Speed-dependent decoupling.
  const double w_el = 3.0 * w_m;
  double Ud_ff = Ud - ((w_el * Lq) * iq);
  double Uq_ff = Uq_sat + ((w_el * Ld) * id + w_el * Psi_pm);

  // Clamp of the d voltage, without integrator correction.
  if (Us_lim < Ud_ff) Ud_ff = Us_lim;
  if (-Us_lim > Ud_ff) Ud_ff = -Us_lim;

  // Final voltage-vector limit.
  Uq_ff = limit_vector(Uq_ff, Ud_ff, Us_lim);

  v.Ud_ff = Ud_ff;
  v.Uq_ff = Uq_ff;
}

void control_after_seam(double* x, const SeamValues& v, StepOutputs& out) {
  const PhaseShiftTrig& trig = phase_shift_trig();

  // Phase voltages (inverse Park transform at the angle the call began with).
  const double U_a = v.Ud_ff * v.cos_theta - v.Uq_ff * v.sin_theta;
  const double U_b = v.Ud_ff * v.cos_theta_minus_k - v.Uq_ff * v.sin_theta_minus_k;
  const double U_c = v.Ud_ff * v.cos_theta_plus_k - v.Uq_ff * v.sin_theta_plus_k;

  // Their stationary-frame components, for the next call's observer.
  x[state::U_alpha] = (2.0 * ((U_a + U_b * trig.cos_k) + U_c * trig.cos_k)) / 3.0;
  x[state::U_beta] = (2.0 * (U_b * trig.sin_k + U_c * trig.sin_neg_k)) / 3.0;

  out.U_a = U_a;
  out.U_b = U_b;
  out.U_c = U_c;
  out.w_est = v.w_m;
  out.theta_est = v.theta / 3.0;
}

}  // namespace detail
}  // namespace vc
