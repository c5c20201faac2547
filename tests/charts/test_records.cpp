// The records that a chart builds for the command-line queries, tested on
// the chart code itself: this program links the generic machine layer and
// chart blocks with every model and chooses the model that plays the
// deliverable's.
#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "chart_instance.h"
#include "machine/machine.h"
#include "models/models.h"
#include "mx/array_ptr.h"
#include "support/live_arrays.h"

namespace {
// The model that the linked chart code takes for its own. It starts out valid, and Records::use()
// points it elsewhere before a chart of another model is queried.
const sfb::ModelConfig* g_model = &sfb::kTovrinModel;
}  // namespace

// Defined outside the unnamed namespace because the linked machine layer needs a symbol with
// external linkage. It reads g_model at each call, so a change of model takes effect at once, with
// nothing to reload.
const sfb::ModelConfig& sfb::machine::deliverable_model() { return *g_model; }

namespace {

using sfb::ChartConfig;
using sfb::ModelConfig;

std::string text(const mxArray* a) {
  if (!a || !mxIsChar(a)) return "<not text>";
  return mx::string_of(a);
}

// Reads a 1x1 uint32 array. The class matters because mxGetData returns an untyped pointer, and
// the cast fits only that class.
uint32_t word(const mxArray* a) {
  EXPECT_EQ(mxGetClassID(a), mxUINT32_CLASS);
  EXPECT_EQ(mxGetNumberOfElements(a), 1u);
  return a ? static_cast<const uint32_t*>(mxGetData(a))[0] : 0u;
}

// Keeps the order in which the struct holds its fields, so comparing the result with a list checks
// the order as well as the names.
std::vector<std::string> field_names(const mxArray* s) {
  std::vector<std::string> names;
  for (int k = 0; k < mxGetNumberOfFields(s); ++k) names.emplace_back(mxGetFieldNameByNumber(s, k));
  return names;
}

class Records : public testsupport::LiveArrayTest {
 protected:
  // Selects the model before looking up the chart, so that chart code which asks for the
  // deliverable's model gets the one that owns this chart. Each query of a chart from another
  // model needs its own call first.
  const ChartConfig& use(const ModelConfig& model, uint32_t chart) {
    g_model = &model;
    const ChartConfig* c = sfb::find_chart(model, chart);
    EXPECT_NE(c, nullptr);
    return *c;
  }
};

TEST_F(Records, TheChecksumFillerWritesTheFourWords) {
  const ChartConfig& c = use(sfb::kTovrinModel, 5);
  // The filler writes into an array that already exists, so the test supplies a 1x4 double matrix.
  // The slot only borrows the pointer, and the ArrayPtr remains the owner.
  mx::ArrayPtr a(mxCreateDoubleMatrix_730(1, 4, mxREAL));
  mxArray* slot = a.get();
  sfb::charts::chart_checksum(c, &slot);
  for (size_t k = 0; k < 4; ++k)
    EXPECT_EQ(mxGetPr(a.get())[k], static_cast<double>(c.variant->chart_checksum[k]));
  // Charts 3 and 7 of Tovrin answer the same checksum.
  mx::ArrayPtr b3(mxCreateDoubleMatrix_730(1, 4, mxREAL));
  mx::ArrayPtr b7(mxCreateDoubleMatrix_730(1, 4, mxREAL));
  mxArray* s3 = b3.get();
  mxArray* s7 = b7.get();
  // Each chart fills its own array, so the comparison below sees two separate answers and not one
  // array written twice.
  sfb::charts::chart_checksum(use(sfb::kTovrinModel, 3), &s3);
  sfb::charts::chart_checksum(use(sfb::kTovrinModel, 7), &s7);
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(mxGetPr(b3.get())[k], mxGetPr(b7.get())[k]);
}

TEST_F(Records, TheAutoinheritanceRecordDescribesScalarDoubleData) {
  struct Case {
    const ModelConfig* model;
    uint32_t chart;
    size_t inputs;
    size_t checksum_length;
  };
  // One floor and two limiters: the floor has one input and the limiters have three. The string
  // lengths 22, 21 and 22 show that the checksum text has no fixed width.
  for (const Case& k : {Case{&sfb::kTovrinModel, 3, 1, 22}, Case{&sfb::kPalvekModel, 5, 3, 21},
                        Case{&sfb::kYarlunModel, 3, 3, 22}}) {
    const ChartConfig& c = use(*k.model, k.chart);
    mx::ArrayPtr r(sfb::charts::autoinheritance_info(c));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(field_names(r.get()),
              (std::vector<std::string>{"checksum", "inputs", "parameters", "outputs", "locals"}));
    const std::string checksum = text(mxGetField_730(r.get(), 0, "checksum"));
    EXPECT_EQ(checksum, c.variant->chart_checksum_string);
    // The length is a literal of this test, so it also catches a change in the configured string,
    // which the comparison with the configuration alone would let through.
    EXPECT_EQ(checksum.size(), k.checksum_length);
    const mxArray* inputs = mxGetField_730(r.get(), 0, "inputs");
    ASSERT_NE(inputs, nullptr);
    // The inputs form a 1xN struct array with one element for each input, so N is 3 for a limiter
    // and 1 for a floor.
    EXPECT_EQ(mxGetM(inputs), 1u);
    EXPECT_EQ(mxGetN(inputs), k.inputs);
    const mxArray* outputs = mxGetField_730(r.get(), 0, "outputs");
    ASSERT_NE(outputs, nullptr);
    EXPECT_EQ(mxGetNumberOfElements(outputs), 1u);
    // Inputs and outputs share one layout, so the same checks run over both: a 1x2 size holding [1
    // 1], a nested type struct, and complexity 0 for real data.
    for (const mxArray* data : {inputs, outputs}) {
      EXPECT_EQ(field_names(data), (std::vector<std::string>{"size", "type", "complexity"}));
      for (size_t e = 0; e < mxGetNumberOfElements(data); ++e) {
        const mxArray* size = mxGetField_730(data, e, "size");
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(mxGetN(size), 2u);
        EXPECT_EQ(mxGetPr(size)[0], 1.0);
        EXPECT_EQ(mxGetPr(size)[1], 1.0);
        const mxArray* type = mxGetField_730(data, e, "type");
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(field_names(type), (std::vector<std::string>{"base", "fixpt"}));
        EXPECT_EQ(mxGetScalar(mxGetField_730(type, 0, "base")), 10.0);
        EXPECT_TRUE(mxIsEmpty(mxGetField_730(type, 0, "fixpt")));
        EXPECT_EQ(mxGetScalar(mxGetField_730(data, e, "complexity")), 0.0);
      }
    }
    // A chart without parameters or locals still has both fields, each holding a 0x0 double
    // matrix, so a reader of the record finds them present.
    for (const char* empty : {"parameters", "locals"}) {
      const mxArray* f = mxGetField_730(r.get(), 0, empty);
      ASSERT_NE(f, nullptr);
      EXPECT_TRUE(mxIsDouble(f) && mxGetM(f) == 0 && mxGetN(f) == 0) << empty;
    }
  }
}

TEST_F(Records, TheResolvedFunctionsRecordListsTheRowsWithTheSetupsFileTimes) {
  // Rows 3 to 7 of the vector-limiter record: (context, name, dominantType,
  // fileTimeLo in the standard setup).
  struct Row {
    size_t index;
    const char* context;
    const char* name;
    const char* type;
    uint32_t time;
  };
  const char* power = "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/ops/power.m";
  const char* abs = "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/elfun/abs.m";
  const Row limiter_rows[] = {
      {0, "", "mpower", "double", 1286818842u},
      {2, power, "eml_scalar_eg", "double", 1286818796u},
      {3, power, "eml_scalexp_alloc", "double", 1286818796u},
      {5, "", "abs", "double", 1286818694u},
      {6, abs, "eml_scalar_abs", "double", 1286818712u},
      {8, "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/elfun/sqrt.m", "eml_error", "char",
       1305318000u},
      {10, "", "mtimes", "double", 1289519692u},
  };
  struct Case {
    const ModelConfig* model;
    uint32_t chart;
    size_t rows;
    uint32_t offset;
  };
  for (const Case& k : {Case{&sfb::kQuenbyModel, 4, 11, 0}, Case{&sfb::kDolvaneModel, 6, 11, 3600},
                        Case{&sfb::kTovrinModel, 7, 2, 0}}) {
    const ChartConfig& c = use(*k.model, k.chart);
    mx::ArrayPtr r(sfb::charts::resolved_functions_info(c));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(mxGetM(r.get()), k.rows);
    EXPECT_EQ(mxGetN(r.get()), 1u);
    EXPECT_EQ(field_names(r.get()),
              (std::vector<std::string>{"context", "name", "dominantType", "resolved", "fileTimeLo",
                                        "fileTimeHi", "mFileTimeLo", "mFileTimeHi"}));
    for (const Row& row : limiter_rows) {
      // The magnitude floor's two rows are rows 6 and 7 of the limiter's.
      const size_t index = k.rows == 2 ? row.index - 5 : row.index;
      if (k.rows == 2 && (row.index < 5 || row.index > 6)) continue;
      EXPECT_EQ(text(mxGetField_730(r.get(), index, "context")), row.context) << row.name;
      EXPECT_EQ(text(mxGetField_730(r.get(), index, "name")), row.name);
      EXPECT_EQ(text(mxGetField_730(r.get(), index, "dominantType")), row.type);
      EXPECT_EQ(word(mxGetField_730(r.get(), index, "fileTimeLo")), row.time + k.offset)
          << row.name;
      EXPECT_EQ(word(mxGetField_730(r.get(), index, "fileTimeHi")), 0u);
      EXPECT_EQ(word(mxGetField_730(r.get(), index, "mFileTimeLo")), 0u);
      EXPECT_EQ(word(mxGetField_730(r.get(), index, "mFileTimeHi")), 0u);
    }
    // The empty context of the first row is a char array of no characters.
    const mxArray* first = mxGetField_730(r.get(), 0, "context");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(mxIsChar(first));
    EXPECT_EQ(mxGetNumberOfElements(first), 0u);
  }
}

// The allocations that a record takes, each made to fail in turn: the n-th
// allocation from the start of the build fails for n = 1, 2, ... until a
// build needs fewer. Every failure raises "Out of memory." and leaves no
// array alive; no build gives a record with a part missing. Returns the
// number of allocations of a whole build.
long allocations_failed_in_turn(const std::function<mxArray*()>& build) {
  const long before = mx_live_array_count();
  for (long n = 1; n < 10000; ++n) {
    mx_fail_allocation(n);
    std::string raised;
    mx::ArrayPtr record;
    try {
      record.reset(build());
    } catch (const std::exception& e) {
      raised = e.what();
    }
    const bool failed = !mx_allocation_failure_pending();
    mx_fail_allocation(0);
    if (!failed) {
      EXPECT_EQ(raised, "") << "a build without a failure raised";
      EXPECT_NE(record, nullptr);
      return n - 1;
    }
    EXPECT_EQ(raised, "Out of memory.") << "allocation " << n;
    EXPECT_EQ(record, nullptr) << "allocation " << n;
    record.reset();
    EXPECT_EQ(mx_live_array_count(), before) << "allocation " << n;
  }
  ADD_FAILURE() << "the build never ended";
  return 0;
}

TEST_F(Records, AnArrayThatCannotBeMadeRaisesOutOfMemoryAndLeavesNothing) {
  // The autoinheritance record: the record, its checksum, the inputs struct,
  // five arrays per datum (size, type, base, fixpt, complexity) for each of
  // the K inputs and for the output, the outputs struct, parameters and
  // locals: 11 + 5K arrays, each one allocation.
  struct Case {
    const ModelConfig* model;
    uint32_t chart;
    long allocations;
  };
  for (const Case& k : {Case{&sfb::kTovrinModel, 3, 16}, Case{&sfb::kPalvekModel, 5, 26}}) {
    const ChartConfig& c = use(*k.model, k.chart);
    const long before = mx_live_array_count();
    EXPECT_EQ(allocations_failed_in_turn([&] { return sfb::charts::autoinheritance_info(c); }),
              k.allocations)
        << k.model->model_name << " chart " << k.chart;
    mx::ArrayPtr whole(sfb::charts::autoinheritance_info(c));
    EXPECT_EQ(mx_live_array_count(), before + k.allocations);
  }
  // The resolved-functions record: its arrays are made by the runtime's
  // conversions, which raise the same error.
  const ChartConfig& floor = use(sfb::kTovrinModel, 7);
  EXPECT_GT(allocations_failed_in_turn([&] { return sfb::charts::resolved_functions_info(floor); }),
            16);
}

TEST_F(Records, TwoRecordsAreEqualAndIndependent) {
  const ChartConfig& c = use(sfb::kTovrinModel, 4);
  mx::ArrayPtr a(sfb::charts::resolved_functions_info(c));
  mx::ArrayPtr b(sfb::charts::resolved_functions_info(c));
  // Destroys the first record before the second is read, so any array shared between them would
  // already be gone when the name is looked up. Row 10 is near the far end of the record, which
  // makes the lookup reach well past the first rows.
  a.reset();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(text(mxGetField_730(b.get(), 10, "name")), "mtimes");
}

}  // namespace
