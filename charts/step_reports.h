// The debugger and coverage reports of one chart step.
//
// Both chart kinds report the same way: every call passes the model's
// machine number and the instance's chart and instance numbers first, the
// events carry the chart's position, and the step runs entry, data values,
// during, script lines and decisions, exit, in that order. The step itself
// says only what differs: its data, its script variables, its lines and its
// decisions.
#pragma once

#include <cstdint>

#include "chart_instance.h"
#include "machine/machine.h"

namespace sfb::charts {

class StepReports {
 public:
  explicit StepReports(ChartInstance& instance)
      : instance_(instance),
        callbacks_(chart_callbacks(*instance.chart)),
        m_(machine::machine_number),
        c_(instance.chart_number),
        i_(instance.instance_number),
        pos_(instance.chart->chart_position) {}

  // Copies the simulation time into the model-wide time, reports the entry
  // (with the event as the instance holds it) and the values of the chart's
  // data in data-number order, read after the entry event, then sets the
  // event to -1 and reports the during phase.
  template <class... Data>
  void enter(const Data*... data) {
    machine::current_time = ssGetT(instance_.block);
    event(kEntry);
    std::int32_t n = 0;
    (debug_data_value(m_, c_, i_, n++, *data), ...);
    instance_.event = -1;
    event(kDuring);
  }

  // Binds a script variable of the step's symbol scope at `index`: writable
  // ones with both marshalling callbacks, read-only ones with the
  // value-to-array callback alone.
  void bind(double* variable, int index) const {
    debug_bind_symbol(variable, index, callbacks_.marshal_out_double, callbacks_.marshal_in_double);
  }
  void bind_readonly(double* variable, int index) const {
    debug_bind_symbol_readonly(variable, index, callbacks_.marshal_out_double);
  }

  // The script function's entry, reported as decision 0 of kind 0.
  void function_entry() const { coverage_decision(m_, c_, i_, 0, 0, 1, 0, 0); }
  // Reports decision `index` with its outcome and gives back what the
  // coverage service returned, on which the step branches.
  bool decision(int index, bool outcome) const {
    return coverage_decision(m_, c_, i_, 1, 0, 1, index, outcome) != 0;
  }
  void line(int n) const {
    debug_script_line(m_, c_, i_, 0, instance_.event, n, machine::current_time, 0);
  }

  // The exit event and the consistency check that end the step.
  void leave() {
    event(kExit);
    debug_check_state_consistency(m_, c_, i_);
  }

 private:
  static constexpr int kEntry = 0;
  static constexpr int kDuring = 3;
  static constexpr int kExit = 999;

  void event(int phase) {
    debug_event(m_, c_, i_, 1, 1, phase, pos_, instance_.event, 0, 0, machine::current_time, 1);
  }

  ChartInstance& instance_;
  const ChartCallbacks& callbacks_;
  const std::uint32_t m_;
  const std::uint32_t c_;
  const std::uint32_t i_;
  const int pos_;
};

}  // namespace sfb::charts
