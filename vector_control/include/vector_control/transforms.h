// The three-phase transforms of the control step, on value types for the
// three reference frames.
//
//   Abc        phase quantities a, b, c (the stator windings);
//   AlphaBeta  the stationary frame: alpha along phase a, beta a quarter
//              turn ahead;
//   Dq         the rotor frame at the estimated electrical angle theta: d
//              along the magnet flux, q a quarter turn ahead.
//
// Every transform is amplitude-invariant (the factor 2/3), and each keeps
// the exact order of its operations: the parentheses below are those of the
// arithmetic, so that every build gives the same bits.
//
// The transforms shift the phases by the stored double k = 2*pi/3. Its cosine
// and sine come from the C library at run time, never from exact fractions
// such as -1/2 and never from the compiler's constant folding, so every build
// of the blocks uses the same bits.
#pragma once

#include <cmath>

namespace vc {

// 2*pi/3 as a double: the phase shift between the three phases.
inline constexpr double kPhaseShift = 2.0943951023931953;

struct PhaseShiftTrig {
  double cos_k;      // cos(k)
  double sin_k;      // sin(k)
  double cos_neg_k;  // cos(-k)
  double sin_neg_k;  // sin(-k)
};

// cos and sin of k and -k, computed once per load.
const PhaseShiftTrig& phase_shift_trig();

struct Abc {
  double a, b, c;
};

struct AlphaBeta {
  double alpha, beta;
};

struct Dq {
  double d, q;
};

// Clarke transform abc -> alpha/beta, in two forms that differ only in the
// weight of phase c on the alpha axis: cos(-k) for the measured currents,
// cos(k) for the phase voltages. The two are equal for a library whose
// cosine is even (test_transforms checks ours); they stay apart so that each
// keeps the operand it has always had, bit for bit.
inline AlphaBeta clarke_currents(const Abc& i) {
  const PhaseShiftTrig& k = phase_shift_trig();
  return AlphaBeta{(2.0 * ((i.a + i.b * k.cos_k) + i.c * k.cos_neg_k)) / 3.0,
                   (2.0 * (i.b * k.sin_k + i.c * k.sin_neg_k)) / 3.0};
}
inline AlphaBeta clarke_voltages(const Abc& u) {
  const PhaseShiftTrig& k = phase_shift_trig();
  return AlphaBeta{(2.0 * ((u.a + u.b * k.cos_k) + u.c * k.cos_k)) / 3.0,
                   (2.0 * (u.b * k.sin_k + u.c * k.sin_neg_k)) / 3.0};
}

// The three phase axes seen from the rotor frame at electrical angle theta:
// phase a at theta, phase b at theta - k, phase c at theta + k. Computed
// once per call and shared by the Park transform of the currents and the
// inverse Park transform of the voltages.
struct ParkAngles {
  double cos_theta, cos_theta_minus_k, cos_theta_plus_k;
  double sin_theta, sin_theta_minus_k, sin_theta_plus_k;
};

inline ParkAngles park_angles(double theta) {
  const double k = kPhaseShift;
  ParkAngles t;
  t.cos_theta = std::cos(theta);
  t.cos_theta_minus_k = std::cos(theta - k);
  t.cos_theta_plus_k = std::cos(theta + k);
  t.sin_theta = std::sin(theta);
  t.sin_theta_minus_k = std::sin(theta - k);
  t.sin_theta_plus_k = std::sin(theta + k);
  return t;
}

// Park transform abc -> dq, straight from the phases (not through alpha/beta).
inline Dq park(const Abc& i, const ParkAngles& t) {
  return Dq{
      (2.0 * ((i.a * t.cos_theta + i.b * t.cos_theta_minus_k) + i.c * t.cos_theta_plus_k)) / 3.0,
      (-2.0 * ((i.a * t.sin_theta + i.b * t.sin_theta_minus_k) + i.c * t.sin_theta_plus_k)) / 3.0};
}

// Inverse Park transform dq -> abc, straight to the phases.
inline Abc inverse_park(const Dq& u, const ParkAngles& t) {
  return Abc{u.d * t.cos_theta - u.q * t.sin_theta,
             u.d * t.cos_theta_minus_k - u.q * t.sin_theta_minus_k,
             u.d * t.cos_theta_plus_k - u.q * t.sin_theta_plus_k};
}

}  // namespace vc
