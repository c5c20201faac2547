// One step of a magnitude-floor chart: the script function "eML_blk_kernel"
// passes its input to output port 1, or +1e-08 when the input's magnitude is
// below 1e-08, reporting every event, data value, script line and decision to
// the debugger and coverage services.
//
// As in the vector limiter, the script variables are read from their own
// storage at every use, so a value the debugger writes while stopped counts.
#include "chart_instance.h"
#include "machine/machine.h"
#include "script_scope.h"

namespace sfb::charts {

namespace {

// The threshold and the replacement.
constexpr double kFloor = 1e-08;

// The four script variables, in the order of the scope's names table.
struct FloorVariables {
  double nargin;
  double nargout;
  double x;  // the input
  double y;  // the output
};
constexpr int kFloorVariableCount = 4;

}  // namespace

void magnitude_floor_step(ChartInstance& instance) {
  const ChartConfig& chart = *instance.chart;
  const ChartCallbacks& callbacks = chart_callbacks(chart);
  BlockRecord* block = instance.block;
  const std::uint32_t m = machine::machine_number;
  const std::uint32_t c = instance.chart_number;
  const std::uint32_t i = instance.instance_number;
  const int pos = chart.chart_position;

  // The output has no value before the script assigns it; the debugger shows
  // 0 until then.
  FloorVariables v{1.0, 1.0, 0.0, 0.0};

  double* out = output_signal_checked(block, 1);
  const double* in0 = input_signal_checked(block, 0);
  // The platform has reported a missing buffer already (the block's error
  // status); without both the step has nothing to read from or to write to.
  if (!in0 || !out) return;

  machine::current_time = ssGetT(block);
  debug_event(m, c, i, 1, 1, 0, pos, instance.event, 0, 0, machine::current_time, 1);
  debug_data_value(m, c, i, 0, *in0);
  debug_data_value(m, c, i, 1, *out);
  instance.event = -1;
  debug_event(m, c, i, 1, 1, 3, pos, instance.event, 0, 0, machine::current_time, 1);

  v.x = *in0;

  const char* const names[kFloorVariableCount] = {
      "nargin", "nargout", chart.variant->input_names[0], chart.variant->output_name};
  std::int32_t scratch[kFloorVariableCount];
  ScriptScope scope(kFloorVariableCount, names, scratch);
  debug_bind_symbol(&v.nargin, 0, callbacks.marshal_out_double, callbacks.marshal_in_double);
  debug_bind_symbol(&v.nargout, 1, callbacks.marshal_out_double, callbacks.marshal_in_double);
  debug_bind_symbol_readonly(&v.x, 2, callbacks.marshal_out_double);
  debug_bind_symbol(&v.y, 3, callbacks.marshal_out_double, callbacks.marshal_in_double);

  auto line = [m, c, i, &instance](int n) {
    debug_script_line(m, c, i, 0, instance.event, n, machine::current_time, 0);
  };

  coverage_decision(m, c, i, 0, 0, 1, 0, 0);
  line(2);
  const double t = muDoubleScalarAbs(v.x);
  const bool small = t < kFloor;
  if (coverage_decision(m, c, i, 1, 0, 1, 0, small) != 0) {
    line(3);
    v.y = kFloor;
  } else {
    line(5);
    v.y = v.x;
  }
  line(-5);
  scope.close();

  *out = v.y;
  debug_event(m, c, i, 1, 1, 999, pos, instance.event, 0, 0, machine::current_time, 1);
  debug_check_state_consistency(m, c, i);
}

}  // namespace sfb::charts
