/*
 * Simulates a permanent-magnet motor in rotor (d, q) coordinates. The state x_ holds i_d, i_q, the
 * mechanical speed and the mechanical angle, in that order. advance() integrates it under constant
 * phase voltages and load torque, with derivatives() giving the slopes, and the phase currents are
 * computed from it on demand.
 */
#include "host/pmsm.h"

#include <cmath>
#include <stdexcept>

namespace host {

namespace {

const double k_two_pi_over_3 = 2.0 * 3.14159265358979323846 / 3.0;

double electromagnetic_torque(const PmsmParameters& p, double i_d, double i_q) {
  // The second term vanishes when Ld equals Lq.
  return 1.5 * Pmsm::pole_pairs * (p.Psi_pm * i_q + (p.Ld - p.Lq) * i_d * i_q);
}

}  // namespace

Pmsm::Pmsm(const PmsmParameters& parameters) : p_(parameters) {
  const PmsmParameters& p = p_;
  // Finiteness is tested on its own because NaN would slip through the comparisons below. Ld, Lq
  // and J must not be zero, as derivatives() divides by them.
  bool finite = std::isfinite(p.Rs) && std::isfinite(p.Ld) && std::isfinite(p.Lq) &&
                std::isfinite(p.Psi_pm) && std::isfinite(p.J) && std::isfinite(p.B);
  if (!finite || p.Ld <= 0.0 || p.Lq <= 0.0 || p.J <= 0.0 || p.Rs < 0.0 || p.B < 0.0) {
    throw std::invalid_argument(
        "motor model: Ld, Lq and J must be positive, Rs and B non-negative, all finite");
  }
}

// The load torque is not part of the state and keeps its last value.
void Pmsm::reset() {
  for (double& v : x_) v = 0.0;
  t_ = 0.0;
}

double Pmsm::theta_e() const { return pole_pairs * x_[3]; }

double Pmsm::w_e() const { return pole_pairs * x_[2]; }

// The three phase currents sum to zero at every angle. At angle 0 with i_d = 1 and i_q = 0 they
// are 1, -0.5 and -0.5.
double Pmsm::i_a() const {
  double th = theta_e();
  return x_[0] * std::cos(th) - x_[1] * std::sin(th);
}

double Pmsm::i_b() const {
  double th = theta_e() - k_two_pi_over_3;
  return x_[0] * std::cos(th) - x_[1] * std::sin(th);
}

double Pmsm::i_c() const {
  double th = theta_e() + k_two_pi_over_3;
  return x_[0] * std::cos(th) - x_[1] * std::sin(th);
}

double Pmsm::torque() const { return electromagnetic_torque(p_, x_[0], x_[1]); }

void Pmsm::derivatives(const double* x, double U_a, double U_b, double U_c, double* dx) const {
  double i_d = x[0];
  double i_q = x[1];
  double w_m = x[2];
  double th = pole_pairs * x[3];
  double w_e = pole_pairs * w_m;

  double ca = std::cos(th), cb = std::cos(th - k_two_pi_over_3),
         cc = std::cos(th + k_two_pi_over_3);
  double sa = std::sin(th), sb = std::sin(th - k_two_pi_over_3),
         sc = std::sin(th + k_two_pi_over_3);
  // An offset common to all three voltages cancels out: 10, 10 and 10 give U_d = U_q = 0. The
  // factor 2/3 keeps the amplitude of the phase values.
  double U_d = (2.0 / 3.0) * (U_a * ca + U_b * cb + U_c * cc);
  double U_q = -(2.0 / 3.0) * (U_a * sa + U_b * sb + U_c * sc);

  double T_e = electromagnetic_torque(p_, i_d, i_q);
  dx[0] = (U_d - p_.Rs * i_d + w_e * p_.Lq * i_q) / p_.Ld;
  dx[1] = (U_q - p_.Rs * i_q - w_e * p_.Ld * i_d - w_e * p_.Psi_pm) / p_.Lq;
  // The load torque is signed and does not depend on the direction of motion, so a positive load
  // turns an unpowered motor at rest backwards.
  dx[2] = (T_e - p_.B * w_m - T_load_) / p_.J;
  dx[3] = w_m;
}

void Pmsm::advance(double U_a, double U_b, double U_c, double duration, int substeps) {
  if (!(duration >= 0.0) || !std::isfinite(duration) || substeps < 1) {
    throw std::invalid_argument(
        "motor model: duration must be finite and non-negative, substeps at least 1");
  }
  const int n = 4;
  double h = duration / substeps;
  double k1[n], k2[n], k3[n], k4[n], y[n];
  // Each pass is one classical fourth-order Runge-Kutta step. The trial states go into y, and x_
  // must stay unchanged until all four slopes are known.
  for (int step = 0; step < substeps; ++step) {
    derivatives(x_, U_a, U_b, U_c, k1);
    for (int i = 0; i < n; ++i) y[i] = x_[i] + 0.5 * h * k1[i];
    derivatives(y, U_a, U_b, U_c, k2);
    for (int i = 0; i < n; ++i) y[i] = x_[i] + 0.5 * h * k2[i];
    derivatives(y, U_a, U_b, U_c, k3);
    for (int i = 0; i < n; ++i) y[i] = x_[i] + h * k3[i];
    derivatives(y, U_a, U_b, U_c, k4);
    for (int i = 0; i < n; ++i) {
      x_[i] = x_[i] + h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
    }
  }
  t_ += duration;
}

}  // namespace host
