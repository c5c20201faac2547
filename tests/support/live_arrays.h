// A test fixture that fails a test which leaves arrays alive: every test of a
// fixture derived from it must end with the live-array count where it began.
#pragma once

#include <gtest/gtest.h>

#include "mx/mx.h"

namespace testsupport {

class LiveArrayTest : public ::testing::Test {
 protected:
  void SetUp() override { live_at_start_ = mx_live_array_count(); }
  void TearDown() override {
    EXPECT_EQ(mx_live_array_count(), live_at_start_) << "arrays left alive by the test";
  }
  long live_at_start_ = 0;
};

}  // namespace testsupport
