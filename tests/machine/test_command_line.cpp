// The MATLAB command line of the chart S-functions, through the real
// deliverables as MATLAB calls them (MexFile::call_command_line): the chain
// of command processors, the checksum sets, the chart-number rule, the
// fixed string buffers, every class of argument in every position, the
// unlock, and the three chart records as the queries answer them. After
// every query and every error the count of live arrays is back where it was
// once the answer is gone: a failed call leaves nothing behind but what the
// host destroys from plhs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "mex/mex.h"
#include "models/models.h"
#include "mx/array_ptr.h"

namespace {

using charttest::ChartTest;
using Words = std::vector<double>;

// Tovrin's checksum sets, the set every model answers for "target", and the
// chart checksums and checksum strings of the four chart variants, as the
// model configuration holds them.
const Words kTovrinOverall{2611680037.0, 3518424414.0, 3312076280.0, 1450965463.0};
const Words kTovrinMachine{1112796498.0, 3474728687.0, 644607401.0, 1571213183.0};
const Words kTovrinMakefile{1745701918.0, 1553004990.0, 410484151.0, 2859201381.0};
const Words kTarget{1423361203.0, 3391795733.0, 3776122849.0, 257685367.0};
const Words kFloorChecksum{501372885.0, 2426027561.0, 2592217101.0, 772875825.0};
const Words kVoltageChecksum{2938816218.0, 4276473382.0, 268538352.0, 3426867129.0};
const Words kZeros{0.0, 0.0, 0.0, 0.0};

constexpr char kFloorString[] = "5eVq30XYqaNUDqN9Nifp28";
constexpr char kVoltageString[] = "uwCDydesokF5NSAllsNdV4";
constexpr char kLinearString[] = "0J599dTCZWZYvRSZeyx4A";
constexpr char kCurrentString[] = "g8SsaxTmknuj64AX6VM2ew";

constexpr char kChecksum[] = "sf_get_check_sum";
constexpr char kUnlock[] = "sf_mex_unlock";
constexpr char kAutoinheritance[] = "get_autoinheritance_info";
constexpr char kResolved[] = "get_eml_resolved_functions_info";
constexpr char kUnsuccessful[] = "Unsuccessful command.";

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A char row of the text's bytes, an embedded NUL included.
mx::ArrayPtr chars(const std::string& s) {
  const size_t dims[2] = {1, s.size()};
  mx::ArrayPtr a(mxCreateCharArray_730(2, dims));
  auto* p = static_cast<mxChar*>(mxGetData(a.get()));
  for (size_t i = 0; i < s.size(); ++i) p[i] = static_cast<unsigned char>(s[i]);
  return a;
}

// A text of the given bytes (std::string from a literal stops at a NUL).
std::string bytes(const char* s, size_t n) { return std::string(s, n); }

template <class T>
mx::ArrayPtr numeric(mxClassID cls, T value) {
  mx::ArrayPtr a(mxCreateNumericMatrix_730(1, 1, cls, mxREAL));
  std::memcpy(mxGetData(a.get()), &value, sizeof value);
  return a;
}

// One right-hand argument; copyable so that argument lists can be written
// as initializer lists.
struct Arg {
  Arg(const char* s) : array(share(chars(s))) {}
  Arg(const std::string& s) : array(share(chars(s))) {}
  Arg(double x) : array(share(mx::scalar(x))) {}
  Arg(int x) : array(share(mx::scalar(x))) {}
  Arg(mx::ArrayPtr a) : array(share(std::move(a))) {}
  static std::shared_ptr<mxArray> share(mx::ArrayPtr a) {
    return std::shared_ptr<mxArray>(a.release(), mx::ArrayDeleter{});
  }
  std::shared_ptr<mxArray> array;
};
using Args = std::vector<Arg>;

std::string text(const mxArray* a) {
  if (!a || !mxIsChar(a)) return "<not text>";
  return mx::string_of(a);
}

std::string words_text(const Words& w) {
  std::string s = "1x4";
  for (double x : w) s += " " + charttest::num(x);
  return s;
}

// What an answer is, in one line: the raised message, "no answer", "[]" for
// an empty 0x0 real double, "1x4 w0 w1 w2 w3" for a 1x4 real double,
// "struct MxN" for a struct; anything else by its class and size.
std::string describe(const mxArray* a) {
  if (!a) return "no answer";
  const std::string size = std::to_string(mxGetM(a)) + "x" + std::to_string(mxGetN(a));
  if (mxIsDouble(a) && !mxIsComplex(a) && mxGetNumberOfDimensions_730(a) == 2) {
    if (mxGetM(a) == 0 && mxGetN(a) == 0) return "[]";
    if (mxGetM(a) == 1 && mxGetN(a) == 4) {
      const double* p = mxGetPr(a);
      return words_text({p[0], p[1], p[2], p[3]});
    }
  }
  if (mxIsStruct(a)) return "struct " + size;
  return std::string(mxGetClassName(a)) + " " + size;
}

// A 1x4 real double array.
void expect_words_array(const mxArray* a) {
  EXPECT_TRUE(mxIsDouble(a));
  EXPECT_FALSE(mxIsComplex(a));
  EXPECT_EQ(mxGetNumberOfDimensions_730(a), 2u);
  EXPECT_EQ(mxGetM(a), 1u);
  EXPECT_EQ(mxGetN(a), 4u);
}

// Two arrays of the same class, size, data, fields and cells.
bool same(const mxArray* a, const mxArray* b) {
  if (!a || !b) return a == b;
  if (mxGetClassID(a) != mxGetClassID(b) || mxIsComplex(a) != mxIsComplex(b)) return false;
  const size_t nd = mxGetNumberOfDimensions_730(a);
  if (nd != mxGetNumberOfDimensions_730(b)) return false;
  for (size_t d = 0; d < nd; ++d)
    if (mxGetDimensions_730(a)[d] != mxGetDimensions_730(b)[d]) return false;
  const size_t n = mxGetNumberOfElements(a);
  if (mxIsStruct(a)) {
    const int nf = mxGetNumberOfFields(a);
    if (nf != mxGetNumberOfFields(b)) return false;
    for (int f = 0; f < nf; ++f) {
      const char* name = mxGetFieldNameByNumber(a, f);
      if (std::strcmp(name, mxGetFieldNameByNumber(b, f)) != 0) return false;
      for (size_t e = 0; e < n; ++e)
        if (!same(mxGetField_730(a, e, name), mxGetField_730(b, e, name))) return false;
    }
    return true;
  }
  if (mxIsCell(a)) {
    for (size_t e = 0; e < n; ++e)
      if (!same(mxGetCell_730(a, e), mxGetCell_730(b, e))) return false;
    return true;
  }
  const size_t bytes_count = n * mxGetElementSize(a);
  return bytes_count == 0 || std::memcmp(mxGetData(a), mxGetData(b), bytes_count) == 0;
}

class Query : public ChartTest {
 protected:
  static std::vector<const mxArray*> list(const Args& args) {
    std::vector<const mxArray*> v;
    for (const Arg& a : args) v.push_back(a.array.get());
    return v;
  }

  // Asks, and hands the answer (null when there is none) to `check`. Once
  // the answer is destroyed, the live-array count is where it was.
  void ask(const Args& args, const std::function<void(const mxArray*)>& check, int nlhs = 1) {
    const long before = mx_live_array_count();
    {
      mx::ArrayPtr answer;
      try {
        answer = file_->call_command_line(list(args), nlhs);
      } catch (const host::MatlabError& e) {
        ADD_FAILURE() << "the query raised: " << e.what();
        return;
      }
      check(answer.get());
    }
    EXPECT_EQ(mx_live_array_count(), before) << "arrays left alive by the query";
  }

  // The answer in one line (describe), or the message that the call raised;
  // either way nothing is left alive.
  std::string outcome(const Args& args) {
    const long before = mx_live_array_count();
    std::string result;
    try {
      mx::ArrayPtr answer = file_->call_command_line(list(args));
      result = describe(answer.get());
    } catch (const host::MatlabError& e) {
      result = e.what();
    }
    EXPECT_EQ(mx_live_array_count(), before) << "arrays left alive by: " << result;
    return result;
  }
};

// ------------------------------------------------------------ checksums

TEST_F(Query, TheChecksumSelectorsAnswerTheirSetsAndAnUnknownSelectorFails) {
  load("Tovrin");
  struct Case {
    const char* what;
    Args args;
    std::string expected;
  };
  const Case cases[] = {
      {"no selector", {kChecksum}, words_text(kTovrinOverall)},
      {"a selector that is no text", {kChecksum, 5}, words_text(kTovrinOverall)},
      {"machine", {kChecksum, "machine"}, words_text(kTovrinMachine)},
      {"machine, the third argument ignored",
       {kChecksum, "machine", 4},
       words_text(kTovrinMachine)},
      {"exportedFcn", {kChecksum, "exportedFcn"}, words_text(kZeros)},
      {"makefile", {kChecksum, "makefile", "x", "y"}, words_text(kTovrinMakefile)},
      {"target", {kChecksum, "target"}, words_text(kTarget)},
      {"chart 4", {kChecksum, "chart", 4}, words_text(kVoltageChecksum)},
      {"chart 3", {kChecksum, "chart", 3}, words_text(kFloorChecksum)},
      {"chart 7, the same variant as chart 3", {kChecksum, "chart", 7}, words_text(kFloorChecksum)},
      // Comparisons are exact and case-sensitive.
      {"Machine", {kChecksum, "Machine"}, kUnsuccessful},
      {"TARGET", {kChecksum, "TARGET"}, kUnsuccessful},
      {"machine with a blank", {kChecksum, "machine "}, kUnsuccessful},
      {"an empty selector", {kChecksum, ""}, kUnsuccessful},
      {"an unknown selector", {kChecksum, "checksum"}, kUnsuccessful},
      // "chart" takes exactly one more argument.
      {"chart without a number", {kChecksum, "chart"}, kUnsuccessful},
      {"chart with two numbers", {kChecksum, "chart", 4, 1}, kUnsuccessful},
      {"the command in capitals", {"SF_GET_CHECK_SUM"}, kUnsuccessful},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.args), c.expected) << c.what;
}

TEST_F(Query, AFailedChecksumCallLeavesItsAnswerArrayToTheCaller) {
  // The array is made before the selector is looked at; the call then fails
  // and plhs[0] holds it, which MATLAB (here the test) destroys. A call that
  // is no checksum query puts nothing there.
  load("Tovrin");
  struct Case {
    Args args;
    bool array_left;
  };
  const Case cases[] = {
      {{kChecksum, "Machine"}, true},     {{kChecksum, "chart"}, true},
      {{kChecksum, "chart", 4, 1}, true}, {{"sf_get_check_sum_extra"}, false},
      {{kResolved, "Palvek", 4}, false},
  };
  for (const Case& c : cases) {
    const long before = mx_live_array_count();
    std::vector<mxArray*> prhs;
    for (const Arg& a : c.args) prhs.push_back(a.array.get());
    mxArray* plhs[2] = {nullptr, nullptr};
    try {
      file_->call(1, plhs, static_cast<int>(prhs.size()), prhs.data());
      ADD_FAILURE() << "the call was taken";
    } catch (const host::MatlabError& e) {
      EXPECT_STREQ(e.what(), kUnsuccessful);
    }
    if (c.array_left) {
      ASSERT_NE(plhs[0], nullptr);
      expect_words_array(plhs[0]);
    } else {
      EXPECT_EQ(plhs[0], nullptr);
    }
    EXPECT_EQ(plhs[1], nullptr);
    mxDestroyArray(plhs[0]);
    EXPECT_EQ(mx_live_array_count(), before);
  }
}

TEST_F(Query, TheChartNumberSelectsTheChartWhoseNumberItTruncatesTo) {
  load("Tovrin");
  struct Case {
    double x;
    const Words& expected;
  };
  // Chart 4 for 4 <= x < 5, chart 7 for 7 <= x < 8; every other double
  // selects nothing. 4294967299.5 and 4294967300 are 2^32 + 3.5 and 2^32 + 4,
  // and -4294967292 is 4 - 2^32: a conversion that wrapped modulo 2^32 would
  // take them for charts 3 and 4.
  const Case cases[] = {
      {4.0, kVoltageChecksum},  {4.7, kVoltageChecksum}, {4.999999999, kVoltageChecksum},
      {7.9999, kFloorChecksum}, {8.0, kZeros},           {0.0, kZeros},
      {-0.0, kZeros},           {0.999, kZeros},         {-0.5, kZeros},
      {-4.0, kZeros},           {2.9999, kZeros},        {kNaN, kZeros},
      {-kNaN, kZeros},          {kInf, kZeros},          {-kInf, kZeros},
      {4294967296.0, kZeros},   {4294967299.5, kZeros},  {4294967300.0, kZeros},
      {-4294967292.0, kZeros},  {4294967295.5, kZeros},  {1e300, kZeros},
      {-1e300, kZeros},         {5e-324, kZeros},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome({kChecksum, "chart", c.x}), words_text(c.expected)) << charttest::num(c.x);
}

TEST_F(Query, NoProcessorLooksAtTheNumberOfResults) {
  load("Tovrin");
  ask(
      {kChecksum, "machine"},
      [](const mxArray* a) { EXPECT_EQ(describe(a), words_text(kTovrinMachine)); }, 0);
  ask(
      {kResolved, "Tovrin", 9}, [](const mxArray* a) { EXPECT_EQ(describe(a), "[]"); }, 0);
}

struct ModelCase {
  const char* name;
  const sfb::ModelConfig* config;
};

const ModelCase kModels[] = {
    {"Tovrin", &sfb::kTovrinModel}, {"Palvek", &sfb::kPalvekModel},
    {"Quenby", &sfb::kQuenbyModel}, {"Dolvane", &sfb::kDolvaneModel},
    {"Selmik", &sfb::kSelmikModel}, {"Tarvel", &sfb::kTarvelModel},
    {"Ulmind", &sfb::kUlmindModel}, {"Vornak", &sfb::kVornakModel},
    {"Wembra", &sfb::kWembraModel}, {"Yarlun", &sfb::kYarlunModel},
};

Words words_of(const sfb::ChecksumWords& w) {
  return {static_cast<double>(w[0]), static_cast<double>(w[1]), static_cast<double>(w[2]),
          static_cast<double>(w[3])};
}

TEST_F(Query, EveryDeliverableAnswersItsOwnModelsSetsAndCharts) {
  std::vector<std::string> overall;
  for (const ModelCase& m : kModels) {
    SCOPED_TRACE(m.name);
    load(m.name);
    const sfb::ModelConfig& c = *m.config;
    EXPECT_EQ(outcome({kChecksum}), words_text(words_of(c.overall_checksum)));
    EXPECT_EQ(outcome({kChecksum, "machine"}), words_text(words_of(c.machine_checksum)));
    EXPECT_EQ(outcome({kChecksum, "makefile"}), words_text(words_of(c.makefile_checksum)));
    EXPECT_EQ(outcome({kChecksum, "target"}), words_text(kTarget));
    EXPECT_EQ(outcome({kChecksum, "exportedFcn"}), words_text(kZeros));
    for (uint32_t k = 0; k < c.chart_count; ++k) {
      const sfb::ChartConfig& chart = c.charts[k];
      const double n = chart.chart_file_number;
      EXPECT_EQ(outcome({kChecksum, "chart", n}),
                words_text(words_of(chart.variant->chart_checksum)));
      EXPECT_EQ(outcome({kAutoinheritance, m.name, n, chart.variant->chart_checksum_string}),
                "struct 1x1");
      EXPECT_EQ(outcome({kResolved, m.name, n}),
                "struct " + std::to_string(chart.variant->resolved_function_count) + "x1");
    }
    // The first number above the model's charts, and 0, serve nothing.
    const double beyond = c.charts[c.chart_count - 1].chart_file_number + 1;
    EXPECT_EQ(outcome({kChecksum, "chart", beyond}), words_text(kZeros));
    EXPECT_EQ(outcome({kResolved, m.name, 0}), "[]");
    overall.push_back(outcome({kChecksum}));
  }
  // A value of its own in every model.
  for (size_t i = 0; i < overall.size(); ++i)
    for (size_t j = i + 1; j < overall.size(); ++j)
      EXPECT_NE(overall[i], overall[j]) << i << " " << j;
}

TEST_F(Query, TheChartNumbersClassIsNotTested) {
  // A logical true is 1: chart 1 of Yarlun, the voltage limiter.
  load("Yarlun");
  EXPECT_EQ(outcome({kChecksum, "chart", mx::ArrayPtr(mxCreateLogicalScalar(true))}),
            words_text(kVoltageChecksum));
  EXPECT_EQ(outcome({kChecksum, "chart", mx::ArrayPtr(mxCreateLogicalScalar(false))}),
            words_text(kZeros));
  // A char array gives its first character's code: "\x04" is chart 4 of
  // Tovrin, "4" (code 52) no chart.
  load("Tovrin");
  EXPECT_EQ(outcome({kChecksum, "chart", "\x04"}), words_text(kVoltageChecksum));
  EXPECT_EQ(outcome({kChecksum, "chart", "4"}), words_text(kZeros));
  EXPECT_EQ(outcome({kAutoinheritance, "Tovrin", "\x03", kFloorString}), "struct 1x1");
  // A 64-bit integer beyond 2^32 is no chart, whatever its low word.
  EXPECT_EQ(outcome({kChecksum, "chart", numeric<uint64_t>(mxUINT64_CLASS, (1ull << 32) + 4)}),
            words_text(kZeros));
  EXPECT_EQ(outcome({kChecksum, "chart", numeric<int64_t>(mxINT64_CLASS, -(1ll << 32) + 4)}),
            words_text(kZeros));
  // A 1x2 double gives its first element.
  mx::ArrayPtr pair(mxCreateDoubleMatrix_730(1, 2, mxREAL));
  mxGetPr(pair.get())[0] = 6.5;
  mxGetPr(pair.get())[1] = 4.0;
  EXPECT_EQ(outcome({kResolved, "Tovrin", std::move(pair)}), "struct 11x1");
}

// ---------------------------------------------------- no processor takes it

TEST_F(Query, ACallThatNoProcessorTakesRaisesUnsuccessfulCommand) {
  load("Palvek");
  struct Case {
    const char* what;
    Args args;
  };
  const Case cases[] = {
      {"no arguments", {}},
      {"sf_debug_api without a command", {"sf_debug_api"}},
      {"an unknown command", {"no_such_command"}},
      {"an empty command", {""}},
      {"a command that is no text", {4}},
      {"autoinheritance with three arguments", {kAutoinheritance, "Palvek", 4}},
      {"autoinheritance for another model", {kAutoinheritance, "Tovrin", 4, kVoltageString}},
      {"autoinheritance for the model in small letters",
       {kAutoinheritance, "palvek", 4, kVoltageString}},
      {"autoinheritance, a model name with a blank",
       {kAutoinheritance, "Palvek ", 4, kVoltageString}},
      {"resolved functions with two arguments", {kResolved, "Palvek"}},
      {"resolved functions for another model", {kResolved, "Tovrin", 4}},
      {"resolved functions for an empty model name", {kResolved, "", 4}},
      {"a command with a blank", {"sf_mex_unlock "}},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.args), kUnsuccessful) << c.what;
}

// ------------------------------------------------------- string buffers

TEST_F(Query, LongStringArgumentsAreCutToTheirBuffersBeforeTheyAreCompared) {
  load("Tovrin");
  const std::string x40(40, 'x');
  const std::string x124(124, 'x');
  const std::string long_voltage = std::string(kVoltageString) + std::string(50, 'x');
  ASSERT_GT(long_voltage.size(), 63u);
  struct Case {
    const char* what;
    Args args;
    std::string expected;
  };
  // Commands and selectors keep 19 characters, the autoinheritance command
  // 63 (31 in its query), model names 127, checksum strings 63. Every name
  // compared is shorter, so a text cut to fit still carries characters
  // beyond the name and never equals it; a text whose extra characters
  // follow a NUL compares, once cut, as the part before the NUL.
  const Case cases[] = {
      {"20 characters, the first 19 \"sf_get_check_sum_ex\"",
       {"sf_get_check_sum_extra"},
       kUnsuccessful},
      {"\"sf_get_check_sum\", a NUL, three more",
       {bytes("sf_get_check_sum\0abc", 20)},
       words_text(kTovrinOverall)},
      {"a selector of 20 characters beginning with \"machine\"",
       {kChecksum, "machine" + std::string(13, 'x')},
       kUnsuccessful},
      {"\"machine\", a NUL, 12 more",
       {kChecksum, bytes("machine\0xxxxxxxxxxxx", 20)},
       words_text(kTovrinMachine)},
      {"\"sf_mex_unlock\" and seven more", {"sf_mex_unlock_1234567"}, kUnsuccessful},
      {"\"sf_mex_unlock\", a NUL, seven more", {bytes("sf_mex_unlock\0_123456", 21)}, "no answer"},
      {"the autoinheritance command and 40 more",
       {kAutoinheritance + x40, "Tovrin", 4, kVoltageString},
       kUnsuccessful},
      {"the autoinheritance command, a NUL, 40 more (64 characters)",
       {std::string(kAutoinheritance) + '\0' + std::string(39, 'x'), "Tovrin", 4, kVoltageString},
       "struct 1x1"},
      {"a 130-character model name beginning with \"Tovrin\"",
       {kAutoinheritance, "Tovrin" + x124, 4, kVoltageString},
       kUnsuccessful},
      {"\"Tovrin\", a NUL, 123 more (130 characters)",
       {kAutoinheritance, std::string("Tovrin") + '\0' + std::string(123, 'x'), 4, kVoltageString},
       "struct 1x1"},
      {"resolved functions, a 130-character model name",
       {kResolved, "Tovrin" + x124, 4},
       kUnsuccessful},
      {"resolved functions, \"Tovrin\", a NUL, 123 more",
       {kResolved, std::string("Tovrin") + '\0' + std::string(123, 'x'), 4},
       "struct 11x1"},
      // 72 characters, cut to 63: still 41 characters too many.
      {"the checksum string and 50 more", {kAutoinheritance, "Tovrin", 4, long_voltage}, "[]"},
      // 83 characters, cut to 63: the NUL at 22 ends the text.
      {"the checksum string, a NUL, 60 more",
       {kAutoinheritance, "Tovrin", 4, std::string(kVoltageString) + '\0' + std::string(60, 'x')},
       "struct 1x1"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.args), c.expected) << c.what;
}

// -------------------------------------------- every class in every place

enum Kind { kNumber4, kLogical, kText, kCell, kStruct, kEmpty, kKinds };

struct ClassCase {
  const char* name;
  Kind kind;
  std::function<mx::ArrayPtr()> make;
};

// An argument of every class: the numeric classes and a complex double hold
// 4 (the complex one 4 + 1i), the logical true, the char array "4", the cell
// {4}, the struct a field holding 4; the empty one is a 0x0 double.
std::vector<ClassCase> class_cases() {
  auto cell = [] {
    mx::ArrayPtr c(mxCreateCellMatrix_730(1, 1));
    mxSetCell_730(c.get(), 0, mxCreateDoubleScalar(4.0));
    return c;
  };
  auto structure = [] {
    const char* fields[] = {"chart"};
    mx::ArrayPtr s(mxCreateStructMatrix_730(1, 1, 1, fields));
    mxSetField_730(s.get(), 0, "chart", mxCreateDoubleScalar(4.0));
    return s;
  };
  auto complex = [] {
    mx::ArrayPtr a(mxCreateDoubleMatrix_730(1, 1, mxCOMPLEX));
    mxGetPr(a.get())[0] = 4.0;
    mxGetPi(a.get())[0] = 1.0;
    return a;
  };
  return {
      {"double", kNumber4, [] { return mx::scalar(4.0); }},
      {"single", kNumber4, [] { return numeric<float>(mxSINGLE_CLASS, 4.0f); }},
      {"int8", kNumber4, [] { return numeric<int8_t>(mxINT8_CLASS, 4); }},
      {"uint8", kNumber4, [] { return numeric<uint8_t>(mxUINT8_CLASS, 4); }},
      {"int16", kNumber4, [] { return numeric<int16_t>(mxINT16_CLASS, 4); }},
      {"uint16", kNumber4, [] { return numeric<uint16_t>(mxUINT16_CLASS, 4); }},
      {"int32", kNumber4, [] { return numeric<int32_t>(mxINT32_CLASS, 4); }},
      {"uint32", kNumber4, [] { return numeric<uint32_t>(mxUINT32_CLASS, 4); }},
      {"int64", kNumber4, [] { return numeric<int64_t>(mxINT64_CLASS, 4); }},
      {"uint64", kNumber4, [] { return numeric<uint64_t>(mxUINT64_CLASS, 4); }},
      {"complex double", kNumber4, complex},
      {"logical", kLogical, [] { return mx::ArrayPtr(mxCreateLogicalScalar(true)); }},
      {"char", kText, [] { return mx::text("4"); }},
      {"cell", kCell, cell},
      {"struct", kStruct, structure},
      {"empty", kEmpty, [] { return mx::ArrayPtr(mxCreateDoubleMatrix_730(0, 0, mxREAL)); }},
  };
}

TEST_F(Query, EveryClassOfArgumentInEveryPositionGivesTheRulesAnswer) {
  load("Tovrin");
  const std::string overall = words_text(kTovrinOverall);
  const std::string machine = words_text(kTovrinMachine);
  const std::string chart4 = words_text(kVoltageChecksum);
  const std::string zeros = words_text(kZeros);
  const std::string U = kUnsuccessful;
  const std::string record = "struct 1x1";
  const std::string rows = "struct 11x1";
  struct Position {
    const char* what;
    std::function<Args(Arg)> args;
    // The answer per kind: a number 4, logical true (1), the char "4" (code
    // 52 as a number), a cell, a struct, an empty array (0 as a number).
    std::string expected[kKinds];
  };
  const Position positions[] = {
      {"the command", [](Arg a) { return Args{a}; }, {U, U, U, U, U, U}},
      {"the command, with a selector",
       [](Arg a) {
         return Args{a, "machine"};
       },
       {U, U, U, U, U, U}},
      // Only a char array is a selector; anything else asks for the overall set.
      {"the checksum selector",
       [](Arg a) {
         return Args{kChecksum, a};
       },
       {overall, overall, U, overall, overall, overall}},
      {"the chart number of \"chart\"",
       [](Arg a) {
         return Args{kChecksum, "chart", a};
       },
       {chart4, zeros, zeros, zeros, zeros, zeros}},
      {"after \"machine\"",
       [](Arg a) {
         return Args{kChecksum, "machine", a};
       },
       {machine, machine, machine, machine, machine, machine}},
      {"after \"sf_mex_unlock\"",
       [](Arg a) {
         return Args{kUnlock, a};
       },
       {"no answer", "no answer", "no answer", "no answer", "no answer", "no answer"}},
      {"the autoinheritance model name",
       [](Arg a) {
         return Args{kAutoinheritance, a, 4, kVoltageString};
       },
       {U, U, U, U, U, U}},
      {"the autoinheritance chart number",
       [](Arg a) {
         return Args{kAutoinheritance, "Tovrin", a, kVoltageString};
       },
       {record, "[]", "[]", "[]", "[]", "[]"}},
      // Not a char array: compares as the empty text, a mismatch.
      {"the chart checksum string",
       [](Arg a) {
         return Args{kAutoinheritance, "Tovrin", 4, a};
       },
       {"[]", "[]", "[]", "[]", "[]", "[]"}},
      {"after the chart checksum string",
       [](Arg a) {
         return Args{kAutoinheritance, "Tovrin", 4, kVoltageString, a};
       },
       {record, record, record, record, record, record}},
      {"the resolved-functions model name",
       [](Arg a) {
         return Args{kResolved, a, 4};
       },
       {U, U, U, U, U, U}},
      {"the resolved-functions chart number",
       [](Arg a) {
         return Args{kResolved, "Tovrin", a};
       },
       {rows, "[]", "[]", "[]", "[]", "[]"}},
      {"after the resolved-functions chart number",
       [](Arg a) {
         return Args{kResolved, "Tovrin", 4, a};
       },
       {rows, rows, rows, rows, rows, rows}},
  };
  for (const Position& p : positions) {
    for (const ClassCase& c : class_cases()) {
      EXPECT_EQ(outcome(p.args(Arg(c.make()))), p.expected[c.kind]) << p.what << ": " << c.name;
    }
  }
}

// --------------------------------------------------------------- unlock

TEST_F(Query, UnlockLeavesAnUnlockedLibraryAloneAndAnswersNothing) {
  load("Selmik");
  ASSERT_FALSE(file_->locked());
  ask({kUnlock}, [](const mxArray* a) { EXPECT_EQ(a, nullptr); });
  EXPECT_EQ(file_->lock_count(), 0);
  ask(
      {kUnlock, 1, "more"}, [](const mxArray* a) { EXPECT_EQ(a, nullptr); }, 0);
  EXPECT_EQ(file_->lock_count(), 0);
}

TEST_F(Query, UnlockUnlocksALibraryThatAChartBlockStartLocked) {
  load("Tovrin");
  host::Block& b = chart(4, 3);
  host::SimulationRun& run = run_of({&b});
  run.start();
  ASSERT_TRUE(file_->locked());
  ask({kUnlock}, [](const mxArray* a) { EXPECT_EQ(a, nullptr); });
  EXPECT_FALSE(file_->locked());
  // The block still runs, and its terminate finds nothing more to unlock.
  run.step();
  run.terminate();
  EXPECT_EQ(file_->lock_count(), 0);
}

TEST_F(Query, UnlockTakesEveryLock) {
  load("Ulmind");
  mex_enter_file(file_.get());
  for (int k = 0; k < 3; ++k) mexLock();
  mex_leave_file();
  ASSERT_EQ(file_->lock_count(), 3);
  ask({kUnlock}, [](const mxArray* a) { EXPECT_EQ(a, nullptr); });
  EXPECT_EQ(file_->lock_count(), 0);
}

// ------------------------------------------------ autoinheritance record

TEST_F(Query, TheAutoinheritanceRecordNeedsTheChartsExactChecksumString) {
  load("Tovrin");
  struct Case {
    double chart;
    std::string checksum_string;
    bool record;
  };
  const Case cases[] = {
      {4, kVoltageString, true},
      {4, "uwCDydesokF5NSAllsNdV5", false},  // the last character differs
      {4, "UwCDydesokF5NSAllsNdV4", false},  // the first in capitals
      {4, "uwCDydesokF5NSAllsNdV", false},   // one character short
      {4, std::string(kVoltageString) + "4", false},
      {4, "", false},
      {4, kLinearString, false},  // chart 5's
      {5, kLinearString, true},
      {6, kCurrentString, true},
      {3, kFloorString, true},
      {7, kFloorString, true},  // the same string for both magnitude floors
      {4.5, kVoltageString, true},
      {9, kVoltageString, false},
      {8, kFloorString, false},
      {kNaN, kVoltageString, false},
      {4294967300.0, kVoltageString, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome({kAutoinheritance, "Tovrin", c.chart, c.checksum_string}),
              c.record ? "struct 1x1" : "[]")
        << "chart " << c.chart << ", " << c.checksum_string;
  }
}

// A real double of the given size.
void expect_double(const mxArray* a, size_t m, size_t n, const std::string& what) {
  ASSERT_NE(a, nullptr) << what;
  EXPECT_EQ(mxGetClassID(a), mxDOUBLE_CLASS) << what;
  EXPECT_FALSE(mxIsComplex(a)) << what;
  EXPECT_EQ(mxGetNumberOfDimensions_730(a), 2u) << what;
  EXPECT_EQ(mxGetM(a), m) << what;
  EXPECT_EQ(mxGetN(a), n) << what;
}

std::vector<std::string> field_names(const mxArray* s) {
  std::vector<std::string> names;
  for (int k = 0; k < mxGetNumberOfFields(s); ++k) names.emplace_back(mxGetFieldNameByNumber(s, k));
  return names;
}

// One element of "inputs" or "outputs": a real double scalar.
void expect_scalar_double_datum(const mxArray* data, size_t e, const std::string& what) {
  const mxArray* size = mxGetField_730(data, e, "size");
  expect_double(size, 1, 2, what + ".size");
  if (size) {
    EXPECT_EQ(mxGetPr(size)[0], 1.0) << what;
    EXPECT_EQ(mxGetPr(size)[1], 1.0) << what;
  }
  const mxArray* type = mxGetField_730(data, e, "type");
  ASSERT_NE(type, nullptr) << what;
  EXPECT_TRUE(mxIsStruct(type)) << what;
  EXPECT_EQ(mxGetM(type) * mxGetN(type), 1u) << what;
  EXPECT_EQ(field_names(type), (std::vector<std::string>{"base", "fixpt"})) << what;
  const mxArray* base = mxGetField_730(type, 0, "base");
  expect_double(base, 1, 1, what + ".type.base");
  if (base) {
    EXPECT_EQ(mxGetPr(base)[0], 10.0) << what;
  }
  expect_double(mxGetField_730(type, 0, "fixpt"), 0, 0, what + ".type.fixpt");
  const mxArray* complexity = mxGetField_730(data, e, "complexity");
  expect_double(complexity, 1, 1, what + ".complexity");
  if (complexity) {
    EXPECT_EQ(mxGetPr(complexity)[0], 0.0) << what;
  }
}

TEST_F(Query, TheAutoinheritanceRecordDescribesTheChartsScalarDoubleData) {
  struct Case {
    const char* model;
    double chart;
    const char* checksum_string;
    size_t inputs;
  };
  const Case cases[] = {
      {"Tovrin", 3, kFloorString, 1},
      {"Palvek", 5, kLinearString, 3},
      {"Wembra", 6, kCurrentString, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " chart " + charttest::num(c.chart));
    load(c.model);
    ask({kAutoinheritance, c.model, c.chart, c.checksum_string}, [&](const mxArray* r) {
      ASSERT_NE(r, nullptr);
      ASSERT_TRUE(mxIsStruct(r));
      EXPECT_EQ(mxGetM(r), 1u);
      EXPECT_EQ(mxGetN(r), 1u);
      EXPECT_EQ(field_names(r), (std::vector<std::string>{"checksum", "inputs", "parameters",
                                                          "outputs", "locals"}));
      const mxArray* checksum = mxGetField_730(r, 0, "checksum");
      ASSERT_NE(checksum, nullptr);
      EXPECT_TRUE(mxIsChar(checksum));
      EXPECT_EQ(mxGetM(checksum), 1u);
      EXPECT_EQ(mxGetN(checksum), std::strlen(c.checksum_string));
      EXPECT_EQ(text(checksum), c.checksum_string);
      const mxArray* inputs = mxGetField_730(r, 0, "inputs");
      ASSERT_NE(inputs, nullptr);
      EXPECT_TRUE(mxIsStruct(inputs));
      EXPECT_EQ(mxGetM(inputs), 1u);
      EXPECT_EQ(mxGetN(inputs), c.inputs);
      EXPECT_EQ(field_names(inputs), (std::vector<std::string>{"size", "type", "complexity"}));
      for (size_t k = 0; k < mxGetNumberOfElements(inputs); ++k)
        expect_scalar_double_datum(inputs, k, "inputs(" + std::to_string(k + 1) + ")");
      const mxArray* outputs = mxGetField_730(r, 0, "outputs");
      ASSERT_NE(outputs, nullptr);
      EXPECT_TRUE(mxIsStruct(outputs));
      EXPECT_EQ(mxGetM(outputs) * mxGetN(outputs), 1u);
      EXPECT_EQ(field_names(outputs), (std::vector<std::string>{"size", "type", "complexity"}));
      expect_scalar_double_datum(outputs, 0, "outputs");
      expect_double(mxGetField_730(r, 0, "parameters"), 0, 0, "parameters");
      expect_double(mxGetField_730(r, 0, "locals"), 0, 0, "locals");
    });
  }
}

// --------------------------------------------- resolved-functions record

// The rows of a vector limiter: context (0 for "", else the 1-based row whose
// "resolved" it is), name, dominantType, resolved file, standard-setup
// "fileTimeLo".
struct Row {
  int context;
  const char* name;
  const char* type;
  const char* resolved;
  uint32_t time;
};
const Row kLimiterRows[] = {
    {0, "mpower", "double", "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/ops/mpower.m", 1286818842u},
    {1, "power", "double", "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/ops/power.m", 1294067944u},
    {2, "eml_scalar_eg", "double", "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/eml/eml_scalar_eg.m",
     1286818796u},
    {2, "eml_scalexp_alloc", "double",
     "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/eml/eml_scalexp_alloc.m", 1286818796u},
    {2, "eml_scalar_floor", "double",
     "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/elfun/eml_scalar_floor.m", 1286818726u},
    {0, "abs", "double", "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/elfun/abs.m", 1286818694u},
    {6, "eml_scalar_abs", "double",
     "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/elfun/eml_scalar_abs.m", 1286818712u},
    {0, "sqrt", "double", "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/elfun/sqrt.m", 1286818752u},
    {8, "eml_error", "char", "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/eml/eml_error.m",
     1305318000u},
    {8, "eml_scalar_sqrt", "double",
     "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/elfun/eml_scalar_sqrt.m", 1286818738u},
    {0, "mtimes", "double", "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/ops/mtimes.m", 1289519692u},
};

// A char row of exactly the text.
void expect_text(const mxArray* a, const std::string& expected, const std::string& what) {
  ASSERT_NE(a, nullptr) << what;
  EXPECT_TRUE(mxIsChar(a)) << what;
  EXPECT_EQ(mxGetNumberOfDimensions_730(a), 2u) << what;
  EXPECT_EQ(mxGetM(a), 1u) << what;
  EXPECT_EQ(mxGetN(a), expected.size()) << what;
  EXPECT_EQ(text(a), expected) << what;
}

void expect_word(const mxArray* a, uint32_t expected, const std::string& what) {
  ASSERT_NE(a, nullptr) << what;
  EXPECT_EQ(mxGetClassID(a), mxUINT32_CLASS) << what;
  EXPECT_FALSE(mxIsComplex(a)) << what;
  ASSERT_EQ(mxGetNumberOfElements(a), 1u) << what;
  EXPECT_EQ(mxGetM(a), 1u) << what;
  EXPECT_EQ(static_cast<const uint32_t*>(mxGetData(a))[0], expected) << what;
}

TEST_F(Query, TheResolvedFunctionsRecordListsTheRowsWithTheBuildSetupsFileTimes) {
  struct Case {
    const char* model;
    double chart;
    size_t first_row;  // of kLimiterRows
    size_t rows;
    uint32_t later;  // what the build setup adds to every "fileTimeLo"
  };
  const Case cases[] = {
      {"Palvek", 4, 0, 11, 0},
      {"Wembra", 5, 0, 11, 3600},
      {"Dolvane", 6, 0, 11, 3600},
      {"Tovrin", 7, 5, 2, 0},  // the magnitude floor: rows 6 and 7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " chart " + charttest::num(c.chart));
    load(c.model);
    ask({kResolved, c.model, c.chart}, [&](const mxArray* r) {
      ASSERT_NE(r, nullptr);
      ASSERT_TRUE(mxIsStruct(r));
      EXPECT_EQ(mxGetNumberOfDimensions_730(r), 2u);
      EXPECT_EQ(mxGetM(r), c.rows);
      EXPECT_EQ(mxGetN(r), 1u);
      ASSERT_EQ(mxGetNumberOfElements(r), c.rows);
      EXPECT_EQ(field_names(r), (std::vector<std::string>{"context", "name", "dominantType",
                                                          "resolved", "fileTimeLo", "fileTimeHi",
                                                          "mFileTimeLo", "mFileTimeHi"}));
      for (size_t i = 0; i < c.rows; ++i) {
        const Row& row = kLimiterRows[c.first_row + i];
        const std::string what = std::string("row ") + std::to_string(i + 1) + " " + row.name;
        const std::string context = row.context ? kLimiterRows[row.context - 1].resolved : "";
        expect_text(mxGetField_730(r, i, "context"), context, what + " context");
        expect_text(mxGetField_730(r, i, "name"), row.name, what + " name");
        expect_text(mxGetField_730(r, i, "dominantType"), row.type, what + " dominantType");
        expect_text(mxGetField_730(r, i, "resolved"), row.resolved, what + " resolved");
        expect_word(mxGetField_730(r, i, "fileTimeLo"), row.time + c.later, what + " fileTimeLo");
        expect_word(mxGetField_730(r, i, "fileTimeHi"), 0u, what + " fileTimeHi");
        expect_word(mxGetField_730(r, i, "mFileTimeLo"), 0u, what + " mFileTimeLo");
        expect_word(mxGetField_730(r, i, "mFileTimeHi"), 0u, what + " mFileTimeHi");
      }
    });
  }
}

TEST_F(Query, AskingTwiceGivesEqualIndependentAnswers) {
  load("Tovrin");
  const Args queries[] = {
      {kChecksum, "chart", 3},
      {kAutoinheritance, "Tovrin", 4, kVoltageString},
      {kResolved, "Tovrin", 5},
  };
  const long before = mx_live_array_count();
  for (const Args& q : queries) {
    mx::ArrayPtr first = file_->call_command_line(list(q));
    mx::ArrayPtr second = file_->call_command_line(list(q));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(same(first.get(), second.get()));
    mx::ArrayPtr copy(mxDuplicateArray(second.get()));
    first.reset();
    EXPECT_TRUE(same(second.get(), copy.get())) << "destroying one answer changed the other";
  }
  EXPECT_EQ(mx_live_array_count(), before);
}

// ------------------------------------------------------- out of memory

TEST_F(Query, AnAnswerThatCannotBeMadeEndsTheCallWithOutOfMemoryAndLeavesNothing) {
  // Each allocation of the answer fails in turn (the n-th from the start of
  // the call, n = 1, 2, ...) until a call needs fewer: every such call ends
  // with the MATLAB error "Out of memory." and no array left alive, never as
  // a call taken with its answer missing; the call that needs fewer gives
  // the ordinary answer.
  load("Tovrin");
  struct Case {
    Args args;
    long allocations;  // of the whole answer; 0: not counted here
  };
  const Case cases[] = {
      {{kChecksum}, 1},
      {{kChecksum, "machine"}, 1},
      {{kChecksum, "exportedFcn"}, 1},
      {{kChecksum, "makefile"}, 1},
      {{kChecksum, "target"}, 1},
      {{kChecksum, "chart", 4}, 1},
      {{kChecksum, "chart", 8}, 1},
      // A vector limiter's record: six arrays, and five for each of its
      // three inputs and for its output.
      {{kAutoinheritance, "Tovrin", 4, kVoltageString}, 26},
      {{kAutoinheritance, "Tovrin", 4, "x"}, 1},
      {{kAutoinheritance, "Tovrin", 9, kVoltageString}, 1},
      {{kResolved, "Tovrin", 4}, 0},
      {{kResolved, "Tovrin", 9}, 1},
      // The runtime's debugger interface, first in the chain.
      {{"sf_debug_api", "status"}, 1},
  };
  struct NoForcedFailureAfter {
    ~NoForcedFailureAfter() { mx_fail_allocation(0); }
  } no_forced_failure_after;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const std::string ordinary = outcome(c.args);
    const std::string what = "case " + std::to_string(k) + ", " + text(c.args.front().array.get()) +
                             " answering " + ordinary;
    long n = 1;
    for (; n < 10000; ++n) {
      mx_fail_allocation(n);
      const std::string result = outcome(c.args);
      const bool failed = !mx_allocation_failure_pending();
      mx_fail_allocation(0);
      if (!failed) {
        EXPECT_EQ(result, ordinary) << what;
        break;
      }
      EXPECT_EQ(result, "Out of memory.") << what << ", allocation " << n;
    }
    if (c.allocations != 0) {
      EXPECT_EQ(n - 1, c.allocations) << what;
    } else {
      EXPECT_GT(n - 1, 2) << what;
    }
  }
}

TEST_F(Query, ChartsThreeAndSevenOfTovrinAnswerTheSameRecords) {
  load("Tovrin");
  const Args pairs[][2] = {
      {{kChecksum, "chart", 3}, {kChecksum, "chart", 7}},
      {{kAutoinheritance, "Tovrin", 3, kFloorString},
       {kAutoinheritance, "Tovrin", 7, kFloorString}},
      {{kResolved, "Tovrin", 3}, {kResolved, "Tovrin", 7}},
  };
  for (const auto& p : pairs) {
    mx::ArrayPtr three = file_->call_command_line(list(p[0]));
    mx::ArrayPtr seven = file_->call_command_line(list(p[1]));
    EXPECT_NE(three, nullptr);
    EXPECT_TRUE(same(three.get(), seven.get())) << describe(three.get());
  }
  EXPECT_EQ(outcome({kChecksum, "chart", 7}), words_text(kFloorChecksum));
}

}  // namespace
