// sfsim closed-loop, run in-process.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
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





// Groups 1 to 4 are the block, the reference as text, the signed speed error and the unsigned
// angle error. Both errors need digits on each side of a decimal point, so nan, inf or an exponent
// fails the match.
const std::regex kSummary(
    "summary: block=(\\w+) speed_ref=(\\S+) speed_error_pct=(-?[0-9]+\\.[0-9]+) "
    "angle_error_rms_deg=([0-9]+\\.[0-9]+)");

TEST(SfsimClosedLoop, EachBlockEndsWithOneSummaryLine) {
  for (const char* block : {"Jastel", "Zentor", "Kolvar"}) {
    SCOPED_TRACE(block);
    const Result r = run({"closed-loop", "--block", block});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto l = lines(r.out);
    ASSERT_FALSE(l.empty());
    int summaries = 0;
    // rfind with position 0 looks only at the start of the line, and the comparison adds 1 or 0.
    for (const std::string& line : l) summaries += line.rfind("summary:", 0) == 0;
    EXPECT_EQ(summaries, 1);
    std::smatch m;
    // Together with the count of one, this makes the summary both the only one and the last line.
    // The match keeps iterators into l.back(), so l must outlive the reads of m.
    ASSERT_TRUE(std::regex_match(l.back(), m, kSummary)) << l.back();
    EXPECT_EQ(m[1], block);
    // No --speed was given, so this is the default reference.
    EXPECT_EQ(m[2], "200");
    // The goal for the shipped parameters.
    EXPECT_LT(std::fabs(std::stod(m[3])), 2.0);
    EXPECT_LT(std::stod(m[4]), 10.0);
    // A short progress table: a few rows, not every sample.
    EXPECT_LE(l.size(), 20u);
    // Both limits count the summary line along with the table.
    EXPECT_GE(l.size(), 8u);
  }
}

TEST(SfsimClosedLoop, OptionsReachTheRunAndJastelIsTheDefault) {
  const std::string csv = testing::TempDir() + "closed_loop.csv";
  const Result r = run({"closed-loop", "--speed", "150", "--time", "0.01", "--load", "0", "--csv", csv});
  ASSERT_EQ(r.status, 0) << r.err;
  std::smatch m;
  const auto l = lines(r.out);
  ASSERT_TRUE(std::regex_match(l.back(), m, kSummary)) << l.back();
  EXPECT_EQ(m[1], "Jastel");
  EXPECT_EQ(m[2], "150");
  // Every sample in the file: hits at 0, 50 us, ..., 10 ms.
  std::ifstream in(csv);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto rows = lines(text);
  // 10 ms in steps of 50 us is 200 steps, so 201 hits with both ends, plus the header.
  ASSERT_EQ(rows.size(), 202u);
  EXPECT_EQ(rows[0], "t,w_ref,w_true,w_est,angle_error_deg");
  EXPECT_EQ(rows[1], "0,0,0,0,0");  // standstill, nothing estimated yet
  // The header is row 0, so hit n stands in row n + 1 and hit 200, the last, in row 201.
  EXPECT_EQ(rows[201].substr(0, 5), "0.01,");
  // The reference climbs at 1000 rad/s^2 (150 rad/s after 0.15 s): 10 rad/s
  // at 10 ms.
  std::istringstream last(rows[201]);
  std::string t, w_ref;
  // The first read drops the time and the second takes the reference.
  std::getline(last, t, ',');
  std::getline(last, w_ref, ',');
  // 1000 rad/s^2 for 0.01 s gives 10 rad/s; the tolerance only absorbs rounding.
  EXPECT_NEAR(std::stod(w_ref), 10.0, 1e-9);
}

TEST(SfsimClosedLoop, BadInputIsOneLineOnStandardErrorAndStatusTwo) {
  const std::string examples = SFB_EXAMPLES_DIR;
  const std::string no_b = write_file("machine_no_b.params", "Rs = 1\nLd = 1e-3\nLq = 1e-3\nPsi_pm = 0.0124\nJ = 1e-4\n");
  const std::string bad_j = write_file("machine_bad_j.params",
                                       "Rs = 1\nLd = 1e-3\nLq = 1e-3\nPsi_pm = 0.0124\nJ = 0\nB = 0\n");
  // This list has 22 values, the number Jastel takes, and only the leading 0 is not positive. The
  // run must therefore refuse the value and not the count.
  const std::string zero_ts = write_file("zero_ts.params", "0,0.045,0.08,0.04,0.001,0.5,8,0.0033,0.00015,8,0.0033,"
                                                           "0.00015,14,4,1.2,0.004,0.004,0.0124,0.004,160,1e-05,0.0001\n");
  struct Case {
    std::vector<std::string> args;
    const char* message_part;
  };
  // Cases without --block run the default Jastel, so each bad option is tried on an otherwise
  // ordinary command line. The value nan reads as a number but must still be refused as not
  // finite, and 1e9 tries the upper limit of --time where 0 tries the lower one.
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
      {{"--mex-dir", testing::TempDir() + "no_such_dir"}, "cannot load MEX file"},
      {{"--params", testing::TempDir() + "none.params"}, "cannot open parameter file"},
      {{"--block", "Kolvar", "--params", examples + "/jastel.params"}, "Kolvar takes 26 dialog parameters"},
      {{"--params", zero_ts}, "is not a positive finite number"},
      {{"--machine", no_b}, "machine parameter 'B' is missing"},
      {{"--machine", bad_j}, "must be positive"},
      {{"--csv", testing::TempDir() + "no_such_dir/x.csv"}, "cannot write"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"closed-loop"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run(args);
    EXPECT_EQ(r.status, 2) << c.message_part;
    // No progress row may come out before the error, not even when the fault is a CSV path that
    // cannot be written.
    EXPECT_EQ(r.out, "") << c.message_part;
    EXPECT_NE(r.err.find(c.message_part), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
  }
}

TEST(SfsimClosedLoop, UsageNamesTheCommand) {
  const Result r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  // Help that was asked for goes to standard output with status 0, unlike the messages for bad
  // input.
  EXPECT_NE(r.out.find("closed-loop [--block Jastel|Zentor|Kolvar]"), std::string::npos) << r.out;
}

}  // namespace
