// sfsim run-block: one vector-control block driven by a table of inputs.
#include <memory>
#include <ostream>

#include "commands.h"
#include "common.h"
#include "csv.h"
#include "host/block.h"
#include "host/closed_loop.h"
#include "host/mex_file.h"
#include "host/model.h"
#include "host/run.h"
#include "host/text.h"

namespace sfsim {

namespace {

const CommandText& kText = kRunBlockCommand;

// Drives one block open loop: each row of the input table becomes one sample hit and one printed
// CSV row. Arguments and table are checked first, then the MEX file is loaded, the block set up
// and its port layout compared with the ports that the loop touches. A refusal before the run
// returns kBadInput and leaves out empty; a host::Error during the run returns kRunError.
struct RunBlockArgs {
  std::string mex_file;
  std::vector<double> params;
  std::string inputs;
};

bool parse(const ParsedArgs& p, RunBlockArgs* a, std::string* error) {
  a->mex_file = p.positional[0];
  a->inputs = *p.value("--inputs");
  for (const std::string& f : split_fields(*p.value("--params"))) {
    double v;
    std::string problem;
    if (!host::parse_number(f, &v, &problem)) {
      *error = "parameter " + problem;
      return false;
    }
    a->params.push_back(v);
  }
  return true;
}

}  // namespace

int run_block(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
              std::ostream& err) {
  ParsedArgs parsed;
  RunBlockArgs a;
  std::string error;
  if (!parse_args(args, {"--params", "--inputs"}, {"--params", "--inputs"}, true, &parsed,
                  &error) ||
      !parse(parsed, &a, &error))
    return report_usage(err, kText, error);
  Table rows;
  if (!rows.open(a.inputs, in, 4, &error)) return report(err, kText, error, kBadInput);

  const std::shared_ptr<host::MexFile> file = load_mex_file(mex_file_path(a.mex_file), &error);
  if (!file) return report(err, kText, error, kBadInput);
  if (is_chart_sfunction(file->name()))
    return report(err, kText,
                  "'" + a.mex_file + "' is not a vector-control block (it is a chart S-function)",
                  kBadInput);
  host::Model model("run_block");
  host::BlockConfig config;
  config.path = "run_block/" + file->name();
  for (double p : a.params) config.params.push_back(mx::scalar(p));
  host::Block block(file, model, std::move(config));
  if (!set_up_block(block, &error)) return report(err, kText, error, kBadInput);
  const BlockRecord& r = block.record();
  if (r.num_params_declared != r.num_params) {
    return report(err, kText,
                  "the block takes " + counted(r.num_params_declared, "dialog parameter") + ", " +
                      std::to_string(r.num_params) + (r.num_params == 1 ? " was" : " were") +
                      " given",
                  kBadInput);
  }
  if (!host::is_vector_control_block(block))
    return report(err, kText, "'" + a.mex_file + "' is not a vector-control block", kBadInput);

  // Each row runs as it is read and goes out at once: neither the table nor
  // the output is ever held. A bad row ends the run after the rows before it.
  out << "call,U_a,U_b,U_c,w_est,theta_est";
  for (int i = 0; i < block.num_states(); ++i) out << ",x" << i;
  out << "\n";
  std::string bad_row;
  try {
    host::BlockRun run(block);
    run.start();
    const double ts = r.sample_time[0];
    double row[4];
    for (size_t k = 0; out && rows.next(row, &bad_row); ++k) {
      block.input(0)[0] = row[0];
      for (int j = 0; j < 3; ++j) block.input(5)[j] = row[j + 1];
      run.hit(static_cast<double>(k) * ts);
      const double* u = block.output(0);
      out << k << ',' << format_number(u[0]) << ',' << format_number(u[1]) << ','
          << format_number(u[2]) << ',' << format_number(block.output(1)[0]) << ','
          << format_number(block.output(2)[0]);
      for (int i = 0; i < block.num_states(); ++i) out << ',' << format_number(block.states()[i]);
      out << "\n";
    }
    run.terminate();
  } catch (const host::Error& e) {
    return report(err, kText, e.what(), kRunError);
  }
  if (!bad_row.empty()) return report(err, kText, bad_row, kBadInput);
  return out ? kOk : report_output_failed(err, kText);
}

}  // namespace sfsim
