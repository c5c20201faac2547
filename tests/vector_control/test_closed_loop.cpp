// The vector-control blocks in closed loop around the motor model: the real
// MEX files with their shipped parameters (examples/), driven by the host
// from standstill. These runs are the evidence that the controller and each
// observer work: the estimated angle locks to the rotor's and the speed
// follows the reference, also against a load step.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/block.h"
#include "host/closed_loop.h"
#include "host/mex_file.h"
#include "host/model.h"
#include "support/live_arrays.h"
#include "support/temp_path.h"

namespace {

const std::string kMexDir = SFB_MEX_DIR;
const std::string kExamples = SFB_EXAMPLES_DIR;

// What each block reaches with its shipped parameters at 200 rad/s without
// load (speed error at the end, RMS angle error over the last 20 %), with
// headroom: these runs give speed errors below 0.0001 % and RMS angle errors
// of 0.87 (Jastel), 2.25 (Zentor) and 1.72 (Kolvar) degrees; the demo's run
// with its 0.05 N m load step gives 0.99, 2.51 and 1.98. The angle error
// is mostly a lag proportional to speed: half a sample period (Jastel's
// backward difference), about one (Kolvar's forward-Euler voltage model)
// and a little more (Zentor's current model runs on the previous voltage).
struct Margin {
  const char* block;
  const char* params;
  double angle_rms_deg;  // bound on the RMS angle error over the last 20 %
  double angle_max_deg;  // bound on any angle error over the last 20 %
};
const Margin kMargins[] = {
    {"Jastel", "jastel.params", 1.5, 2.0},
    {"Zentor", "zentor.params", 3.5, 5.0},
    {"Kolvar", "kolvar.params", 2.5, 3.5},
};
constexpr double kSpeedErrorPct = 0.25;

// The shipped motor: Psi_pm 0.0124 Wb, three pole pairs, so the torque
// constant is 1.5*3*0.0124 = 0.0558 N m/A.
constexpr double kTorqueConstant = 1.5 * 3 * 0.0124;

class ClosedLoopRun : public testsupport::LiveArrayTest {
 protected:
  void load(const Margin& m) {
    file_ = std::make_shared<host::MexFile>(kMexDir + "/" + m.block + SFB_MEX_SUFFIX);
    model_ = std::make_unique<host::Model>("loop");
    host::BlockConfig c;
    c.path = std::string("loop/") + m.block;
    for (double v : host::read_block_parameters(kExamples + "/" + m.params))
      c.params.push_back(mx::scalar(v));
    block_ = std::make_unique<host::Block>(file_, *model_, std::move(c));
    block_->setup();
    ASSERT_EQ(block_->error_status(), nullptr);
    motor_ = host::read_motor_parameters(kExamples + "/motor.params");
  }
  std::vector<host::ClosedLoopSample> run(const host::SpeedRamp& ramp, const host::LoadStep& load,
                                          double duration) {
    loop_ = std::make_unique<host::ClosedLoop>(*block_, motor_, ramp, load);
    return host::run_closed_loop(*loop_, duration);
  }
  void TearDown() override {
    loop_.reset();
    block_.reset();
    model_.reset();
    file_.reset();
    LiveArrayTest::TearDown();
  }

  std::shared_ptr<host::MexFile> file_;
  std::unique_ptr<host::Model> model_;
  std::unique_ptr<host::Block> block_;
  std::unique_ptr<host::ClosedLoop> loop_;
  host::PmsmParameters motor_;
};

host::SpeedRamp ramp_to(double speed, double ramp_time) {
  host::SpeedRamp r;
  r.speed = speed;
  r.ramp_time = ramp_time;
  return r;
}

TEST_F(ClosedLoopRun, EachBlockStartsFromStandstillAndLocksToTheRotor) {
  for (const Margin& m : kMargins) {
    SCOPED_TRACE(m.block);
    load(m);
    const auto samples = run(ramp_to(200.0, 0.2), host::LoadStep{}, 1.0);
    ASSERT_EQ(samples.size(), 20001u);  // hits at 0, 50 us, ..., 1 s

    // The first hit: standstill, angle 0, nothing estimated yet.
    EXPECT_EQ(samples.front().t, 0.0);
    EXPECT_EQ(samples.front().w_m, 0.0);
    EXPECT_EQ(samples.front().w_est, 0.0);
    EXPECT_EQ(samples.front().angle_error_deg, 0.0);

    const host::ClosedLoopSummary s = host::summarize(samples);
    EXPECT_LT(std::fabs(s.speed_error_pct), kSpeedErrorPct);
    EXPECT_LT(s.angle_error_rms_deg, m.angle_rms_deg);
    for (const host::ClosedLoopSample& x : samples) {
      if (x.t < 0.8) continue;
      ASSERT_LT(std::fabs(x.angle_error_deg), m.angle_max_deg) << "t = " << x.t;
      ASSERT_NEAR(x.w_est, x.w_m, 0.005 * 200.0) << "t = " << x.t;
    }
    // At constant speed without load the motor carries only its friction:
    // i_q = B*w/Kt.
    EXPECT_NEAR(loop_->motor().i_q(), motor_.B * 200.0 / kTorqueConstant, 0.01);
  }
}

TEST_F(ClosedLoopRun, ALoadStepIsRejected) {
  // 0.1 N m (1.8 A) from t = 0.5 s: the speed dips, the integrators take the
  // load over, and the speed is back within 1 % well before the end while
  // the angle stays locked.
  for (const Margin& m : kMargins) {
    SCOPED_TRACE(m.block);
    load(m);
    host::LoadStep step;
    step.after = 0.1;
    step.time = 0.5;
    const auto samples = run(ramp_to(200.0, 0.2), step, 1.0);
    double lowest = 1e9;
    for (const host::ClosedLoopSample& x : samples) {
      if (x.t < 0.5) continue;
      lowest = std::min(lowest, x.w_m);
      ASSERT_LT(std::fabs(x.angle_error_deg), 10.0) << "t = " << x.t;
      if (x.t >= 0.85) {
        ASSERT_NEAR(x.w_m, 200.0, 2.0) << "t = " << x.t;
      }
    }
    EXPECT_LT(lowest, 195.0);  // the load did act
    const host::ClosedLoopSummary s = host::summarize(samples);
    EXPECT_LT(std::fabs(s.speed_error_pct), kSpeedErrorPct);
    // The torque balance at the end: Kt*i_q = T_load + B*w.
    EXPECT_NEAR(loop_->motor().i_q(), (0.1 + motor_.B * 200.0) / kTorqueConstant, 0.02);
  }
}

TEST_F(ClosedLoopRun, EachHitFeedsTheMotorCurrentsAndIntegratesOnePeriod) {
  load(kMargins[0]);
  loop_ =
      std::make_unique<host::ClosedLoop>(*block_, motor_, ramp_to(100.0, 0.1), host::LoadStep{});
  loop_->start();
  const double ts = loop_->sample_time();
  EXPECT_EQ(ts, 5e-5);  // the shipped Ts
  for (int k = 0; k < 400; ++k) {
    const double i_a = loop_->motor().i_a(), i_b = loop_->motor().i_b(), i_c = loop_->motor().i_c();
    const host::ClosedLoopSample s = loop_->step();
    ASSERT_EQ(s.t, k * ts);
    ASSERT_NEAR(s.w_ref, 1000.0 * s.t, 1e-9);  // 100 rad/s in 0.1 s
    ASSERT_EQ(block_->input(0)[0], s.w_ref);
    ASSERT_EQ(block_->input(5)[0], i_a);
    ASSERT_EQ(block_->input(5)[1], i_b);
    ASSERT_EQ(block_->input(5)[2], i_c);
    ASSERT_EQ(s.w_est, block_->output(1)[0]);
    ASSERT_NEAR(loop_->motor().time(), (k + 1) * ts, 1e-15);
  }
  EXPECT_EQ(loop_->hits(), 400);
  // A restart goes back to standstill and to the block's initial conditions.
  loop_->start();
  EXPECT_EQ(loop_->motor().w_m(), 0.0);
  EXPECT_EQ(loop_->motor().theta_m(), 0.0);
  EXPECT_EQ(block_->states()[5], 0.0);
  EXPECT_EQ(loop_->step().t, 0.0);
}

TEST_F(ClosedLoopRun, RefusesWhatIsNotAVectorControlBlockOrHasNoSamplePeriod) {
  load(kMargins[0]);
  EXPECT_TRUE(host::is_vector_control_block(*block_));
  // A block that never ran its set-up declares no ports.
  host::BlockConfig c;
  c.path = "loop/bare";
  host::Block bare(file_, *model_, std::move(c));
  EXPECT_FALSE(host::is_vector_control_block(bare));
  EXPECT_THROW(host::ClosedLoop(bare, motor_, ramp_to(1.0, 0.0), host::LoadStep{}), host::Error);
  // Ts = 0 (or NaN) leaves the loop without a sample period.
  for (double ts : {0.0, -1e-4, std::nan("")}) {
    block_->set_param(0, mx::scalar(ts));  // start() reads the sample time anew
    host::ClosedLoop loop(*block_, motor_, ramp_to(1.0, 0.0), host::LoadStep{});
    EXPECT_THROW(loop.start(), host::Error) << ts;
  }
}

// ------------------------------------------------------ pieces of the loop

TEST(ClosedLoopPieces, AngleErrorsWrapToHalfOpenInterval) {
  const double pi = std::acos(-1.0);
  struct Case {
    double radians, degrees;
  } cases[] = {
      {0.0, 0.0},
      {pi / 2, 90.0},
      {-pi / 2, -90.0},
      {pi, 180.0},
      {-pi, 180.0},
      {3 * pi, 180.0},
      {2 * pi + pi / 4, 45.0},
      {-2 * pi - pi / 4, -45.0},
      {1000 * pi + pi / 3, 60.0},  // far beyond one turn, as unwrapped angles get
  };
  for (const Case& c : cases)
    EXPECT_NEAR(host::wrapped_degrees(c.radians), c.degrees, 1e-9) << c.radians;
  // Never -180, never above 180, for angles just around the boundary.
  for (double r : {pi, -pi, std::nextafter(pi, 0.0), std::nextafter(-pi, 0.0), 3 * pi, -3 * pi}) {
    const double d = host::wrapped_degrees(r);
    EXPECT_GT(d, -180.0) << r;
    EXPECT_LE(d, 180.0) << r;
  }
}

TEST(ClosedLoopPieces, SummaryTakesTheLastSpeedAndTheLastFifthOfTheAngle) {
  // Samples at t = 0..10: the last fifth is t >= 8, with errors 2, -2, 2:
  // RMS 2. The end speed 198 against 200 is -1 %.
  std::vector<host::ClosedLoopSample> samples;
  for (int k = 0; k <= 10; ++k) {
    const double err = k < 8 ? 100.0 : (k % 2 ? -2.0 : 2.0);
    samples.push_back({double(k), 200.0, k == 10 ? 198.0 : 0.0, 0.0, err});
  }
  const host::ClosedLoopSummary s = host::summarize(samples);
  EXPECT_DOUBLE_EQ(s.speed_error_pct, -1.0);
  EXPECT_DOUBLE_EQ(s.angle_error_rms_deg, 2.0);
  EXPECT_THROW(host::summarize({}), host::Error);
}

TEST(ClosedLoopPieces, ReferenceRampAndLoadStep) {
  host::SpeedRamp r = ramp_to(200.0, 0.2);
  EXPECT_EQ(r.at(-1.0), 0.0);
  EXPECT_EQ(r.at(0.0), 0.0);
  EXPECT_DOUBLE_EQ(r.at(0.05), 50.0);
  EXPECT_EQ(r.at(0.2), 200.0);
  EXPECT_EQ(r.at(5.0), 200.0);
  EXPECT_EQ(ramp_to(30.0, 0.0).at(0.0), 30.0);  // no ramp: a step at 0
  host::LoadStep l;
  l.before = -0.01;
  l.after = 0.1;
  l.time = 0.5;
  EXPECT_EQ(l.at(0.4999), -0.01);
  EXPECT_EQ(l.at(0.5), 0.1);
  EXPECT_EQ(host::LoadStep{}.at(1e9), 0.0);  // no step by default
}

std::string write_file(const std::string& name, const std::string& text) {
  const std::string path = testsupport::temp_path(name);
  std::ofstream(path) << text;
  return path;
}

TEST(ClosedLoopPieces, ParameterFiles) {
  // The values in the order of the lines, whatever their names.
  EXPECT_EQ(host::read_block_parameters(write_file(
                "p_ok.params", "# a block\n\nTs = 1  # s\n  b=2.5\na = -3e-4 # last\n\n")),
            (std::vector<double>{1.0, 2.5, -3e-4}));
  const host::PmsmParameters m = host::read_motor_parameters(write_file(
      "m_ok.params",
      "# a motor\nRs = 1.5\nLd=2e-3\n  Lq = 3e-3  # q axis\nPsi_pm = 0.1\nJ = 1e-4\nB = 0\n"));
  EXPECT_EQ(m.Rs, 1.5);
  EXPECT_EQ(m.Ld, 2e-3);
  EXPECT_EQ(m.Lq, 3e-3);
  EXPECT_EQ(m.Psi_pm, 0.1);
  EXPECT_EQ(m.J, 1e-4);
  EXPECT_EQ(m.B, 0.0);

  struct Case {
    bool motor;
    const char* text;
    const char* message_part;
  } cases[] = {
      {false, "a = 1\nb = x\n", ":2: 'x' is not a number"},
      {false, "a = 1\nb = # no value\n", ":2: '' is not a number"},
      {false, "a = 1\n\na = 2\n", ":3: 'a' is given twice"},
      {false, "1,2,3\n", ":1: expected 'name = value'"},  // the values on one line: no names
      {false, "= 1\n", ":1: expected 'name = value'"},
      {false, "a = 1 s\n", ":1: '1 s' is not a number"},  // a unit goes after '#'
      {false, "\n# only a comment\n\n", "no parameter values"},
      {true, "Rs = 1\nLd = 1\nLq = 1\nPsi_pm = 1\nJ = 1\n", "'B' is missing"},
      {true, "Rs = 1\nRs = 2\n", "'Rs' is given twice"},
      {true, "Rs 1\n", "expected 'name = value'"},
      {true, "R = 1\n", "unknown motor parameter 'R'"},
      {true, "Rs = one\n", "'one' is not a number"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = write_file("bad" + std::to_string(n++) + ".params", c.text);
    try {
      if (c.motor)
        host::read_motor_parameters(path);
      else
        host::read_block_parameters(path);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const host::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(host::read_block_parameters(testsupport::temp_path("none.params")), host::Error);
}

}  // namespace
