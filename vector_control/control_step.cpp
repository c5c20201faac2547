#include "vector_control/control_step.h"

#include <cmath>

#include "vector_control/transforms.h"

namespace vc {
namespace detail {

namespace {

// Pole pairs: electrical angle and speed are this many times the mechanical
// ones.
constexpr double kPolePairs = 3.0;

// The dialog values the controller uses (units as in layout.h).
struct ControllerParams {
  double Ts;      // sample period, s
  double Kp_w;    // speed-controller gain, A s/rad; also the gain of every anti-windup correction
  double Ti_w;    // speed-controller integral time, s
  double Tt_w;    // speed anti-windup time, A s^2/rad
  double Td_w;    // speed-controller derivative time, s
  double N_w;     // derivative filter divisor, 1
  double Kp_iq;   // q-current controller gain, V/A
  double Ti_iq;   // q-current controller integral time, s
  double Tt_iq;   // q-current anti-windup time, A s^2/rad
  double Kp_id;   // d-current controller gain, V/A
  double Ti_id;   // d-current controller integral time, s
  double Tt_id;   // d-current anti-windup time, A s^2/rad
  double Us_lim;  // voltage limit, V
  double Is_lim;  // current-vector limit, A
  double Lq;      // q-axis inductance, H
  double Ld;      // d-axis inductance, H
  double Psi_pm;  // permanent-magnet flux linkage, Wb

  // The values of this call's dialog parameters p (in dialog order).
  static ControllerParams from_dialog(const double* p) {
    ControllerParams r;
    r.Ts = p[param::Ts];
    r.Kp_w = p[param::Kp_w];
    r.Ti_w = p[param::Ti_w];
    r.Tt_w = p[param::Tt_w];
    r.Td_w = p[param::Td_w];
    r.N_w = p[param::N_w];
    r.Kp_iq = p[param::Kp_iq];
    r.Ti_iq = p[param::Ti_iq];
    r.Tt_iq = p[param::Tt_iq];
    r.Kp_id = p[param::Kp_id];
    r.Ti_id = p[param::Ti_id];
    r.Tt_id = p[param::Tt_id];
    r.Us_lim = p[param::Us_lim];
    r.Is_lim = p[param::Is_lim];
    r.Lq = p[param::Lq];
    r.Ld = p[param::Ld];
    r.Psi_pm = p[param::Psi_pm];
    return r;
  }
};

// Speed controller: proportional, integral, and derivative through a
// first-order low pass (time constant Td_w/N_w) discretised exactly for a
// held input. Gives the q-current reference iq_ref; writes D_w, then I_w.
double speed_controller(const ControllerParams& c, double* x, double w_ref, double w_m) {
  const double e_w = w_ref - w_m;
  const double a = std::exp(((-c.Ts) * c.N_w) / c.Td_w);
  const double I_w0 = x[state::I_w];
  const double D_w0 = x[state::D_w];
  const double iq_ref = ((c.Kp_w * e_w) + I_w0) + c.N_w * (((c.Kp_w * e_w) - D_w0) + D_w0 * a);
  x[state::D_w] = (c.Kp_w * e_w) + D_w0 * a;
  x[state::I_w] = I_w0 + ((c.Kp_w * c.Ts) / c.Ti_w) * e_w;
  return iq_ref;
}

// Current-vector limit on the q-current reference against the measured d
// current; the speed integrator is corrected by the amount the limit took off
// (zero when it did not act). Gives iq_sat; writes I_w.
double limit_current_reference(const ControllerParams& c, double* x, double iq_ref, double id) {
  const double iq_sat = limit_vector(iq_ref, id, c.Is_lim);
  x[state::I_w] = x[state::I_w] + (((iq_sat - iq_ref) * c.Kp_w) * c.Ts) / c.Tt_w;
  return iq_sat;
}

// q-current controller, then the limit of its voltage against the previous
// call's unclamped d voltage, with anti-windup through the speed gain. Gives
// Uq_sat; writes I_iq twice.
double q_current_controller(const ControllerParams& c, double* x, double iq_sat, double iq) {
  const double e_q = iq_sat - iq;
  const double Uq = c.Kp_iq * e_q + x[state::I_iq];
  x[state::I_iq] = x[state::I_iq] + ((c.Kp_iq * c.Ts) / c.Ti_iq) * e_q;

  const double Uq_sat = limit_vector(Uq, x[state::Ud_prev], c.Us_lim);
  x[state::I_iq] = x[state::I_iq] + (((Uq_sat - Uq) * c.Kp_w) * c.Ts) / c.Tt_iq;
  return Uq_sat;
}

// d-current controller (reference 0) with a clamp to +-Us_lim; anti-windup
// through the speed gain, only when a clamp acts. Gives the clamped Ud;
// writes Ud_prev (unclamped), then I_id once, twice or three times.
double d_current_controller(const ControllerParams& c, double* x, double id) {
  const double e_d = 0.0 - id;
  double Ud = c.Kp_id * e_d + x[state::I_id];
  x[state::Ud_prev] = Ud;
  x[state::I_id] = x[state::I_id] + ((c.Kp_id * c.Ts) / c.Ti_id) * e_d;
  if (c.Us_lim < Ud) {
    x[state::I_id] = x[state::I_id] + (((c.Us_lim - Ud) * c.Kp_w) * c.Ts) / c.Tt_id;
    Ud = c.Us_lim;
  }
  if (-c.Us_lim > Ud) {
    x[state::I_id] = x[state::I_id] + ((((-c.Us_lim) - Ud) * c.Kp_w) * c.Ts) / c.Tt_id;
    Ud = -c.Us_lim;
  }
  return Ud;
}

// Speed-dependent decoupling of the controllers' voltage U at electrical
// speed w_el, from the measured rotor-frame current i.
Dq decouple(const ControllerParams& c, const Dq& U, const Dq& i, double w_el) {
  return Dq{U.d - ((w_el * c.Lq) * i.q), U.q + ((w_el * c.Ld) * i.d + w_el * c.Psi_pm)};
}

// Voltage limit: the d voltage clamped to +-Us_lim (no integrator
// correction), then the q voltage limited so that the vector stays within
// Us_lim.
Dq limit_voltage(const Dq& U, double Us_lim) {
  double Ud = U.d;
  if (Us_lim < Ud) Ud = Us_lim;
  if (-Us_lim > Ud) Ud = -Us_lim;
  return Dq{Ud, limit_vector(U.q, Ud, Us_lim)};
}

}  // namespace

void control_before_seam(const double* p, double* x, const StepInputs& in, SeamValues& v) {
  // Estimates as the call began.
  const double theta = x[state::theta_e];
  const double w_m = x[state::w_e] / kPolePairs;
  v.theta = theta;
  v.w_m = w_m;

  // The measured currents in the rotor frame at theta, and in the stationary
  // frame for the observer only.
  const Abc i_abc{in.i_a, in.i_b, in.i_c};
  v.angles = park_angles(theta);
  const Dq i = park(i_abc, v.angles);
  v.i_ab = clarke_currents(i_abc);

  const ControllerParams c = ControllerParams::from_dialog(p);
  const double iq_ref = speed_controller(c, x, in.w_ref, w_m);
  const double iq_sat = limit_current_reference(c, x, iq_ref, i.d);
  const double Uq_sat = q_current_controller(c, x, iq_sat, i.q);
  const double Ud = d_current_controller(c, x, i.d);
  const Dq U_ff = decouple(c, Dq{Ud, Uq_sat}, i, kPolePairs * w_m);
  v.U = limit_voltage(U_ff, c.Us_lim);
}

void control_after_seam(double* x, const SeamValues& v, StepOutputs& out) {
  // Phase voltages at the angle the call began with, and their
  // stationary-frame components for the next call's observer.
  const Abc U = inverse_park(v.U, v.angles);
  const AlphaBeta U_ab = clarke_voltages(U);
  x[state::U_alpha] = U_ab.alpha;
  x[state::U_beta] = U_ab.beta;

  out.U_a = U.a;
  out.U_b = U.b;
  out.U_c = U.c;
  out.w_est = v.w_m;
  out.theta_est = v.theta / kPolePairs;
}

}  // namespace detail
}  // namespace vc
