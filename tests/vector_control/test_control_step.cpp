// The control step on plain arrays, with a stand-in observer. Parameters are
// chosen so that the arithmetic is exact: Kp_w*Ts/Ti_w = 4,
// Kp_iq*Ts/Ti_iq = 1, Kp_id*Ts/Ti_id = 1, and every anti-windup term is
// (difference*Kp_w*Ts)/Tt = 4*difference.
#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "vector_control/control_step.h"

namespace {

using namespace vc::param;
namespace st = vc::state;

constexpr double kBig = 1000.0;

struct Params {
  std::array<double, 26> p{};
  Params() {
    p[Ts] = 0.5;
    p[Kp_w] = 2.0;
    p[Ti_w] = 0.25;
    p[Tt_w] = 0.25;
    p[Td_w] = 1.0;
    p[N_w] = 4.0;
    p[Kp_iq] = 1.0;
    p[Ti_iq] = 0.5;
    p[Tt_iq] = 0.25;
    p[Kp_id] = 1.0;
    p[Ti_id] = 0.5;
    p[Tt_id] = 0.25;
    p[Us_lim] = kBig;
    p[Is_lim] = kBig;
    p[Rs] = 0.75;
    p[Lq] = 1.0;
    p[Ld] = 1.0;
    p[Psi_pm] = 0.25;
    p[Ls] = 0.125;
    p[19] = 2.0;
    p[20] = 0.25;
    p[Tf_w] = 0.5;
  }
  double& operator[](int i) { return p[static_cast<size_t>(i)]; }
  const double* data() const { return p.data(); }
};

using States = std::array<double, 17>;

void no_observer(double*, double, double, const double*) {}

vc::StepOutputs step(const Params& p, States& x, const vc::StepInputs& in) {
  vc::StepOutputs out{};
  vc::control_step(p.data(), x.data(), in, out, &no_observer);
  return out;
}

TEST(LimitVector, StrictTestAndSignRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double a, b, L, expected;
  } cases[] = {
      {3.0, 4.0, 5.0, 3.0},                             // on the circle: unchanged
      {6.0, 4.0, 5.0, 3.0},                             // sqrt(25 - 16)
      {-6.0, 4.0, 5.0, -3.0},                           // a < 0 keeps its sign
      {1.0, 13.0, 12.0, 5.0},                           // |b| > L: sqrt(|144 - 169|)
      {0.0, 13.0, 12.0, 5.0},                           // a = 0 takes the sign +1
      {-0.0, 13.0, 12.0, 5.0},                          // and so does -0
      {nan, 6.0, 5.0, nan},                             // a NaN fails the test and passes unchanged
      {1.0, 1.0, nan, 1.0},    {1e-9, 1.0, 1.0, 1e-9},  // a*a + b*b rounds to L*L: not above it
  };
  for (const Case& c : cases) {
    const double r = vc::limit_vector(c.a, c.b, c.L);
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(r));
    else
      EXPECT_EQ(r, c.expected) << c.a << " " << c.b << " " << c.L;
  }
}

TEST(ControlStep, FirstCallWithZeroInputsLeavesEverythingZero) {
  Params p;
  p[Ts] = 1e-4;
  p[Ti_w] = 0.01;
  p[Td_w] = 0.003;
  p[Us_lim] = 24.0;
  p[Is_lim] = 10.0;
  States x{};
  const vc::StepOutputs out = step(p, x, {0.0, 0.0, 0.0, 0.0});
  EXPECT_EQ(out.U_a, 0.0);
  EXPECT_EQ(out.U_b, 0.0);
  EXPECT_EQ(out.U_c, 0.0);
  EXPECT_EQ(out.w_est, 0.0);
  EXPECT_EQ(out.theta_est, 0.0);
  for (int i : {0, 1, 2, 3, 4, 9, 10}) EXPECT_EQ(x[static_cast<size_t>(i)], 0.0) << "state " << i;
}

TEST(ControlStep, FirstCallWithSpeedReferenceGivesPlusDerivativeGain) {
  // w = 3, Kp_w = 2, N_w = 4: iq_ref = (1 + 4)*2*3 = 30, seen as the q
  // integrator, which takes e_q = iq_ref once.
  Params p;
  States x{};
  const vc::StepOutputs out = step(p, x, {3.0, 0.0, 0.0, 0.0});
  EXPECT_EQ(x[st::I_iq], 30.0);
  EXPECT_EQ(x[st::D_w], 6.0);   // Kp_w*e_w + 0*a
  EXPECT_EQ(x[st::I_w], 12.0);  // 4*e_w, no anti-windup
  EXPECT_EQ(x[st::I_id], 0.0);
  EXPECT_EQ(x[st::Ud_prev], 0.0);
  // Pure q voltage at angle 0: phase a gets nothing, b and c +-30*sin(k).
  EXPECT_EQ(out.U_a, 0.0);
  EXPECT_NEAR(out.U_b, 30.0 * std::sqrt(3.0) / 2.0, 1e-12);
  EXPECT_NEAR(out.U_c, -30.0 * std::sqrt(3.0) / 2.0, 1e-12);
}

TEST(ControlStep, SpeedControllerDerivativeFilter) {
  // Second-call view: D_w = 5 from before, w_ref = 3 so Kp_w*e_w = 6.
  //   iq_ref = 6 + N_w*((6 - 5) + 5*a),  D_w := 6 + 5*a
  // with a = exp(-Ts*N_w/Td_w): 0 for Td_w = 0, 1 for N_w = 0.
  struct Case {
    const char* what;
    double Td_w, N_w, iq_ref, D_w, tol;
  } cases[] = {
      {"Td_w = 0: a = 0", 0.0, 4.0, 10.0, 6.0, 0.0},
      {"N_w = 0: a = 1, no derivative", 1.0, 0.0, 6.0, 11.0, 0.0},
      {"a = exp(-2)", 1.0, 4.0, 10.0 + 20.0 * std::exp(-2.0), 6.0 + 5.0 * std::exp(-2.0), 1e-14},
  };
  for (const Case& c : cases) {
    Params p;
    p[Td_w] = c.Td_w;
    p[N_w] = c.N_w;
    States x{};
    x[st::D_w] = 5.0;
    step(p, x, {3.0, 0.0, 0.0, 0.0});
    EXPECT_NEAR(x[st::I_iq], c.iq_ref, c.tol) << c.what;  // e_q = iq_ref, gain 1
    EXPECT_NEAR(x[st::D_w], c.D_w, c.tol) << c.what;
  }
}

TEST(ControlStep, CurrentVectorLimitAndSpeedAntiWindup) {
  // iq_ref = +-30; i_a = 1.5*id at angle 0 (i_b = i_c = 0) sets id.
  struct Case {
    const char* what;
    double w_ref, i_a, Is_lim;
    double I_w, I_iq;  // I_iq = iq_sat, since e_q = iq_sat and iq = 0
  } cases[] = {
      {"exactly on the limit", 3.0, 0.0, 30.0, 12.0, 30.0},
      {"exactly on the limit with id = 16", 3.0, 24.0, 34.0, 12.0, 30.0},
      // iq_ref = 10 and id = 2^30: the sum of squares rounds to Is_lim^2.
      {"sum rounds onto the limit", 1.0, 1610612736.0, 1073741824.0, 4.0, 10.0},
      {"limit acts", 3.0, 0.0, 29.0, 12.0 - 4.0, 29.0},
      {"limit acts, iq_ref < 0", -3.0, 0.0, 29.0, -12.0 + 4.0, -29.0},
      {"|id| = 5 above Is_lim = 3", 3.0, 7.5, 3.0, 12.0 - 104.0, 4.0},
      {"|id| above Is_lim, iq_ref < 0", -3.0, 7.5, 3.0, -12.0 + 104.0, -4.0},
  };
  for (const Case& c : cases) {
    Params p;
    p[Is_lim] = c.Is_lim;
    States x{};
    step(p, x, {c.w_ref, c.i_a, 0.0, 0.0});
    EXPECT_EQ(x[st::I_w], c.I_w) << c.what;
    EXPECT_EQ(x[st::I_iq], c.I_iq) << c.what;
  }
}

TEST(ControlStep, DCurrentClampAndAntiWindup) {
  // w_ref = 0, angle 0: i_a = -7.5 gives id = -5 and Ud = 5; i_a = 7.5 gives
  // Ud = -5. Without a clamp I_id = Ud. With no q voltage, U_a = Ud_ff.
  struct Case {
    const char* what;
    double i_a, Us_lim;
    double I_id, U_a;
  } cases[] = {
      {"Ud equal to Us_lim", -7.5, 5.0, 5.0, 5.0},
      {"Ud equal to -Us_lim", 7.5, 5.0, -5.0, -5.0},
      {"upper clamp", -7.5, 4.0, 5.0 - 4.0, 4.0},
      {"lower clamp", 7.5, 4.0, -5.0 + 4.0, -4.0},
      {"negative Us_lim, Ud above it: both clamps", -7.5, -2.0, 5.0 - 28.0 + 16.0, 2.0},
      {"negative Us_lim, Ud below -Us_lim", 7.5, -2.0, -5.0 + 28.0, 2.0},
  };
  for (const Case& c : cases) {
    Params p;
    p[Us_lim] = c.Us_lim;
    States x{};
    const vc::StepOutputs out = step(p, x, {0.0, c.i_a, 0.0, 0.0});
    EXPECT_EQ(x[st::I_id], c.I_id) << c.what;
    EXPECT_EQ(x[st::Ud_prev], -c.i_a / 1.5) << c.what;  // unclamped
    EXPECT_EQ(out.U_a, c.U_a) << c.what;
    EXPECT_EQ(x[st::I_iq], 0.0) << c.what;
  }
}

TEST(ControlStep, UnclampedDOutputEntersNextQVoltageLimit) {
  Params p;
  p[Us_lim] = 4.0;
  States x{};
  const vc::StepInputs in{0.0, -7.5, 0.0, 0.0};  // Ud = 5, clamped to 4
  step(p, x, in);
  ASSERT_EQ(x[st::Ud_prev], 5.0);
  ASSERT_EQ(x[st::I_iq], 0.0);
  // Next call: Uq = 0 against Ud_prev = 5 with Us_lim = 4 gives
  // Uq_sat = sqrt(|16 - 25|) = 3 and the q correction 4*3 = 12.
  step(p, x, in);
  EXPECT_EQ(x[st::I_iq], 12.0);
  EXPECT_EQ(x[st::Ud_prev], 6.0);  // 5 + I_id = 1 from the first call's clamp
}

TEST(ControlStep, ZeroSpeedGainMakesNoAntiWindupCorrection) {
  // Every limit acts: iq_ref = I_w = 30 against Is_lim = 3, Uq = 3 against
  // Us_lim = 2, Ud = I_id = 10 against Us_lim = 2.
  Params p;
  p[Kp_w] = 0.0;
  p[Is_lim] = 3.0;
  p[Us_lim] = 2.0;
  States x{};
  x[st::I_w] = 30.0;
  x[st::I_id] = 10.0;
  const vc::StepOutputs out = step(p, x, {0.0, 0.0, 0.0, 0.0});
  EXPECT_EQ(x[st::I_w], 30.0);
  EXPECT_EQ(x[st::I_iq], 3.0);  // integral increment of e_q = 3 only
  EXPECT_EQ(x[st::I_id], 10.0);
  EXPECT_EQ(x[st::Ud_prev], 10.0);
  // The d voltage is clamped to 2 and the vector limit leaves no q voltage.
  EXPECT_EQ(out.U_a, 2.0);
}

TEST(ControlStep, SpeedDependentDecoupling) {
  // Angle 0, w_e = 6 (w_m = 2 = w_ref, so no speed error), currents with
  // id = 1 and iq = 1: Ud = -1 and Uq = -1 before decoupling, then
  //   Ud_ff = -1 - (6*Lq)*1 = -2.5,  Uq_ff = -1 + (6*Ld)*1 + 6*Psi_pm = 3.5.
  Params p;
  p[Lq] = 0.25;
  p[Ld] = 0.5;
  p[Psi_pm] = 0.25;
  States x{};
  x[st::w_e] = 6.0;
  const double s = std::sqrt(3.0) / 2.0;
  const vc::StepOutputs out = step(p, x, {2.0, 1.5, s, -s});
  // At angle 0 the rotor frame is the stationary frame.
  EXPECT_NEAR(x[st::U_alpha], -2.5, 1e-12);
  EXPECT_NEAR(x[st::U_beta], 3.5, 1e-12);
  EXPECT_NEAR(out.U_a, -2.5, 1e-12);
}

TEST(ControlStep, ObserverSeam) {
  Params p;
  States x{};
  x[st::theta_e] = 1.0;
  x[st::w_e] = 30.0;
  x[st::U_alpha] = 0.25;
  x[st::U_beta] = -0.75;
  x[7] = 123.0;

  int calls = 0;
  States seen{};
  double seen_alpha = 0.0, seen_beta = 0.0;
  const double* seen_p = nullptr;
  vc::StepOutputs out{};
  vc::control_step(p.data(), x.data(), {50.0, 1.5, -0.5, -1.0}, out,
                   [&](double* xs, double i_alpha, double i_beta, const double* ps) {
                     ++calls;
                     for (size_t i = 0; i < seen.size(); ++i) seen[i] = xs[i];
                     seen_alpha = i_alpha;
                     seen_beta = i_beta;
                     seen_p = ps;
                   });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen_p, p.data());
  // Balanced currents: i_alpha = i_a, i_beta = (i_b - i_c)/sqrt(3).
  EXPECT_NEAR(seen_alpha, 1.5, 1e-15);
  EXPECT_NEAR(seen_beta, 0.5 / std::sqrt(3.0), 1e-15);
  // Angle, speed and previous voltages as the call began; states 0..4
  // already final; the observer's own states untouched.
  EXPECT_EQ(seen[st::theta_e], 1.0);
  EXPECT_EQ(seen[st::w_e], 30.0);
  EXPECT_EQ(seen[st::U_alpha], 0.25);
  EXPECT_EQ(seen[st::U_beta], -0.75);
  EXPECT_EQ(seen[7], 123.0);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], x[static_cast<size_t>(i)]);
  EXPECT_NE(x[st::U_alpha], 0.25);  // overwritten after the seam
}

TEST(ControlStep, OutputsUseTheEstimatesTheCallBeganWith) {
  Params p;
  p[Us_lim] = 10.0;
  const vc::StepInputs in{50.0, 1.5, -0.5, -1.0};
  States start{};
  start[st::theta_e] = 7.5;  // beyond 2*pi
  start[st::w_e] = 12.0;

  States a = start;
  const vc::StepOutputs quiet = step(p, a, in);

  States b = start;
  vc::StepOutputs moved{};
  vc::control_step(p.data(), b.data(), in, moved, [](double* x, double, double, const double*) {
    x[st::theta_e] = -100.0;
    x[st::w_e] = 999.0;
  });

  EXPECT_EQ(quiet.w_est, 4.0);
  EXPECT_EQ(quiet.theta_est, 2.5);  // not wrapped
  EXPECT_EQ(moved.w_est, quiet.w_est);
  EXPECT_EQ(moved.theta_est, quiet.theta_est);
  EXPECT_EQ(moved.U_a, quiet.U_a);
  EXPECT_EQ(moved.U_b, quiet.U_b);
  EXPECT_EQ(moved.U_c, quiet.U_c);
  EXPECT_EQ(b[st::U_alpha], a[st::U_alpha]);
  EXPECT_EQ(b[st::U_beta], a[st::U_beta]);
}

TEST(ControlStep, StoredAlphaBetaVoltagesAreTheClarkeComponentsOfTheOutput) {
  Params p;
  p[Us_lim] = 10.0;
  States x{};
  x[st::theta_e] = 1.0;
  x[st::w_e] = 30.0;
  const vc::StepOutputs out = step(p, x, {50.0, 1.5, -0.5, -1.0});
  ASSERT_NE(out.U_a, 0.0);
  EXPECT_NEAR(out.U_a + out.U_b + out.U_c, 0.0, 1e-12);
  EXPECT_NEAR(x[st::U_alpha], (2.0 * out.U_a - out.U_b - out.U_c) / 3.0, 1e-12);
  EXPECT_NEAR(x[st::U_beta], (out.U_b - out.U_c) / std::sqrt(3.0), 1e-12);
  // The voltage vector was limited to the circle of radius Us_lim.
  EXPECT_NEAR(std::hypot(x[st::U_alpha], x[st::U_beta]), 10.0, 1e-12);
}

}  // namespace
