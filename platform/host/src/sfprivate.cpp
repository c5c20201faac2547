/*
 * Converts a chart's saved state between a raw cell array and a struct with named fields, as two
 * commands of the sfprivate function. Both directions take the value names and the chart checksum
 * from the same description, whose order of names is the order of the raw cells. Errors are raised
 * inside and turned into a pending error at the function's boundary.
 */
#include "host/sfprivate.h"

#include <cstring>
#include <string>
#include <vector>

#include "mx/array_ptr.h"

namespace host {

namespace {

// The described values' names, in order.
std::vector<std::string> value_names(const mxArray* info) {
  const mxArray* var_info = mxIsStruct(info) ? mxGetField_730(info, 0, "varInfo") : nullptr;
  if (!mxIsStruct(var_info)) mex::raise("sfprivate: the description has no varInfo.");
  std::vector<std::string> names;
  for (size_t i = 0; i < mxGetNumberOfElements(var_info); ++i) {
    const std::string name = mx::string_of(mxGetField_730(var_info, i, "name"));
    if (name.empty()) mex::raise("sfprivate: a varInfo element has no name.");
    names.push_back(name);
  }
  return names;
}

// A non-null answer is a real double array of exactly four elements, which the memcmp in
// high_to_raw relies on.
const mxArray* checksum_of(const mxArray* s) {
  const mxArray* k = mxIsStruct(s) ? mxGetField_730(s, 0, "chartChecksum") : nullptr;
  if (!mxIsDouble(k) || mxGetNumberOfElements(k) != 4 || mxIsComplex(k)) return nullptr;
  return k;
}

mxArray* raw_to_high(const mxArray* raw, const mxArray* info) {
  const std::vector<std::string> names = value_names(info);
  const mxArray* checksum = checksum_of(info);
  if (!checksum) mex::raise("sfprivate: the description has no chart checksum.");
  if (!mxIsCell(raw) || mxGetNumberOfElements(raw) != names.size())
    mex::raise("sfprivate: the raw state does not match its description.");
  // The ArrayPtr owns the struct until release(), so a raise halfway through frees it along with
  // the fields already set.
  mx::ArrayPtr high(mex::allocated(mxCreateStructMatrix_730(1, 1, 0, nullptr)));
  if (mxAddField(high.get(), "chartChecksum") < 0) mex::raise(mex::kOutOfMemory);
  mxSetField_730(high.get(), 0, "chartChecksum", mex::allocated(mxDuplicateArray(checksum)));
  // With names x and y, the cells {1; 2} become the fields x = 1 and y = 2 after the checksum. The
  // values are duplicated because the struct owns its fields while the raw state stays the
  // caller's.
  for (size_t i = 0; i < names.size(); ++i) {
    const mxArray* v = mxGetCell_730(raw, i);
    if (!v) mex::raise("sfprivate: the raw state has an empty element.");
    if (mxAddField(high.get(), names[i].c_str()) < 0)
      mex::raise("sfprivate: a value name is not valid.");
    mxSetField_730(high.get(), 0, names[i].c_str(), mex::allocated(mxDuplicateArray(v)));
  }
  return high.release();
}

mxArray* high_to_raw(const mxArray* high, const mxArray* info) {
  const std::vector<std::string> names = value_names(info);
  const mxArray* expected = checksum_of(info);
  const mxArray* given = checksum_of(high);
  // The checksums are compared bit for bit, and only after both are known to exist.
  if (!expected || !given || mxGetNumberOfElements(high) != 1 ||
      std::memcmp(mxGetPr(expected), mxGetPr(given), 4 * sizeof(double)) != 0)
    mex::raise("sfprivate: the saved state belongs to another chart (chart checksum mismatch).");
  mx::ArrayPtr raw(mex::allocated(mxCreateCellMatrix_730(names.size(), 1)));
  // Values are found by name, so the field order of the saved struct does not matter and extra
  // fields are ignored.
  for (size_t i = 0; i < names.size(); ++i) {
    const mxArray* v = mxGetField_730(high, 0, names[i].c_str());
    if (!v) mex::raise("sfprivate: the saved state has no value '" + names[i] + "'.");
    mxSetCell_730(raw.get(), i, mex::allocated(mxDuplicateArray(v)));
  }
  return raw.release();
}

}  // namespace

// As MATLAB does, a value that cannot be made for want of memory ends the
// call with an error (mex::allocated), never with a part of the answer missing.
int sfprivate_function(void*, int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) noexcept {
  // The function is noexcept, so every raise must end inside contain; the caller sees a non-zero
  // return and the pending error.
  const bool ok = mex::contain([&] {
    if (nrhs < 1 || !mxIsChar(prhs[0])) mex::raise("sfprivate: no command given.");
    const std::string command = mx::string_of(prhs[0]);
    if (command != "chart_simctx_raw2high" && command != "chart_simctx_high2raw")
      mex::raise("sfprivate: unknown command '" + command + "'.");
    // This check covers the reads of prhs[2] and prhs[3] below. The handle in prhs[1] is required
    // but not read.
    if (nrhs < 4)
      mex::raise("sfprivate: " + command + " takes a handle, a state and a description.");
    mxArray* result = command == "chart_simctx_raw2high" ? raw_to_high(prhs[2], prhs[3])
                                                         : high_to_raw(prhs[2], prhs[3]);
    // Without a requested output there is no slot to hand the result over, so it is freed here.
    if (nlhs > 0)
      plhs[0] = result;
    else
      mxDestroyArray(result);
  });
  return ok ? 0 : 1;
}

}  // namespace host
