// Where the vector-control blocks keep their values: the indices of the
// dialog parameters (in dialog order) and of the discrete states.
#pragma once

namespace vc {

// Dialog parameters. Zentor and Jastel take 0..21, Kolvar 0..25. Index 19 and
// 20 are the phase-locked loop's gain and integral time in Zentor and Jastel
// and the speed adaptation's in Kolvar.
namespace param {
enum : int {
  Ts = 0,
  Kp_w = 1,
  Ti_w = 2,
  Tt_w = 3,
  Td_w = 4,
  N_w = 5,
  Kp_iq = 6,
  Ti_iq = 7,
  Tt_iq = 8,
  Kp_id = 9,
  Ti_id = 10,
  Tt_id = 11,
  Us_lim = 12,
  Is_lim = 13,
  Rs = 14,
  Lq = 15,
  Ld = 16,
  Psi_pm = 17,
  Ls = 18,
  Kp_pll = 19,
  Ti_pll = 20,
  Kp_ad = 19,
  Ti_ad = 20,
  Tf_w = 21,
  Kp_psi_a = 22,
  Ti_psi_a = 23,
  Kp_psi_b = 24,
  Ti_psi_b = 25,
};
}  // namespace param

// Discrete states shared by the three blocks. The control step writes 0..4,
// 9 and 10; the observer writes 5 and 6 and its own states (see the observer
// headers).
namespace state {
enum : int {
  I_w = 0,
  D_w = 1,
  I_iq = 2,
  I_id = 3,
  Ud_prev = 4,
  theta_e = 5,
  w_e = 6,
  U_alpha = 9,
  U_beta = 10,
};
}  // namespace state

}  // namespace vc
