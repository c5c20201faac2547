// sfsim run-chart: one chart block of a chart S-function driven by a table of
// inputs.
//
// The model is the one that the MEX file serves: its file name without
// "_sfun". The chart block gets one scalar input port per column of the
// input file (input port k takes column k) and two scalar output ports; the
// chart writes output port 1, which is printed. Whether the column count
// fits the chart is learnt from the chart itself: at start it registers its
// data with the debugger, one item per input and one for the output.
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>

#include "commands.h"
#include "common.h"
#include "csv.h"
#include "host/block.h"
#include "host/mex_file.h"
#include "host/model.h"
#include "host/run.h"
#include "host/text.h"
#include "platform/whole_number.h"
#include "sf_runtime/inspection.h"

namespace sfsim {

namespace {

const CommandText& kText = kRunChartCommand;

struct RunChartArgs {
  std::string mex_file;
  uint32_t chart = 0;
  std::string inputs;
  double step = 1e-3;
};

bool parse(const ParsedArgs& p, RunChartArgs* a, std::string* error) {
  const std::string* chart = p.value("--chart");
  const std::string* step = p.value("--step");
  a->mex_file = p.positional[0];
  a->inputs = *p.value("--inputs");
  double v = 0.0;
  if (!host::parse_number(*chart, &v)) {
    *error = "--chart '" + host::excerpt(*chart) + "' is not a number";
    return false;
  }
  const std::optional<uint32_t> number = platform::uint32_of(v);
  if (!number || v != std::floor(v)) {
    *error = "--chart '" + host::excerpt(*chart) + "' is not a chart number";
    return false;
  }
  a->chart = *number;
  if (step) {
    if (!host::parse_number(*step, &v)) {
      *error = "--step '" + host::excerpt(*step) + "' is not a number";
      return false;
    }
    if (!(v > 0.0) || !std::isfinite(v)) {
      *error = "--step '" + host::excerpt(*step) + "' is not a positive step size";
      return false;
    }
    a->step = v;
  }
  return true;
}

}  // namespace

int run_chart(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
              std::ostream& err) {
  ParsedArgs parsed;
  RunChartArgs a;
  std::string error;
  if (!parse_args(args, {"--chart", "--inputs", "--step"}, {"--chart", "--inputs"}, true, &parsed,
                  &error) ||
      !parse(parsed, &a, &error))
    return report_usage(err, kText, error);
  // The column count is that of the table's first row.
  Table rows;
  if (!rows.open(a.inputs, in, 0, &error)) return report(err, kText, error, kBadInput);
  if (rows.empty()) return report(err, kText, rows.description() + " has no input rows", kBadInput);
  const size_t columns = rows.columns();
  if (columns > static_cast<size_t>(kMaxPorts))
    return report(err, kText, rows.description() + " has more columns than a block has input ports",
                  kBadInput);

  const std::shared_ptr<host::MexFile> file = load_mex_file(mex_file_path(a.mex_file), &error);
  if (!file) return report(err, kText, error, kBadInput);
  const std::string& sfunction = file->name();
  if (!is_chart_sfunction(sfunction)) {
    return report(err, kText,
                  "'" + a.mex_file + "' is not a chart S-function (its name does not end in " +
                      kChartSuffix + ")",
                  kBadInput);
  }
  const std::string model_name =
      sfunction.substr(0, sfunction.size() - std::string(kChartSuffix).size());

  host::Model model(model_name);
  const int inputs = static_cast<int>(columns);
  host::Block block(
      file, model,
      host::chart_block_config(model_name + "/chart" + std::to_string(a.chart), a.chart, inputs));
  host::SimulationOptions options;
  options.step_size = a.step;
  host::SimulationRun run(model, {&block}, options);
  try {
    block.setup();
    block.check_error_status();
    std::string start_error;
    try {
      run.start();
    } catch (const host::Error& e) {
      start_error = e.what();
    }
    // The chart registered one data item per input and one for its output.
    const int data = sfr_debug_block_data_count(&block.record());
    if (data >= 0 && data != inputs + 1) {
      return report(err, kText,
                    "chart " + std::to_string(a.chart) + " of model " + model_name + " takes " +
                        counted(data - 1, "input") + "; the input file has " +
                        counted(static_cast<long>(columns), "column"),
                    kBadInput);
    }
    if (!start_error.empty()) throw host::Error(start_error);
  } catch (const host::Error& e) {
    return report(err, kText, e.what(), kBadInput);
  }

  // Each row runs as it is read and goes out at once: neither the table nor
  // the output is ever held. A bad row ends the run after the rows before it.
  out << "step,y\n";
  std::string bad_row;
  try {
    std::vector<double> row(columns);
    for (size_t k = 0; out && rows.next(row.data(), &bad_row); ++k) {
      for (int p = 0; p < inputs; ++p) block.input(p)[0] = row[static_cast<size_t>(p)];
      run.step();
      out << k << ',' << format_number(block.output(1)[0]) << "\n";
    }
    run.terminate();
  } catch (const host::Error& e) {
    return report(err, kText, e.what(), kRunError);
  }
  if (!bad_row.empty()) return report(err, kText, bad_row, kBadInput);
  return out ? kOk : report_output_failed(err, kText);
}

}  // namespace sfsim
