// sfsim query, run in-process: how the arguments become MATLAB values, how
// an answer is printed, and what an error does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "mx/array_ptr.h"
#include "support/cli_run.h"

namespace {

const std::string kTovrin = std::string(SFB_MEX_DIR) + "/Tovrin_sfun" + SFB_MEX_SUFFIX;
const std::string kJastel = std::string(SFB_MEX_DIR) + "/Jastel" + SFB_MEX_SUFFIX;

// The chart checksum of Tovrin's chart 4 and the model's overall checksum.
const char kChart4[] = "2938816218 4276473382 268538352 3426867129\n";
const char kOverall[] = "2611680037 3518424414 3312076280 1450965463\n";
// Also a valid answer: the query succeeds with status 0 and prints these zeros when the number
// given selects no chart.
const char kZeros[] = "0 0 0 0\n";

using Result = testsupport::CliResult;

Result query(std::vector<std::string> args) {
  args.insert(args.begin(), "query");
  return testsupport::run_sfsim(args);
}

// Calls the printer directly, past the command line, so that arrays can be tested which the
// queries here do not return. The array stays the caller's.
std::string printed(const mxArray* a) {
  std::ostringstream out;
  sfsim::print_answer(out, a);
  return out.str();
}

// An argument that reads as a number becomes a double unless a leading = forces it to text. As
// chart numbers, 4.7 counts as 4, and 4294967300 must select nothing: it is 2^32 + 4, which would
// turn into chart 4 if it were wrapped to 32 bits.
TEST(SfsimQuery, NumbersPassAsDoublesAndEverythingElseAsText) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // "chart" with a number selects by the number; the text "4" is a char
  // array, whose code (52) selects no chart. A selector that is no text asks
  // for the overall set; a text that is no selector fails.
  const Case cases[] = {
      {{"sf_get_check_sum", "chart", "4"}, kChart4},
      {{"sf_get_check_sum", "chart", "4.7"}, kChart4},
      {{"sf_get_check_sum", "chart", "=4"}, kZeros},
      {{"sf_get_check_sum", "chart", "nan"}, kZeros},
      {{"sf_get_check_sum", "chart", "-inf"}, kZeros},
      {{"sf_get_check_sum", "chart", "4294967300"}, kZeros},
      {{"sf_get_check_sum"}, kOverall},
      {{"sf_get_check_sum", "5"}, kOverall},
      {{"sf_get_check_sum", "nan"}, kOverall},
      {{"sf_get_check_sum", "inf"}, kOverall},
      {{"sf_get_check_sum", "1e3"}, kOverall},
      {{"sf_get_check_sum", "=machine"}, "1112796498 3474728687 644607401 1571213183\n"},
      {{"sf_get_check_sum", "exportedFcn"}, kZeros},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), kTovrin);
    const Result r = query(args);
    EXPECT_EQ(r.status, 0) << c.args.back() << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err, "");
  }
  // Forced to text, a number is no selector.
  for (const char* text : {"=5", "=nan", "=inf", "="}) {
    // The same 5, nan and inf without the = gave the overall set above; a lone = passes an empty
    // text.
    const Result r = query({kTovrin, "sf_get_check_sum", text});
    EXPECT_EQ(r.status, 1) << text;
    EXPECT_EQ(r.out, "") << text;
    EXPECT_EQ(r.err, "Unsuccessful command.\n") << text;
  }
}

TEST(SfsimQuery, ARecordPrintsAsAnIndentedTree) {
  // The record repeats the checksum passed here. A nested struct prints its size on the label's
  // line, while the outermost 1x1 record starts directly with its fields.
  const Result a =
      query({kTovrin, "get_autoinheritance_info", "Tovrin", "3", "5eVq30XYqaNUDqN9Nifp28"});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out,
            "checksum: '5eVq30XYqaNUDqN9Nifp28'\n"
            "inputs: 1x1 struct\n"
            "  size: 1 1\n"
            "  type: 1x1 struct\n"
            "    base: 10\n"
            "    fixpt: []\n"
            "  complexity: 0\n"
            "parameters: []\n"
            "outputs: 1x1 struct\n"
            "  size: 1 1\n"
            "  type: 1x1 struct\n"
            "    base: 10\n"
            "    fixpt: []\n"
            "  complexity: 0\n"
            "locals: []\n");
  // A struct array numbers its elements; the empty context is ''.
  const Result r = query({kTovrin, "get_eml_resolved_functions_info", "Tovrin", "7"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "(1)\n"
            "  context: ''\n"
            "  name: 'abs'\n"
            "  dominantType: 'double'\n"
            "  resolved: '[ILXE]$matlabroot$/toolbox/eml/lib/matlab/elfun/abs.m'\n"
            "  fileTimeLo: 1286818694\n"
            "  fileTimeHi: 0\n"
            "  mFileTimeLo: 0\n"
            "  mFileTimeHi: 0\n"
            "(2)\n"
            "  context: '[ILXE]$matlabroot$/toolbox/eml/lib/matlab/elfun/abs.m'\n"
            "  name: 'eml_scalar_abs'\n"
            "  dominantType: 'double'\n"
            "  resolved: '[ILXE]$matlabroot$/toolbox/eml/lib/matlab/elfun/eml_scalar_abs.m'\n"
            "  fileTimeLo: 1286818712\n"
            "  fileTimeHi: 0\n"
            "  mFileTimeLo: 0\n"
            "  mFileTimeHi: 0\n");
  // The autoinheritance record of a vector limiter has three inputs.
  const Result v =
      query({kTovrin, "get_autoinheritance_info", "Tovrin", "4", "uwCDydesokF5NSAllsNdV4"});
  ASSERT_EQ(v.status, 0) << v.err;
  // The line breaks and spaces in the searched text fix the indentation: elements of a nested
  // array stand two deeper than its label, their fields four.
  EXPECT_NE(v.out.find("inputs: 1x3 struct\n  (1)\n    size: 1 1\n"), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("\n  (3)\n    size: 1 1\n"), std::string::npos) << v.out;
}

TEST(SfsimQuery, AnEmptyAnswerPrintsAsBracketsAndNoAnswerPrintsNothing) {
  const Result e = query({kTovrin, "get_autoinheritance_info", "Tovrin", "9", "x"});
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.out, "[]\n");
  // An empty array and no return value both end with status 0, so the printed brackets are what
  // tells them apart.
  const Result u = query({kTovrin, "sf_mex_unlock"});
  EXPECT_EQ(u.status, 0) << u.err;
  EXPECT_EQ(u.out, "");
  EXPECT_EQ(u.err, "");
}

TEST(SfsimQuery, AnErrorPrintsItsMessageOnStandardErrorWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  // Machine with a capital fails where =machine succeeded above, so selectors are matched by case.
  // A file given without a command gets the same message as a wrong selector.
  const Case cases[] = {
      {{kTovrin, "sf_get_check_sum", "Machine"}, "Unsuccessful command.\n"},
      {{kTovrin, "get_eml_resolved_functions_info", "Palvek", "4"}, "Unsuccessful command.\n"},
      {{kTovrin}, "Unsuccessful command.\n"},
      {{kTovrin, "sf_debug_api", "nosuch"}, "sf_debug_api: unknown command 'nosuch'.\n"},
      {{kJastel, "sf_get_check_sum"}, "This S-function takes no command-line calls.\n"},
  };
  for (const Case& c : cases) {
    const Result r = query(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(SfsimQuery, AFileNameWithoutAFolderIsFoundInTheBuildsMexFolder) {
  const Result r =
      query({std::string("Tovrin_sfun") + SFB_MEX_SUFFIX, "sf_get_check_sum", "chart", "4"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kChart4);
  // A file that is not there, and no file at all, are bad input.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"No_such_sfun.mexa64", "sf_get_check_sum"},
        std::vector<std::string>{}}) {
    // The second list is empty, so that round runs query with no file at all. Status 2 sets both
    // apart from the status 1 of a call that the file itself rejects.
    const Result bad = query(args);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("sfsim query: "), std::string::npos) << bad.err;
  }
}

// Builds a 1-by-n array of class cls. The values are copied as raw bytes and nothing checks T
// against cls, so T must have exactly the element size and layout of that class; a larger T would
// write past the array's end.
template <class T>
mx::ArrayPtr row(mxClassID cls, std::vector<T> values) {
  mx::ArrayPtr a(mxCreateNumericMatrix_730(1, values.size(), cls, mxREAL));
  std::memcpy(mxGetData(a.get()), values.data(), values.size() * sizeof(T));
  return a;
}

TEST(SfsimQueryPrint, NumbersPrintWithSeventeenDigitsSeparatedBySpaces) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Seventeen significant digits are enough to read any finite double back unchanged, which is why
  // 0.1 shows its rounding. The temporary array lives until the end of the full expression, so the
  // raw pointer from get() is still valid inside printed().
  EXPECT_EQ(printed(row<double>(mxDOUBLE_CLASS, {0.1, -2.0, 1e300, inf, -inf, nan}).get()),
            "0.10000000000000001 -2 1.0000000000000001e+300 inf -inf nan\n");
  // 0.1f has its own rounding error, which shows from the ninth digit once it is printed with a
  // double's 17 digits.
  EXPECT_EQ(printed(row<float>(mxSINGLE_CLASS, {0.1f}).get()), "0.10000000149011612\n");
  EXPECT_EQ(printed(row<uint32_t>(mxUINT32_CLASS, {4294967295u, 0u}).get()), "4294967295 0\n");
  EXPECT_EQ(printed(row<int8_t>(mxINT8_CLASS, {-128, 127}).get()), "-128 127\n");
  // 64-bit integers exactly, beyond what a double holds.
  EXPECT_EQ(
      printed(row<int64_t>(mxINT64_CLASS, {std::numeric_limits<int64_t>::min(), 9007199254740993})
                  .get()),
      "-9223372036854775808 9007199254740993\n");
  // Going through a double would give 18446744073709551616 here, and 9007199254740992 for the 2^53
  // + 1 above.
  EXPECT_EQ(printed(row<uint64_t>(mxUINT64_CLASS, {std::numeric_limits<uint64_t>::max()}).get()),
            "18446744073709551615\n");
  // row<bool> cannot build this, since std::vector<bool> has no data(). Only element 0 is set; the
  // other stays at the false that the array is created with.
  mx::ArrayPtr logical(mxCreateLogicalMatrix_730(1, 2));
  static_cast<uint8_t*>(mxGetData(logical.get()))[0] = 1;
  EXPECT_EQ(printed(logical.get()), "1 0\n");
  // A complex element as re+imi.
  mx::ArrayPtr z(mxCreateDoubleMatrix_730(1, 2, mxCOMPLEX));
  mxGetPr(z.get())[0] = 1.0;
  mxGetPi(z.get())[0] = 2.0;
  mxGetPr(z.get())[1] = 3.0;
  mxGetPi(z.get())[1] = -0.5;
  // The minus of -0.5 serves as the separator, so a plus appears only before the imaginary part
  // that has no sign of its own.
  EXPECT_EQ(printed(z.get()), "1+2i 3-0.5i\n");
  // Column-major order, as MATLAB numbers the elements.
  mx::ArrayPtr m(mxCreateDoubleMatrix_730(2, 2, mxREAL));
  // Stored in this order the matrix has rows 1 3 and 2 4, so printing by rows would give 1 3 2 4.
  for (int k = 0; k < 4; ++k) mxGetPr(m.get())[k] = k + 1;
  EXPECT_EQ(printed(m.get()), "1 2 3 4\n");
}

TEST(SfsimQueryPrint, EmptyArraysPrintAsBracketsAndContainersNest) {
  mx::ArrayPtr empty(mxCreateDoubleMatrix_730(0, 0, mxREAL));
  EXPECT_EQ(printed(empty.get()), "[]\n");
  // A 1x0 array has no elements either, so one zero dimension is enough for the brackets.
  mx::ArrayPtr empty_words(mxCreateNumericMatrix_730(1, 0, mxUINT32_CLASS, mxREAL));
  EXPECT_EQ(printed(empty_words.get()), "[]\n");
  const char* fields[] = {"a"};
  mx::ArrayPtr empty_struct(mxCreateStructMatrix_730(0, 0, 1, fields));
  EXPECT_EQ(printed(empty_struct.get()), "[]\n");
  EXPECT_EQ(printed(mx::text("abc").get()), "'abc'\n");

  // A cell holding a number and a struct; the struct's field a cell.
  mx::ArrayPtr inner(mxCreateCellMatrix_730(1, 1));
  mxSetCell_730(inner.get(), 0, mxCreateString("x"));
  mx::ArrayPtr s(mxCreateStructMatrix_730(1, 1, 1, fields));
  // release() gives up inner's ownership, since the struct now frees the array along with itself;
  // with get() both would free it. The same holds for s in the cell below.
  mxSetField_730(s.get(), 0, "a", inner.release());
  mx::ArrayPtr cell(mxCreateCellMatrix_730(1, 2));
  mxSetCell_730(cell.get(), 0, mxCreateDoubleScalar(1.0));
  mxSetCell_730(cell.get(), 1, s.release());
  // A scalar or text stands on its label's line; a container prints its size there and its
  // contents two spaces deeper.
  EXPECT_EQ(printed(cell.get()),
            "{1}: 1\n"
            "{2}: 1x1 struct\n"
            "  a: 1x1 cell\n"
            "    {1}: 'x'\n");
}

}  // namespace
