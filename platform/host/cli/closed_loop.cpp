// sfsim closed-loop: a vector-control block around the motor model, from
// standstill up to a speed reference, with a load-torque step half-way.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>

#include "commands.h"
#include "common.h"
#include "csv.h"
#include "host/closed_loop.h"
#include "host/text.h"

namespace sfsim {

namespace {

const CommandText& kText = kClosedLoopCommand;

// Accepted values of --block, matched with exact case. A name also forms the MEX file name and, in
// lower case, the default parameter file name; the usage text and the error message in
// parse_options repeat the list.
const char* const kBlocks[] = {"Jastel", "Zentor", "Kolvar"};

struct Options {
  std::string block = "Jastel";
  double speed = kClosedLoopDefaultSpeed;
  double time = kClosedLoopDefaultTime;
  double load = kClosedLoopDefaultLoad;
  std::string csv;
  std::string mex_dir = SFB_MEX_DIR;
  std::string params;  // default: examples/<block in lower case>.params
  std::string motor;   // default: examples/motor.params
};

// Changes only ASCII A to Z, whatever the locale, so that Zentor gives zentor.params.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

bool parse_options(const ParsedArgs& p, Options* o, std::string* error) {
  if (const std::string* block = p.value("--block")) {
    bool found = false;
    for (const char* b : kBlocks) found = found || *block == b;
    if (!found) {
      *error = "unknown block '" + host::excerpt(*block) + "' (Jastel, Zentor or Kolvar)";
      return false;
    }
    o->block = *block;
  }
  for (const char* option : {"--speed", "--time", "--load"}) {
    const std::string* value = p.value(option);
    if (!value) continue;
    const std::string arg = option;
    double v;
    if (!host::parse_number(*value, &v) || !std::isfinite(v)) {
      *error = arg + " '" + host::excerpt(*value) + "' is not a finite number";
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
  }
  if (const std::string* v = p.value("--csv")) o->csv = *v;
  if (const std::string* v = p.value("--mex-dir")) o->mex_dir = *v;
  if (const std::string* v = p.value("--params")) o->params = *v;
  if (const std::string* v = p.value("--motor")) o->motor = *v;
  const std::string examples = SFB_EXAMPLES_DIR;
  if (o->params.empty()) o->params = examples + "/" + lower(o->block) + ".params";
  if (o->motor.empty()) o->motor = examples + "/motor.params";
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

// Why a run of this length at sample time ts, to this reference, cannot
// give a summary ("" when it can); *last the index of its last sample.
std::string run_problem(const Options& o, double ts, const host::SpeedRamp& reference, long* last) {
  const double n = o.time / ts;
  if (!(n < static_cast<double>(kClosedLoopMaxSamples)) ||
      std::lround(n) + 1 > kClosedLoopMaxSamples) {
    return "a run of " + general(o.time) + " s at Ts " + general(ts) + " s has more than " +
           std::to_string(kClosedLoopMaxSamples) + " samples";
  }
  *last = std::lround(n);
  if (*last < 1) {
    const std::string needed =
        0.5 * ts <= kClosedLoopMaxTime
            ? "--time " + general(0.5 * ts) + " s or more"
            : "no --time of at most " + general(kClosedLoopMaxTime) + " s gives them";
    return "--time " + general(o.time) + " s gives 1 sample at Ts " + general(ts) +
           " s; the summary needs at least 2 (" + needed + ")";
  }
  const double w_end = reference.at(static_cast<double>(*last) * ts);
  if (!std::isfinite(100.0 / w_end)) {
    return "the speed reference at the end of the run, " + general(w_end) +
           " rad/s, is too small for a percentage";
  }
  return "";
}

// The block of a run and the motor it drives, as the files give them. The
// block goes before its model.
struct Plant {
  std::string mex_path;
  std::shared_ptr<host::MexFile> file;
  std::unique_ptr<host::Model> model;
  std::unique_ptr<host::Block> block;
  host::PmsmParameters motor;
};

// Reads the parameter files, loads the block's MEX file and sets the block
// up; false with one line in *error when any of it fails.
bool make_plant(const Options& o, Plant* plant, std::string* error) {
  std::vector<double> params;
  try {
    params = host::read_block_parameters(o.params);
    plant->motor = host::read_motor_parameters(o.motor);
    host::Pmsm check(plant->motor);
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
  plant->mex_path = o.mex_dir + "/" + o.block + SFB_MEX_SUFFIX;
  plant->file = load_mex_file(plant->mex_path, error);
  if (!plant->file) return false;
  plant->model = std::make_unique<host::Model>("closed_loop");
  host::BlockConfig config;
  config.path = "closed_loop/" + o.block;
  for (double p : params) config.params.push_back(mx::scalar(p));
  plant->block = std::make_unique<host::Block>(plant->file, *plant->model, std::move(config));
  if (!set_up_block(*plant->block, error)) return false;
  const BlockRecord& r = plant->block->record();
  if (r.num_params_declared != r.num_params) {
    *error = o.block + " takes " + counted(r.num_params_declared, "dialog parameter") + ", '" +
             o.params + "' gives " + std::to_string(r.num_params);
    return false;
  }
  return true;
}

void print_header(std::ostream& out, const Options& o, const Plant& plant, double ts, long last,
                  const host::SpeedRamp& reference, const host::LoadStep& load) {
  const host::PmsmParameters& m = plant.motor;
  out << "closed loop: " << o.block << " (" << plant.mex_path << "), Ts " << general(ts) << " s, "
      << last + 1 << " samples\n"
      << "motor: Rs " << general(m.Rs) << " Ohm, Ld " << general(m.Ld) << " H, Lq " << general(m.Lq)
      << " H, Psi_pm " << general(m.Psi_pm) << " Wb, J " << general(m.J) << " kg m^2, B "
      << general(m.B) << " N m s, 3 pole pairs\n"
      << "reference: 0 to " << general(o.speed) << " rad/s in " << general(reference.ramp_time)
      << " s; load torque " << general(o.load) << " N m from t = " << general(load.time) << " s\n"
      << "       t       w_ref      w_true       w_est  angle_err_deg\n";
}

void write_csv_row(std::ostream& csv, const host::ClosedLoopSample& s) {
  csv << format_number(s.t) << ',' << format_number(s.w_ref) << ',' << format_number(s.w_m) << ','
      << format_number(s.w_est) << ',' << format_number(s.angle_error_deg) << '\n';
}

}  // namespace

int closed_loop(const std::vector<std::string>& args, std::istream&, std::ostream& out,
                std::ostream& err) {
  ParsedArgs parsed;
  Options o;
  std::string error;
  if (!parse_args(
          args,
          {"--block", "--speed", "--time", "--load", "--csv", "--mex-dir", "--params", "--motor"},
          {}, false, &parsed, &error) ||
      !parse_options(parsed, &o, &error))
    return report_usage(err, kText, error);

  Plant plant;
  if (!make_plant(o, &plant, &error)) return report(err, kText, error, kBadInput);

  host::SpeedRamp reference;
  reference.speed = o.speed;
  reference.ramp_time = o.speed / kClosedLoopAcceleration;
  host::LoadStep load;
  load.after = o.load;
  load.time = 0.5 * o.time;

  std::unique_ptr<host::ClosedLoop> loop;
  try {
    loop = std::make_unique<host::ClosedLoop>(*plant.block, plant.motor, reference, load);
    loop->start();
  } catch (const host::Error& e) {
    return report(err, kText, e.what(), kBadInput);
  }
  // The block's sample time is known from its start on: what it makes of the
  // run is checked before anything is printed.
  const double ts = loop->sample_time();
  long last = 0;
  std::ofstream csv;
  error = run_problem(o, ts, reference, &last);
  if (error.empty() && !o.csv.empty()) {
    csv.open(o.csv);
    if (!csv) error = "cannot write '" + o.csv + "'";
  }
  if (!error.empty()) {
    try {
      loop->terminate();
    } catch (const host::Error&) {
      // The refusal is what is said.
    }
    return report(err, kText, error, kBadInput);
  }
  if (csv.is_open()) csv << "t,w_ref,w_true,w_est,angle_error_deg\n";

  // Each sample goes to the file and into the summary as it comes; none is
  // kept.
  host::ClosedLoopSummarizer summarizer(static_cast<double>(last) * ts);
  try {
    const long every = last >= 10 ? last / 10 : 1;
    print_header(out, o, plant, ts, last, reference, load);
    for (long k = 0; k <= last && out && (!csv.is_open() || csv); ++k) {
      const host::ClosedLoopSample s = loop->step();
      summarizer.add(s);
      if (csv.is_open()) write_csv_row(csv, s);
      if (k % every == 0 || k == last) print_row(out, s);
    }
    loop->terminate();
  } catch (const std::exception& e) {
    return report(err, kText, e.what(), kRunError);
  }
  if (!out) return report_output_failed(err, kText);
  if (csv.is_open()) {
    csv.close();
    if (!csv) return report(err, kText, "writing '" + o.csv + "' failed", kRunError);
  }

  const host::ClosedLoopSummary summary = summarizer.summary();
  if (!std::isfinite(summary.speed_error_pct) || !std::isfinite(summary.angle_error_rms_deg)) {
    return report(err, kText,
                  "the run's summary is not a number (speed error " +
                      general(summary.speed_error_pct) + " %, angle error RMS " +
                      general(summary.angle_error_rms_deg) + " deg)",
                  kRunError);
  }
  out << "summary: block=" << o.block << " speed_ref=" << general(o.speed)
      << " speed_error_pct=" << fixed(summary.speed_error_pct, 0, 4)
      << " angle_error_rms_deg=" << fixed(summary.angle_error_rms_deg, 0, 4) << "\n";
  return kOk;
}

}  // namespace sfsim
