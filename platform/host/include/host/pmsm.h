// The motor of the closed loop: a three-phase permanent-magnet synchronous
// motor (PMSM) with three pole pairs, the plant that closes the loop around
// a vector-control block.
//
// The state lives in the rotor (d/q) frame: i_d, i_q, the mechanical speed
// w_m and the unwrapped mechanical angle theta_m; the motor starts at
// standstill at angle 0. The inputs are the three phase voltages, held
// constant over each integration interval, as a block's outputs are held
// between its sample hits. The frame transforms are amplitude invariant and
// match the controller's: with th the electrical angle and k = 2*pi/3,
//   i_d =  (2/3) * (i_a*cos(th) + i_b*cos(th-k) + i_c*cos(th+k))
//   i_q = -(2/3) * (i_a*sin(th) + i_b*sin(th-k) + i_c*sin(th+k))
//   i_a = i_d*cos(th) - i_q*sin(th), and so on for b (th-k) and c (th+k).
//
//   Ld di_d/dt = U_d - Rs i_d + w_e Lq i_q
//   Lq di_q/dt = U_q - Rs i_q - w_e Ld i_d - w_e Psi_pm
//   T_e = 1.5*3*(Psi_pm i_q + (Ld - Lq) i_d i_q)
//   J dw_m/dt = T_e - B w_m - T_load,   dtheta_m/dt = w_m,   w_e = 3 w_m
#pragma once

namespace host {

struct PmsmParameters {
  double Rs = 0.0;      // stator resistance [Ohm], >= 0
  double Ld = 0.0;      // d-axis inductance [H], > 0
  double Lq = 0.0;      // q-axis inductance [H], > 0
  double Psi_pm = 0.0;  // permanent-magnet flux linkage [Vs]
  double J = 0.0;       // inertia [kg m^2], > 0
  double B = 0.0;       // viscous friction [N m s], >= 0
};

class Pmsm {
 public:
  static constexpr int pole_pairs = 3;

  // Throws std::invalid_argument when an inductance or the inertia is not
  // positive or the resistance or friction is negative (or any is not finite).
  explicit Pmsm(const PmsmParameters& parameters);

  const PmsmParameters& parameters() const { return p_; }

  // The load torque [N m]; may be changed between calls to advance (a load step).
  void set_load_torque(double T_load) { T_load_ = T_load; }
  double load_torque() const { return T_load_; }

  // Integrates over `duration` seconds in `substeps` equal classical RK4 steps
  // with the phase voltages held. At every stage the held voltages are taken
  // into the d/q frame at that stage's angle. Does not allocate. Throws
  // std::invalid_argument when duration is negative or not finite or substeps < 1.
  void advance(double U_a, double U_b, double U_c, double duration, int substeps);

  // Back to standstill at angle 0 with zero currents (the load torque stays).
  void reset();

  double i_d() const { return x_[0]; }
  double i_q() const { return x_[1]; }
  double w_m() const { return x_[2]; }
  double theta_m() const { return x_[3]; }
  // Electrical angle, unwrapped: pole_pairs * theta_m.
  double theta_e() const;
  double w_e() const;
  // Phase currents: the inverse transform at the electrical angle.
  double i_a() const;
  double i_b() const;
  double i_c() const;
  // Electromagnetic torque T_e of the present state [N m].
  double torque() const;
  // Time integrated so far [s].
  double time() const { return t_; }

 private:
  void derivatives(const double* x, double U_a, double U_b, double U_c, double* dx) const;

  PmsmParameters p_;
  double T_load_ = 0.0;
  double x_[4] = {0.0, 0.0, 0.0, 0.0};  // i_d, i_q, w_m, theta_m
  double t_ = 0.0;
};

}  // namespace host
