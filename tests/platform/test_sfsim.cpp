// The sfsim CLI, run in-process.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "support/cli_run.h"

namespace {

using Result = testsupport::CliResult;
constexpr auto run = testsupport::run_sfsim;
constexpr auto write_file = testsupport::write_temp_file;
constexpr auto lines = testsupport::lines_of;

// The two paths differ only in the O0 folder, so the same block can be loaded from two builds and
// compared.
const std::string kJastel = std::string(SFB_MEX_DIR) + "/Jastel" + SFB_MEX_SUFFIX;
const std::string kJastelO0 = std::string(SFB_MEX_DIR) + "/O0/Jastel" + SFB_MEX_SUFFIX;
// Twenty-two values. The bad-input test appends one more and expects the message to say 23, so the
// count matters as much as the values.
const std::string kParams =
    "1e-4,0.05,0.05,0.05,5e-4,10,2,2e-3,2e-3,2,2e-3,2e-3,12,10,0.2,2e-4,2e-4,0.0124,2e-4,400,0.01,1e-3";





TEST(SfsimRunBlock, PrintsOneRowPerCallWithOutputsAndStates) {
  const std::string inputs = write_file("rb_ok.csv", "w_ref,i_a,i_b,i_c\n0,0,0,0\n100,0.5,-0.25,-0.25\n");
  const Result r = run({"run-block", kJastel, "--params", kParams, "--inputs", inputs});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto l = lines(r.out);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], "call,U_a,U_b,U_c,w_est,theta_est,x0,x1,x2,x3,x4,x5,x6,x7,x8,x9,x10,x11,x12,x13");
  // The first call with zero inputs: every output and state is 0.
  // (U_c comes out as -0: 0*cos(k) minus +0.)
  std::istringstream first(l[1]);
  // The call number goes through the zero check too and passes because the first call is number 0.
  // Fields are compared as numbers, since -0 equals 0.0 but its text would not match.
  int values = 0;
  for (std::string x; std::getline(first, x, ',');) {
    EXPECT_EQ(std::stod(x), 0.0) << "field " << values;
    ++values;
  }
  // One call number, five outputs and fourteen states x0 to x13 make 20.
  EXPECT_EQ(values, 20);
  EXPECT_EQ(l[2].substr(0, 2), "1,");
  // The second call still puts out the estimates as the call began (zero).
  std::istringstream row(l[2]);
  std::vector<std::string> f;
  for (std::string x; std::getline(row, x, ',');) f.push_back(x);
  ASSERT_EQ(f.size(), 20u);
  // Fields 4 and 5 are w_est and theta_est, counted after the call number and the three voltages.
  // These are compared as text, so -0 would fail here.
  EXPECT_EQ(f[4], "0");
  EXPECT_EQ(f[5], "0");
}

TEST(SfsimRunBlock, BadInputIsOneLineOnStandardErrorAndStatusTwo) {
  const std::string ok = write_file("rb_ok2.csv", "1,0,0,0\n");
  struct Case {
    std::vector<std::string> args;
    const char* message_part;
  };
  // The files are written while this table is built, so they exist before the first run. The list
  // "1,2,zz" is also too short, yet the message must name the bad number and not the count.
  const Case cases[] = {
      {{"run-block", kJastel, "--params", kParams, "--inputs", testing::TempDir() + "nope.csv"}, "cannot open"},
      {{"run-block", kJastel, "--params", kParams, "--inputs", write_file("rb_cols.csv", "1,2,3\n")}, "expected 4 columns"},
      {{"run-block", kJastel, "--params", kParams, "--inputs", write_file("rb_nan.csv", "w,a,b,c\n1,2,x3,4\n")}, "'x3' is not a number"},
      {{"run-block", kJastel, "--params", kParams + ",1", "--inputs", ok}, "takes 22 dialog parameters, 23 were given"},
      {{"run-block", kJastel, "--params", "1,2,zz", "--inputs", ok}, "'zz' is not a number"},
      {{"run-block", write_file("notmex.mexa64", "not a library"), "--params", kParams, "--inputs", ok}, "cannot load"},
      {{"run-block", kJastel, "--inputs", ok}, "no --params"},
  };
  for (const Case& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.message_part;
    EXPECT_EQ(r.out, "") << c.message_part;
    ASSERT_FALSE(r.err.empty());
    EXPECT_NE(r.err.find(c.message_part), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
  }
}

TEST(SfsimRunBlock, OptimisedAndUnoptimisedBuildsPrintTheSameBits) {
  std::ostringstream csv;
  csv << "w_ref,i_a,i_b,i_c\n";
  // The reference steps from 100 to -40 at row 600, which is t = 0.06 s, so both builds also go
  // through a reversal.
  for (int k = 0; k < 1200; ++k) {
    const double t = k * 1e-4;
    // The angle grows by 0.018 rad a row and ends near 21.6 rad, a little over three full turns.
    const double th = 3 * 60 * t;
    // Currents of a machine turning at 60 rad/s, with a ripple.
    csv << (k < 600 ? 100 : -40) << ',' << 0.8 * std::sin(th) + 0.01 * (k % 7) << ','
        << 0.8 * std::sin(th - 2.0943951023931953) << ',' << 0.8 * std::sin(th + 2.0943951023931953) << '\n';
  }
  const std::string inputs = write_file("rb_long.csv", csv.str());
  const Result a = run({"run-block", kJastel, "--params", kParams, "--inputs", inputs});
  const Result b = run({"run-block", kJastelO0, "--params", kParams, "--inputs", inputs});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  // The header and 1200 calls.
  EXPECT_EQ(lines(a.out).size(), 1201u);
  // A plain comparison inside EXPECT_TRUE keeps a failure from printing both long outputs.
  EXPECT_TRUE(a.out == b.out) << "the -O0 build differs from the optimised build";
}

}  // namespace
