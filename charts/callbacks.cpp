// The functions that a chart hands to another module without its instance:
// one set per chart of the deliverable's model, made by a template over the
// chart's index and wrapped to be boundary-safe. Each chart thus registers
// and binds its own pair of marshalling callbacks.
#include <array>
#include <cstddef>
#include <utility>

#include "chart_instance.h"
#include "machine/machine.h"
#include "mex/mex.h"

namespace sfb::charts {

namespace {

// Room for the charts of any model (Tovrin has the most, five).
constexpr std::size_t kMaxCharts = 8;

template <std::size_t I>
struct PerChart {
  static const ChartConfig& chart() { return machine::deliverable_model().charts[I]; }

  static mxArray* marshal_out(void* instance, const void* value) {
    return marshal_out_double(instance, value);
  }
  static void marshal_in(void* instance, mxArray* array, const char* name, void* destination) {
    marshal_in_double(instance, array, name, destination);
  }
  static void start(BlockRecord* block) { charts::start(chart(), block); }
  static void set_work_widths(BlockRecord* block) { charts::set_work_widths(chart(), block); }
  static mxArray* sim_state_info() { return charts::sim_state_info(chart()); }

  static constexpr ChartCallbacks callbacks{
      &mex::boundary<&PerChart::marshal_out>::fn,    &mex::boundary<&PerChart::marshal_in>::fn,
      &mex::boundary<&PerChart::start>::fn,          &mex::boundary<&PerChart::set_work_widths>::fn,
      &mex::boundary<&PerChart::sim_state_info>::fn,
  };
};

template <std::size_t... I>
constexpr std::array<ChartCallbacks, sizeof...(I)> make_table(std::index_sequence<I...>) {
  return {PerChart<I>::callbacks...};
}

constexpr std::array<ChartCallbacks, kMaxCharts> kTable =
    make_table(std::make_index_sequence<kMaxCharts>{});

}  // namespace

const ChartCallbacks& chart_callbacks(const ChartConfig& chart) {
  const std::uint32_t index = chart_index(chart);
  if (index >= kTable.size()) {
    raise_chart_error("Stateflow Internal Error:\nChart %s has no callbacks.\n",
                      chart_function_name(chart, "").c_str());
  }
  return kTable[index];
}

}  // namespace sfb::charts
