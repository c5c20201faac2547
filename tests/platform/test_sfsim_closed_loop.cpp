// sfsim closed-loop, run in-process.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "support/cli_run.h"
#include "support/temp_path.h"

namespace {

using Result = testsupport::CliResult;
constexpr auto run = testsupport::run_sfsim;
constexpr auto write_file = testsupport::write_temp_file;
constexpr auto lines = testsupport::lines_of;

// Groups 1 to 4 are block, speed reference, signed speed error and angle error. The two errors
// must be plain decimals, so a printed nan, inf or exponent fails the match.
const std::regex kSummary(
    "summary: block=(\\w+) speed_ref=(\\S+) speed_error_pct=(-?[0-9]+\\.[0-9]+) "
    "angle_error_rms_deg=([0-9]+\\.[0-9]+)");

// Compares each default run's summary digit for digit, so a change in the numerics that moves a
// fourth decimal shows up here. The looser limits further down state the goal itself.
TEST(SfsimClosedLoop, EachBlockEndsWithOneSummaryLine) {
  // The default runs' summaries, as the README gives them.
  const std::string summaries[] = {
      "summary: block=Jastel speed_ref=200 speed_error_pct=0.0000 angle_error_rms_deg=0.9911",
      "summary: block=Zentor speed_ref=200 speed_error_pct=0.0042 angle_error_rms_deg=2.5081",
      "summary: block=Kolvar speed_ref=200 speed_error_pct=0.0000 angle_error_rms_deg=1.9774"};
  // Pairs the summaries with the block names by position, so both lists must keep the same order.
  int i = 0;
  for (const char* block : {"Jastel", "Zentor", "Kolvar"}) {
    SCOPED_TRACE(block);
    const Result r = run({"closed-loop", "--block", block});
    EXPECT_EQ(lines(r.out).back(), summaries[i++]);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto l = lines(r.out);
    ASSERT_FALSE(l.empty());
    int summaries = 0;
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test;
    // the bool adds 0 or 1.
    for (const std::string& line : l) summaries += line.rfind("summary:", 0) == 0;
    EXPECT_EQ(summaries, 1);
    std::smatch m;
    // m keeps iterators into l.back(), so l must stay alive and unchanged while the groups are
    // read.
    ASSERT_TRUE(std::regex_match(l.back(), m, kSummary)) << l.back();
    EXPECT_EQ(m[1], block);
    EXPECT_EQ(m[2], "200");
    // The goal for the shipped parameters.
    EXPECT_LT(std::fabs(std::stod(m[3])), 2.0);
    EXPECT_LT(std::stod(m[4]), 10.0);
    // A short progress table: a few rows, not every sample.
    EXPECT_LE(l.size(), 20u);
    EXPECT_GE(l.size(), 8u);
  }
}

TEST(SfsimClosedLoop, OptionsReachTheRunAndJastelIsTheDefault) {
  const std::string csv = testsupport::temp_path("closed_loop.csv");
  const Result r =
      run({"closed-loop", "--speed", "150", "--time", "0.01", "--load", "0", "--csv", csv});
  ASSERT_EQ(r.status, 0) << r.err;
  std::smatch m;
  const auto l = lines(r.out);
  ASSERT_TRUE(std::regex_match(l.back(), m, kSummary)) << l.back();
  EXPECT_EQ(m[1], "Jastel");
  EXPECT_EQ(m[2], "150");
  // Every sample in the file: hits at 0, 50 us, ..., 10 ms.
  std::ifstream in(csv);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto rows = lines(text);
  // At the 50 us sample time, 10 ms is 200 steps, which gives 201 samples with both ends counted;
  // the header makes 202.
  ASSERT_EQ(rows.size(), 202u);
  EXPECT_EQ(rows[0], "t,w_ref,w_true,w_est,angle_error_deg");
  EXPECT_EQ(rows[1], "0,0,0,0,0");  // standstill, nothing estimated yet
  // Sample k stands in rows[k + 1], so this is sample 200 at 200 * 50 us. The comma in the
  // comparison rules out a longer number such as 0.0100001.
  EXPECT_EQ(rows[201].substr(0, 5), "0.01,");
  // The reference climbs at 1000 rad/s^2 (150 rad/s after 0.15 s): 10 rad/s
  // at 10 ms.
  std::istringstream last(rows[201]);
  std::string t, w_ref;
  std::getline(last, t, ',');
  std::getline(last, w_ref, ',');
  EXPECT_NEAR(std::stod(w_ref), 10.0, 1e-9);
}

TEST(SfsimClosedLoop, BadInputIsOneLineOnStandardErrorAndStatusTwo) {
  const std::string examples = SFB_EXAMPLES_DIR;
  const std::string no_b =
      write_file("motor_no_b.params", "Rs = 1\nLd = 1e-3\nLq = 1e-3\nPsi_pm = 0.0124\nJ = 1e-4\n");
  const std::string bad_j = write_file(
      "motor_bad_j.params", "Rs = 1\nLd = 1e-3\nLq = 1e-3\nPsi_pm = 0.0124\nJ = 0\nB = 0\n");
  // Jastel's parameters with this Ts and the others of a tuning of the test's own.
  const auto jastel_params = [](const std::string& name, const std::string& ts) {
    // Twenty-one values, written as p1 to p21, make 22 parameters with Ts. The cases that are
    // expected to get as far as the sample count need all of these accepted.
    const char* const rest[] = {"0.045",   "0.08",  "0.04",   "0.001",   "0.5", "8",     "0.0033",
                                "0.00015", "8",     "0.0033", "0.00015", "14",  "4",     "1.2",
                                "0.004",   "0.004", "0.0124", "0.004",   "160", "1e-05", "0.0001"};
    std::string text = "Ts = " + ts + "  # s\n";
    for (size_t i = 0; i < std::size(rest); ++i)
      text += "p" + std::to_string(i + 1) + " = " + rest[i] + "\n";
    return write_file(name, text);
  };
  const std::string zero_ts = jastel_params("zero_ts.params", "0");
  // 1e-320 is a subnormal double, hence the 9.99989e-321 in the expected message. It is above
  // zero, unlike the case before, and 1 s divided by it overflows to infinity, which the sample
  // limit must still catch.
  const std::string tiny_ts = jastel_params("tiny_ts.params", "1e-320");
  // 100 s at this Ts is 10000000 steps, and the sample at t = 0 takes the run just past the limit.
  const std::string short_ts = jastel_params("short_ts.params", "1e-5");
  const std::string huge_ts = jastel_params("huge_ts.params", "1e300");
  // A 1 followed by 2097152 zeros, about twice the 1048576 characters allowed in a line.
  const std::string long_line =
      jastel_params("long_line.params", "1" + std::string(size_t{1} << 21, '0'));
  // The expected message quotes just the first 12 characters and then dots. The unknown name in
  // odd_name is cut at the same length.
  const std::string secret =
      write_file("secret.params", "Ts = root:$6$saltsalt$hashhashhash:19000:0:99999:7:::\n");
  const std::string one_line =
      write_file("one_line.params", "5e-05,0.07,0.04,0.02,0.001,0.5,8,0.0033\n");
  const std::string odd_name = write_file("odd_name.params", "Rs = 1\nsupersecretpassword = 2\n");
  // args leaves out the command name, and message_part is a fragment because some messages hold
  // paths that differ between machines.
  struct Case {
    std::vector<std::string> args;
    std::string message_part;
  };
  // The 2.5e-05 s in the --time 1e-6 case is half a Ts: the step count is rounded to nearest, so
  // 1e-6 / 5e-05 = 0.02 gives 0 steps and one sample, while 0.5 rounds up to 1 step and two
  // samples.
  const Case cases[] = {
      {{"--block", "Nope"}, "unknown block 'Nope'"},
      {{"--block"}, "--block needs a value"},
      {{"--speed", "fast"}, "--speed 'fast' is not a finite number"},
      {{"--speed", "-100"}, "--speed must be positive"},
      {{"--speed", "0"}, "--speed must be positive"},
      {{"--time", "0"}, "--time must be positive"},
      {{"--time", "1e9"}, "--time must be positive and at most"},
      {{"--load", "nan"}, "--load 'nan' is not a finite number"},
      {{"--frobnicate", "1"}, "unknown option '--frobnicate'"},
      {{"extra"}, "unexpected argument 'extra'"},
      {{"--mex-dir", testsupport::temp_path("no_such_dir")}, "cannot load MEX file"},
      {{"--params", testsupport::temp_path("none.params")}, "cannot open parameter file"},
      {{"--block", "Kolvar", "--params", examples + "/jastel.params"},
       "Kolvar takes 26 dialog parameters"},
      {{"--params", zero_ts}, "is not a positive finite number"},
      {{"--motor", no_b}, "motor parameter 'B' is missing"},
      {{"--motor", bad_j}, "must be positive"},
      {{"--csv", testsupport::temp_path("no_such_dir/x.csv")}, "cannot write"},
      {{"--params", testing::TempDir()},
       "parameter file '" + testing::TempDir() + "' is a directory"},
      {{"--params", secret}, ":1: 'root:$6$salt...' is not a number"},
      {{"--params", one_line}, "one_line.params:1: expected 'name = value'"},
      {{"--motor", odd_name}, ":2: unknown motor parameter 'supersecretp...'"},
      // The repeat rule and empty values, as for every command.
      {{"--speed", "100", "--speed", "150"}, "--speed is given twice"},
      {{"--params", ""}, "--params has an empty value"},
      {{"--csv", ""}, "--csv has an empty value"},
      // Runs that cannot give a summary.
      {{"--time", "1e-6"},
       "--time 1e-06 s gives 1 sample at Ts 5e-05 s; the summary needs at least 2 (--time 2.5e-05 "
       "s or more)"},
      {{"--params", huge_ts},
       "the summary needs at least 2 (no --time of at most 100 s gives them)"},
      {{"--params", long_line}, "long_line.params: line 1 is longer than 1048576 characters"},
      {{"--speed", "1e-320", "--time", "0.01"}, "rad/s, is too small for a percentage"},
      {{"--params", tiny_ts}, "a run of 1 s at Ts 9.99989e-321 s has more than 10000000 samples"},
      {{"--params", short_ts, "--time", "100"},
       "a run of 100 s at Ts 1e-05 s has more than 10000000 samples"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"closed-loop"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run(args);
    EXPECT_EQ(r.status, 2) << c.message_part;
    EXPECT_EQ(r.out, "") << c.message_part;
    EXPECT_NE(r.err.find(c.message_part), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
  }
  // No quote of a file goes further than its excerpt.
  EXPECT_EQ(run({"closed-loop", "--params", secret}).err.find("hashhash"), std::string::npos);
}

TEST(SfsimClosedLoop, AMotorStateThatIsNoLongerFiniteEndsTheRunWithStatusOne) {
  // A load torque that no double of the state survives, stepped in at 5 ms.
  const Result r = run({"closed-loop", "--load", "1e308", "--time", "0.01"});
  // Status 1 and not 2, since the arguments were accepted and the failure came during the run.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "sfsim closed-loop: closed_loop/Jastel: the motor's state is no longer finite at t = "
            "0.00505 s\n");
  // The rows up to then, and no summary.
  const auto l = lines(r.out);
  ASSERT_GE(l.size(), 5u);
  // The row at 5 ms is still finite, with the reference at 1000 rad/s^2 * 0.005 s = 5.00; the
  // state fails at the next sample, 101 * 50 us = 0.00505 s.
  EXPECT_EQ(l.back(), "   0.005        5.00        1.04        0.01          0.28");
  EXPECT_EQ(r.out.find("summary:"), std::string::npos);
}

TEST(SfsimClosedLoop, UsageNamesTheCommand) {
  const Result r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("closed-loop [--block Jastel|Zentor|Kolvar]"), std::string::npos) << r.out;
}

}  // namespace
