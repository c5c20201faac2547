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
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>

#include "commands.h"
#include "csv.h"
#include "host/host.h"
#include "sf_runtime/sf_runtime.h"

namespace sfsim {

namespace {

constexpr const char* kUsage = "sfsim run-chart MEXFILE --chart N --inputs FILE [--step H]";

struct RunChartArgs {
  std::string mex_file;
  bool have_chart = false;
  uint32_t chart = 0;
  std::string inputs;
  double step = 1e-3;
};

// One line: a message of the block or the MEX file may hold line breaks.
std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool parse_args(const std::vector<std::string>& args, RunChartArgs* a, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--chart" || arg == "--inputs" || arg == "--step") {
      if (i + 1 >= args.size()) {
        *error = arg + " needs a value";
        return false;
      }
      const std::string& value = args[++i];
      double v = 0.0;
      if (arg == "--inputs") {
        a->inputs = value;
      } else if (!parse_number(value, &v)) {
        *error = arg + " '" + value + "' is not a number";
        return false;
      } else if (arg == "--chart") {
        if (!(v >= 0.0 && v < 4294967296.0) || v != std::floor(v)) {
          *error = "--chart '" + value + "' is not a chart number";
          return false;
        }
        a->chart = static_cast<uint32_t>(v);
        a->have_chart = true;
      } else {
        if (!(v > 0.0) || !std::isfinite(v)) {
          *error = "--step '" + value + "' is not a positive step size";
          return false;
        }
        a->step = v;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "unknown option '" + arg + "'";
      return false;
    } else if (a->mex_file.empty()) {
      a->mex_file = arg;
    } else {
      *error = "unexpected argument '" + arg + "'";
      return false;
    }
  }
  if (a->mex_file.empty()) *error = "no MEX file given";
  else if (!a->have_chart) *error = "no --chart given";
  else if (a->inputs.empty()) *error = "no --inputs given";
  return error->empty();
}

// The column count of the input file: that of its first numeric line (a
// first line that is not numeric is a header).
bool column_count(const std::string& path, size_t* columns, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open input file '" + path + "'";
    return false;
  }
  int seen = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::vector<std::string> fields = split_fields(line);
    bool numeric = true;
    for (const std::string& f : fields) {
      double v;
      if (!parse_number(f, &v)) numeric = false;
    }
    if (numeric || ++seen > 1) {
      *columns = fields.size();
      return true;
    }
  }
  *error = "the input file '" + path + "' has no input rows";
  return false;
}

}  // namespace

int run_chart(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  RunChartArgs a;
  std::string error;
  if (!parse_args(args, &a, &error)) {
    err << "sfsim run-chart: " << error << " (usage: " << kUsage << ")\n";
    return kBadInput;
  }
  size_t columns = 0;
  std::vector<std::vector<double>> rows;
  if (!column_count(a.inputs, &columns, &error) || !read_numeric_csv(a.inputs, columns, &rows, &error)) {
    err << "sfsim run-chart: " << error << "\n";
    return kBadInput;
  }
  if (rows.empty() || columns > static_cast<size_t>(kMaxPorts)) {
    err << "sfsim run-chart: the input file '" << a.inputs << "' "
        << (rows.empty() ? "has no input rows" : "has more columns than a block has input ports")
        << "\n";
    return kBadInput;
  }

  std::shared_ptr<host::MexFile> file;
  try {
    file = std::make_shared<host::MexFile>(a.mex_file);
  } catch (const host::Error& e) {
    err << "sfsim run-chart: " << one_line(e.what()) << "\n";
    return kBadInput;
  }
  const std::string suffix = "_sfun";
  const std::string& sfunction = file->name();
  if (sfunction.size() <= suffix.size() ||
      sfunction.compare(sfunction.size() - suffix.size(), suffix.size(), suffix) != 0) {
    err << "sfsim run-chart: '" << a.mex_file << "' is not a chart S-function (its name does not end in "
        << suffix << ")\n";
    return kBadInput;
  }
  const std::string model_name = sfunction.substr(0, sfunction.size() - suffix.size());

  host::Model model(model_name);
  const int inputs = static_cast<int>(columns);
  host::Block block(file, model,
                    host::chart_block_config(model_name + "/chart" + std::to_string(a.chart), a.chart,
                                             inputs));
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
      err << "sfsim run-chart: chart " << a.chart << " of model " << model_name << " takes "
          << data - 1 << " inputs; the input file has " << columns << " columns\n";
      return kBadInput;
    }
    if (!start_error.empty()) throw host::Error(start_error);
  } catch (const host::Error& e) {
    err << "sfsim run-chart: " << one_line(e.what()) << "\n";
    return kBadInput;
  }

  std::ostringstream csv;
  csv << "step,y\n";
  try {
    for (size_t k = 0; k < rows.size(); ++k) {
      for (int p = 0; p < inputs; ++p) block.input(p)[0] = rows[k][static_cast<size_t>(p)];
      run.step();
      csv << k << ',' << format_number(block.output(1)[0]) << "\n";
    }
    run.terminate();
  } catch (const host::Error& e) {
    out << csv.str();
    err << "sfsim run-chart: " << one_line(e.what()) << "\n";
    return kRunError;
  }
  out << csv.str();
  return kOk;
}

}  // namespace sfsim
