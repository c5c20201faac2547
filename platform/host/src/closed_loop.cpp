/*
 * Runs a vector-control block against a simulated motor in closed loop, and reads the parameter
 * files for both. ClosedLoop::start() initialises the block and zeroes the motor. Each step() then
 * feeds the motor's currents and the speed reference to the block, and drives the motor with the
 * block's voltages over one sample time. run_closed_loop() collects the samples, which summarize()
 * reduces to a final speed error and an RMS angle error. Failures here are thrown as Error.
 */
#include "host/closed_loop.h"

#include "host/run.h"
#include "host/text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace host {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// The first test also covers a ramp time of zero, so the division runs only for 0 < t < ramp_time.
// With speed 100 and ramp_time 0.5, t = 0.1 gives 20.
double SpeedRamp::at(double t) const {
  if (t >= ramp_time) return speed;
  if (t <= 0.0) return 0.0;
  return speed * (t / ramp_time);
}

double LoadStep::at(double t) const { return t >= time ? after : before; }

// The result lies in (-180, 180]: 190 degrees becomes -170, and -180 becomes 180.
double wrapped_degrees(double radians) {
  double d = std::fmod(radians * (180.0 / kPi), 360.0);  // (-360, 360)
  if (d <= -180.0) d += 360.0;
  if (d > 180.0) d -= 360.0;
  return d;
}

// ------------------------------------------------------------- ClosedLoop

bool is_vector_control_block(const Block& block) {
  // The counts are tested before the widths, so no width is asked of a port that does not exist.
  return block.record().num_inputs == 6 && block.input_width(0) >= 1 && block.input_width(5) == 3 &&
         block.record().num_outputs >= 3 && block.output_width(0) == 3 &&
         block.output_width(1) >= 1 && block.output_width(2) >= 1;
}

ClosedLoop::ClosedLoop(Block& block, const PmsmParameters& motor, const SpeedRamp& reference,
                       const LoadStep& load)
    : block_(block), motor_(motor), reference_(reference), load_(load) {
  if (!is_vector_control_block(block_))
    throw Error("'" + block_.path() + "' is not a vector-control block");
  // step() goes through these port pointers without asking the block again, so they must stay
  // valid as long as the loop is stepped.
  w_ref_in_ = block_.input(0);
  i_abc_in_ = block_.input(5);
  u_abc_out_ = block_.output(0);
  w_est_out_ = block_.output(1);
  theta_est_out_ = block_.output(2);
}

void ClosedLoop::start() {
  BlockRun(block_).start();
  // The sample time is read only now because the block sets it while BlockRun::start() runs.
  ts_ = block_.record().sample_time[0];
  // An inherited (-1) or continuous (0) sample time is refused, since step() needs a real interval
  // to advance the motor by. The negated comparison catches NaN as well.
  if (!(ts_ > 0.0) || !std::isfinite(ts_)) {
    std::ostringstream text;
    text << block_.path() << ": sample time " << ts_ << " is not a positive finite number";
    throw Error(text.str());
  }
  motor_.reset();
  k_ = 0;
}

ClosedLoopSample ClosedLoop::step() {
  // Time is computed from the step count, not summed up, so rounding errors do not pile up over a
  // long run.
  const double t = static_cast<double>(k_) * ts_;
  // A diverged motor stops the run here, before NaN or infinity reaches the block's inputs.
  if (!std::isfinite(motor_.i_d()) || !std::isfinite(motor_.i_q()) ||
      !std::isfinite(motor_.w_m()) || !std::isfinite(motor_.theta_m())) {
    std::ostringstream text;
    text << block_.path() << ": the motor's state is no longer finite at t = " << t << " s";
    throw Error(text.str());
  }
  const double w_ref = reference_.at(t);
  w_ref_in_[0] = w_ref;
  i_abc_in_[0] = motor_.i_a();
  i_abc_in_[1] = motor_.i_b();
  i_abc_in_[2] = motor_.i_c();

  BlockRun(block_).hit(t);

  // The sample is taken before the motor advances, so its true and estimated values belong to the
  // same instant t.
  ClosedLoopSample s;
  s.t = t;
  s.w_ref = w_ref;
  s.w_m = motor_.w_m();
  s.w_est = w_est_out_[0];
  const int p = Pmsm::pole_pairs;
  // Both angles are scaled by the pole pairs, so the error is in electrical degrees. Wrapping
  // makes a lead of 359 degrees count as -1.
  s.angle_error_deg = wrapped_degrees(p * motor_.theta_m() - p * theta_est_out_[0]);

  // The load torque and the block's voltages are held constant over the whole interval from t to t
  // + ts_.
  motor_.set_load_torque(load_.at(t));
  motor_.advance(u_abc_out_[0], u_abc_out_[1], u_abc_out_[2], ts_, kSubsteps);
  ++k_;
  return s;
}

void ClosedLoop::terminate() { BlockRun(block_).terminate(); }

std::vector<ClosedLoopSample> run_closed_loop(ClosedLoop& loop, double duration) {
  loop.start();
  // Rounding matters: 0.3 / 0.1 is slightly below 3 in floating point, and truncation would lose a
  // step. Both ends are included, so 3 intervals give 4 samples.
  const long last = std::lround(duration / loop.sample_time());
  std::vector<ClosedLoopSample> samples;
  samples.reserve(static_cast<size_t>(last > 0 ? last + 1 : 1));
  for (long k = 0; k <= last; ++k) samples.push_back(loop.step());
  loop.terminate();
  return samples;
}

void ClosedLoopSummarizer::add(const ClosedLoopSample& s) {
  any_ = true;
  // The last sample is kept whatever its time, because the speed error is taken from it alone.
  // Samples before from_ stay out of the angle sum.
  last_ = s;
  if (s.t < from_) return;
  sum_ += s.angle_error_deg * s.angle_error_deg;
  ++n_;
}

ClosedLoopSummary ClosedLoopSummarizer::summary() const {
  if (!any_) throw Error("a closed-loop run without samples");
  ClosedLoopSummary s;
  // The speed error is signed: 99 against a reference of 100 gives -1 percent.
  s.speed_error_pct = 100.0 * (last_.w_m - last_.w_ref) / last_.w_ref;
  s.angle_error_rms_deg = std::sqrt(sum_ / static_cast<double>(n_));
  return s;
}

ClosedLoopSummary summarize(const std::vector<ClosedLoopSample>& samples) {
  if (samples.empty()) throw Error("a closed-loop run without samples");
  ClosedLoopSummarizer summarizer(samples.back().t);
  for (const ClosedLoopSample& x : samples) summarizer.add(x);
  return summarizer.summary();
}

// ---------------------------------------------------------- parameter files

namespace {

void open(const std::string& path, std::ifstream* in) {
  std::string error;
  if (!open_text_file(path, "parameter file", in, &error)) throw Error(error);
}

struct NamedValue {
  std::string name;
  double value;
};

// The "name = value" lines of a parameter file, in order. With names in
// `known`, a line must give one of them ("unknown WHAT 'NAME'" otherwise).
std::vector<NamedValue> read_named_values(const std::string& path,
                                          const std::vector<std::string>& known, const char* what) {
  std::ifstream in;
  open(path, &in);
  LineReader lines(in);
  std::vector<NamedValue> values;
  std::string line;
  while (lines.next(&line)) {
    const std::string where = path + ":" + std::to_string(lines.line_no()) + ": ";
    // Without a '#', find gives npos and substr keeps the whole line.
    const std::string text = trim(line.substr(0, line.find('#')));
    if (text.empty()) continue;
    const size_t eq = text.find('=');
    // A line without '=' gets an empty name and fails the next test, as "= 5" does. Past that test
    // eq is a valid position, which the value's substr relies on.
    const std::string name = trim(text.substr(0, eq == std::string::npos ? 0 : eq));
    if (name.empty()) throw Error(where + "expected 'name = value'");
    if (!known.empty() && std::find(known.begin(), known.end(), name) == known.end())
      throw Error(where + "unknown " + what + " '" + excerpt(name) + "'");
    for (const NamedValue& v : values)
      if (v.name == name) throw Error(where + "'" + excerpt(name) + "' is given twice");
    NamedValue v{name, 0.0};
    std::string problem;
    if (!parse_number(text.substr(eq + 1), &v.value, &problem)) throw Error(where + problem);
    values.push_back(v);
  }
  // next() returns false both at the end of the file and at an overlong line. Without this check,
  // a file cut short by such a line would pass as complete.
  if (lines.too_long()) throw Error(path + ": " + lines.too_long_message());
  return values;
}

}  // namespace

std::vector<double> read_block_parameters(const std::string& path) {
  std::vector<double> values;
  // The empty list lets through whatever names the file uses. The names are dropped, so the order
  // of the lines decides which value is which.
  for (const NamedValue& v : read_named_values(path, {}, "")) values.push_back(v.value);
  if (values.empty()) throw Error(path + ": no parameter values");
  return values;
}

PmsmParameters read_motor_parameters(const std::string& path) {
  PmsmParameters m;
  // One table gives both the accepted names and the places their values go, so a new parameter
  // needs a single entry here. Value ranges are left to the Pmsm constructor.
  const struct Field {
    const char* name;
    double* value;
  } fields[] = {{"Rs", &m.Rs},         {"Ld", &m.Ld}, {"Lq", &m.Lq},
                {"Psi_pm", &m.Psi_pm}, {"J", &m.J},   {"B", &m.B}};
  std::vector<std::string> names;
  for (const Field& f : fields) names.push_back(f.name);
  const std::vector<NamedValue> values = read_named_values(path, names, "motor parameter");
  for (const Field& f : fields) {
    const auto given = std::find_if(values.begin(), values.end(),
                                    [&](const NamedValue& v) { return v.name == f.name; });
    if (given == values.end())
      throw Error(path + ": motor parameter '" + std::string(f.name) + "' is missing");
    *f.value = given->value;
  }
  return m;
}

}  // namespace host
