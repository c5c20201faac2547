// sfsim run-chart over the chart S-functions of this build, run in-process.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "support/cli_run.h"
#include "support/temp_path.h"

namespace {

using Result = testsupport::CliResult;
// A second argument, where given, is the text the command finds on its standard input.
constexpr auto run = testsupport::run_sfsim;
constexpr auto write_file = testsupport::write_temp_file;
constexpr auto lines = testsupport::lines_of;

// The directory and the suffix are macros set by the build. The path is not checked, so a name
// without a file can be passed to see the command refuse it.
std::string mex(const char* name) { return std::string(SFB_MEX_DIR) + "/" + name + SFB_MEX_SUFFIX; }

// A header and `rows` rows for the vector limiter, the three cases of the
// first test below in turn, and the output of run-chart on them.
struct LimiterTable {
  std::string input = "Uq_in,Ud_in,Us_max\n";
  std::string output = "step,y\n";
  explicit LimiterTable(int rows) {
    const char* const cases[] = {"3,4,5\n", "-6,0,5\n", "0,6,5\n"};
    const char* const values[] = {",3\n", ",-5\n", ",3.3166247903553998\n"};
    for (int k = 0; k < rows; ++k) {
      input += cases[k % 3];
      output += std::to_string(k) + values[k % 3];
    }
  }
};

TEST(SfsimRunChart, OneRowPerStepWithTheChartsOutput) {
  // The vector limiter (Uq_in, Ud_in, Us_max): equality does not limit;
  // (-6, 0, 5) limits to -5; (0, 6, 5) gives +sqrt(|25 - 36|) = sqrt(11).
  const std::string limiter =
      write_file("rc_limiter.csv", "Uq_in,Ud_in,Us_max\n3,4,5\n-6,0,5\n0,6,5\n");
  Result r = run({"run-chart", mex("Palvek_sfun"), "--chart", "4", "--inputs", limiter});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The root is printed with 17 significant digits, enough to give back the same double, while 3
  // and -5 stay short. The comparison is on the text, so a change of number format fails here.
  EXPECT_EQ(r.out, "step,y\n0,3\n1,-5\n2,3.3166247903553998\n");

  // The magnitude floor: below 1e-08 in magnitude becomes +1e-08.
  const std::string floor = write_file("rc_floor.csv", "0\n-5e-09\n-2.5\n");
  // This file has no header: its first line is a number and counts as step 0. The second value,
  // -5e-09, loses its sign as well, while -2.5 passes unchanged.
  r = run({"run-chart", mex("Tovrin_sfun"), "--chart", "3", "--inputs", floor, "--step", "0.01"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "step,y\n0,1e-08\n1,1e-08\n2,-2.5\n");
}

TEST(SfsimRunChart, ReadsEveryRowOfStandardInputOnce) {
  // Many rows through standard input: each comes out once, in order.
  const LimiterTable table(50000);
  // The input is about 317 kB, and a row lost or doubled anywhere shifts everything after it in
  // the output.
  const Result r =
      run({"run-chart", mex("Palvek_sfun"), "--chart", "4", "--inputs", "-"}, table.input);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Compared inside EXPECT_TRUE so that a failure prints a line count and not 50000 rows.
  EXPECT_TRUE(r.out == table.output) << lines(r.out).size() << " lines";
  // inf and nan written as such are numbers.
  const Result f =
      run({"run-chart", mex("Tovrin_sfun"), "--chart", "3", "--inputs", "-"}, "inf\n-Inf\n");
  // The word inf on the first line is read as a number and not as a header, in either letter case.
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.out, "step,y\n0,inf\n1,-inf\n");
}

TEST(SfsimRunChart, ABadRowFurtherDownEndsTheRunAfterTheRowsBeforeIt) {
  // 20000 good rows on lines 2 to 20001, then a bad row on line 20002 and a
  // good one that must not run.
  const LimiterTable good(20000);
  struct Case {
    const char* row;
    const char* message;
  };
  // Two rows have the wrong number of columns and two have the right number but a bad field. The
  // empty field in 3,,5 still counts as a column, so its message is about the number.
  const Case cases[] = {
      {"3,4\n", "standard input:20002: expected 3 columns, found 2"},
      {"3,4,5,6\n", "standard input:20002: expected 3 columns, found 4"},
      {"3,4,five\n", "standard input:20002: field 3 'five' is not a number"},
      {"3,,5\n", "standard input:20002: field 2 '' is not a number"},
  };
  for (const Case& c : cases) {
    const Result r = run({"run-chart", mex("Palvek_sfun"), "--chart", "4", "--inputs", "-"},
                         good.input + c.row + "3,4,5\n");
    // The status is 2 although 20000 steps ran and were printed.
    EXPECT_EQ(r.status, 2) << c.row;
    EXPECT_EQ(r.err, std::string("sfsim run-chart: ") + c.message + "\n");
    // The full output of the good rows must be there, and no step 20000 from the good row that
    // follows the bad one.
    EXPECT_TRUE(r.out == good.output) << c.row << lines(r.out).size() << " lines";
  }
}

TEST(SfsimRunChart, BadInputIsOneLineOnStandardErrorAndStatusTwo) {
  const std::string three = write_file("rc_three.csv", "1,2,3\n");
  const std::string two = write_file("rc_two.csv", "1,2\n");
  struct Case {
    std::vector<std::string> args;
    const char* message_part;
  };
  const Case cases[] = {
      {{"run-chart", mex("Palvek_sfun"), "--inputs", three}, "no --chart given"},
      {{"run-chart", mex("Palvek_sfun"), "--chart", "4.5", "--inputs", three},
       "is not a chart number"},
      {{"run-chart", mex("Palvek_sfun"), "--chart", "4", "--inputs",
        testsupport::temp_path("rc_none.csv")},
       "cannot open"},
      {{"run-chart", mex("Palvek_sfun"), "--chart", "4", "--inputs",
        write_file("rc_text.csv", "a,b,c\n1,x,3\n")},
       "'x' is not a number"},
      {{"run-chart", mex("Palvek_sfun"), "--chart", "4", "--inputs",
        write_file("rc_empty.csv", "a,b,c\n")},
       "has no input rows"},
      {{"run-chart", mex("Palvek_sfun"), "--chart", "4", "--inputs", two},
       "chart 4 of model Palvek takes 3 inputs; the input file has 2 columns"},
      {{"run-chart", mex("Tovrin_sfun"), "--chart", "3", "--inputs", three},
       "chart 3 of model Tovrin takes 1 input; the input file has 3 columns"},
      {{"run-chart", mex("Palvek_sfun"), "--chart", "4", "--inputs",
        write_file("rc_one.csv", "1\n")},
       "chart 4 of model Palvek takes 3 inputs; the input file has 1 column"},
      {{"run-chart", mex("Palvek_sfun"), "--chart", "4", "--inputs", testing::TempDir()},
       "is a directory"},
      {{"run-chart", mex("Palvek_sfun"), "--chart", "4", "--inputs",
        write_file("rc_hex.csv", "3,0x4,5\n")},
       "rc_hex.csv:1: field 2 '0x4' is not a number"},
      {{"run-chart", mex("Palvek_sfun"), "--chart", "4", "--inputs", "-"},
       "standard input has no input rows"},
      {{"run-chart", mex("Palvek_sfun"), "--chart", "4", "--chart", "4", "--inputs", three},
       "--chart is given twice"},
      {{"run-chart", mex("Palvek_sfun"), "--chart", "4", "--inputs", three, "--step", ""},
       "--step has an empty value"},
      {{"run-chart", mex("Palvek_sfun"), "--chart", "4", "--inputs", three, "--step", "-1"},
       "is not a positive step size"},
      {{"run-chart", mex("Palvek_sfun"), "--chart", "7", "--inputs", three},
       "The chart name chart7 is not present in the compiled state machine. Cannot continue "
       "simulation."},
      {{"run-chart", mex("Jastel"), "--chart", "4", "--inputs", three},
       "is not a chart S-function"},
      {{"run-chart", mex("Nothing"), "--chart", "4", "--inputs", three}, "cannot load MEX file"},
  };
  for (const Case& c : cases) {
    // No second argument, so the case that reads "-" finds standard input empty.
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.message_part;
    // Not even the step,y header may appear: these errors are found before any output, unlike a
    // bad row after good ones.
    EXPECT_EQ(r.out, "") << c.message_part;
    EXPECT_NE(r.err.find(c.message_part), std::string::npos) << r.err;
    // Stops here on an empty message, since size() - 1 below would wrap around.
    ASSERT_FALSE(r.err.empty());
    // The first newline is also the last character, so the message is exactly one complete line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

}  // namespace
