// The model's optimisation information for code generation: loaded from
// MATLAB (kSfrOptimizationInfoFunction), read per chart by the chart blocks'
// set work widths.
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "internal.h"
#include "platform/whole_number.h"

namespace sfr {

namespace {

// The element of the information's "charts" that describes the chart, or
// null.
const mxArray* chart_entry(const mxArray* info, uint32_t chart, size_t* index) {
  const mxArray* charts = mxIsStruct(info) ? mxGetField_730(info, 0, "charts") : nullptr;
  if (!mxIsStruct(charts)) return nullptr;
  const size_t n = mxGetNumberOfElements(charts);
  for (size_t e = 0; e < n; ++e) {
    const mxArray* number = mxGetField_730(charts, e, "chart");
    // The comparison is made in double, which holds each uint32_t exactly, so a stored 2.5 matches
    // no chart. If two elements carry the same number, the first one wins.
    if (number && !mxIsEmpty(number) && mxGetScalar(number) == static_cast<double>(chart)) {
      *index = e;
      // Returns the whole struct array, not the element: the caller needs *index with it to read a
      // field. On a null return *index is left as it was.
      return charts;
    }
  }
  return nullptr;
}

// The property of the chart; raises when the chart or the property is
// missing or the property is empty.
const mxArray* chart_property(BlockRecord* block, const mxArray* info, uint32_t chart,
                              const char* property) {
  size_t e = 0;
  const mxArray* charts = chart_entry(info, chart, &e);
  const mxArray* value = charts ? mxGetField_730(charts, e, property) : nullptr;
  if (!value || mxIsEmpty(value) || !(mxIsNumeric(value) || mxIsLogical(value))) {
    raise_chart_error(
        "Stateflow Internal Error: \nThe optimization information of block '%s' has no '%s' for "
        "chart %u.\n",
        ssGetPath(block), property ? property : "", chart);
  }
  // The pointer is borrowed from info, so it must not be destroyed here and lasts no longer than
  // info does.
  return value;
}

// A property's value as a word: truncated toward zero, held to the range of
// a word (NaN and negative values are 0).
uint32_t as_word(double x) {
  if (const std::optional<uint32_t> word = platform::uint32_of(x)) return *word;
  // Reached when the value has no word of its own. NaN fails the comparison and gives 0, as does
  // -2.0, while 5e9 gives 0xFFFFFFFF.
  return x > 0.0 ? 0xFFFFFFFFu : 0u;
}

// The flags of a per-port list, one per port; raises when it lists another
// number of ports.
std::vector<bool> port_flags(BlockRecord* block, const mxArray* info, uint32_t chart,
                             const char* property, int count, const char* what) {
  const mxArray* list = chart_property(block, info, chart, property);
  const size_t n = mxGetNumberOfElements(list);
  // The sign is tested first because a count of -1 would turn into a huge size_t in the cast.
  // chart_property has already refused an empty list, so n is at least 1 and a count of 0 raises
  // too.
  if (count < 0 || n != static_cast<size_t>(count)) {
    raise_chart_error(
        "Stateflow Internal Error: \nThe optimization information lists %zu %s of chart %u, "
        "block '%s' has %d.\n",
        n, what, chart, ssGetPath(block), count);
  }
  std::vector<bool> flags(n);
  const void* data = mxGetData(list);
  const mxClassID cls = mxGetClassID(list);
  // Elements are read by the list's own class, so logical and integer lists serve as well as
  // doubles; any non-zero value sets the flag.
  for (size_t k = 0; k < n; ++k) flags[k] = mx_element_as_double(data, cls, k) != 0.0;
  return flags;
}

}  // namespace

}  // namespace sfr

using namespace sfr;

extern "C" {

// The caller owns the returned array. A null return means that an error is pending.
mxArray* sfr_preload_optimization_info(const char* model, const char* machine) noexcept {
  return mex::contain_value<mxArray*>(nullptr, [&] {
    mx::ArrayPtr model_name(mxCreateString(model ? model : ""));
    mx::ArrayPtr machine_name(mxCreateString(machine ? machine : ""));
    mxArray* args[2] = {model_name.get(), machine_name.get()};
    mxArray* result = nullptr;
    const int status = mexCallMATLABTrapped(1, &result, 2, args, kSfrOptimizationInfoFunction);
    // Takes ownership before the status is tested, so that a result is freed even when the raise
    // below leaves the function.
    mx::ArrayPtr info(result);
    if (status != 0 || !info) {
      raise_chart_error("Stateflow Internal Error: \nError calling '%s' for machine '%s'.\n",
                        kSfrOptimizationInfoFunction, machine ? machine : "");
    }
    return info.release();
  });
}

// Uses the first element of the property. A result of 0 can mean a stored 0 or a failure; only the
// pending error tells them apart.
uint32_t sfr_query_chart_inlinable(BlockRecord* block, const mxArray* info,
                                   uint32_t chart) noexcept {
  return mex::contain_value<uint32_t>(0, [&] {
    return as_word(mxGetScalar(chart_property(block, info, chart, "chart_inlinable")));
  });
}

uint32_t sfr_optimization_property(BlockRecord* block, const mxArray* info, uint32_t chart,
                                   const char* property) noexcept {
  return mex::contain_value<uint32_t>(
      0, [&] { return as_word(mxGetScalar(chart_property(block, info, chart, property))); });
}

// All checks come before the first write, so an error leaves every port's setting unchanged. A
// count below the block's number of inputs is accepted: with 3 inputs and a count of 2, ports 0
// and 1 are set and port 2 keeps its value.
void sfr_apply_expressionable_inputs(BlockRecord* block, const mxArray* info, uint32_t chart,
                                     int count) noexcept {
  mex::contain([&] {
    const std::vector<bool> flags =
        port_flags(block, info, chart, "inputExpressionable", count, "inputs");
    if (count > block->num_inputs)
      internal_error("Block '%s' has %d input ports, not %d.\n", ssGetPath(block),
                     block->num_inputs, count);
    for (int p = 0; p < count; ++p)
      block->inputs[p].expressionable = flags[static_cast<size_t>(p)] ? 1 : 0;
  });
}

// The list leaves out port 0, so a count of 2 needs a block with at least 3 outputs.
void sfr_apply_reusable_outputs(BlockRecord* block, const mxArray* info, uint32_t chart,
                                int count) noexcept {
  mex::contain([&] {
    const std::vector<bool> flags =
        port_flags(block, info, chart, "outputReusable", count, "outputs");
    // Output ports 1 to count: port 0 is never written by chart code.
    if (count >= block->num_outputs && count > 0)
      internal_error("Block '%s' has %d output ports, no output port %d.\n", ssGetPath(block),
                     block->num_outputs, count);
    // The port number runs one ahead of the list: flags[0] goes to port 1, flags[1] to port 2.
    for (int p = 1; p <= count; ++p)
      block->outputs[p].reusable = flags[static_cast<size_t>(p - 1)] ? 1 : 0;
  });
}

// The chart's entry must exist, but its DWork list may be absent or empty.
void sfr_register_chart_dwork(BlockRecord* block, const mxArray* info, uint32_t chart) noexcept {
  mex::contain([&] {
    size_t e = 0;
    const mxArray* charts = chart_entry(info, chart, &e);
    if (!charts) {
      raise_chart_error(
          "Stateflow Internal Error: \nThe optimization information of block '%s' has no chart "
          "%u.\n",
          ssGetPath(block), chart);
    }
    std::vector<std::string> names;
    const mxArray* list = mxGetField_730(charts, e, "dwork");
    if (mxIsCell(list)) {
      for (size_t k = 0; k < mxGetNumberOfElements(list); ++k) {
        const mxArray* name = mxGetCell_730(list, k);
        if (!mxIsChar(name)) internal_error("DWork %zu of chart %u has no name.\n", k, chart);
        names.push_back(mx::string_of(name));
      }
    } else if (list && !mxIsEmpty(list)) {
      // Only a non-empty value of another class is an error; an empty one counts as no names.
      internal_error("The DWork list of chart %u is not a cell array.\n", chart);
    }
    // Runs once all names have been read, so a bad element records nothing for the block. An empty
    // list is recorded as well.
    record_chart_dwork(block, std::move(names));
  });
}

}  // extern "C"
