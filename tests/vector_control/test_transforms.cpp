#include <cmath>

#include <gtest/gtest.h>

#include "vector_control/transforms.h"

namespace {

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

}  // namespace
