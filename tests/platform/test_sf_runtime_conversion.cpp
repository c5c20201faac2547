// The chart runtime's conversions between chart data and arrays, its slot,
// cell and struct helpers, the decoder of coded struct arrays and MATLAB
// calls with errors trapped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "host/matlab_functions.h"
#include "live_arrays.h"
#include "mx/array_ptr.h"
#include "sf_runtime/sf_runtime.h"

namespace {

using testsupport::LiveArrayTest;

class Conversion : public LiveArrayTest {
 protected:
  void SetUp() override {
    // Done before the base class set-up, so that whatever this allocates already exists when the
    // base class starts its part.
    host::install_matlab_functions();  // "double" for fixed-point objects
    LiveArrayTest::SetUp();
  }
};

// The message of the raise that f makes ("" when it makes none).
std::string raised(const std::function<void()>& f) {
  // Only mex::Error becomes text. Any other exception passes through and fails the test.
  try {
    f();
  } catch (const mex::Error& e) {
    // The message is copied into the returned string before the exception object goes away.
    return e.what();
  }
  return "";
}

mxArray* complex_scalar(mxClassID cls) { return mxCreateNumericMatrix_730(1, 1, cls, mxCOMPLEX); }

// Fails three checks at once: sparse, complex and not a double. The message about sparse matrices
// shows that this check comes before the other two.
mxArray* sparse_complex_int32() {
  mxArray* a = mxCreateNumericMatrix_730(1, 1, mxINT32_CLASS, mxCOMPLEX);
  mx_set_sparse(a, true);
  return a;
}

TEST_F(Conversion, MxToNativeRefusesWithTheDataNameInTheOrderOfTheChecks) {
  struct Case {
    const char* what;
    std::function<mxArray*()> make;
    int type;
    const char* message;
  };
  // Each array fails more than one check where it can: the message shows
  // which check comes first.
  const Case cases[] = {
      {"cell", [] { return mxCreateCellMatrix_730(1, 1); }, kSfDouble,
       "MATLAB expression 'x' is not numeric.\n"},
      {"struct", [] { return mxCreateStructMatrix_730(1, 1, 0, nullptr); }, kSfDouble,
       "MATLAB expression 'x' is not numeric.\n"},
      {"object", [] { return mx_create_object("foo.Bar", mxCreateDoubleScalar(1)); }, kSfDouble,
       "MATLAB expression 'x' is not numeric.\n"},
      {"sparse complex int32", &sparse_complex_int32, kSfDouble,
       "'x': Sparse matrices are not supported.\n"},
      {"complex int32", [] { return complex_scalar(mxINT32_CLASS); }, kSfDouble,
       "Assignment of complex data to noncomplex data 'x'."},
      {"int32 1x2", [] { return mxCreateNumericMatrix_730(1, 2, mxINT32_CLASS, mxREAL); },
       kSfDouble, "Class mismatch for variable 'x'. Expected 'double', Actual 'int32'."},
      {"single", [] { return mxCreateNumericMatrix_730(1, 1, mxSINGLE_CLASS, mxREAL); }, kSfDouble,
       "Class mismatch for variable 'x'. Expected 'double', Actual 'single'."},
      {"logical", [] { return mxCreateLogicalScalar(true); }, kSfDouble,
       "Class mismatch for variable 'x'. Expected 'double', Actual 'logical'."},
      {"char", [] { return mxCreateString("a"); }, kSfDouble,
       "Class mismatch for variable 'x'. Expected 'double', Actual 'char'."},
      {"double for uint8", [] { return mxCreateDoubleScalar(1); }, kSfUint8,
       "Class mismatch for variable 'x'. Expected 'uint8', Actual 'double'."},
      {"double 1x2", [] { return mxCreateDoubleMatrix_730(1, 2, mxREAL); }, kSfDouble,
       "Size mismatch for MATLAB expression 'x'. Expected = 1x1 Actual = 1x2"},
      {"uint8 2x3", [] { return mxCreateNumericMatrix_730(2, 3, mxUINT8_CLASS, mxREAL); }, kSfUint8,
       "Size mismatch for MATLAB expression 'x'. Expected = 1x1 Actual = 2x3"},
      {"double 0x0", [] { return mxCreateDoubleMatrix_730(0, 0, mxREAL); }, kSfDouble,
       "Size mismatch for MATLAB expression 'x'. Expected = 1x1 Actual = 0x0"},
      {"fixed-point 1x2",
       [] { return mx_create_object("embedded.fi", mxCreateDoubleMatrix_730(1, 2, mxREAL)); },
       kSfDouble, "Size mismatch for MATLAB expression 'x'. Expected = 1x1 Actual = 1x2"},
      {"none", [] { return static_cast<mxArray*>(nullptr); }, kSfDouble,
       "MATLAB expression 'x' has no value.\n"},
  };
  const EmlIdentifier id{"x", nullptr};
  for (const Case& c : cases) {
    double destination = 7.0;
    mxArray* source = c.make();
    // The source is taken: nothing of it stays alive.
    EXPECT_EQ(
        raised([&] { mx_to_native(&id, source, &destination, 1, c.type, 0, 0, 0, 0, nullptr); }),
        c.message)
        << c.what;
    EXPECT_EQ(destination, 7.0) << c.what;
    EXPECT_EQ(mx_live_array_count(), live_at_start_) << c.what;
  }
}

TEST_F(Conversion, MxToNativeCopiesARealScalarOfTheExactClass) {
  const EmlIdentifier id{"y", nullptr};
  double d = 0.0;
  mx_to_native(&id, mxCreateDoubleScalar(2.5), &d, 1, kSfDouble, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(d, 2.5);
  // Infinity is an ordinary double here and must arrive unchanged.
  mx_to_native(&id, mxCreateDoubleScalar(-std::numeric_limits<double>::infinity()), &d, 1,
               kSfDouble, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(d, -std::numeric_limits<double>::infinity());

  mxArray* flag = mxCreateNumericMatrix_730(1, 1, mxUINT8_CLASS, mxREAL);
  // 200 is above 127, so a value treated as signed on the way would not come back as 200.
  static_cast<uint8_t*>(mxGetData(flag))[0] = 200;
  uint8_t u = 0;
  mx_to_native(&id, flag, &u, 1, kSfUint8, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(u, 200);

  // A fixed-point object goes through MATLAB's "double" first.
  mx_to_native(&id, mx_create_object("embedded.fi", mxCreateDoubleScalar(0.75)), &d, 1, kSfDouble,
               0, 0, 0, 0, nullptr);
  // This needs the "double" function installed in SetUp; the object itself is not numeric.
  EXPECT_EQ(d, 0.75);
}

TEST_F(Conversion, MessagesNameNestedDataByItsPath) {
  const EmlIdentifier parent{"s", nullptr};
  // The parent pointer forms a chain from the inner name outwards, and the message joins it with a
  // dot: x inside s reads s.x.
  const EmlIdentifier id{"x", &parent};
  double d = 0.0;
  EXPECT_EQ(raised([&] {
              mx_to_native(&id, mxCreateString("no"), &d, 1, kSfDouble, 0, 0, 0, 0, nullptr);
            }),
            "Class mismatch for variable 's.x'. Expected 'double', Actual 'char'.");
}

TEST_F(Conversion, NativeToMxMakesArraysOfTheTypeAndShape) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // No dimensions and a null size list stand for a scalar, which becomes a 1x1 array.
  mx::ArrayPtr d(native_to_mx("y", &nan, kSfDouble, 0, 0, 0, 0, nullptr));
  ASSERT_TRUE(mxIsDouble(d.get()));
  EXPECT_EQ(mxGetM(d.get()), 1u);
  EXPECT_EQ(mxGetN(d.get()), 1u);
  // NaN is not equal to itself, so EXPECT_EQ cannot be used here.
  EXPECT_TRUE(std::isnan(mxGetPr(d.get())[0]));

  const uint8_t flag = 255;
  mx::ArrayPtr u(native_to_mx("y", &flag, kSfUint8, 0, 0, 0, 0, nullptr));
  ASSERT_TRUE(mxIsClass(u.get(), "uint8"));
  EXPECT_EQ(static_cast<const uint8_t*>(mxGetData(u.get()))[0], 255);

  const char text[] = "hello";
  // The size list sets the length. The five characters are taken and the terminator of the C
  // string is not, hence N is 5.
  const size_t row[] = {1, 5};
  mx::ArrayPtr c(native_to_mx("t", text, kSfChar, 0, 0, 0, 2, row));
  char back[8];
  ASSERT_TRUE(mxIsChar(c.get()));
  EXPECT_EQ(mxGetM(c.get()), 1u);
  EXPECT_EQ(mxGetN(c.get()), 5u);
  EXPECT_EQ(mxGetString_730(c.get(), back, sizeof back), 0);
  EXPECT_STREQ(back, "hello");

  // 2x3 from row-major data: MATLAB holds it column by column.
  const double rows[] = {1, 2, 3, 4, 5, 6};
  const size_t two_by_three[] = {2, 3};
  mx::ArrayPtr m(native_to_mx("m", rows, kSfDouble, 0, 1, 8, 2, two_by_three));
  // Row i, column j of the source goes to index i + 2 * j. The value 4 in row 1, column 0 lands at
  // index 1, and 3 in row 0, column 2 at index 4.
  const double column_major[] = {1, 4, 2, 5, 3, 6};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(mxGetPr(m.get())[k], column_major[k]) << k;

  // The complex source holds the real part followed by the imaginary part; the array keeps them in
  // separate buffers.
  const double pair[] = {1.5, -2.0};
  mx::ArrayPtr z(native_to_mx("z", pair, kSfDouble, 1, 0, 0, 0, nullptr));
  ASSERT_TRUE(mxIsComplex(z.get()));
  EXPECT_EQ(mxGetPr(z.get())[0], 1.5);
  EXPECT_EQ(mxGetPi(z.get())[0], -2.0);

  // A type the conversion does not know raises an error that names the number and the data.
  EXPECT_EQ(raised([&] { mx::ArrayPtr(native_to_mx("q", rows, 12, 0, 0, 0, 0, nullptr)); }),
            "Stateflow Internal Error: \nUnknown data type 12 of 'q'.\n");
}

TEST_F(Conversion, SlotsReferencesAndCells) {
  EXPECT_EQ(mx_reference(nullptr), nullptr);
  mx::ArrayPtr original(mxCreateDoubleScalar(1.0));
  // The reference has to be destroyed on its own, so it gets its own ArrayPtr.
  mx::ArrayPtr ref(mx_reference(original.get()));
  ASSERT_NE(ref.get(), original.get());
  mxGetPr(ref.get())[0] = 2.0;  // an independent handle
  EXPECT_EQ(mxGetPr(original.get())[0], 1.0);

  // assign: the old content goes, a copy of the value comes, the value goes.
  mxArray* slot = mxCreateDoubleScalar(5.0);
  mxArray* value = mxCreateDoubleScalar(6.0);
  // Taken with both the slot's old array and the value alive. Afterwards only the stored copy
  // remains, hence one less.
  const long before = mx_live_array_count();
  mx_slot_assign(&slot, value, 1);
  EXPECT_EQ(mx_live_array_count(), before - 1);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(mxGetPr(slot)[0], 6.0);
  // The flag must be set on the stored copy, as a duplicate does not inherit it.
  EXPECT_TRUE(mx_is_persistent(slot));
  // Destroys even a persistent array and sets the slot to null, which is what makes the second
  // clear harmless.
  mx_slot_clear(&slot);
  EXPECT_EQ(slot, nullptr);
  mx_slot_clear(&slot);  // an empty slot stays empty

  mx::ArrayPtr cell(new_cell_column(2));
  EXPECT_EQ(mxGetM(cell.get()), 2u);
  EXPECT_EQ(mxGetN(cell.get()), 1u);
  mxArray* element = mxCreateDoubleScalar(3.0);
  cell_put(cell.get(), 1, element);
  // The very same pointer comes back: the cell takes the element over without a copy, so it must
  // not be destroyed separately.
  EXPECT_EQ(cell_get(cell.get(), 1), element);
  // An element never set reads as null, and so does an index past the end. Only a write out of
  // range raises.
  EXPECT_EQ(cell_get(cell.get(), 0), nullptr);
  EXPECT_EQ(cell_get(cell.get(), 2), nullptr);
  EXPECT_EQ(raised([&] { cell_put(cell.get(), 2, mxCreateDoubleScalar(4.0)); }),
            "Stateflow Internal Error: \nCell index 2 is out of range for a cell array of 2 "
            "elements.\n");
}

TEST_F(Conversion, StructArraysAndTheirFields) {
  const size_t three[] = {3};
  mx::ArrayPtr s(new_struct_array_nd("S", 1, three));
  EXPECT_EQ(mxGetM(s.get()), 3u);
  EXPECT_EQ(mxGetN(s.get()), 1u);
  EXPECT_EQ(mxGetNumberOfFields(s.get()), 0);

  mxArray* value = mxCreateDoubleScalar(8.0);
  const long before = mx_live_array_count();
  struct_put_field(s.get(), value, "speed", "S", 2);
  // A copy is stored and the value is destroyed: one array as before.
  EXPECT_EQ(mx_live_array_count(), before);
  EXPECT_EQ(mxGetNumberOfFields(s.get()), 1);
  ASSERT_NE(mxGetField_730(s.get(), 2, "speed"), nullptr);
  EXPECT_EQ(mxGetPr(mxGetField_730(s.get(), 2, "speed"))[0], 8.0);
  EXPECT_EQ(mxGetField_730(s.get(), 0, "speed"), nullptr);
  struct_put_field(s.get(), mxCreateDoubleScalar(9.0), "speed", "S", 2);
  EXPECT_EQ(mxGetPr(mxGetField_730(s.get(), 2, "speed"))[0], 9.0);

  EXPECT_EQ(raised([&] { struct_put_field(s.get(), mxCreateDoubleScalar(1), "1st", "S", 0); }),
            "Cannot add field 1st to struct S.\n");
  mx::ArrayPtr not_struct(mxCreateDoubleScalar(0));
  EXPECT_EQ(
      raised([&] { struct_put_field(not_struct.get(), mxCreateDoubleScalar(1), "a", "T", 0); }),
      "Cannot add field a to struct T.\n");
}

// After the version come the size (1x2), the quoted field names and one braced group for each
// element, with the values in field order. M[..] is a number and T".." a text. An empty place, as
// before each closing brace, is an empty value. The first element thus has type 1, srcId 5, name
// Uq_out and an empty auxInfo.
const char kVarInfo[] =
    "100 S1x2'type','srcId','name','auxInfo'{{M[1],M[5],T\"Uq_out\",},{M[8],M[0],T\"is_active_c4_"
    "Tovrin\",}}";

std::string text_field(const mxArray* s, size_t e, const char* field) {
  // Texts of up to 63 characters fit; longer ones would be cut.
  char buf[64];
  mxGetString_730(mxGetField_730(s, e, field), buf, sizeof buf);
  return buf;
}

TEST_F(Conversion, DecodesTheVarInfoText) {
  const char* texts[] = {kVarInfo};
  // Two elements in all and up to ten in each text, so the single text holds both.
  mx::ArrayPtr v(decode_struct_array(texts, 2, 10));
  ASSERT_TRUE(mxIsStruct(v.get()));
  EXPECT_EQ(mxGetM(v.get()), 1u);
  EXPECT_EQ(mxGetN(v.get()), 2u);
  ASSERT_EQ(mxGetNumberOfFields(v.get()), 4);
  const char* names[] = {"type", "srcId", "name", "auxInfo"};
  for (int f = 0; f < 4; ++f) EXPECT_STREQ(mxGetFieldNameByNumber(v.get(), f), names[f]);
  const double type[] = {1, 8}, src[] = {5, 0};
  const char* name[] = {"Uq_out", "is_active_c4_Tovrin"};
  for (size_t e = 0; e < 2; ++e) {
    EXPECT_EQ(mxGetScalar(mxGetField_730(v.get(), e, "type")), type[e]);
    EXPECT_EQ(mxGetScalar(mxGetField_730(v.get(), e, "srcId")), src[e]);
    EXPECT_TRUE(mxIsDouble(mxGetField_730(v.get(), e, "type")));
    EXPECT_EQ(text_field(v.get(), e, "name"), name[e]);
    const mxArray* aux = mxGetField_730(v.get(), e, "auxInfo");
    // An empty value is a real 0x0 double array, not an unset field, which would read as null.
    ASSERT_NE(aux, nullptr);
    EXPECT_TRUE(mxIsDouble(aux));
    EXPECT_EQ(mxGetM(aux), 0u);
    EXPECT_EQ(mxGetN(aux), 0u);
  }

  // The same text in two pieces of one element each.
  const std::string whole = kVarInfo;
  // Cuts after the comma between the two groups: the first piece ends in "}," and the second
  // starts with "{". Neither is a complete text, so the pieces have to be joined before decoding.
  const size_t cut = whole.find("},{") + 2;
  const std::string first = whole.substr(0, cut), second = whole.substr(cut);
  const char* pieces[] = {first.c_str(), second.c_str()};
  // With one element per text, two elements mean that two pieces are read.
  mx::ArrayPtr again(decode_struct_array(pieces, 2, 1));
  EXPECT_EQ(text_field(again.get(), 1, "name"), "is_active_c4_Tovrin");
}

TEST_F(Conversion, RefusesTextsItCannotDecode) {
  const std::string good = kVarInfo;
  struct Case {
    std::string text;
    int count;
    int per_text;
  };
  const Case cases[] = {
      {good.substr(4), 2, 10},                   // no version
      {"101 " + good.substr(4), 2, 10},          // another version
      {good.substr(0, good.size() - 1), 2, 10},  // unclosed
      {good + "x", 2, 10},                       // something after the end
      {good, 3, 10},                             // another element count
      {"100 S1x1'a'{{X[1],}}", 1, 10},           // an unknown value
      {"100 S1x1'a'{{T\"open,}}", 1, 10},        // an unterminated text
      {"100 S1x1'a'{{M[1],M[2]}}", 1, 10},       // a value too many
      {"100 S1x1'a','b'{{M[1]}}", 1, 10},        // a value missing
      {"100 S1x1'a','a'{{M[1],M[2]}}", 1, 10},   // a field named twice
      {"100 S1x1'a'{{M[one],}}", 1, 10},         // not a number
      {"100 M[1]", 1, 10},                       // not a struct array
      {good, 2, 0},                              // no elements per text
  };
  for (const Case& c : cases) {
    const char* texts[] = {c.text.c_str()};
    EXPECT_EQ(raised([&] { mx::ArrayPtr(decode_struct_array(texts, c.count, c.per_text)); }),
              "Stateflow Internal Error: \nError calling 'mxDecode' for encoded struct array.\n")
        << c.text;
    EXPECT_EQ(mx_live_array_count(), live_at_start_) << c.text;
  }
  EXPECT_NE(raised([] { decode_struct_array(nullptr, 2, 10); }), "");
}

int failing_function(void*, int, mxArray**, int, mxArray**) noexcept {
  mex_error_post("it went wrong");
  return 1;
}

int answer_function(void*, int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) noexcept {
  if (nlhs > 0) plhs[0] = mxCreateDoubleScalar(static_cast<double>(nrhs) + mxGetScalar(prhs[0]));
  return 0;
}

TEST_F(Conversion, CallsMatlabWithItsErrorsTrapped) {
  host::ScopedMatlabFunction failing("test_failing", &failing_function);
  host::ScopedMatlabFunction answer("test_answer", &answer_function);
  mx::ArrayPtr arg(mxCreateDoubleScalar(40.0));
  // The same array may stand in both places, since the call does not take its arguments over.
  mxArray* args[] = {arg.get(), arg.get()};
  mxArray* result = nullptr;
  EXPECT_NE(call_matlab_trapped(1, &result, 2, args, "test_failing"), 0);
  EXPECT_EQ(result, nullptr);
  // The trap clears the posted error, so it cannot surface in a later call.
  EXPECT_FALSE(mex_error_pending);
  EXPECT_EQ(call_matlab_trapped(1, &result, 2, args, "test_answer"), 0);
  // The output belongs to the caller, and held destroys it.
  mx::ArrayPtr held(result);
  EXPECT_EQ(mxGetScalar(held.get()), 42.0);
  // The arguments stay the caller's.
  EXPECT_EQ(mxGetScalar(arg.get()), 40.0);
  // result still points to the array that held owns. The call may overwrite this pointer but must
  // not destroy what it points to.
  EXPECT_NE(call_matlab_trapped(1, &result, 0, nullptr, "no_such_function"), 0);
}

}  // namespace
