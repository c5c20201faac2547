// The marshalling callbacks as the debugger calls them: the data browser and
// the prompt show chart values as arrays, and the prompt converts arrays back
// with the platform's checks and messages. Every path leaves no array alive.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "harness.h"

namespace {

using charttest::ChartTest;
using charttest::DebuggerStop;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class Marshalling : public ChartTest {
 protected:
  // Loads the model, adds chart 4 with three inputs and starts a run without stepping it. That run
  // is the last one in runs_, which is how the tests below reach it to step.
  host::Block& started_limiter() {
    load("Tovrin");
    host::Block& b = chart(4, 3);
    run_of({&b}).start();
    return b;
  }
  // A null array or one without real data gives -12345.0, which no test here expects, so a bad
  // array fails a comparison instead of crashing the test.
  static double value_of(const mxArray* a) { return a && mxGetPr(a) ? mxGetPr(a)[0] : -12345.0; }
};

TEST_F(Marshalling, TheBrowserShowsEachDataItemAsA1x1Double) {
  host::Block& b = started_limiter();
  const double values[] = {kNan, kInf, -kInf, 2.5};
  for (double v : values) {
    b.input(0)[0] = v;
    b.input(1)[0] = -3.0;
    b.input(2)[0] = 0.25;
    // No step runs here, so the output is written by hand. For v = 2.5 the four data items must
    // read 2.5, 2.5, -3.0 and 0.25.
    b.output(1)[0] = v;
    for (int data = 0; data < 4; ++data) {
      mx::ArrayPtr a(browse_data_value(&b.record(), data));
      ASSERT_NE(a, nullptr);
      EXPECT_TRUE(mxIsDouble(a.get()));
      EXPECT_FALSE(mxIsComplex(a.get()));
      EXPECT_EQ(mxGetM(a.get()), 1u);
      EXPECT_EQ(mxGetN(a.get()), 1u);
      const double expected = data <= 1 ? v : (data == 2 ? -3.0 : 0.25);
      // NaN never equals itself, so EXPECT_EQ would fail on a correct value.
      if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(value_of(a.get())));
      else
        EXPECT_EQ(value_of(a.get()), expected) << "data " << data;
    }
  }
}

TEST_F(Marshalling, ThePromptTakesA1x1DoubleIntoAWritableVariable) {
  host::Block& b = started_limiter();
  b.input(0)[0] = 6.0;
  b.input(2)[0] = 5.0;
  // Starts as a failure value, so a stop that is never reached fails the check for 0.
  int result = -1;
  {
    DebuggerStop stop([&](int kind, int line) {
      if (kind != 1 || line != 13) return;
      mx::ArrayPtr v = mx::scalar(2.5);
      result = sfr_debug_prompt_set_value("sign", v.get());
    });
    runs_.back()->step();
  }
  EXPECT_EQ(result, 0);
  // The variable scales the limit: 2.5 * 5.0 = 12.5. Without the assignment the step would give
  // 5.0.
  EXPECT_EQ(b.output(1)[0], 12.5);
}

TEST_F(Marshalling, ThePromptRefusesAnArrayThatIsNotAReal1x1DoubleAndKeepsTheValue) {
  struct Case {
    const char* what;
    // A maker rather than a finished array, so that each array is created at the stop and freed
    // when the callback returns.
    mx::ArrayPtr (*make)();
    const char* message;
  };
  const Case cases[] = {
      {"int32",
       [] {
         mx::ArrayPtr a(mxCreateNumericMatrix_730(1, 1, mxINT32_CLASS, mxREAL));
         static_cast<int32_t*>(mxGetData(a.get()))[0] = 3;
         return a;
       },
       "Class mismatch for variable 'sign'. Expected 'double', Actual 'int32'."},
      {"single",
       [] { return mx::ArrayPtr(mxCreateNumericMatrix_730(1, 1, mxSINGLE_CLASS, mxREAL)); },
       "Class mismatch for variable 'sign'. Expected 'double', Actual 'single'."},
      {"1x2 double", [] { return mx::ArrayPtr(mxCreateDoubleMatrix_730(1, 2, mxREAL)); },
       "Size mismatch for MATLAB expression 'sign'. Expected = 1x1 Actual = 1x2"},
      {"complex double", [] { return mx::ArrayPtr(mxCreateDoubleMatrix_730(1, 1, mxCOMPLEX)); },
       "Assignment of complex data to noncomplex data 'sign'."},
      {"cell", [] { return mx::ArrayPtr(mxCreateCellMatrix_730(1, 1)); },
       "MATLAB expression 'sign' is not numeric.\n"},
  };
  host::Block& b = started_limiter();
  host::SimulationRun& run = *runs_.back();
  b.input(0)[0] = 6.0;
  b.input(2)[0] = 5.0;
  for (const Case& k : cases) {
    // Starts as success, the opposite of the test above, so a stop that is never reached fails the
    // check for a refusal.
    int result = 0;
    std::string message;
    {
      DebuggerStop stop([&](int kind, int line) {
        if (kind != 1 || line != 13) return;
        mx::ArrayPtr v = k.make();
        result = sfr_debug_prompt_set_value("sign", v.get());
        // Copied into a std::string at the stop, because the checks run only after the step has
        // finished.
        message = sfr_debug_prompt_error();
      });
      run.step();
    }
    EXPECT_NE(result, 0) << k.what;
    EXPECT_EQ(message, k.message) << k.what;
    EXPECT_EQ(b.output(1)[0], 5.0) << k.what << ": the sign kept its value";
    // A refusal is reported to the prompt alone; it must not become an error of the block.
    EXPECT_EQ(b.error_status(), nullptr) << k.what;
  }
}

}  // namespace
