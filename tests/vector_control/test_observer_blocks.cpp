// Edge cases of Zentor's and Kolvar's observers at block level: the real MEX
// files through the host, so the values pass the Clarke transform of the
// control step, the parameter reads and the initial conditions of the block.
// (The observer steps on plain state arrays are in test_observers.cpp.)
//
// The controller is quiet in every case: Kp_w = Kp_iq = Kp_id = 0 and
// Us_lim = 0, so the block puts out zero voltages (the voltage limits clamp
// everything to 0) and the observers see U_alpha = U_beta = 0. Ts = 0.25
// with Ls = 0.125 and Ti_pll = 0.125 makes Ts/Ls = Ts/Ti_pll = 2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/block.h"
#include "host/mex_file.h"
#include "host/model.h"
#include "host/run.h"
#include "support/live_arrays.h"

namespace {

const std::string kMexDir = SFB_MEX_DIR;

// Discrete states, as the blocks number them.
enum : int { theta_e = 5, w_e = 6 };
namespace zentor {
enum : int { z_alpha = 7, z_beta = 8, i_alpha_est = 11, i_beta_est = 12, I_pll = 13 };
}
namespace kolvar {
enum : int {
  psi_alpha_u = 7,
  psi_beta_u = 8,
  psi_alpha_i = 11,
  psi_beta_i = 12,
  I_ad = 13,
  flux_init = 16
};
}
// Dialog parameters used here.
enum : int { Psi_pm = 17, Ls = 18, Kp_pll = 19, Kp_ad = 19, Ti_ad = 20, Tf_w = 21 };

std::vector<double> quiet_params(int n) {
  std::vector<double> p = {
      0.25,                          // Ts
      0.0,    1.0,   1.0, 1.0, 1.0,  // Kp_w, Ti_w, Tt_w, Td_w, N_w
      0.0,    1.0,   1.0,            // Kp_iq, Ti_iq, Tt_iq
      0.0,    1.0,   1.0,            // Kp_id, Ti_id, Tt_id
      0.0,    1.0,                   // Us_lim, Is_lim
      0.0,                           // Rs
      0.0,    0.0,                   // Lq, Ld
      0.0124,                        // Psi_pm
      0.125,                         // Ls
      0.5,    0.125,                 // Kp_pll / Kp_ad, Ti_pll / Ti_ad
      0.25,                          // Tf_w
      0.0,    1.0,   0.0, 1.0,       // Kolvar: Kp_psi_a, Ti_psi_a, Kp_psi_b, Ti_psi_b
  };
  p.resize(static_cast<size_t>(n));
  return p;
}

class ObserverBlock : public testsupport::LiveArrayTest {
 protected:
  host::Block& make(const std::string& name, const std::vector<double>& params) {
    if (!file_ || file_->name() != name)
      file_ = std::make_shared<host::MexFile>(kMexDir + "/" + name + SFB_MEX_SUFFIX);
    if (!model_) model_ = std::make_unique<host::Model>("m");
    host::BlockConfig c;
    c.path = "m/" + name + std::to_string(blocks_.size());
    for (double v : params) c.params.push_back(mx::scalar(v));
    blocks_.push_back(std::make_unique<host::Block>(file_, *model_, std::move(c)));
    host::Block& b = *blocks_.back();
    b.setup();
    host::BlockRun(b).start();
    return b;
  }
  static void set_currents(host::Block& b, double i_a, double i_b, double i_c) {
    b.input(5)[0] = i_a;
    b.input(5)[1] = i_b;
    b.input(5)[2] = i_c;
  }
  void TearDown() override {
    blocks_.clear();
    model_.reset();
    file_.reset();
    LiveArrayTest::TearDown();
  }
  std::shared_ptr<host::MexFile> file_;
  std::unique_ptr<host::Model> model_;
  std::vector<std::unique_ptr<host::Block>> blocks_;
};

// --------------------------------------------------------------- Zentor

TEST_F(ObserverBlock, ZentorFirstCallClampsTheSwitchingSignals) {
  // From zero estimates the switching signal is 100 times minus the
  // stationary-frame current, clamped to +-12. i_abc = (1.5, 0, 0) is
  // i_alpha = 2*1.5/3 = 1; (0, 1, -1) is i_alpha = 0 and i_beta = 2/sqrt(3).
  // At angle 0 the phase error is -z_alpha, so w_e = 0.5*err, I_pll =
  // 2*err; without resistance the current model adds (Ts/Ls)*(0 - z) = -2z.
  struct Case {
    double i_a, i_b, i_c;
    double z_alpha, z_beta, w_e, I_pll, i_alpha_est, i_beta_est;
  } cases[] = {
      {1.5, 0.0, 0.0, -12.0, 0.0, 6.0, 24.0, 24.0, 0.0},        // -100 clamped
      {-1.5, 0.0, 0.0, 12.0, 0.0, -6.0, -24.0, -24.0, 0.0},     // +100 clamped
      {0.09375, 0.0, 0.0, -6.25, 0.0, 3.125, 12.5, 12.5, 0.0},  // i_alpha = 1/16: linear
      {0.0, 1.0, -1.0, 0.0, -12.0, 0.0, 0.0, 0.0, 24.0},        // beta clamped; no phase error at 0
      {0.0, -1.0, 1.0, 0.0, 12.0, 0.0, 0.0, 0.0, -24.0},
      {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "i_abc = " << c.i_a << ", " << c.i_b << ", " << c.i_c);
    host::Block& b = make("Zentor", quiet_params(22));
    set_currents(b, c.i_a, c.i_b, c.i_c);
    b.call(kFlagOutputs);
    const double* x = b.states();
    EXPECT_EQ(x[zentor::z_alpha], c.z_alpha);
    EXPECT_EQ(x[zentor::z_beta], c.z_beta);
    EXPECT_EQ(x[w_e], c.w_e);
    EXPECT_EQ(x[zentor::I_pll], c.I_pll);
    EXPECT_EQ(x[zentor::i_alpha_est], c.i_alpha_est);
    EXPECT_EQ(x[zentor::i_beta_est], c.i_beta_est);
    EXPECT_EQ(x[theta_e], 0.0);      // advanced with the speed 0 of the start
    EXPECT_EQ(b.output(1)[0], 0.0);  // outputs: the estimates as the call began
    EXPECT_EQ(b.output(2)[0], 0.0);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(b.output(0)[j], 0.0);
  }
}

TEST_F(ObserverBlock, ZentorSpeedIsTheLoopOutputWhateverTfW) {
  // With Kp_pll = 2 and Ts/Ti_pll = 2, w_raw = 2*err + I_pll and the new
  // I_pll = I_pll + 2*err are the same sum, so w_e must equal I_pll after
  // every call: any filtering of the speed would break it. Tf_w, read with
  // the other parameters, changes nothing, not even as 0, a negative, an
  // infinite or a NaN time constant.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double tf_values[] = {0.25, 1e-3, 1e9, 0.0, -1.0, std::numeric_limits<double>::infinity(),
                              nan};
  std::vector<host::Block*> blocks;
  for (double tf : tf_values) {
    std::vector<double> p = quiet_params(22);
    p[Kp_pll] = 2.0;
    p[Tf_w] = tf;
    blocks.push_back(&make("Zentor", p));
  }
  for (int call = 0; call < 200; ++call) {
    for (host::Block* b : blocks) {
      set_currents(*b, 0.05 * std::sin(0.3 * call), 0.05 * std::sin(0.3 * call - 2.0),
                   0.05 * std::sin(0.3 * call + 2.0));
      b->call(kFlagOutputs);
      ASSERT_EQ(b->states()[w_e], b->states()[zentor::I_pll]) << "call " << call;
      ASSERT_TRUE(std::isfinite(b->states()[w_e])) << "call " << call;
    }
    for (size_t i = 1; i < blocks.size(); ++i)
      ASSERT_EQ(std::memcmp(blocks[0]->states(), blocks[i]->states(), 14 * sizeof(double)), 0)
          << "Tf_w = " << tf_values[i] << ", call " << call;
  }
}

// --------------------------------------------------------------- Kolvar

TEST_F(ObserverBlock, KolvarSeedsOncePerInitialConditions) {
  // Without flux correction (Kp_psi = 0, zero integrators), currents and
  // voltage, the voltage-model flux keeps whatever the seeding left.
  host::Block& b = make("Kolvar", quiet_params(26));
  set_currents(b, 0.0, 0.0, 0.0);
  b.call(kFlagOutputs);
  // First call: seeded to (0.0124, 0), equal to the current-model flux at
  // angle 0 with Psi_pm = 0.0124, so nothing else moves.
  using namespace kolvar;
  const double* x = b.states();
  EXPECT_EQ(x[psi_alpha_u], 0.0124);
  EXPECT_EQ(x[psi_beta_u], 0.0);
  EXPECT_EQ(x[psi_alpha_i], 0.0124);
  EXPECT_EQ(x[psi_beta_i], 0.0);
  EXPECT_EQ(x[flux_init], 1.0);
  for (int i : {0, 1, 2, 3, 4, 5, 6, 9, 10, 13, 14, 15}) EXPECT_EQ(x[i], 0.0) << "state " << i;
  for (int j = 0; j < 3; ++j) EXPECT_EQ(b.output(0)[j], 0.0);

  // A later call does not seed again.
  b.states()[psi_alpha_u] = 0.25;
  b.call(kFlagOutputs);
  EXPECT_EQ(x[psi_alpha_u], 0.25);
  EXPECT_EQ(x[flux_init], 1.0);

  // The initial conditions clear the mark, and the next call seeds again.
  b.call(kFlagInitializeConditions);
  EXPECT_EQ(x[flux_init], 0.0);
  EXPECT_EQ(x[psi_alpha_u], 0.0);
  b.call(kFlagOutputs);
  EXPECT_EQ(x[psi_alpha_u], 0.0124);
  EXPECT_EQ(x[flux_init], 1.0);
  // So does a new start of the run.
  b.states()[psi_alpha_u] = 0.5;
  host::BlockRun(b).start();
  b.call(kFlagOutputs);
  EXPECT_EQ(x[psi_alpha_u], 0.0124);
}

TEST_F(ObserverBlock, KolvarCrossProductDivisorIsFixed) {
  // First call with i_abc = (0, x, -x), x = sqrt(3)/2: i_alpha = 0 and
  // i_beta = 4*x*sin(2*pi/3)/3 = 1. At angle 0 the current-model flux is
  // (Psi_pm, Ls*i_beta) and the seeded voltage-model flux (0.0124, 0), so
  // err_ad = -(0.0124*Ls*i_beta)/0.00015376 = -Ls/0.0124 = -1 with
  // Ls = 0.0124, whatever Psi_pm is. Ti_ad = Ts and Kp_ad = 1 make I_ad and
  // w_raw equal err_ad, and Tf_w = Ts moves w_e all the way to it.
  const double x = std::sqrt(3.0) / 2.0;
  std::vector<double> results;
  for (double psi : {0.0124, 0.1, 1.0, 0.0, 5.0}) {
    SCOPED_TRACE(testing::Message() << "Psi_pm = " << psi);
    std::vector<double> p = quiet_params(26);
    p[Psi_pm] = psi;
    p[Ls] = 0.0124;
    p[Kp_ad] = 1.0;
    p[Ti_ad] = 0.25;
    host::Block& b = make("Kolvar", p);
    set_currents(b, 0.0, x, -x);
    b.call(kFlagOutputs);
    EXPECT_NEAR(b.states()[kolvar::psi_beta_i], 0.0124, 1e-15);  // Ls*i_beta
    EXPECT_NEAR(b.states()[kolvar::I_ad], -1.0, 1e-12);
    EXPECT_NEAR(b.states()[w_e], -1.0, 1e-12);
    results.push_back(b.states()[kolvar::I_ad]);
  }
  for (double r : results) EXPECT_EQ(r, results.front());  // bit for bit
}

}  // namespace
