// Debugger and coverage registration of a chart block.
//
// The full form, at start, registers the chart (once per chart and model run)
// and this block's instance with its data items, their properties and value
// addresses, and the coverage objects of the chart script. The short form, at
// initialize conditions, only resets the instance's animation state. Neither
// does anything while the block is compiled for code generation.
#include <array>

#include "chart_instance.h"
#include "machine/machine.h"

namespace sfb::charts {

namespace {

// Scope codes of the data items.
constexpr int kInputScope = 1;
constexpr int kOutputScope = 2;

// Bit 15 of the root model's flag word: while set, a start registers nothing.
constexpr std::uint32_t kRootFlagNoRegistration = 0x8000u;

std::uint32_t root_flags(const BlockRecord* block) {
  const BlockRecord* root = block->root ? block->root : block;
  return root->model ? root->model->flags : 0u;
}

}  // namespace

void debug_register(BlockRecord* block, int full) {
  if (block_is_code_generation(block)) return;
  ChartInstance& instance = *instance_of_block(block);
  const ChartConfig& chart = *instance.chart;
  const ChartVariant& variant = *chart.variant;
  const std::uint32_t m = machine::machine_number;

  if ((root_flags(block) & kRootFlagNoRegistration) != 0 || full != 1) {
    debug_reset_animation(m, instance.chart_number, instance.instance_number);
    return;
  }

  const std::uint32_t data_items = data_count(chart);
  const int known = debug_register_chart_instance(
      m, chart.chart_file_number, 1, 1, static_cast<int>(data_items), 0, 0, 0, 0, 0,
      &instance.chart_number, &instance.instance_number, ssGetPath(block), block);
  const std::uint32_t c = instance.chart_number;
  const std::uint32_t i = instance.instance_number;

  if (known == 0) {
    init_script_numbers(m, c);
    debug_set_chart_option(m, c, 1);
    debug_set_chart_event_bounds(m, c, 0, 0, 0);
    for (std::uint32_t n = 0; n < data_items; ++n) {
      const bool output = n == 1;
      debug_declare_data(m, c, static_cast<int>(n), output ? kOutputScope : kInputScope,
                         output ? 0 : 1, output ? 1 : 0, data_name(chart, n));
    }
    debug_set_state_info(m, c, 0, 0, 2);
    debug_alloc_chart_table(m, c, 0);
    debug_set_chart_setting(m, c, 0);
  }

  const CoverageLayout& layout = variant.coverage_layout;
  coverage_declare_chart(m, c, i, 0, 0, 0, 0);
  coverage_declare_state(m, c, i, 0, 0, 0, 0, 0, 0, 0, 0);
  coverage_declare_transition(m, c, i, 0, 0, 0, 0, 0, 0);
  coverage_declare_script(m, c, i, 0, 1, 1, static_cast<int>(layout.if_count), 0, 0, 0, 0, 0, 0);
  coverage_declare_script_function(m, c, i, 0, 0, "eML_blk_kernel", 0, -1,
                                   static_cast<int>(layout.script_end));
  for (std::uint32_t k = 0; k < layout.if_count; ++k) {
    const auto& o = layout.if_offsets[k];
    coverage_declare_script_if(m, c, i, 0, 1, static_cast<int>(k), static_cast<int>(o[0]),
                               static_cast<int>(o[1]), static_cast<int>(o[2]),
                               static_cast<int>(o[3]));
  }
  coverage_alloc_object_counters(m, c, i, 0, 0, 0, 1, 0);

  if (known == 0) {
    coverage_set_object_spans(m, c, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, 1, nullptr,
                              nullptr, 0, nullptr, nullptr);
  }

  const ChartCallbacks& callbacks = chart_callbacks(chart);
  for (std::uint32_t n = 0; n < data_items; ++n) {
    debug_set_data_properties(m, c, i, static_cast<int>(n), kSfDouble, 0, nullptr, 0, 0, 0, 0.0,
                              1.0, 0, 0, callbacks.marshal_out_double,
                              n == 1 ? callbacks.marshal_in_double : nullptr);
  }

  // Value addresses: the buffers are looked up from the last input down to
  // input 1, then output port 1, then input 0; data item n lives in input 0
  // (n = 0), output port 1 (n = 1) or input n - 1.
  const int inputs = static_cast<int>(input_count(chart));
  std::array<const void*, kMaxChartInputs + 1> address{};
  for (int k = inputs - 1; k >= 1; --k) {
    address[static_cast<std::size_t>(k) + 1] = input_signal_checked(instance.block, k);
  }
  address[1] = output_signal_checked(instance.block, 1);
  address[0] = input_signal_checked(instance.block, 0);
  for (std::uint32_t n = 0; n < data_items; ++n) {
    debug_set_data_address(m, c, i, static_cast<int>(n), address[n], nullptr);
  }
}

}  // namespace sfb::charts
