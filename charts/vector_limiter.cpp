// One step of a vector-limiter chart: the script function "eML_blk_kernel"
// limits the q component a of (a, b) to the limit L and writes it to output
// port 1, reporting every event, data value, script line and decision to the
// debugger and coverage services.
//
// The script variables live in the step's own storage and are bound to the
// debugger while the step runs, so every use reads the variable itself: a
// value that the debugger writes while stopped is the value used from then
// on.
#include "chart_instance.h"
#include "machine/machine.h"
#include "script_scope.h"

namespace sfb::charts {

namespace {

double square(ChartInstance& /*instance*/, double x) { return muDoubleScalarPower(x, 2.0); }

// The seven script variables, in the order of the scope's names table.
struct LimiterVariables {
  double sign;
  double nargin;
  double nargout;
  double a;  // the first input, then |L^2 - b^2| and its square root
  double b;
  double L;
  double y;  // the output
};
constexpr int kLimiterVariableCount = 7;

}  // namespace

void vector_limiter_step(ChartInstance& instance) {
  const ChartConfig& chart = *instance.chart;
  const ChartCallbacks& callbacks = chart_callbacks(chart);
  BlockRecord* block = instance.block;
  const std::uint32_t m = machine::machine_number;
  const std::uint32_t c = instance.chart_number;
  const std::uint32_t i = instance.instance_number;
  const int pos = chart.chart_position;

  // "sign" and the output have no value before the script assigns them; the
  // debugger shows 0 until then.
  LimiterVariables v{0.0, 3.0, 1.0, 0.0, 0.0, 0.0, 0.0};

  const double* in2 = input_signal_checked(block, 2);
  const double* in1 = input_signal_checked(block, 1);
  double* out = output_signal_checked(block, 1);
  const double* in0 = input_signal_checked(block, 0);
  // The platform has reported a missing buffer already (the block's error
  // status); without all four the step has nothing to read from or to write
  // to.
  if (!in0 || !in1 || !in2 || !out) return;

  machine::current_time = ssGetT(block);
  debug_event(m, c, i, 1, 1, 0, pos, instance.event, 0, 0, machine::current_time, 1);
  debug_data_value(m, c, i, 0, *in0);
  debug_data_value(m, c, i, 1, *out);
  debug_data_value(m, c, i, 2, *in1);
  debug_data_value(m, c, i, 3, *in2);
  instance.event = -1;
  debug_event(m, c, i, 1, 1, 3, pos, instance.event, 0, 0, machine::current_time, 1);

  v.a = *in0;
  v.b = *in1;
  v.L = *in2;

  const char* const names[kLimiterVariableCount] = {"sign",
                                                    "nargin",
                                                    "nargout",
                                                    chart.variant->input_names[0],
                                                    chart.variant->input_names[1],
                                                    chart.variant->input_names[2],
                                                    chart.variant->output_name};
  std::int32_t scratch[kLimiterVariableCount];
  ScriptScope scope(kLimiterVariableCount, names, scratch);
  debug_bind_symbol(&v.sign, 0, callbacks.marshal_out_double, callbacks.marshal_in_double);
  debug_bind_symbol(&v.nargin, 1, callbacks.marshal_out_double, callbacks.marshal_in_double);
  debug_bind_symbol(&v.nargout, 2, callbacks.marshal_out_double, callbacks.marshal_in_double);
  debug_bind_symbol_readonly(&v.a, 3, callbacks.marshal_out_double);
  debug_bind_symbol_readonly(&v.b, 4, callbacks.marshal_out_double);
  debug_bind_symbol_readonly(&v.L, 5, callbacks.marshal_out_double);
  debug_bind_symbol(&v.y, 6, callbacks.marshal_out_double, callbacks.marshal_in_double);

  auto line = [m, c, i, &instance](int n) {
    debug_script_line(m, c, i, 0, instance.event, n, machine::current_time, 0);
  };

  coverage_decision(m, c, i, 0, 0, 1, 0, 0);
  line(6);
  const double a2 = square(instance, v.a);
  const double b2 = square(instance, v.b);
  const double L2 = square(instance, v.L);
  const bool limit = L2 < a2 + b2;
  if (coverage_decision(m, c, i, 1, 0, 1, 0, limit) != 0) {
    line(7);
    const bool negative = v.a < 0.0;
    if (coverage_decision(m, c, i, 1, 0, 1, 1, negative) != 0) {
      line(8);
      v.sign = -1.0;
    } else {
      line(10);
      v.sign = 1.0;
    }
    line(12);
    const double L2_again = square(instance, v.L);
    const double b2_again = square(instance, v.b);
    const double t = L2_again - b2_again;
    v.a = muDoubleScalarAbs(t);
    v.a = muDoubleScalarSqrt(v.a);
    line(13);
    v.y = v.a * v.sign;
  } else {
    line(16);
    v.y = v.a;
  }
  line(-16);
  scope.close();

  *out = v.y;
  debug_event(m, c, i, 1, 1, 999, pos, instance.event, 0, 0, machine::current_time, 1);
  debug_check_state_consistency(m, c, i);
}

}  // namespace sfb::charts
