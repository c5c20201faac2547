// sfsim closed-loop: a vector-control block around the machine model, from
// standstill up to a speed reference, with a load-torque step half-way.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>

#include "commands.h"
#include "csv.h"
#include "host/closed_loop.h"

namespace sfsim {

namespace {

const char* const kUsage =
    "usage: sfsim closed-loop [--block Jastel|Zentor|Kolvar] [--speed W] [--time T] [--load TL] "
    "[--csv FILE] [--mex-dir DIR] [--params FILE] [--machine FILE]";

// Accepted values of --block, matched with exact case. A name also forms the MEX file name and, in
// lower case, the default parameter file name; the usage text and the error message in
// parse_options repeat the list.
const char* const kBlocks[] = {"Jastel", "Zentor", "Kolvar"};

// An empty params or machine means that no file was given. parse_options fills them in at its end,
// since the default parameter file depends on the block chosen.
struct Options {
  std::string block = "Jastel";
  double speed = kClosedLoopDefaultSpeed;
  double time = kClosedLoopDefaultTime;
  double load = kClosedLoopDefaultLoad;
  std::string csv;
  std::string mex_dir = SFB_MEX_DIR;
  std::string params;   // default: examples/<block in lower case>.params
  std::string machine;  // default: examples/machine.params
};

// Changes only ASCII A to Z, whatever the locale, so that Zentor gives zentor.params.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// Reads the arguments as pairs of option and value; when an option is repeated, the last value
// wins. On false, *error holds the message and *o may already be partly filled.
bool parse_options(const std::vector<std::string>& args, Options* o, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool known = arg == "--block" || arg == "--speed" || arg == "--time" || arg == "--load" ||
                       arg == "--csv" || arg == "--mex-dir" || arg == "--params" || arg == "--machine";
    if (!known) {
      *error = (!arg.empty() && arg[0] == '-' ? "unknown option '" : "unexpected argument '") + arg + "'";
      return false;
    }
    // The next argument is taken as the value even if it looks like an option: "--csv --time 2"
    // sets csv to "--time" and then rejects "2" as an unexpected argument.
    if (i + 1 >= args.size()) {
      *error = arg + " needs a value";
      return false;
    }
    const std::string& value = args[++i];
    if (arg == "--block") {
      bool found = false;
      for (const char* b : kBlocks) found = found || value == b;
      if (!found) {
        *error = "unknown block '" + value + "' (Jastel, Zentor or Kolvar)";
        return false;
      }
      o->block = value;
    } else if (arg == "--speed" || arg == "--time" || arg == "--load") {
      double v;
      // parse_number accepts "nan" and "inf", so finiteness is tested separately. A negative load
      // passes, as only speed and time have a range.
      if (!parse_number(value, &v) || !std::isfinite(v)) {
        *error = arg + " '" + value + "' is not a finite number";
        return false;
      }
      if (arg == "--speed" && !(v > 0.0)) {
        *error = "--speed must be positive (the observers lock at positive speeds)";
        return false;
      }
      if (arg == "--time" && !(v > 0.0 && v <= kClosedLoopMaxTime)) {
        *error = "--time must be positive and at most " + format_number(kClosedLoopMaxTime) + " s";
        return false;
      }
      (arg == "--speed" ? o->speed : arg == "--time" ? o->time : o->load) = v;
    } else if (arg == "--csv") {
      o->csv = value;
    } else if (arg == "--mex-dir") {
      o->mex_dir = value;
    } else if (arg == "--params") {
      o->params = value;
    } else {
      o->machine = value;
    }
  }
  // Done after the loop so that --block may come before or after the other options.
  const std::string examples = SFB_EXAMPLES_DIR;
  if (o->params.empty()) o->params = examples + "/" + lower(o->block) + ".params";
  if (o->machine.empty()) o->machine = examples + "/machine.params";
  return true;
}

// The width is a minimum: wider numbers are not cut to it, and the summary passes 0 to get no
// padding.
std::string fixed(double v, int width, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%*.*f", width, decimals, v);
  return text;
}

std::string general(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

void print_row(std::ostream& out, const host::ClosedLoopSample& s) {
  out << fixed(s.t, 8, 3) << fixed(s.w_ref, 12, 2) << fixed(s.w_m, 12, 2) << fixed(s.w_est, 12, 2)
      << fixed(s.angle_error_deg, 14, 2) << '\n'
      << std::flush;
}

}  // namespace

// Runs in two phases that decide the exit status. Everything up to loop->start() returns kBadInput
// on failure and writes nothing to out; once the sample loop's try block is entered, failures
// return kRunError. Keep new input checks above the first output to preserve that rule.
int closed_loop(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  std::string error;
  if (!parse_options(args, &o, &error)) {
    err << "sfsim closed-loop: " << error << " (" << kUsage << ")\n";
    return kBadInput;
  }

  std::vector<double> params;
  host::MachineParameters machine;
  try {
    params = host::read_block_parameters(o.params);
    machine = host::read_machine_parameters(o.machine);
    // Built only so that an exception from its constructor is reported here as bad input; the
    // object is dropped at the end of the try block.
    host::MachineModel check(machine);
  } catch (const std::exception& e) {
    err << "sfsim closed-loop: " << e.what() << "\n";
    return kBadInput;
  }

  const std::string mex_path = o.mex_dir + "/" + o.block + SFB_MEX_SUFFIX;
  std::shared_ptr<host::MexFile> file;
  try {
    file = std::make_shared<host::MexFile>(mex_path);
  } catch (const host::Error& e) {
    err << "sfsim closed-loop: " << e.what() << "\n";
    return kBadInput;
  }
  host::Model model("closed_loop");
  host::BlockConfig config;
  config.path = "closed_loop/" + o.block;
  // Each number becomes its own 1x1 dialog parameter, in file order.
  for (double p : params) config.params.push_back(mx::scalar(p));
  host::Block block(file, model, std::move(config));
  try {
    block.setup();
  } catch (const host::Error& e) {
    err << "sfsim closed-loop: set-up failed: " << e.what() << "\n";
    return kBadInput;
  }
  // Set-up can fail in two ways, by an exception or by an error status left on the block, so both
  // are checked before the record is used.
  if (const char* status = block.error_status()) {
    err << "sfsim closed-loop: the block refused its set-up: " << status << "\n";
    return kBadInput;
  }
  const BlockRecord& r = block.record();
  // Compared only after set-up, because the declared count is read from the block's record.
  if (r.num_params_declared != r.num_params) {
    err << "sfsim closed-loop: " << o.block << " takes " << r.num_params_declared
        << " dialog parameters, '" << o.params << "' gives " << r.num_params << "\n";
    return kBadInput;
  }

  host::SpeedRamp reference;
  reference.speed = o.speed;
  // At the defaults the ramp lasts 200 / 1000 = 0.2 s and the load steps in at 0.5 s, after the
  // ramp. With --speed 800 the ramp lasts 0.8 s, so the step falls inside it.
  reference.ramp_time = o.speed / kClosedLoopAcceleration;
  host::LoadStep load;
  load.after = o.load;
  load.time = 0.5 * o.time;

  std::unique_ptr<host::ClosedLoop> loop;
  try {
    loop = std::make_unique<host::ClosedLoop>(block, machine, reference, load);
  } catch (const host::Error& e) {
    err << "sfsim closed-loop: " << e.what() << "\n";
    return kBadInput;
  }

  // Opened only once the block and the loop exist, so that a failure before this point leaves an
  // existing file of that name untouched.
  std::ofstream csv;
  if (!o.csv.empty()) {
    csv.open(o.csv);
    if (!csv) {
      err << "sfsim closed-loop: cannot write '" << o.csv << "'\n";
      return kBadInput;
    }
    csv << "t,w_ref,w_true,w_est,angle_error_deg\n";
  }

  try {
    loop->start();
  } catch (const host::Error& e) {
    err << "sfsim closed-loop: " << e.what() << "\n";
    return kBadInput;
  }

  std::vector<host::ClosedLoopSample> samples;
  try {
    const double ts = loop->sample_time();
    // Index of the last sample, not the count: the run takes last + 1 samples, including k = 0.
    // Rounding keeps a quotient just below a whole number from losing a sample.
    const long last = std::lround(o.time / ts);
    // Thins the table to about ten steps. For last = 25 this is 2, giving rows 0, 2 up to 24 and
    // then 25 through the k == last test. Below 10 the division would give 0 and break the modulo,
    // hence the 1.
    const long every = last >= 10 ? last / 10 : 1;
    samples.reserve(static_cast<size_t>(last) + 1);

    out << "closed loop: " << o.block << " (" << mex_path << "), Ts " << general(ts) << " s, "
        << last + 1 << " samples\n"
        << "machine: Rs " << general(machine.Rs) << " Ohm, Ld " << general(machine.Ld) << " H, Lq "
        << general(machine.Lq) << " H, Psi_pm " << general(machine.Psi_pm) << " Wb, J "
        << general(machine.J) << " kg m^2, B " << general(machine.B) << " N m s, 3 pole pairs\n"
        << "reference: 0 to " << general(o.speed) << " rad/s in " << general(reference.ramp_time)
        << " s; load torque " << general(o.load) << " N m from t = " << general(load.time) << " s\n"
        << "       t       w_ref      w_true       w_est  angle_err_deg\n";
    for (long k = 0; k <= last; ++k) {
      const host::ClosedLoopSample s = loop->step();
      samples.push_back(s);
      // The file gets every sample at full precision, unlike the thinned and rounded table.
      if (csv.is_open())
        csv << format_number(s.t) << ',' << format_number(s.w_ref) << ',' << format_number(s.w_m) << ','
            << format_number(s.w_est) << ',' << format_number(s.angle_error_deg) << '\n';
      if (k % every == 0 || k == last) print_row(out, s);
    }
    loop->terminate();
  } catch (const std::exception& e) {
    err << "sfsim closed-loop: " << e.what() << "\n";
    return kRunError;
  }
  if (csv.is_open()) {
    // Buffered data may reach the disk only on closing, so the stream is tested afterwards; a
    // write error from the loop is still set then too.
    csv.close();
    if (!csv) {
      err << "sfsim closed-loop: writing '" << o.csv << "' failed\n";
      return kRunError;
    }
  }

  const host::ClosedLoopSummary summary = host::summarize(samples);
  out << "summary: block=" << o.block << " speed_ref=" << general(o.speed)
      << " speed_error_pct=" << fixed(summary.speed_error_pct, 0, 4)
      << " angle_error_rms_deg=" << fixed(summary.angle_error_rms_deg, 0, 4) << "\n";
  return kOk;
}

}  // namespace sfsim
