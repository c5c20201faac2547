// One step of a magnitude-floor chart: the script function "eML_blk_kernel"
// passes its input to output port 1, or +1e-08 when the input's magnitude is
// below 1e-08, reporting every event, data value, script line and decision to
// the debugger and coverage services.
//
// As in the vector limiter, the script variables are read from their own
// storage at every use, so a value the debugger writes while stopped counts.
#include "chart_instance.h"
#include "script_scope.h"
#include "step_reports.h"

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
  BlockRecord* block = instance.block;
  StepReports reports(instance);

  // The output has no value before the script assigns it; the debugger shows
  // 0 until then.
  FloorVariables v{1.0, 1.0, 0.0, 0.0};

  double* out = output_signal_checked(block, 1);
  const double* in0 = input_signal_checked(block, 0);
  // The platform has reported a missing buffer already (the block's error
  // status); without both the step has nothing to read from or to write to.
  if (!in0 || !out) return;

  reports.enter(in0, out);

  v.x = *in0;

  const char* const names[kFloorVariableCount] = {
      "nargin", "nargout", chart.variant->input_names[0], chart.variant->output_name};
  std::int32_t scratch[kFloorVariableCount];
  ScriptScope scope(kFloorVariableCount, names, scratch);
  reports.bind(&v.nargin, 0);
  reports.bind(&v.nargout, 1);
  reports.bind_readonly(&v.x, 2);
  reports.bind(&v.y, 3);

  reports.function_entry();
  reports.line(2);
  const double t = muDoubleScalarAbs(v.x);
  const bool small = t < kFloor;
  if (reports.decision(0, small)) {
    reports.line(3);
    v.y = kFloor;
  } else {
    reports.line(5);
    v.y = v.x;
  }
  reports.line(-5);
  scope.close();

  *out = v.y;
  reports.leave();
}

}  // namespace sfb::charts
