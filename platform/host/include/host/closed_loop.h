// The closed loop: one vector-control block, a loaded MEX file driven through
// the host, around the motor model (host/pmsm.h).
//
// At each of the block's sample hits t_k = k*Ts (Ts its sample time) the loop
//   1. sets the model time to t_k (a major step);
//   2. puts the speed reference into input port 0 and the motor's phase
//      currents at t_k into input port 5;
//   3. calls the block's outputs (flag 104) and update (flag 105);
//   4. records t_k, the reference, the true mechanical speed, the estimated
//      mechanical speed (output port 1) and the electrical-angle error;
//   5. integrates the motor over [t_k, t_k + Ts] with classical RK4 in
//      kSubsteps steps, the block's phase voltages (output port 0) and the
//      load torque at t_k held.
// The motor starts at standstill at rotor angle 0, the block from its
// initial conditions. The block sees only the reference and the currents.
//
// A step allocates nothing: the block's calls do not, the motor model does
// not, and the sample goes back by value.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "host/block.h"
#include "host/pmsm.h"

namespace host {

// The mechanical speed reference: a linear ramp from 0 at t = 0 to `speed` at
// t = ramp_time, then held (ramp_time 0: a step at t = 0).
struct SpeedRamp {
  double speed = 0.0;      // rad/s
  double ramp_time = 0.0;  // s
  double at(double t) const;
};

// The load torque: `before` until `time`, `after` from `time` on.
struct LoadStep {
  double before = 0.0;                                    // N m
  double after = 0.0;                                     // N m
  double time = std::numeric_limits<double>::infinity();  // s
  double at(double t) const;
};

struct ClosedLoopSample {
  double t;                // time of the sample hit [s]
  double w_ref;            // speed reference given to the block [rad/s]
  double w_m;              // true mechanical speed [rad/s]
  double w_est;            // estimated mechanical speed, output port 1 [rad/s]
  double angle_error_deg;  // true electrical angle 3*theta_m minus the estimated
                           // 3*theta_est (output port 2), wrapped to (-180, 180]
};

// An angle difference in radians as degrees in (-180, 180].
double wrapped_degrees(double radians);

// Whether a block that is set up has the ports of a vector-control block:
// six inputs, with w_ref on port 0 and i_abc (width 3) on port 5, and at
// least three outputs, U_abc (width 3), w_est and theta_est on ports 0, 1
// and 2.
bool is_vector_control_block(const Block& block);

class ClosedLoop {
 public:
  static constexpr int kSubsteps = 10;  // RK4 steps per sample period

  // `block` must be set up (Block::setup) as a vector-control block
  // (is_vector_control_block). Throws Error otherwise, and
  // std::invalid_argument for bad motor parameters.
  ClosedLoop(Block& block, const PmsmParameters& motor, const SpeedRamp& reference,
             const LoadStep& load);

  // Sample times, start and initial conditions of the block (an error status
  // is thrown as Error); the motor at standstill, angle 0; time 0. Throws
  // Error when the block's sample time is not a positive finite number.
  void start();
  // One sample hit (see above). Throws Error when the block sets an error
  // status or when the motor's state is no longer finite (the block drove
  // it, or the load torque, beyond what a double holds), and MatlabError when
  // the block's MEX file raises.
  ClosedLoopSample step();
  void terminate();

  double sample_time() const { return ts_; }
  long hits() const { return k_; }
  const Pmsm& motor() const { return motor_; }
  Block& block() { return block_; }

 private:
  Block& block_;
  Pmsm motor_;
  SpeedRamp reference_;
  LoadStep load_;
  double ts_ = 0.0;
  long k_ = 0;
  double* w_ref_in_ = nullptr;
  double* i_abc_in_ = nullptr;
  const double* u_abc_out_ = nullptr;
  const double* w_est_out_ = nullptr;
  const double* theta_est_out_ = nullptr;
};

// What a run comes to.
struct ClosedLoopSummary {
  // 100*(w_m - w_ref)/w_ref at the last sample.
  double speed_error_pct = 0.0;
  // RMS of angle_error_deg over the samples at or after 80 % of the last
  // sample's time.
  double angle_error_rms_deg = 0.0;
};
// Throws Error for an empty run.
ClosedLoopSummary summarize(const std::vector<ClosedLoopSample>& samples);

// The same summary gathered one sample at a time, without keeping the
// samples: give it the time of the run's last sample, then every sample in
// order. Its figures are those of summarize over the same samples, bit for
// bit.
class ClosedLoopSummarizer {
 public:
  explicit ClosedLoopSummarizer(double last_time) : from_(0.8 * last_time) {}
  void add(const ClosedLoopSample& s);
  // Throws Error when no sample was added.
  ClosedLoopSummary summary() const;

 private:
  double from_;
  bool any_ = false;
  ClosedLoopSample last_{};
  double sum_ = 0.0;
  long n_ = 0;
};

// Runs `duration` seconds: sample hits at 0, Ts, ..., up to and including
// the last hit not after `duration` (plus rounding), and gives every sample.
std::vector<ClosedLoopSample> run_closed_loop(ClosedLoop& loop, double duration);

// Parameter files of the closed loop: one line "name = value" a parameter,
// each name at most once; '#' starts a comment (the unit, say) and blank
// lines are ignored (examples/*.params). Both readers throw Error with one
// line naming the file (and the line) and the problem.
//
// A block's dialog parameters, one line each in dialog order: the order of
// the lines decides, the names are the reader's (those of the block's
// dialog).
std::vector<double> read_block_parameters(const std::string& path);
// The motor: Rs, Ld, Lq, Psi_pm, J and B, each exactly once, in any order.
PmsmParameters read_motor_parameters(const std::string& path);

}  // namespace host
