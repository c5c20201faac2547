// sfsim run-block: one vector-control block driven by a table of inputs.
#include <memory>
#include <ostream>
#include <sstream>

#include "commands.h"
#include "csv.h"
#include "host/host.h"

namespace sfsim {

namespace {

// Drives one block open loop: each row of the input table becomes one sample hit and one printed
// CSV row. Arguments and table are checked first, then the MEX file is loaded, the block set up
// and its port layout compared with the ports that the loop touches. A refusal before the run
// returns kBadInput and leaves out empty; a host::Error during the run returns kRunError.
struct RunBlockArgs {
  std::string mex_file;
  std::vector<double> params;
  std::string inputs;
};

bool parse_args(const std::vector<std::string>& args, RunBlockArgs* a, std::string* error) {
  bool have_params = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--params" || arg == "--inputs") {
      if (i + 1 >= args.size()) {
        *error = arg + " needs a value";
        return false;
      }
      // Taking the value here also steps past it, so a list that begins with a minus sign, as in
      // "--params -1,2", is not mistaken for an option.
      const std::string& value = args[++i];
      if (arg == "--inputs") {
        a->inputs = value;
        continue;
      }
      have_params = true;
      for (const std::string& f : split_fields(value)) {
        double v;
        if (!parse_number(f, &v)) {
          *error = "parameter '" + f + "' is not a number";
          return false;
        }
        // Values are appended, so "--params 1,2 --params 3" gives 1, 2, 3, whereas a repeated
        // --inputs replaces the earlier one.
        a->params.push_back(v);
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
  else if (!have_params) *error = "no --params given";
  else if (a->inputs.empty()) *error = "no --inputs given";
  // Success is read from the message itself, so the caller must pass in an empty string.
  return error->empty();
}

}  // namespace

int run_block(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  RunBlockArgs a;
  std::string error;
  if (!parse_args(args, &a, &error)) {
    err << "sfsim run-block: " << error
        << " (usage: sfsim run-block MEXFILE --params P0,P1,... --inputs FILE)\n";
    return kBadInput;
  }
  std::vector<std::vector<double>> rows;
  // Four columns: the value for input port 0, then the three for port 5.
  if (!read_numeric_csv(a.inputs, 4, &rows, &error)) {
    err << "sfsim run-block: " << error << "\n";
    return kBadInput;
  }

  std::shared_ptr<host::MexFile> file;
  try {
    file = std::make_shared<host::MexFile>(a.mex_file);
  } catch (const host::Error& e) {
    err << "sfsim run-block: " << e.what() << "\n";
    return kBadInput;
  }
  host::Model model("run_block");
  host::BlockConfig config;
  config.path = "run_block/" + file->name();
  for (double p : a.params) config.params.push_back(mx::scalar(p));
  host::Block block(file, model, std::move(config));
  try {
    block.setup();
  } catch (const host::Error& e) {
    err << "sfsim run-block: set-up failed: " << e.what() << "\n";
    return kBadInput;
  }
  const BlockRecord& r = block.record();
  // A refusal by the block itself does not throw from setup(); it stays in the error status and
  // has to be asked for.
  if (const char* status = block.error_status()) {
    err << "sfsim run-block: the block refused its set-up: " << status << "\n";
    return kBadInput;
  }
  if (r.num_params_declared != r.num_params) {
    err << "sfsim run-block: the block takes " << r.num_params_declared << " dialog parameters, "
        << r.num_params << " were given\n";
    return kBadInput;
  }
  // The counts are tested before the widths, so port 5 is only asked about once six inputs are
  // known to exist.
  if (r.num_inputs != 6 || block.input_width(0) < 1 || block.input_width(5) < 3 || r.num_outputs < 3 ||
      block.output_width(0) < 3) {
    err << "sfsim run-block: '" << a.mex_file << "' is not a vector-control block\n";
    return kBadInput;
  }

  std::ostringstream csv;
  csv << "call,U_a,U_b,U_c,w_est,theta_est";
  for (int i = 0; i < block.num_states(); ++i) csv << ",x" << i;
  csv << "\n";
  try {
    host::BlockRun run(block);
    run.start();
    // Read after start(), which is where the block's sample times are initialized.
    const double ts = r.sample_time[0];
    for (size_t k = 0; k < rows.size(); ++k) {
      block.input(0)[0] = rows[k][0];
      for (int j = 0; j < 3; ++j) block.input(5)[j] = rows[k][static_cast<size_t>(j) + 1];
      // Time is a product, not a running sum, so rounding does not build up: with ts 0.001, row 3
      // runs at 0.003.
      run.hit(static_cast<double>(k) * ts);
      const double* u = block.output(0);
      csv << k << ',' << format_number(u[0]) << ',' << format_number(u[1]) << ',' << format_number(u[2])
          << ',' << format_number(block.output(1)[0]) << ',' << format_number(block.output(2)[0]);
      // hit() calls outputs before update, so these are the states after this row's update.
      for (int i = 0; i < block.num_states(); ++i) csv << ',' << format_number(block.states()[i]);
      csv << "\n";
    }
    run.terminate();
  } catch (const host::Error& e) {
    // Rows finished before the error are still printed.
    out << csv.str();
    err << "sfsim run-block: " << e.what() << "\n";
    return kRunError;
  }
  out << csv.str();
  return kOk;
}

}  // namespace sfsim
