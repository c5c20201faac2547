// A chart block's simulation state: its output value (output port 1) and its
// chart-active flag, packed into the raw chart state {double; uint8} and
// turned into the platform's high-level state and back by MATLAB
// ("sfprivate" with "chart_simctx_raw2high" / "chart_simctx_high2raw").
//
// Every array is held by one ArraySlot or ArrayPtr until it is handed on, so
// a raise on either road leaves nothing alive.
#include <array>

#include "array_slot.h"
#include "chart_instance.h"
#include "mx/array_ptr.h"

namespace sfb::charts {

namespace {

// The coded text of the description's "varInfo": one element for the output
// value (type 1, source 5) and one for the chart-active flag (type 8, source
// 0), with an empty "auxInfo".
std::string var_info_text(const ChartConfig& chart) {
  return std::string("100 S1x2") + "'type','srcId','name','auxInfo'" + "{{M[1],M[5],T" + '"' +
         chart.variant->output_name + '"' + ",},{M[8],M[0],T" + '"' + is_active_name(chart) + '"' +
         ",}}";
}

// Calls "sfprivate" with (command, block handle, state, description) and
// gives its one result; the four arguments are destroyed right after the
// call, first to fourth.
mx::ArrayPtr call_sfprivate(std::array<mx::ArrayPtr, 4> args, const char* failure) {
  mxArray* raw[4] = {args[0].get(), args[1].get(), args[2].get(), args[3].get()};
  mxArray* result = nullptr;
  const int status = call_matlab_trapped(1, &result, 4, raw, "sfprivate");
  mx::ArrayPtr held(result);
  for (mx::ArrayPtr& a : args) a.reset();
  if (status != 0 || !held) raise_chart_error("%s", failure);
  return held;
}

// The signal buffer of output port 1, which holds the chart's output value.
// The platform reports a missing one as the block's error status, as it does
// for the step; the simulation-state methods run under no method guard, so
// they raise that report as their MATLAB error rather than read or write
// through a missing buffer.
double* output_buffer(const ChartInstance& instance) {
  double* out = output_signal_checked(instance.block, 1);
  if (!out) {
    // Without a report the platform had no memory for its text.
    const char* report = ssGetErrorStatus(instance.block);
    raise_chart_error("%s", report ? report : "Out of memory.");
  }
  return out;
}

}  // namespace

mxArray* get_raw_state(ChartInstance& instance) {
  const double* out = output_buffer(instance);

  ArraySlot cell;
  cell.assign(new_cell_column(2));

  double value = *out;
  ArraySlot first;
  first.assign(native_to_mx("y", &value, kSfDouble, 0, 0, 0, 0, nullptr));
  cell_put(cell.get(), 0, first.release());

  std::uint8_t active = instance.is_active;
  ArraySlot second;
  second.assign(native_to_mx("y", &active, kSfUint8, 0, 0, 0, 0, nullptr));
  cell_put(cell.get(), 1, second.release());

  // The result is a deep copy; the filled cell array goes with the call.
  ArraySlot result;
  result.assign(cell.release());
  return result.release();
}

void set_raw_state(ChartInstance& instance, mxArray* state) {
  ArraySlot given(state);
  double* out = output_buffer(instance);
  instance.state_loaded = 1;

  const ChartConfig& chart = *instance.chart;
  ArraySlot ref(mx_reference(given.get()));
  const double value =
      read_double(&instance, mx_reference(cell_get(ref.get(), 0)), chart.variant->output_name);
  *out = value;
  const std::string flag_name = is_active_name(chart);
  const std::uint8_t flag =
      read_uint8(&instance, mx_reference(cell_get(ref.get(), 1)), flag_name.c_str());
  instance.is_active = flag;
  ref.clear();
  refresh_debugger_state(instance);
  given.clear();
}

mxArray* sim_state_info(const ChartConfig& chart) {
  const char* fields[] = {"chartChecksum", "varInfo"};
  mx::ArrayPtr info(mex::allocated(mxCreateStructMatrix_730(1, 1, 2, fields)));
  const std::string text = var_info_text(chart);
  const char* const texts[] = {text.c_str()};
  mx::ArrayPtr var_info(decode_struct_array(texts, 2, 10));
  ArraySlot checksum(mex::allocated(mxCreateDoubleMatrix_730(1, 4, mxREAL)));
  chart_checksum(chart, checksum.slot());
  mxSetField_730(info.get(), 0, "chartChecksum", checksum.release());
  mxSetField_730(info.get(), 0, "varInfo", var_info.release());
  return info.release();
}

mxArray* get_sim_state(BlockRecord* block) {
  ChartInstance& instance = *instance_of_block(block);
  std::array<mx::ArrayPtr, 4> args;
  args[0].reset(mex::allocated(mxCreateString("chart_simctx_raw2high")));
  args[1].reset(mex::allocated(mxCreateDoubleScalar(block_handle_query(block))));
  args[2].reset(get_raw_state(instance));
  args[3].reset(sim_state_info(*instance.chart));
  return call_sfprivate(std::move(args),
                        "Stateflow Internal Error: \nError calling 'chart_simctx_raw2high'.\n")
      .release();
}

void set_sim_state(BlockRecord* block, const mxArray* state) {
  ChartInstance& instance = *instance_of_block(block);
  std::array<mx::ArrayPtr, 4> args;
  args[0].reset(mex::allocated(mxCreateString("chart_simctx_high2raw")));
  args[1].reset(mex::allocated(mxCreateDoubleScalar(block_handle_query(block))));
  args[2].reset(mex::allocated(mxDuplicateArray(state)));
  args[3].reset(sim_state_info(*instance.chart));
  mx::ArrayPtr raw = call_sfprivate(
      std::move(args), "Stateflow Internal Error: \nError calling 'chart_simctx_high2raw'.\n");
  set_raw_state(instance, mex::allocated(mxDuplicateArray(raw.get())));
}

}  // namespace sfb::charts
