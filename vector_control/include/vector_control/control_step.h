// The control step that Zentor, Kolvar and Jastel share.
//
// One call per sample hit: the measured phase currents go into the rotor
// frame at the estimated angle, a speed controller with filtered derivative
// sets the q-current reference, the current vector is limited, q- and
// d-current controllers with back-calculation anti-windup set the voltages,
// the voltages are limited and decoupled, the block's observer runs once, and
// the voltages go back to three phases. The outputs carry the estimated speed
// and angle as they were when the call began, so the observer's results show
// one call later.
//
// Pure arithmetic on the caller's arrays: no allocation, no platform call.
#pragma once

#include <cmath>

#include "vector_control/layout.h"
#include "vector_control/transforms.h"

namespace vc {

// The vector limit of the current and voltage vectors: when L*L < a*a + b*b
// (strict, false with any NaN), a becomes s*sqrt(|L*L - b*b|) with s = -1 only
// for a < 0 (so +1 for +0 and -0); otherwise a is returned unchanged. b is
// never changed.
inline double limit_vector(double a, double b, double L) {
  if (L * L < a * a + b * b) {
    const double s = a < 0.0 ? -1.0 : 1.0;
    return s * std::sqrt(std::fabs(L * L - b * b));
  }
  return a;
}

struct StepInputs {
  double w_ref;          // mechanical speed reference, rad/s
  double i_a, i_b, i_c;  // measured phase currents, A
};

struct StepOutputs {
  double U_a, U_b, U_c;  // phase-voltage references, V
  double w_est;          // estimated mechanical speed as the call began, rad/s
  double theta_est;      // estimated mechanical angle as the call began, not wrapped, rad
};

namespace detail {

// What the control step carries across the observer seam.
struct SeamValues {
  double theta;       // electrical angle as the call began, rad
  double w_m;         // mechanical speed as the call began, rad/s
  ParkAngles angles;  // the phase axes at theta
  AlphaBeta i_ab;     // stationary-frame currents, for the observer, A
  Dq U;               // the voltage that the block puts out (rotor frame), V
};

// Everything up to the final voltage limit; writes states 0..4.
void control_before_seam(const double* p, double* x, const StepInputs& in, SeamValues& v);
// Inverse transform, stored alpha/beta voltages (states 9, 10) and outputs.
void control_after_seam(double* x, const SeamValues& v, StepOutputs& out);

}  // namespace detail

// One control step. p: this call's dialog values in index order; x: the
// block's discrete states. observe(x, i_alpha, i_beta, p) is the block's
// observer; it runs once, after the voltage limits and before the output
// stage, and must advance theta_e and w_e and its own states only.
template <class Observer>
inline void control_step(const double* p, double* x, const StepInputs& in, StepOutputs& out,
                         Observer&& observe) {
  detail::SeamValues v;
  detail::control_before_seam(p, x, in, v);
  observe(x, v.i_ab.alpha, v.i_ab.beta, p);
  detail::control_after_seam(x, v, out);
}

}  // namespace vc
