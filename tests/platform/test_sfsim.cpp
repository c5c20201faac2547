// The sfsim CLI, run in-process.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "commands.h"
#include "host/text.h"
#include "support/cli_run.h"
#include "support/temp_path.h"

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33)) && \
    !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
// mallinfo2() came with glibc 2.33. Under AddressSanitizer another allocator serves the program,
// so the C library's figures would not show its heap.
#define SFSIM_TEST_HEAP_FIGURES 1
#endif

namespace {

using Result = testsupport::CliResult;
// Named as a callable object, since the tests call it with arguments alone, with text for standard
// input, or with a stream for the output.
constexpr auto run = testsupport::run_sfsim;
constexpr auto write_file = testsupport::write_temp_file;
constexpr auto lines = testsupport::lines_of;

const std::string kJastel = std::string(SFB_MEX_DIR) + "/Jastel" + SFB_MEX_SUFFIX;
// The same block built without optimisation, to be compared with kJastel.
const std::string kJastelO0 = std::string(SFB_MEX_DIR) + "/O0/Jastel" + SFB_MEX_SUFFIX;
const std::string kPalvek = std::string(SFB_MEX_DIR) + "/Palvek_sfun" + SFB_MEX_SUFFIX;
const std::string kTovrin = std::string(SFB_MEX_DIR) + "/Tovrin_sfun" + SFB_MEX_SUFFIX;
// These are 22 values, the number the block insists on. The first literal ends in a comma so that
// the two pieces join into one list.
const std::string kParams =
    "1e-4,0.05,0.05,0.05,5e-4,10,2,2e-3,2e-3,2,2e-3,2e-3,12,10,0.2,2e-4,2e-4,0.0124,2e-4,400,0.01,"
    "1e-3";

// Rows of currents of a machine turning at 60 rad/s, with a ripple.
std::string block_inputs(int rows) {
  std::ostringstream csv;
  csv << "w_ref,i_a,i_b,i_c\n";
  // The rows depend on k alone, so equal counts give equal text. The reference falls from 100 to
  // -40 halfway, and the ripple, 0.01 * (k % 7), adds between 0 and 0.06 to i_a only. Phases b and
  // c are shifted by a third of a turn. For k = 10, t is 0.001 and th is 0.18.
  for (int k = 0; k < rows; ++k) {
    const double t = k * 1e-4;
    const double th = 3 * 60 * t;
    csv << (k < rows / 2 ? 100 : -40) << ',' << 0.8 * std::sin(th) + 0.01 * (k % 7) << ','
        << 0.8 * std::sin(th - 2.0943951023931953) << ',' << 0.8 * std::sin(th + 2.0943951023931953)
        << '\n';
  }
  return csv.str();
}

TEST(SfsimRunBlock, PrintsOneRowPerCallWithOutputsAndStates) {
  const std::string inputs =
      write_file("rb_ok.csv", "w_ref,i_a,i_b,i_c\n0,0,0,0\n100,0.5,-0.25,-0.25\n");
  const Result r = run({"run-block", kJastel, "--params", kParams, "--inputs", inputs});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto l = lines(r.out);
  ASSERT_EQ(l.size(), 3u);
  // Twenty columns: the call's number, five outputs and fourteen states.
  EXPECT_EQ(l[0], "call,U_a,U_b,U_c,w_est,theta_est,x0,x1,x2,x3,x4,x5,x6,x7,x8,x9,x10,x11,x12,x13");
  // The first call with zero inputs: every output and state is 0.
  // (U_c comes out as -0: 0*cos(k) minus +0.)
  std::istringstream first(l[1]);
  int values = 0;
  for (std::string x; std::getline(first, x, ',');) {
    // Compared as numbers, because -0 equals 0 there, while the text "-0" would not match "0".
    EXPECT_EQ(std::stod(x), 0.0) << "field " << values;
    ++values;
  }
  EXPECT_EQ(values, 20);
  EXPECT_EQ(l[2].substr(0, 2), "1,");
  // The second call still puts out the estimates as the call began (zero).
  std::istringstream row(l[2]);
  std::vector<std::string> f;
  for (std::string x; std::getline(row, x, ',');) f.push_back(x);
  ASSERT_EQ(f.size(), 20u);
  // Columns 4 and 5 are w_est and theta_est. They are compared as text, so a "-0" would fail here.
  EXPECT_EQ(f[4], "0");
  EXPECT_EQ(f[5], "0");
}

TEST(SfsimRunBlock, BadInputIsOneLineOnStandardErrorAndStatusTwo) {
  const std::string ok = write_file("rb_ok2.csv", "1,0,0,0\n");
  struct Case {
    std::vector<std::string> args;
    const char* message_part;
  };
  // Each bad row comes before any good one, so nothing may be printed. In rb_nan.csv a valid
  // header precedes it, which shows that the output's own header waits for the first good row. The
  // long line has 2097152 zeros in its last field, twice the limit of 1048576 characters. Quoted
  // fields are cut to 12 characters and "...".
  const Case cases[] = {
      {{"run-block", kJastel, "--params", kParams, "--inputs", testsupport::temp_path("nope.csv")},
       "cannot open"},
      {{"run-block", kJastel, "--params", kParams, "--inputs", testing::TempDir()},
       "is a directory"},
      {{"run-block", kJastel, "--params", kParams, "--inputs",
        write_file("rb_cols.csv", "1,2,3\n")},
       "expected 4 columns"},
      {{"run-block", kJastel, "--params", kParams, "--inputs",
        write_file("rb_nan.csv", "w,a,b,c\n1,2,x3,4\n")},
       "'x3' is not a number"},
      // A first line with a number in it is a row, not a header.
      {{"run-block", kJastel, "--params", kParams, "--inputs",
        write_file("rb_typo.csv", "1,0,O,0\n2,0,0,0\n")},
       ":1: field 3 'O' is not a number"},
      {{"run-block", kJastel, "--params", kParams, "--inputs",
        write_file("rb_head.csv", "w_ref,i_a,i_b,1\n2,0,0,0\n")},
       ":1: field 1 'w_ref' is not a number"},
      {{"run-block", kJastel, "--params", kParams, "--inputs",
        write_file("rb_hex.csv", "0x10,0,0,0\n")},
       "field 1 '0x10' is not a number"},
      {{"run-block", kJastel, "--params", kParams, "--inputs",
        write_file("rb_big.csv", "1,1e400,0,0\n")},
       "field 2 '1e400' is out of range"},
      {{"run-block", kJastel, "--params", kParams, "--inputs",
        write_file("rb_tiny.csv", "1,0,-1e-400,0\n")},
       "field 3 '-1e-400' is out of range"},
      // Numbers out of range are still numbers: such a first line is no header.
      {{"run-block", kJastel, "--params", kParams, "--inputs",
        write_file("rb_range.csv", "1e999,1e400,-1e999,1e-400\n1,0,0,0\n")},
       ":1: field 1 '1e999' is out of range"},
      // No line, however long, is read whole into memory.
      {{"run-block", kJastel, "--params", kParams, "--inputs",
        write_file("rb_line.csv", "1,0,0," + std::string(size_t{1} << 21, '0') + "\n")},
       "rb_line.csv: line 1 is longer than 1048576 characters"},
      // Only a short excerpt of a field is quoted.
      {{"run-block", kJastel, "--params", kParams, "--inputs",
        write_file("rb_secret.csv", "1,0,0,supersecretpassword\n")},
       "field 4 'supersecretp...' is not a number"},
      {{"run-block", kJastel, "--params", kParams + ",1", "--inputs", ok},
       "takes 22 dialog parameters, 23 were given"},
      {{"run-block", kJastel, "--params", "1", "--inputs", ok},
       "takes 22 dialog parameters, 1 was given"},
      {{"run-block", kJastel, "--params", "1,2,zz", "--inputs", ok},
       "parameter 'zz' is not a number"},
      {{"run-block", write_file("notmex.mexa64", "not a library"), "--params", kParams, "--inputs",
        ok},
       "cannot load"},
      {{"run-block", kTovrin, "--params", kParams, "--inputs", ok},
       "is not a vector-control block (it is a chart S-function)"},
      {{"run-block", kJastel, "--inputs", ok}, "no --params"},
      {{"run-block", kJastel, "--params", "", "--inputs", ok}, "--params has an empty value"},
      {{"run-block", kJastel, "--params", kParams, "--inputs", ""}, "--inputs has an empty value"},
      {{"run-block", kJastel, "--params", kParams, "--params", "1", "--inputs", ok},
       "--params is given twice"},
      {{"run-block", kJastel, "--params", kParams, "--inputs", ok, "--inputs", ok},
       "--inputs is given twice"},
      {{"run-block", kJastel, kJastel, "--params", kParams, "--inputs", ok}, "unexpected argument"},
  };
  for (const Case& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.message_part;
    EXPECT_EQ(r.out, "") << c.message_part;
    ASSERT_FALSE(r.err.empty());
    EXPECT_NE(r.err.find(c.message_part), std::string::npos) << r.err;
    // A message may quote text from the input, but it must stay on a single line.
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
  }
}

TEST(SfsimRunBlock, TablesSkipAByteOrderMarkAndReadStandardInput) {
  const std::string rows = "1,0,0,0\n2,0.5,-0.25,-0.25\n";
  const Result plain = run(
      {"run-block", kJastel, "--params", kParams, "--inputs", write_file("rb_plain.csv", rows)});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(lines(plain.out).size(), 3u);
  // A byte-order mark before a first row leaves that row a row.
  const Result bom = run({"run-block", kJastel, "--params", kParams, "--inputs",
                          write_file("rb_bom.csv", "\xEF\xBB\xBF" + rows)});
  // Unless the three bytes are skipped, the first field is no number while the other three are,
  // and the line would be refused as a bad row.
  EXPECT_EQ(bom.status, 0) << bom.err;
  EXPECT_EQ(bom.out, plain.out);
  const Result piped = run({"run-block", kJastel, "--params", kParams, "--inputs", "-"}, rows);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, plain.out);
  // Bad rows on standard input are named by their line there; the rows
  // before one have run.
  const Result bad =
      run({"run-block", kJastel, "--params", kParams, "--inputs", "-"}, rows + "3,0,x,0\n");
  // Two good rows come before the bad one. Their output is complete and equal to that of the plain
  // run, although the status is 2.
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, plain.out);
  EXPECT_EQ(bad.err, "sfsim run-block: standard input:3: field 3 'x' is not a number\n");
}

TEST(SfsimRunBlock, ABadRowFurtherDownEndsTheRunAfterTheRowsBeforeIt) {
  // 30000 good rows (lines 2 to 30001 after the header), a bad one on line
  // 30003 after a blank line, and good rows after it that must not run.
  const std::string good = block_inputs(30000);
  const Result whole =
      run({"run-block", kJastel, "--params", kParams, "--inputs", write_file("rb_good.csv", good)});
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(lines(whole.out).size(), 30001u);
  struct Case {
    const char* row;
    const char* message;
  };
  // A line of names passes as a header only at the top, so the same text further down is a bad
  // row. The line numbers in the messages count the header and the blank line too: 1 + 30000 + 1 +
  // 1 = 30003.
  const Case cases[] = {
      {"1,0,0\n", "standard input:30003: expected 4 columns, found 3"},
      {"1,0,0,0,0\n", "standard input:30003: expected 4 columns, found 5"},
      {"1,0,0,O\n", "standard input:30003: field 4 'O' is not a number"},
      {"w_ref,i_a,i_b,i_c\n", "standard input:30003: field 1 'w_ref' is not a number"},
      {"1,1e400,0,0\n", "standard input:30003: field 2 '1e400' is out of range"},
  };
  for (const Case& c : cases) {
    const std::string input = good + "\n" + c.row + "2,0,0,0\n3,0,0,0\n";
    const Result piped = run({"run-block", kJastel, "--params", kParams, "--inputs", "-"}, input);
    EXPECT_EQ(piped.status, 2) << c.row;
    // The whole text is compared, so a second message about the rows after the bad one would fail
    // the test.
    EXPECT_EQ(piped.err, std::string("sfsim run-block: ") + c.message + "\n");
    // The header and the 30000 rows before the bad one, nothing more.
    EXPECT_TRUE(piped.out == whole.out) << c.row << lines(piped.out).size() << " lines";
  }
  // The same from a file, named by its path.
  const std::string path = write_file("rb_late.csv", good + "\n1,0,0,O\n2,0,0,0\n");
  const Result file = run({"run-block", kJastel, "--params", kParams, "--inputs", path});
  EXPECT_EQ(file.status, 2);
  EXPECT_EQ(file.err, "sfsim run-block: " + path + ":30003: field 4 'O' is not a number\n");
  // Tested with == inside EXPECT_TRUE because EXPECT_EQ would print both texts, 30001 lines each,
  // on a failure.
  EXPECT_TRUE(file.out == whole.out) << lines(file.out).size() << " lines";
}

TEST(SfsimRunBlock, OptimisedAndUnoptimisedBuildsPrintTheSameBits) {
  // With 1200 rows the reference changes at row 600, so both builds also go through the step from
  // 100 to -40.
  const std::string inputs = write_file("rb_o0.csv", block_inputs(1200));
  const Result a = run({"run-block", kJastel, "--params", kParams, "--inputs", inputs});
  const Result b = run({"run-block", kJastelO0, "--params", kParams, "--inputs", inputs});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  // The count shows that the run went to its end, so the comparison below cannot succeed on two
  // equally short outputs.
  EXPECT_EQ(lines(a.out).size(), 1201u);
  EXPECT_TRUE(a.out == b.out) << "the -O0 build differs from the optimised build";
}

TEST(HostText, NumbersAreDecimalAndWithinTheRangeOfADouble) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Good {
    const char* text;
    double value;
  };
  // Spaces around a number are allowed. "0e999" is zero whatever its exponent, and 1e-320 is kept
  // because a double can still hold it as a subnormal number. The last entry is the largest finite
  // double.
  const Good good[] = {{"0", 0.0},
                       {" 12 ", 12.0},
                       {"-2.5", -2.5},
                       {"+.5", 0.5},
                       {"5.", 5.0},
                       {"1e3", 1000.0},
                       {"1E-3", 1e-3},
                       {"0e999", 0.0},
                       {"inf", inf},
                       {"-Inf", -inf},
                       {"INFINITY", inf},
                       {"1e-320", 1e-320},
                       {"1.7976931348623157e308", 1.7976931348623157e308}};
  for (const Good& g : good) {
    // No good case has the value -1, so a parse that reports success without storing its result is
    // caught.
    double v = -1.0;
    EXPECT_TRUE(host::parse_number(g.text, &v)) << g.text;
    EXPECT_EQ(v, g.value) << g.text;
  }
  double v = 0.0;
  EXPECT_TRUE(host::parse_number("nan", &v));
  EXPECT_TRUE(std::isnan(v));
  EXPECT_TRUE(host::parse_number("-NaN", &v));
  // A NaN equals nothing, itself included, so the sign is read with signbit().
  EXPECT_TRUE(std::isnan(v) && std::signbit(v));
  struct Bad {
    const char* text;
    const char* problem;
  };
  // Several of these, such as "0x10" and "nan(1)", are forms that strtod() takes and this parser
  // must not. 1e-400 would turn into 0 and is refused as out of range. In the last one each of the
  // three unprintable bytes becomes '?', and with nine digits the excerpt reaches its 12
  // characters. Its literal is split because the digits would otherwise be read as part of the
  // \xA9 escape.
  const Bad bad[] = {{"", "'' is not a number"},
                     {"0x10", "'0x10' is not a number"},
                     {"1,5", "'1,5' is not a number"},
                     {".", "'.' is not a number"},
                     {"1e", "'1e' is not a number"},
                     {"-", "'-' is not a number"},
                     {"1 2", "'1 2' is not a number"},
                     {"infinit", "'infinit' is not a number"},
                     {"nan(1)", "'nan(1)' is not a number"},
                     {"1e400", "'1e400' is out of range"},
                     {"-1.8e308", "'-1.8e308' is out of range"},
                     {"1e-400", "'1e-400' is out of range"},
                     {"\x01\xC3\xA9"
                      "0123456789abc",
                      "'???012345678...' is not a number"}};
  for (const Bad& b : bad) {
    std::string problem;
    EXPECT_FALSE(host::parse_number(b.text, &v, &problem)) << b.text;
    EXPECT_EQ(problem, b.problem);
  }
}

// Every command, with its MEX file named without a folder.
struct CommandCase {
  std::vector<std::string> args;
  // Standard output has to begin with this text. The tests of failing runs do not look at it.
  std::string output_start;
};

// One quick run of each command. The tables are written by each call and named by the path
// write_file() returns; only the MEX files are named bare.
std::vector<CommandCase> every_command() {
  const std::string three = write_file("cmd_three.csv", "3,4,5\n");
  const std::string four = write_file("cmd_four.csv", "1,0,0,0\n");
  const std::string suffix = SFB_MEX_SUFFIX;
  return {
      {{"closed-loop", "--time", "0.01"}, "closed loop: Jastel"},
      {{"run-block", "Jastel" + suffix, "--params", kParams, "--inputs", four}, "call,U_a"},
      {{"run-chart", "Palvek_sfun" + suffix, "--chart", "4", "--inputs", three}, "step,y\n0,3\n"},
      {{"query", "Tovrin_sfun" + suffix, "sf_get_check_sum", "chart", "4"}, "2938816218 "}};
}

TEST(Sfsim, AMexFileWithoutAFolderIsLookedForInTheCurrentFolderThenInTheBuilds) {
  for (const CommandCase& c : every_command()) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    // rfind() with position 0 looks only at the beginning, so this is a test for a prefix.
    EXPECT_EQ(r.out.rfind(c.output_start, 0), 0u) << r.out;
  }
  // A file of that name in the current folder comes first.
  const std::filesystem::path here = std::filesystem::current_path();
  const std::filesystem::path folder =
      std::filesystem::path(testsupport::temp_path("sfsim_current_folder"));
  std::filesystem::create_directories(folder);
  // These files have the right names but cannot be loaded. A failure that names "./" therefore
  // proves that the current folder was tried first and that the search did not go on to the
  // builds.
  for (const char* name : {"Jastel", "Palvek_sfun", "Tovrin_sfun"})
    std::ofstream(folder / (name + std::string(SFB_MEX_SUFFIX))) << "not a library";
  std::filesystem::current_path(folder);
  for (const CommandCase& c : every_command()) {
    if (c.args[0] == "closed-loop") continue;  // takes no MEX file name
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_NE(r.err.find("cannot load MEX file './" + c.args[1] + "'"), std::string::npos) << r.err;
  }
  std::filesystem::current_path(here);
}

TEST(Sfsim, EachCommandPrintsItsUsageOnHelp) {
  for (const char* command : {"closed-loop", "run-block", "run-chart", "query"}) {
    for (const char* help : {"--help", "-h"}) {
      const Result r = run({command, help});
      EXPECT_EQ(r.status, 0) << command;
      EXPECT_EQ(r.err, "") << command;
      // The blank behind the command's name makes sure that the name is complete and that
      // something follows it.
      EXPECT_EQ(r.out.rfind("usage: sfsim " + std::string(command) + " ", 0), 0u) << r.out;
    }
  }
  // The longest closed loop, as its usage says.
  EXPECT_NE(run({"closed-loop", "--help"}).out.find("at most 10000000 samples"), std::string::npos);
}

TEST(Sfsim, AnUnknownCommandIsNamedByAShortExcerptOnOneLine) {
  const Result r = run({"close\nloop-with-a-long-name"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // The line break counts as one character and is shown as '?', so the 12 characters kept are
  // "close?loop-w".
  EXPECT_EQ(r.err, "sfsim: unknown command 'close?loop-w...'\n");
}

TEST(Sfsim, AFailedWriteToStandardOutputIsAnError) {
#if defined(_WIN32)
  GTEST_SKIP() << "no /dev/full on Windows";
#else
  std::vector<CommandCase> cases = every_command();
  // Help without a command is reported under the bare name "sfsim".
  cases.push_back({{"--help"}, ""});
  // Long enough to fill the output's buffer while rows are still running.
  cases.push_back({{"run-block", kJastel, "--params", kParams, "--inputs",
                    write_file("full.csv", block_inputs(2000))},
                   ""});
  for (const CommandCase& c : cases) {
    // The device opens like any file and refuses the data only when it is written. Short outputs
    // stay in the buffer until a flush, so a command has to look at the stream's state after its
    // last flush to notice.
    std::ofstream full("/dev/full");
    ASSERT_TRUE(full.is_open());
    const Result r = run(c.args, full);
    // A failed write is status 1, apart from the 2 of bad input.
    EXPECT_EQ(r.status, 1) << c.args[0];
    const std::string who = c.args[0] == "--help" ? "sfsim" : "sfsim " + c.args[0];
    EXPECT_EQ(r.err, who + ": cannot write standard output\n");
  }
#endif
}

// An output that keeps nothing and notes the heap in use whenever its buffer
// goes out: the most is about what the command held while it printed.
class HeapPeak : public std::streambuf {
 public:
  // The buffer is a member, so it adds nothing to the heap being measured as long as the object is
  // on the stack.
  HeapPeak() { setp(buffer_, buffer_ + sizeof buffer_); }
  size_t peak() const { return peak_; }

 private:
  // Called when the buffer is full. sync() empties it first, and the character that did not fit
  // then becomes the first of the next round. An eof argument carries no character; not_eof()
  // turns it into another value, as returning eof would mean failure.
  int_type overflow(int_type c) override {
    sync();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  int sync() override {
#ifdef SFSIM_TEST_HEAP_FIGURES
    // The heap is read only here, when 65536 characters have gathered or the stream is flushed. A
    // command with little output is thus measured at its flush and not in between.
    const struct mallinfo2 heap = mallinfo2();
    const size_t in_use = heap.uordblks + heap.hblkhd;  // small blocks and mapped ones
    if (in_use > peak_) peak_ = in_use;
#endif
    // Resetting the pointers discards the text, so the output itself never adds to the figures.
    setp(buffer_, buffer_ + sizeof buffer_);
    return 0;
  }
  char buffer_[1 << 16];
  size_t peak_ = 0;
};

TEST(Sfsim, MemoryStaysFlatWithTheLengthOfTheWork) {
#ifndef SFSIM_TEST_HEAP_FIGURES
  GTEST_SKIP() << "no heap figures from the C library here";
#else
  // A short and a long run of each command that works through many samples
  // or rows: the long one needs at most 500 kB more (nothing is kept per
  // sample or row). Kept whole, the long run's samples would take 4 MB and
  // its rows' numbers alone 1.28 MB.
  const std::string short_rows = write_file("flat_short.csv", block_inputs(100));
  // The 40000 rows have four numbers of eight bytes each, which makes the 1.28 MB named above,
  // well over the margin of 500 kB.
  const std::string long_rows = write_file("flat_long.csv", block_inputs(40000));
  const std::vector<std::string> pairs[][2] = {
      {{"closed-loop", "--time", "0.1"}, {"closed-loop", "--time", "5"}},
      {{"run-block", kJastel, "--params", kParams, "--inputs", short_rows},
       {"run-block", kJastel, "--params", kParams, "--inputs", long_rows}},
  };
  // The short run comes first, so anything the process allocates once and keeps is already in both
  // peaks.
  for (const auto& pair : pairs) {
    size_t peaks[2];
    for (int i = 0; i < 2; ++i) {
      HeapPeak counter;
      std::ostream out(&counter);
      // The output goes to the counting stream, so the result does not hold a copy that would grow
      // with the rows.
      const Result r = run(pair[i], out);
      ASSERT_EQ(r.status, 0) << r.err;
      peaks[i] = counter.peak();
    }
    // The margin is added to the short peak instead of subtracting the peaks: they are unsigned,
    // and a long run that needed less would wrap round to a huge difference.
    EXPECT_LT(peaks[1], peaks[0] + 500000)
        << pair[0][0] << ": " << peaks[0] << " then " << peaks[1] << " bytes";
  }
#endif
}

}  // namespace
