// The matrix library: shapes, data access rules, containers, the live count
// and the forced allocation failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "mx/array_ptr.h"

namespace {

// Each test is also a leak check: SetUp notes how many arrays are alive, and TearDown demands the
// same number again. The ArrayPtr locals of a test body are destroyed before TearDown runs, so
// what they own is gone by then. An array that was handed to nobody, or freed by nobody, shows up
// as a difference.
class MxTest : public ::testing::Test {
 protected:
  void SetUp() override { live_ = mx_live_array_count(); }
  void TearDown() override { EXPECT_EQ(mx_live_array_count(), live_); }
  // The baseline is a count, not zero, so tests write their expectations relative to it, as in
  // live_ + 5.
  long live_ = 0;
};

TEST_F(MxTest, GetPrGivesDataOnlyForDoubleArraysWithElements) {
  mx::ArrayPtr empty(mxCreateDoubleMatrix_730(0, 0, mxREAL));
  mx::ArrayPtr i8(mxCreateNumericMatrix_730(1, 1, mxINT8_CLASS, mxREAL));
  mx::ArrayPtr single(mxCreateNumericMatrix_730(1, 1, mxSINGLE_CLASS, mxREAL));
  mx::ArrayPtr text = mx::text("ab");
  mx::ArrayPtr cell(mxCreateCellMatrix_730(1, 1));
  mx::ArrayPtr v(mxCreateDoubleMatrix_730(1, 3, mxREAL));
  EXPECT_EQ(mxGetPr(empty.get()), nullptr);
  EXPECT_EQ(mxGetPr(i8.get()), nullptr);
  EXPECT_EQ(mxGetPr(single.get()), nullptr);
  EXPECT_EQ(mxGetPr(text.get()), nullptr);
  EXPECT_EQ(mxGetPr(cell.get()), nullptr);
  EXPECT_EQ(mxGetPr(nullptr), nullptr);
  // An assertion that stops the test, because the next line reads through this pointer.
  ASSERT_NE(mxGetPr(v.get()), nullptr);
  EXPECT_EQ(mxGetPr(v.get())[2], 0.0);  // zero-filled
}

TEST_F(MxTest, ComplexDoubleKeepsRealAndImaginaryParts) {
  mx::ArrayPtr c(mxCreateDoubleMatrix_730(1, 1, mxCOMPLEX));
  mxGetPr(c.get())[0] = 1.5;
  mxGetPi(c.get())[0] = -2.0;
  // The parts are read back from the duplicate, so this covers the copying of both as well as
  // their storage.
  mx::ArrayPtr d(mxDuplicateArray(c.get()));
  EXPECT_TRUE(mxIsComplex(d.get()));
  EXPECT_EQ(mxGetPr(d.get())[0], 1.5);
  EXPECT_EQ(mxGetPi(d.get())[0], -2.0);
  // For a complex array the scalar is the real part alone; the -2.0 is ignored.
  EXPECT_EQ(mxGetScalar(d.get()), 1.5);
}

TEST_F(MxTest, GetStringCutsToTheBufferAndAlwaysTerminates) {
  mx::ArrayPtr s = mx::text("sf_get_check_sum_and_more");
  char buf[20];
  // The fill leaves no zero byte in the buffer, so the terminator found below must have been
  // written by the call.
  std::memset(buf, 'x', sizeof buf);
  // The text has 25 characters and the buffer 20 bytes. One byte goes to the terminator, which
  // leaves 19 characters, and the result 1 reports the cut.
  EXPECT_EQ(mxGetString_730(s.get(), buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "sf_get_check_sum_an");  // 19 characters kept
  // With a size of 1 there is room for the terminator only.
  EXPECT_EQ(mxGetString_730(s.get(), buf, 1), 1);
  EXPECT_STREQ(buf, "");
  mx::ArrayPtr d = mx::scalar(3.0);
  // The result 1 also stands for an array that is not text.
  EXPECT_EQ(mxGetString_730(d.get(), buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "");
  mx::ArrayPtr fits = mx::text("machine");
  // Seven characters and the terminator fit, hence 0.
  EXPECT_EQ(mxGetString_730(fits.get(), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "machine");
}

TEST_F(MxTest, ScalarReadsTheFirstElementOfEveryNumericClass) {
  struct Case {
    mxClassID cls;
    double stored;
    double expected;
  };
  // The values would expose a read through the wrong type: the byte of 200 is -56 when taken as
  // signed, 60000 becomes -5536 in 16 signed bits, and 1e15 needs more than 32 bits. Each of them
  // is exact in a double, so the comparison needs no tolerance.
  const Case cases[] = {
      {mxINT8_CLASS, -5, -5},          {mxUINT8_CLASS, 200, 200},
      {mxINT16_CLASS, -300, -300},     {mxUINT16_CLASS, 60000, 60000},
      {mxINT32_CLASS, -70000, -70000}, {mxUINT32_CLASS, 4000000000.0, 4000000000.0},
      {mxSINGLE_CLASS, 0.5, 0.5},      {mxINT64_CLASS, -1e12, -1e12},
      {mxUINT64_CLASS, 1e15, 1e15},    {mxDOUBLE_CLASS, 2.25, 2.25}};
  for (const Case& c : cases) {
    mx::ArrayPtr a(mxCreateNumericMatrix_730(1, 2, c.cls, mxREAL));
    void* p = mxGetData(a.get());
    // The value has to be stored through the element type of the class, since width and
    // representation differ. The default branch writes a double of eight bytes, so a class added
    // to the table needs its own case here.
    switch (c.cls) {
      case mxINT8_CLASS: *static_cast<int8_t*>(p) = static_cast<int8_t>(c.stored); break;
      case mxUINT8_CLASS: *static_cast<uint8_t*>(p) = static_cast<uint8_t>(c.stored); break;
      case mxINT16_CLASS: *static_cast<int16_t*>(p) = static_cast<int16_t>(c.stored); break;
      case mxUINT16_CLASS: *static_cast<uint16_t*>(p) = static_cast<uint16_t>(c.stored); break;
      case mxINT32_CLASS: *static_cast<int32_t*>(p) = static_cast<int32_t>(c.stored); break;
      case mxUINT32_CLASS: *static_cast<uint32_t*>(p) = static_cast<uint32_t>(c.stored); break;
      case mxSINGLE_CLASS: *static_cast<float*>(p) = static_cast<float>(c.stored); break;
      case mxINT64_CLASS: *static_cast<int64_t*>(p) = static_cast<int64_t>(c.stored); break;
      case mxUINT64_CLASS: *static_cast<uint64_t*>(p) = static_cast<uint64_t>(c.stored); break;
      default: *static_cast<double*>(p) = c.stored; break;
    }
    EXPECT_EQ(mxGetScalar(a.get()), c.expected) << mxGetClassName(a.get());
  }
  mx::ArrayPtr empty(mxCreateDoubleMatrix_730(0, 3, mxREAL));
  // Without a first element the result is 0.0.
  EXPECT_EQ(mxGetScalar(empty.get()), 0.0);
}

TEST_F(MxTest, DimensionsDropTrailingSingletons) {
  const size_t dims[] = {2, 3, 1, 1};
  mx::ArrayPtr a(mxCreateNumericArray_730(4, dims, mxDOUBLE_CLASS, mxREAL));
  // The two trailing ones of 2x3x1x1 are dropped, but the count stops at two dimensions.
  EXPECT_EQ(mxGetNumberOfDimensions_730(a.get()), 2u);
  EXPECT_EQ(mxGetM(a.get()), 2u);
  EXPECT_EQ(mxGetN(a.get()), 3u);
  const size_t dims3[] = {2, 3, 4};
  mx::ArrayPtr b(mxCreateNumericArray_730(3, dims3, mxUINT8_CLASS, mxREAL));
  EXPECT_EQ(mxGetNumberOfElements(b.get()), 24u);
  // N is the product of all dimensions after the first: 3 * 4 = 12, so M * N is still the 24
  // elements.
  EXPECT_EQ(mxGetN(b.get()), 12u);
  const size_t one[] = {5};
  mx::ArrayPtr c(mxCreateCellArray_730(1, one));
  // A single dimension of 5 makes a column, 5x1.
  EXPECT_EQ(mxGetM(c.get()), 5u);
  EXPECT_EQ(mxGetN(c.get()), 1u);
}

TEST_F(MxTest, ContainersOwnTheirElementsAndDuplicatesAreDeep) {
  const char* names[] = {"a", "b"};
  mx::ArrayPtr s(mxCreateStructMatrix_730(1, 2, 2, names));
  // A plain pointer, because the struct becomes the owner below. An ArrayPtr that kept it would
  // free it a second time.
  mxArray* cell = mxCreateCellMatrix_730(2, 1);
  mxSetCell_730(cell, 0, mxCreateDoubleScalar(7.0));
  mxSetCell_730(cell, 1, mxCreateString("x"));
  mxSetField_730(s.get(), 1, "b", cell);
  mxSetField_730(s.get(), 0, "a", mxCreateDoubleScalar(1.0));
  mxSetField_730(s.get(), 0, "a", mxCreateDoubleScalar(2.0));  // replaces and frees
  // The five are the struct, the cell, its two elements and the scalar 2.0. The scalar 1.0 no
  // longer counts, since the second set on the same field freed it.
  EXPECT_EQ(mx_live_array_count(), live_ + 5);
  EXPECT_EQ(mxGetScalar(mxGetField_730(s.get(), 0, "a")), 2.0);

  mx::ArrayPtr copy(mxDuplicateArray(s.get()));
  // The duplicate makes its own copy of all five arrays, so the count doubles.
  EXPECT_EQ(mx_live_array_count(), live_ + 10);
  // Writing deep inside the copy, two containers down, must leave the 7.0 of the source alone.
  mxGetPr(mxGetCell_730(mxGetField_730(copy.get(), 1, "b"), 0))[0] = 9.0;
  EXPECT_EQ(mxGetScalar(mxGetCell_730(mxGetField_730(s.get(), 1, "b"), 0)), 7.0);

  // A field the struct does not have takes nothing.
  mx::ArrayPtr stray = mx::scalar(1.0);
  // Passed with get() and not release(): the struct does not take it, so stray stays the owner and
  // frees it.
  mxSetField_730(s.get(), 0, "zz", stray.get());
  EXPECT_EQ(mxGetField_730(s.get(), 0, "zz"), nullptr);
  // Index 2 is one past the last element of the 1x2 struct; the result is null.
  EXPECT_EQ(mxGetField_730(s.get(), 2, "a"), nullptr);
}

TEST_F(MxTest, AddFieldKeepsValuesAndRefusesBadNames) {
  // A struct may start without fields, and then the list of names may be null.
  mx::ArrayPtr s(mxCreateStructMatrix_730(2, 1, 0, nullptr));
  // The result is the number of the new field, counted from 0, or -1 when the name is refused.
  EXPECT_EQ(mxAddField(s.get(), "first"), 0);
  mxSetField_730(s.get(), 1, "first", mxCreateDoubleScalar(4.0));
  EXPECT_EQ(mxAddField(s.get(), "second"), 1);
  // Read again after the field count went from one to two: the value must still belong to element
  // 1 and field "first".
  EXPECT_EQ(mxGetScalar(mxGetField_730(s.get(), 1, "first")), 4.0);
  EXPECT_EQ(mxGetField_730(s.get(), 1, "second"), nullptr);
  // Refused in turn: a name already present, a leading digit, an empty name and a space.
  EXPECT_EQ(mxAddField(s.get(), "first"), -1);
  EXPECT_EQ(mxAddField(s.get(), "1bad"), -1);
  EXPECT_EQ(mxAddField(s.get(), ""), -1);
  EXPECT_EQ(mxAddField(s.get(), "a b"), -1);
  EXPECT_STREQ(mxGetFieldNameByNumber(s.get(), 1), "second");
}

TEST_F(MxTest, ObjectsCarryTheirClassNameAndContent) {
  // The object takes over the content, which has no other owner here; the live count in TearDown
  // shows that it is freed with the object.
  mx::ArrayPtr fi(mx_create_object("embedded.fi", mxCreateDoubleScalar(0.25)));
  EXPECT_STREQ(mxGetClassName(fi.get()), "embedded.fi");
  // The class of the object counts, not that of its content, which is a double.
  EXPECT_FALSE(mxIsNumeric(fi.get()));
  EXPECT_EQ(mxGetScalar(mx_object_content(fi.get())), 0.25);
  mx::ArrayPtr copy(mxDuplicateArray(fi.get()));
  EXPECT_TRUE(mxIsClass(copy.get(), "embedded.fi"));
}

}  // namespace

namespace {

TEST_F(MxTest, SizesThatDoNotFitGiveNoArray) {
  // With a 64-bit size_t this is 2^62 + 1. Times 8 it is 2^65 + 8, which wraps to 8, so an
  // unchecked product would ask for 8 bytes and succeed.
  const size_t huge = SIZE_MAX / 4 + 2;  // huge * 8 bytes wraps around
  EXPECT_EQ(mxCreateDoubleMatrix_730(huge, 1, mxREAL), nullptr);
  // Here the element count itself wraps, to 1.
  EXPECT_EQ(mxCreateDoubleMatrix_730(SIZE_MAX, SIZE_MAX, mxREAL), nullptr);
  EXPECT_EQ(mxCreateNumericMatrix_730(huge, 2, mxINT32_CLASS, mxCOMPLEX), nullptr);
  EXPECT_EQ(mxCreateCellMatrix_730(huge, 4), nullptr);
  const char* names[] = {"a", "b"};
  // The element count 2 * huge still fits; only the factor of two fields makes the number of slots
  // wrap, to 4.
  EXPECT_EQ(mxCreateStructMatrix_730(huge, 2, 2, names), nullptr);
#if !defined(__SANITIZE_ADDRESS__)
  // Too large to allocate, though the size fits: no array, and no exception
  // leaves the library. (AddressSanitizer ends the program on such a request
  // instead of failing it, so the sanitizer build leaves this case out.)
  EXPECT_EQ(mxCreateDoubleMatrix_730(SIZE_MAX / 16, 1, mxREAL), nullptr);
#endif
}

}  // namespace

namespace {

// The forced allocation failure of the test hook.
class ForcedFailure : public MxTest {
 protected:
  void TearDown() override {
    // Disarms first, since a test may end with a failure still pending, which would then hit an
    // allocation of a later test. The base class call must stay, or these tests lose their leak
    // check.
    mx_fail_allocation(0);
    MxTest::TearDown();
  }
};

TEST_F(ForcedFailure, TheNthAllocationFromNowFailsOnceAndOnlyIt) {
  // The countdown covers the next three allocations: the scalar is the first, the text the second,
  // the struct the third.
  mx_fail_allocation(3);
  EXPECT_TRUE(mx_allocation_failure_pending());
  mx::ArrayPtr first = mx::scalar(1.0);
  mx::ArrayPtr second = mx::text("ab");
  EXPECT_TRUE(mx_allocation_failure_pending());
  const char* names[] = {"a"};
  EXPECT_EQ(mxCreateStructMatrix_730(1, 1, 1, names), nullptr);  // the third
  EXPECT_FALSE(mx_allocation_failure_pending());
  mx::ArrayPtr fourth(mxCreateCellMatrix_730(1, 2));
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_NE(fourth, nullptr);
  // Three arrays live: first, second and fourth. The struct that failed left nothing behind.
  EXPECT_EQ(mx_live_array_count(), live_ + 3);
}

TEST_F(ForcedFailure, EveryKindOfCreationFailsAsMemoryThatRunsOut) {
  const size_t dims[3] = {1, 2, 3};
  const char* names[] = {"a", "b"};
  // Each entry returns a plain pointer that the caller owns.
  const std::vector<std::pair<const char*, std::function<mxArray*()>>> creations = {
      {"double matrix", [] { return mxCreateDoubleMatrix_730(2, 2, mxCOMPLEX); }},
      {"double scalar", [] { return mxCreateDoubleScalar(1.5); }},
      {"numeric matrix", [] { return mxCreateNumericMatrix_730(1, 1, mxUINT32_CLASS, mxREAL); }},
      {"numeric array", [&] { return mxCreateNumericArray_730(3, dims, mxINT8_CLASS, mxREAL); }},
      {"logical scalar", [] { return mxCreateLogicalScalar(true); }},
      {"logical matrix", [] { return mxCreateLogicalMatrix_730(1, 3); }},
      {"string", [] { return mxCreateString("text"); }},
      {"empty string", [] { return mxCreateString(""); }},
      {"char array", [&] { return mxCreateCharArray_730(2, dims); }},
      {"cell matrix", [] { return mxCreateCellMatrix_730(2, 1); }},
      {"cell array", [&] { return mxCreateCellArray_730(3, dims); }},
      {"struct matrix", [&] { return mxCreateStructMatrix_730(1, 2, 2, names); }},
      {"struct array", [&] { return mxCreateStructArray_730(3, dims, 2, names); }},
  };
  for (const auto& c : creations) {
    mx_fail_allocation(1);
    EXPECT_EQ(c.second(), nullptr) << c.first;
    // Shows that the null came from the forced failure; a creation that gave up for another reason
    // would leave it pending.
    EXPECT_FALSE(mx_allocation_failure_pending()) << c.first;
    EXPECT_EQ(mx_live_array_count(), live_) << c.first;
    // Owned, so it is freed at the end of the round and the next one starts from live_ again.
    mx::ArrayPtr made(c.second());  // the failure came once
    EXPECT_NE(made, nullptr) << c.first;
  }
  // An object that cannot be made destroys the content it was given.
  mxArray* content = mxCreateDoubleScalar(0.25);
  mx_fail_allocation(1);
  EXPECT_EQ(mx_create_object("embedded.fi", content), nullptr);
  EXPECT_EQ(mx_live_array_count(), live_);
}

TEST_F(ForcedFailure, EachNodeOfADuplicateIsOneAllocation) {
  // A 1x1 struct whose field "a" holds a cell with two elements: four nodes.
  const char* names[] = {"a", "b"};
  // Field "b" stays unset and adds no node, so the four are the struct, the cell, the scalar and
  // the string.
  mx::ArrayPtr s(mxCreateStructMatrix_730(1, 1, 2, names));
  mxArray* cell = mxCreateCellMatrix_730(1, 2);
  mxSetCell_730(cell, 0, mxCreateDoubleScalar(7.0));
  mxSetCell_730(cell, 1, mxCreateString("x"));
  mxSetField_730(s.get(), 0, "a", cell);
  const long with_source = mx_live_array_count();
  // Each n stops the copy at another node, from the struct itself (n = 1) to the last one, with a
  // different amount already built.
  for (long n = 1; n <= 4; ++n) {
    mx_fail_allocation(n);
    EXPECT_EQ(mxDuplicateArray(s.get()), nullptr) << n;
    EXPECT_FALSE(mx_allocation_failure_pending()) << n;
    EXPECT_EQ(mx_live_array_count(), with_source) << n;  // the part made is gone
  }
  mx_fail_allocation(5);
  mx::ArrayPtr copy(mxDuplicateArray(s.get()));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(mx_allocation_failure_pending());  // four allocations, the fifth not reached
  EXPECT_EQ(mx_live_array_count(), with_source + 4);
  mx_fail_allocation(0);
  EXPECT_FALSE(mx_allocation_failure_pending());
  mx::ArrayPtr another = mx::scalar(2.0);
  EXPECT_NE(another, nullptr);
}

TEST_F(ForcedFailure, ReadingAndWritingAllocateNothing) {
  mx::ArrayPtr v(mxCreateDoubleMatrix_730(1, 3, mxREAL));
  const char* names[] = {"a"};
  mx::ArrayPtr s(mxCreateStructMatrix_730(1, 1, 1, names));
  // Armed only now, after both arrays exist, so that any allocation in the calls below would use
  // up the failure.
  mx_fail_allocation(1);
  mxGetPr(v.get())[2] = 4.0;
  EXPECT_EQ(mxGetScalar(v.get()), 0.0);
  EXPECT_EQ(mxGetNumberOfElements(v.get()), 3u);
  // The struct becomes the owner and v is null from here on, which is why the next line reads
  // through the struct.
  mxSetField_730(s.get(), 0, "a", v.release());
  EXPECT_EQ(mxGetPr(mxGetField_730(s.get(), 0, "a"))[2], 4.0);
  EXPECT_TRUE(mx_allocation_failure_pending());
}

}  // namespace
