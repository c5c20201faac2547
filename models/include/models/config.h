// Configuration of a chart S-function: the constant data that make one
// deliverable serve one model.
//
// Everything here is plain constant data (texts, 32-bit words, fixed arrays),
// built into the deliverable and never changed while it is loaded. A chart
// block is drawn from one of four variants; what depends on the variant alone
// lives once in its ChartVariant, and a ChartConfig only adds the chart's
// number and place within its model. The few values that also depend on the
// model's build setup are read through the helpers at the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sfb {

// Four 32-bit words: every checksum the platform asks for or finds in the
// block record. Element 0 is answered or stored first.
using ChecksumWords = std::array<std::uint32_t, 4>;

enum class ChartKind : std::uint8_t { vector_limiter, magnitude_floor };

// Which of the two build setups a model's configuration belongs to. The
// alternate setup changes the block checksum words of the vector limiters,
// the file times of the resolved functions and the makefile checksum.
enum class BuildSetup : std::uint8_t { standard, alternate };

// In the alternate setup every resolved function's "fileTimeLo" is this much
// later than in the standard setup.
inline constexpr std::uint32_t kAlternateFileTimeOffset = 3600;

inline constexpr std::size_t kMaxChartInputs = 3;
inline constexpr std::size_t kMaxCoverageIfs = 2;

// The shape of a chart script for coverage: the script function runs from
// offset 0 to script_end; each if-statement has four ascending character
// offsets. If-statement k is the decision the step reports with index k.
struct CoverageLayout {
  std::uint32_t script_end;
  std::uint32_t if_count;
  std::array<std::uint32_t, 4> if_offsets[kMaxCoverageIfs];
};

// One platform library function that the chart script resolved. The file
// time stored here is the standard-setup one; read it through file_time_lo().
struct ResolvedFunctionRow {
  const char* context;  // "" for a call from the chart script itself
  const char* name;
  const char* dominant_type;
  const char* resolved;
  std::uint32_t file_time_lo;
  std::uint32_t file_time_hi;
  std::uint32_t m_file_time_lo;
  std::uint32_t m_file_time_hi;
};

// Everything that depends on the chart's variant alone.
struct ChartVariant {
  ChartKind chart_kind;
  std::uint32_t input_count;                 // K: 3 for a vector limiter, 1 for a magnitude floor
  const char* input_names[kMaxChartInputs];  // input k is the block's input port k
  const char* output_name;                   // written to the block's output port 1
  const char* chart_checksum_string;
  ChecksumWords chart_checksum;
  CoverageLayout coverage_layout;
  const ResolvedFunctionRow* resolved_functions;
  std::uint32_t resolved_function_count;
  ChecksumWords block_checksum_words;            // standard build setup
  ChecksumWords alternate_block_checksum_words;  // alternate build setup
};

struct ChartConfig {
  std::uint32_t chart_file_number;  // the chart's number within its model
  std::int32_t chart_position;      // 0-based index in ModelConfig::charts
  const ChartVariant* variant;
};

struct ModelConfig {
  const char* model_name;
  const char* debug_target_name;
  const ChartConfig* charts;  // ascending chart_file_number
  std::uint32_t chart_count;
  std::int32_t debug_chart_count;
  BuildSetup build_setup;
  ChecksumWords overall_checksum;
  ChecksumWords machine_checksum;
  ChecksumWords makefile_checksum;
  ChecksumWords target_checksum;
};

// The chart of the model with the given number, or null when the model does
// not serve that number.
constexpr const ChartConfig* find_chart(const ModelConfig& model,
                                        std::uint32_t chart_file_number) noexcept {
  for (std::uint32_t i = 0; i < model.chart_count; ++i) {
    if (model.charts[i].chart_file_number == chart_file_number) return &model.charts[i];
  }
  return nullptr;
}

constexpr ChartKind chart_kind(const ChartConfig& chart) noexcept {
  return chart.variant->chart_kind;
}

// K, the number of the chart's inputs.
constexpr std::uint32_t input_count(const ChartConfig& chart) noexcept {
  return chart.variant->input_count;
}

// The number of data items the chart declares: its inputs and its output.
constexpr std::uint32_t data_count(const ChartConfig& chart) noexcept {
  return chart.variant->input_count + 1;
}

// The four words the chart's set-work-widths method stores in the block record.
constexpr const ChecksumWords& block_checksum_words(const ModelConfig& model,
                                                    const ChartConfig& chart) noexcept {
  return model.build_setup == BuildSetup::alternate ? chart.variant->alternate_block_checksum_words
                                                    : chart.variant->block_checksum_words;
}

// "fileTimeLo" of a resolved-functions row as the model answers it.
constexpr std::uint32_t file_time_lo(const ModelConfig& model,
                                     const ResolvedFunctionRow& row) noexcept {
  return model.build_setup == BuildSetup::alternate ? row.file_time_lo + kAlternateFileTimeOffset
                                                    : row.file_time_lo;
}

}  // namespace sfb
