// The records that a chart builds for the command-line queries: its checksum
// answer, its autoinheritance record and its resolved-functions record. Each
// is built anew at every call from the chart's configuration and belongs to
// the caller. An array that cannot be made for want of memory raises "Out of
// memory."; what the record held so far is destroyed as the raise unwinds.
#include <cstring>

#include "array_slot.h"
#include "chart_instance.h"
#include "machine/machine.h"
#include "mex/mex.h"
#include "mx/array_ptr.h"

namespace sfb::charts {

namespace {

// Name argument shared by the array creation, the value conversions and the field writes behind
// resolved_functions_info.
constexpr const char kNameCaptureInfo[] = "nameCaptureInfo";

// A real double scalar datum: size [1 1], type {base 10, fixpt []},
// complexity 0; written into element `index` of a {size, type, complexity}
// struct array.
void describe_scalar_double(mxArray* record, size_t index) {
  mx::ArrayPtr size(mex::allocated(mxCreateDoubleMatrix_730(1, 2, mxREAL)));
  double* s = mxGetPr(size.get());
  s[0] = 1.0;
  s[1] = 1.0;
  mxSetField_730(record, index, "size", size.release());

  const char* type_fields[] = {"base", "fixpt"};
  mx::ArrayPtr type(mex::allocated(mxCreateStructMatrix_730(1, 1, 2, type_fields)));
  mxSetField_730(type.get(), 0, "base", mex::allocated(mxCreateDoubleScalar(10.0)));
  mxSetField_730(type.get(), 0, "fixpt", mex::allocated(mxCreateDoubleMatrix_730(0, 0, mxREAL)));
  mxSetField_730(record, index, "type", type.release());

  mxSetField_730(record, index, "complexity", mex::allocated(mxCreateDoubleScalar(0.0)));
}

void put_text(mxArray* rows, const char* field, const char* text, size_t row) {
  // The column count leaves out the terminating zero, so "abc" gives 1x3 and an empty text 1x0.
  // The text must not be null, because strlen reads it.
  const size_t dims[2] = {1, std::strlen(text)};
  struct_put_field(rows, native_to_mx(kNameCaptureInfo, text, kSfChar, 0, 0, 0, 2, dims), field,
                   kNameCaptureInfo, row);
}

void put_word(mxArray* rows, const char* field, std::uint32_t word, size_t row) {
  // Rank 0 with null dimensions asks for a single value, where put_text passes rank 2 and a size.
  struct_put_field(rows, native_to_mx(kNameCaptureInfo, &word, kSfUint32, 0, 0, 0, 0, nullptr),
                   field, kNameCaptureInfo, row);
}

}  // namespace

// Writes into the array that the caller has already put in *slot and creates none itself. That
// array needs room for four doubles, as the 1x4 matrix from sim_state_info has. When it has no
// data pointer the function returns without an error.
void chart_checksum(const ChartConfig& chart, mxArray** slot) {
  const ChecksumWords& words = chart.variant->chart_checksum;
  for (size_t k = 0; k < 4; ++k) {
    double* destination = mxGetPr(*slot);
    if (!destination) return;
    destination[k] = static_cast<double>(words[k]);
  }
}

mxArray* autoinheritance_info(const ChartConfig& chart) {
  const char* record_fields[] = {"checksum", "inputs", "parameters", "outputs", "locals"};
  const char* datum_fields[] = {"size", "type", "complexity"};
  const size_t inputs_count = input_count(chart);

  mx::ArrayPtr record(mex::allocated(mxCreateStructMatrix_730(1, 1, 5, record_fields)));
  mxSetField_730(record.get(), 0, "checksum",
                 mex::allocated(mxCreateString(chart.variant->chart_checksum_string)));

  mx::ArrayPtr inputs(mex::allocated(mxCreateStructMatrix_730(1, inputs_count, 3, datum_fields)));
  for (size_t k = 0; k < inputs_count; ++k) describe_scalar_double(inputs.get(), k);
  mxSetField_730(record.get(), 0, "inputs", inputs.release());
  mxSetField_730(record.get(), 0, "parameters",
                 mex::allocated(mxCreateDoubleMatrix_730(0, 0, mxREAL)));

  mx::ArrayPtr outputs(mex::allocated(mxCreateStructMatrix_730(1, 1, 3, datum_fields)));
  describe_scalar_double(outputs.get(), 0);
  mxSetField_730(record.get(), 0, "outputs", outputs.release());
  mxSetField_730(record.get(), 0, "locals", mex::allocated(mxCreateDoubleMatrix_730(0, 0, mxREAL)));
  return record.release();
}

mxArray* resolved_functions_info(const ChartConfig& chart) {
  const ModelConfig& model = machine::deliverable_model();
  const ChartVariant& variant = *chart.variant;
  const size_t count = variant.resolved_function_count;

  ArraySlot holder;
  const size_t dims[1] = {count};
  // The array starts with a size but no field names; the names arrive with the put calls below. A
  // count of 0 leaves it without rows or fields.
  holder.assign(new_struct_array_nd(kNameCaptureInfo, 1, dims));
  for (size_t r = 0; r < count; ++r) {
    const ResolvedFunctionRow& row = variant.resolved_functions[r];
    put_text(holder.get(), "context", row.context, r);
    put_text(holder.get(), "name", row.name, r);
    put_text(holder.get(), "dominantType", row.dominant_type, r);
    put_text(holder.get(), "resolved", row.resolved, r);
    // The low file time is worked out from the model and the row together, while the other three
    // words are read straight from the row.
    put_word(holder.get(), "fileTimeLo", file_time_lo(model, row), r);
    put_word(holder.get(), "fileTimeHi", row.file_time_hi, r);
    put_word(holder.get(), "mFileTimeLo", row.m_file_time_lo, r);
    put_word(holder.get(), "mFileTimeHi", row.m_file_time_hi, r);
  }
  // The finished array moves through a second slot before it goes to the caller, the same ending
  // as in get_raw_state.
  ArraySlot result;
  result.assign(holder.release());
  return result.release();
}

}  // namespace sfb::charts
