#include <cmath>

#include <gtest/gtest.h>

#include "vector_control/transforms.h"

namespace {

const double kSqrt3 = std::sqrt(3.0);

TEST(PhaseShift, TrigOfStoredShiftComesFromTheLibrary) {
  const vc::PhaseShiftTrig& t = vc::phase_shift_trig();
  // The stored double lies just below 2*pi/3, so its cosine is not the exact
  // fraction -1/2 but within a few ulps of it.
  EXPECT_NE(t.cos_k, -0.5);
  EXPECT_NEAR(t.cos_k, -0.5, 1e-15);
  EXPECT_NEAR(t.sin_k, std::sqrt(3.0) / 2.0, 1e-15);
  // cos is even and sin is odd.
  EXPECT_EQ(t.cos_neg_k, t.cos_k);
  EXPECT_EQ(t.sin_neg_k, -t.sin_k);
  // Computed once: the same record every time.
  EXPECT_EQ(&t, &vc::phase_shift_trig());
}

TEST(Clarke, PhaseAxesLandOnTheirStationaryDirections) {
  // Phase a on alpha; phase b at +120 degrees, phase c at -120 degrees, each
  // scaled by 2/3; a balanced set keeps its amplitude.
  struct Case {
    vc::Abc in;
    double alpha, beta;
  } cases[] = {
      {{1.0, 0.0, 0.0}, 2.0 / 3.0, 0.0},
      {{0.0, 1.0, 0.0}, -1.0 / 3.0, 1.0 / kSqrt3},
      {{0.0, 0.0, 1.0}, -1.0 / 3.0, -1.0 / kSqrt3},
      {{2.0, -1.0, -1.0}, 2.0, 0.0},
      {{0.0, 3.0, -3.0}, 0.0, 2.0 * kSqrt3},
  };
  for (const Case& c : cases) {
    for (const vc::AlphaBeta r : {vc::clarke_currents(c.in), vc::clarke_voltages(c.in)}) {
      EXPECT_NEAR(r.alpha, c.alpha, 1e-15) << c.in.a << " " << c.in.b << " " << c.in.c;
      EXPECT_NEAR(r.beta, c.beta, 1e-15) << c.in.a << " " << c.in.b << " " << c.in.c;
    }
  }
}

TEST(Clarke, TheTwoFormsAgreeWhereTheLibrarysCosineIsEven) {
  // They differ only in the c weight on alpha, cos(-k) against cos(k).
  const vc::Abc in{0.375, -1.25, 7.5};
  const vc::AlphaBeta i = vc::clarke_currents(in);
  const vc::AlphaBeta u = vc::clarke_voltages(in);
  EXPECT_EQ(i.alpha, u.alpha);
  EXPECT_EQ(i.beta, u.beta);
}

TEST(Park, AtAngleZeroTheRotorFrameIsTheStationaryFrame) {
  const vc::Abc in{1.5, -0.25, -1.0};
  const vc::Dq dq = vc::park(in, vc::park_angles(0.0));
  const vc::AlphaBeta ab = vc::clarke_currents(in);
  EXPECT_NEAR(dq.d, ab.alpha, 1e-15);
  EXPECT_NEAR(dq.q, ab.beta, 1e-15);
}

TEST(Park, APhasorAtTheRotorAngleIsPureDOrPureQ) {
  // Phases I*cos(theta - phase angle) lie on d; -I*sin(...) on q. Also far
  // beyond 2*pi.
  for (double theta : {0.3, 2.5, -4.0, 20.0}) {
    const vc::ParkAngles t = vc::park_angles(theta);
    const double I = 4.0;
    const vc::Dq d = vc::park(vc::Abc{I * std::cos(theta), I * std::cos(theta - vc::kPhaseShift),
                                      I * std::cos(theta + vc::kPhaseShift)},
                              t);
    EXPECT_NEAR(d.d, I, 1e-14) << theta;
    EXPECT_NEAR(d.q, 0.0, 1e-14) << theta;
    const vc::Dq q = vc::park(vc::Abc{-I * std::sin(theta), -I * std::sin(theta - vc::kPhaseShift),
                                      -I * std::sin(theta + vc::kPhaseShift)},
                              t);
    EXPECT_NEAR(q.d, 0.0, 1e-14) << theta;
    EXPECT_NEAR(q.q, I, 1e-14) << theta;
  }
}

TEST(Park, InverseParkGivesBalancedPhasesThatParkTakesBack) {
  for (double theta : {0.0, 1.0, -2.75, 33.0}) {
    const vc::ParkAngles t = vc::park_angles(theta);
    const vc::Dq u{-2.5, 3.5};
    const vc::Abc abc = vc::inverse_park(u, t);
    EXPECT_NEAR(abc.a + abc.b + abc.c, 0.0, 1e-14) << theta;
    // Three phases of amplitude |u|: their squares add up to 3/2 |u|^2.
    EXPECT_NEAR(abc.a * abc.a + abc.b * abc.b + abc.c * abc.c, 1.5 * (2.5 * 2.5 + 3.5 * 3.5), 1e-12)
        << theta;
    const vc::Dq back = vc::park(abc, t);
    EXPECT_NEAR(back.d, u.d, 1e-14) << theta;
    EXPECT_NEAR(back.q, u.q, 1e-14) << theta;
  }
}

}  // namespace
