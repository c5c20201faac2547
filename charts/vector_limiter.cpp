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
#include "script_scope.h"
#include "step_reports.h"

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
  BlockRecord* block = instance.block;
  StepReports reports(instance);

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

  // Data 0 is the first input, data 1 the output, data 2 and 3 the other
  // inputs.
  reports.enter(in0, out, in1, in2);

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
  reports.bind(&v.sign, 0);
  reports.bind(&v.nargin, 1);
  reports.bind(&v.nargout, 2);
  reports.bind_readonly(&v.a, 3);
  reports.bind_readonly(&v.b, 4);
  reports.bind_readonly(&v.L, 5);
  reports.bind(&v.y, 6);

  reports.function_entry();
  reports.line(6);
  const double a2 = square(instance, v.a);
  const double b2 = square(instance, v.b);
  const double L2 = square(instance, v.L);
  const bool limit = L2 < a2 + b2;
  if (reports.decision(0, limit)) {
    reports.line(7);
    const bool negative = v.a < 0.0;
    if (reports.decision(1, negative)) {
      reports.line(8);
      v.sign = -1.0;
    } else {
      reports.line(10);
      v.sign = 1.0;
    }
    reports.line(12);
    const double L2_again = square(instance, v.L);
    const double b2_again = square(instance, v.b);
    const double t = L2_again - b2_again;
    v.a = muDoubleScalarAbs(t);
    v.a = muDoubleScalarSqrt(v.a);
    reports.line(13);
    v.y = v.a * v.sign;
  } else {
    reports.line(16);
    v.y = v.a;
  }
  reports.line(-16);
  scope.close();

  *out = v.y;
  reports.leave();
}

}  // namespace sfb::charts
