// A chart block's code-generation settings: at set work widths (before the
// block starts, so without an instance) what it tells Simulink about code
// generation, and at RTW its chart type for the code-generation file.
#include "chart_instance.h"
#include "machine/machine.h"
#include "mex/mex.h"

namespace sfb::charts {

namespace {

// Requests of the model's generic callback.
constexpr int kRequestChartInlinable = 31;
constexpr int kRequestAllInputsReused = 92;
constexpr int kRequestAllOutputsReused = 93;
constexpr int kRequestGatewayNotInlinedTwice = 98;

// Bits of the block's flags word and options word: bit 8 carries bit 0 of the
// chart's "RTWCG" property, bit 14 says that the chart is not inlinable, and
// bit 10 of the flags and bit 29 of the options are set by every set work
// widths.
constexpr std::uint32_t kFlagsRtwcg = 1u << 8;
constexpr std::uint32_t kFlagsBit10 = 1u << 10;
constexpr std::uint32_t kFlagsNotInlinable = 1u << 14;
constexpr std::uint32_t kOptionsBit29 = 1u << 29;

// The two-bit optimisation-options field of an input port's attribute word
// (bits 1 and 2), and its value for a reusable port.
constexpr std::uint32_t kInputOptimOptsMask = 6u;
constexpr std::uint32_t kInputOptimOptsReusable = 2u;

void set_bit(std::uint32_t& word, std::uint32_t bit, bool on) {
  word = on ? (word | bit) : (word & ~bit);
}

void request(GenericCallback callback, BlockRecord* block, int code, std::int32_t value) {
  mex::call_out(callback, block, code, value, nullptr);
}

}  // namespace

void set_work_widths(const ChartConfig& chart, BlockRecord* block) {
  if (block_is_code_generation(block) || block_is_external_mode(block)) {
    const mxArray* info = machine::load_optimization_info();
    const std::uint32_t n = chart.chart_file_number;
    const std::uint32_t inlinable = query_chart_inlinable(block, info, n);
    const GenericCallback callback = block->model ? block->model->generic_callback : nullptr;
    if (callback)
      request(callback, block, kRequestChartInlinable, static_cast<std::int32_t>(inlinable));
    const std::uint32_t rtwcg = optimization_property(block, info, n, "RTWCG");
    set_bit(block->flags, kFlagsRtwcg, (rtwcg & 1u) != 0);
    if (callback) request(callback, block, kRequestAllInputsReused, 1);
    if (callback) request(callback, block, kRequestAllOutputsReused, 1);
    if (callback) {
      const std::uint32_t once =
          optimization_property(block, info, n, "gatewayCannotBeInlinedMultipleTimes");
      request(callback, block, kRequestGatewayNotInlinedTwice, static_cast<std::int32_t>(once));
    }
    if (inlinable != 0) {
      const int inputs = static_cast<int>(input_count(chart));
      for (int p = 0; p < inputs; ++p) {
        std::uint32_t& word = block->inputs[p].attributes;
        word = (word & ~kInputOptimOptsMask) | kInputOptimOptsReusable;
      }
      apply_expressionable_inputs(block, info, n, inputs);
      apply_reusable_outputs(block, info, n, 1);
    }
    register_chart_dwork(block, info, n);
    set_bit(block->flags, kFlagsNotInlinable, inlinable == 0);
  }

  block->options |= kOptionsBit29;
  const ChecksumWords& words = block_checksum_words(machine::deliverable_model(), chart);
  for (int k = 0; k < 4; ++k) block->checksums[k] = words[static_cast<std::size_t>(k)];
  block->methods.derivatives = nullptr;
  block->flags |= kFlagsBit10;
}

std::int32_t write_rtw(BlockRecord* block) {
  if (!block_is_code_generation(block)) return 0;
  return mex::call_out(&ssWriteRTWNameValuePair, block, 1, "StateflowChartType", "Embedded MATLAB");
}

}  // namespace sfb::charts
