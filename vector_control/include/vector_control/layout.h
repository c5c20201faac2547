// Where the vector-control blocks keep their values: the indices of the
// dialog parameters (in dialog order) and of the discrete states.
//
// Units: speeds in rad/s and angles in rad (the speed controller works on
// the mechanical speed, the decoupling and the observers on the electrical
// one, three times as large), currents in A, voltages in V, fluxes in Wb,
// times in s.
#pragma once

#include <cstddef>

namespace vc {

// Dialog parameters. Zentor and Jastel take 0..21, Kolvar 0..25. Index 19 and
// 20 are the phase-locked loop's gain and integral time in Zentor and Jastel
// and the speed adaptation's in Kolvar.
//
// Two kinds of time below are not in seconds, because of the way their
// formula uses them:
//  * the anti-windup times Tt_w, Tt_iq and Tt_id: every correction is
//    ((limited - unlimited)*Kp_w*Ts)/Tt, so a time carries the unit of Kp_w,
//    and Tt/Kp_w is the back-calculation time in s;
//  * the observers' integral times Ti_pll, Ti_ad, Ti_psi_a and Ti_psi_b:
//    their integrators add (Ts/Ti)*error without the loop's gain, so Ti is
//    in the unit of the error times s over the unit of the integrator.
namespace param {
enum : int {
  Ts = 0,         // sample period, s
  Kp_w = 1,       // speed-controller gain, A s/rad (q current per mechanical rad/s)
  Ti_w = 2,       // speed-controller integral time, s
  Tt_w = 3,       // speed anti-windup time, A s^2/rad (Kp_w times s)
  Td_w = 4,       // speed-controller derivative time, s
  N_w = 5,        // derivative filter divisor, 1 (the filter's time constant is Td_w/N_w)
  Kp_iq = 6,      // q-current controller gain, V/A
  Ti_iq = 7,      // q-current controller integral time, s
  Tt_iq = 8,      // q-current anti-windup time, A s^2/rad (Kp_w times s)
  Kp_id = 9,      // d-current controller gain, V/A
  Ti_id = 10,     // d-current controller integral time, s
  Tt_id = 11,     // d-current anti-windup time, A s^2/rad (Kp_w times s)
  Us_lim = 12,    // voltage limit, V
  Is_lim = 13,    // current-vector limit, A
  Rs = 14,        // stator resistance of the observer model, Ohm
  Lq = 15,        // q-axis inductance (decoupling), H
  Ld = 16,        // d-axis inductance (decoupling), H
  Psi_pm = 17,    // permanent-magnet flux linkage, Wb
  Ls = 18,        // stator inductance of the observer model, H
  Kp_pll = 19,    // phase-locked-loop gain, rad/(V s) (electrical rad/s per V of phase error)
  Ti_pll = 20,    // phase-locked-loop integral time, V s^2/rad
  Kp_ad = 19,     // speed-adaptation gain, rad/s (the adaptation error is a pure number)
  Ti_ad = 20,     // speed-adaptation integral time, s^2/rad
  Tf_w = 21,      // time constant of the speed low pass, s
  Kp_psi_a = 22,  // alpha flux-correction gain, 1/s (V per Wb)
  Ti_psi_a = 23,  // alpha flux-correction integral time, s^2
  Kp_psi_b = 24,  // beta flux-correction gain, 1/s (V per Wb)
  Ti_psi_b = 25,  // beta flux-correction integral time, s^2
};
}  // namespace param

// Discrete states shared by the three blocks. The control step writes 0..4,
// 9 and 10; the observer writes 5 and 6 and its own states (see the observer
// headers).
namespace state {
enum : int {
  I_w = 0,      // speed-controller integrator, A
  D_w = 1,      // speed-controller derivative-filter state, A
  I_iq = 2,     // q-current integrator, V
  I_id = 3,     // d-current integrator, V
  Ud_prev = 4,  // d-current controller output before its clamp, of the latest call, V
  theta_e = 5,  // estimated electrical angle, never wrapped, rad
  w_e = 6,      // estimated electrical speed, rad/s
  U_alpha = 9,  // alpha component of the phase voltages of the latest call, V
  U_beta = 10,  // beta component of the same, V
};

// Every state above.
inline constexpr int kShared[] = {I_w, D_w, I_iq, I_id, Ud_prev, theta_e, w_e, U_alpha, U_beta};
}  // namespace state

// Checks over an observer's own states, for the static_asserts of the
// observer headers and the block descriptors.

// Whether no own state is a shared one, and none appears twice.
template <std::size_t N>
constexpr bool own_states_apart(const int (&own)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    for (int s : state::kShared)
      if (own[i] == s) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (own[i] == own[j]) return false;
  }
  return true;
}

// The highest index among the shared and the own states, plus one: the
// number of states a block with this observer must declare.
template <std::size_t N>
constexpr int state_count(const int (&own)[N]) {
  int highest = -1;
  for (int s : state::kShared) highest = s > highest ? s : highest;
  for (int s : own) highest = s > highest ? s : highest;
  return highest + 1;
}

}  // namespace vc
