// The three observer steps on plain state arrays. Ts = 0.5 with integral
// times of 0.25 makes every integrator gain Ts/Ti a plain 2.
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "vector_control/layout.h"
#include "vector_control/observers/adaptive_flux.h"
#include "vector_control/observers/back_emf.h"
#include "vector_control/observers/sliding_mode.h"

namespace {

namespace st = vc::state;
using States = std::array<double, 17>;
const double kPi = std::acos(-1.0);

// ------------------------------------------------------------- back-EMF

namespace be = vc::back_emf_state;

struct BackEmf : vc::BackEmfParams {
  BackEmf()
      : BackEmfParams{/*Ts*/ 0.5,     /*Rs*/ 1.0,      /*Ls*/ 0.25,
                      /*Kp_pll*/ 2.0, /*Ti_pll*/ 0.25, /*Tf_w*/ 0.5} {}
  void operator()(States& x, double i_alpha, double i_beta) const {
    vc::back_emf_observer_step(x.data(), i_alpha, i_beta, *this);
  }
};

TEST(BackEmfObserver, FirstCallTakesTheWholeCurrentAsDifference) {
  // e = -Rs*i - (Ls*i)/Ts = -i - i/2; err_pll = -e_alpha at angle 0.
  struct Case {
    double Tf_w, w_e;
  } cases[] = {{0.5, 6.0}, {2.0, 1.5}};  // Tf_w = Ts: all the way; 4*Ts: a quarter
  for (const Case& c : cases) {
    BackEmf obs;
    obs.Tf_w = c.Tf_w;
    States x{};
    obs(x, 2.0, -4.0);
    EXPECT_EQ(x[be::e_alpha], -3.0);
    EXPECT_EQ(x[be::e_beta], 6.0);
    EXPECT_EQ(x[be::i_alpha_prev], 2.0);
    EXPECT_EQ(x[be::i_beta_prev], -4.0);
    EXPECT_EQ(x[be::I_pll], 6.0);  // (Ts/Ti_pll)*err_pll = 2*3
    EXPECT_EQ(x[st::theta_e], 0.0);
    EXPECT_EQ(x[st::w_e], c.w_e);  // w_raw = 3*Kp_pll = 6
  }
}

TEST(BackEmfObserver, UnchangedCurrentAddsNoDifferenceTerm) {
  BackEmf obs;
  States x{};
  x[be::i_alpha_prev] = 2.0;
  x[be::i_beta_prev] = -4.0;
  x[st::U_alpha] = 5.0;
  x[st::U_beta] = -1.0;
  obs(x, 2.0, -4.0);
  EXPECT_EQ(x[be::e_alpha], 3.0);  // U_alpha - Rs*i_alpha
  EXPECT_EQ(x[be::e_beta], 3.0);
  EXPECT_EQ(x[st::U_alpha], 5.0);  // only read
  EXPECT_EQ(x[st::U_beta], -1.0);
}

TEST(BackEmfObserver, ZeroBackEmfHoldsTheLoopAndTheAngleGrowsUnwrapped) {
  // U = Rs*i and an unchanged current: no back-EMF, no phase error, so
  // w_raw = I_pll = w_e = 3 and the angle grows by Ts*3 per call past 2*pi.
  BackEmf obs;
  obs.Tf_w = 2.0;
  States x{};
  x[be::i_alpha_prev] = 2.0;
  x[be::i_beta_prev] = -4.0;
  x[st::U_alpha] = 2.0;
  x[st::U_beta] = -4.0;
  x[be::I_pll] = 3.0;
  x[st::w_e] = 3.0;
  x[st::theta_e] = 6.0;
  for (int n = 1; n <= 4; ++n) {
    obs(x, 2.0, -4.0);
    EXPECT_EQ(x[be::I_pll], 3.0);
    EXPECT_EQ(x[st::w_e], 3.0);
    EXPECT_EQ(x[st::theta_e], 6.0 + 1.5 * n);
  }
}

TEST(BackEmfObserver, PhaseErrorIsPositiveWhileTheAngleLags) {
  // e = (-A*sin(phi), A*cos(phi)) gives err_pll = A*sin(phi - theta), also
  // for angles far beyond 2*pi.
  for (double lead : {0.5, -0.5}) {
    BackEmf obs;
    obs.Rs = 0.0;
    States x{};
    const double A = 2.0, theta = 20.0, phi = theta + lead;
    x[st::theta_e] = theta;
    x[st::U_alpha] = -A * std::sin(phi);
    x[st::U_beta] = A * std::cos(phi);
    obs(x, 0.0, 0.0);
    EXPECT_NEAR(x[be::I_pll], 2.0 * A * std::sin(lead), 1e-12) << lead;
    EXPECT_EQ(x[st::theta_e], theta);  // previous speed 0
  }
}

// ----------------------------------------------------------- sliding mode

namespace sm = vc::sliding_mode_state;

struct SlidingMode : vc::SlidingModeParams {
  SlidingMode()
      : SlidingModeParams{/*Ts*/ 0.5, /*Rs*/ 1.0, /*Ls*/ 0.25, /*Kp_pll*/ 2.0, /*Ti_pll*/ 0.25} {}
  void operator()(States& x, double i_alpha, double i_beta) const {
    vc::sliding_mode_observer_step(x.data(), i_alpha, i_beta, *this);
  }
};

TEST(SlidingModeObserver, SwitchingSignalIsClampedCurrentError) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(100.0 * 0.12, 12.0);  // lands exactly on the limit
  struct Case {
    double error, z;
  } cases[] = {
      {0.0625, 6.25}, {-0.0625, -6.25}, {0.5, 12.0}, {-0.5, -12.0},
      {0.12, 12.0},   {-0.12, -12.0},   {nan, nan},
  };
  for (const Case& c : cases) {
    States x{};
    x[sm::i_alpha_est] = c.error;  // measured currents 0
    x[sm::i_beta_est] = -c.error;
    SlidingMode{}(x, 0.0, 0.0);
    if (std::isnan(c.z)) {
      EXPECT_TRUE(std::isnan(x[sm::z_alpha]));
      EXPECT_TRUE(std::isnan(x[sm::z_beta]));
    } else {
      EXPECT_EQ(x[sm::z_alpha], c.z) << c.error;
      EXPECT_EQ(x[sm::z_beta], -c.z) << c.error;
    }
  }
}

TEST(SlidingModeObserver, FirstCallTakesTheLoopOutputAsSpeed) {
  States x{};
  SlidingMode{}(x, 0.0625, -0.03125);
  EXPECT_EQ(x[sm::z_alpha], -6.25);
  EXPECT_EQ(x[sm::z_beta], 3.125);
  EXPECT_EQ(x[sm::I_pll], 12.5);  // 2*err_pll, err_pll = 6.25
  EXPECT_EQ(x[st::w_e], 12.5);    // err_pll*Kp_pll
  EXPECT_EQ(x[st::theta_e], 0.0);
}

TEST(SlidingModeObserver, ZeroSignalsSpeedIsLoopIntegratorAngleUsesPreviousSpeed) {
  // No current error: zero switching signals and phase error, so w_raw is
  // I_pll. The speed jumps from 100 to 3 at once (no low pass); the angle
  // first advances with the old speed, then with the new one, unwrapped.
  States x{};
  x[sm::I_pll] = 3.0;
  x[st::w_e] = 100.0;
  x[st::theta_e] = 6.0;
  SlidingMode obs;
  obs(x, 0.0, 0.0);
  EXPECT_EQ(x[sm::z_alpha], 0.0);
  EXPECT_EQ(x[sm::z_beta], 0.0);
  EXPECT_EQ(x[sm::I_pll], 3.0);
  EXPECT_EQ(x[st::w_e], 3.0);
  EXPECT_EQ(x[st::theta_e], 56.0);
  obs(x, 0.0, 0.0);
  EXPECT_EQ(x[st::w_e], 3.0);
  EXPECT_EQ(x[st::theta_e], 57.5);
  EXPECT_EQ(x[sm::i_alpha_est], 0.0);
  EXPECT_EQ(x[sm::i_beta_est], 0.0);
}

TEST(SlidingModeObserver, CurrentModelIsSolvedExactlyOverTheStep) {
  // Alpha axis: estimate 1/16 above the measurement, so z_alpha = 6.25 is
  // held with the previous voltage U over the step. The beta axis has no
  // input and stays 0.
  struct Case {
    const char* what;
    double Rs, Ls, U, i_est, expected, tol;
  } cases[] = {
      // Without resistance the model integrates: i + (Ts/Ls)*(U - z).
      {"no resistance", 0.0, 0.25, 1.0, 0.0625, 0.0625 - 10.5, 0.0},
      // (U - z)/Rs = 1 is the model's rest point.
      {"at rest", 2.0, 0.25, 8.25, 1.0, 1.0, 1e-15},
      // U = z: pure decay exp(-(Rs/Ls)*Ts) = exp(-1).
      {"decay", 1.0, 0.5, 6.25, 1.0, std::exp(-1.0), 1e-15},
      // A time constant far below Ts: the estimate settles at (U - z)/Rs in
      // one step, where a forward-Euler step would diverge.
      {"stiff", 1000.0, 0.001, 1006.25, 0.5, 1.0, 1e-15},
  };
  for (const Case& c : cases) {
    SlidingMode obs;
    obs.Rs = c.Rs;
    obs.Ls = c.Ls;
    States x{};
    x[st::U_alpha] = c.U;
    x[sm::i_alpha_est] = c.i_est;
    obs(x, c.i_est - 0.0625, 0.0);
    ASSERT_EQ(x[sm::z_alpha], 6.25) << c.what;
    EXPECT_NEAR(x[sm::i_alpha_est], c.expected, c.tol) << c.what;
    EXPECT_EQ(x[sm::i_beta_est], 0.0) << c.what;
  }
}

TEST(SlidingModeObserver, TinyResistanceKeepsTheVoltageDrive) {
  // Zentor's shipped Ts and Ls. A resistance far too small to matter over a
  // period must give the resistance-free estimates: the drive factor
  // (1 - exp(a))/Rs would cancel to 0 there and freeze the estimate.
  // 400 calls of a rotating voltage and current, each estimate compared.
  const double resistances[] = {1e-12,
                                1e-15,
                                1e-17,
                                1e-30,
                                1e-300,
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min()};
  auto run = [](double Rs, std::vector<std::array<double, 2>>& out) {
    SlidingMode obs;
    obs.Ts = 50e-6;
    obs.Ls = 4e-3;
    obs.Kp_pll = 30.0;
    obs.Ti_pll = 30e-6;
    obs.Rs = Rs;
    States x{};
    out.clear();
    for (int k = 0; k < 400; ++k) {
      const double phase = 0.03 * k;
      x[st::U_alpha] = 5.0 * std::cos(phase);
      x[st::U_beta] = 5.0 * std::sin(phase);
      obs(x, 0.5 * std::sin(phase), -0.5 * std::cos(phase));
      out.push_back({x[sm::i_alpha_est], x[sm::i_beta_est]});
    }
  };
  std::vector<std::array<double, 2>> reference, estimates;
  run(0.0, reference);
  ASSERT_GT(std::abs(reference.back()[0]) + std::abs(reference.back()[1]), 0.01);
  for (double Rs : resistances) {
    run(Rs, estimates);
    for (size_t k = 0; k < reference.size(); ++k) {
      ASSERT_NEAR(estimates[k][0], reference[k][0], 1e-9) << "Rs " << Rs << " call " << k;
      ASSERT_NEAR(estimates[k][1], reference[k][1], 1e-9) << "Rs " << Rs << " call " << k;
    }
  }
}

TEST(SlidingModeObserver, PhaseErrorIsPositiveWhileTheAngleLags) {
  // Switching signals (-A*sin(phi), A*cos(phi)) from the current errors.
  for (double lead : {0.5, -0.5}) {
    States x{};
    const double A = 5.0, theta = 20.0, phi = theta + lead;
    x[st::theta_e] = theta;
    SlidingMode{}(x, A * std::sin(phi) / 100.0, -A * std::cos(phi) / 100.0);
    EXPECT_NEAR(x[sm::I_pll], 2.0 * A * std::sin(lead), 1e-12) << lead;
  }
}

// -------------------------------------------------------- adaptive flux

namespace af = vc::adaptive_flux_state;
constexpr double kSeed = 0.0124;

struct AdaptiveFlux : vc::AdaptiveFluxParams {
  AdaptiveFlux()
      : AdaptiveFluxParams{/*Ts*/ 0.5,        /*Rs*/ 1.0,       /*Psi_pm*/ kSeed,
                           /*Ls*/ 0.25,       /*Kp_ad*/ 2.0,
                           /*Ti_ad*/ 0.25,    /*Tf_w*/ 0.5,     /*Kp_psi_a*/ 1.0,
                           /*Ti_psi_a*/ 0.25,
                           /*Kp_psi_b*/ 1.0,  /*Ti_psi_b*/ 0.25} {}
  void operator()(States& x, double i_alpha, double i_beta) const {
    vc::adaptive_flux_observer_step(x.data(), i_alpha, i_beta, *this);
  }
};

TEST(AdaptiveFluxObserver, FirstCallWithMatchingFluxStaysAtRest) {
  States x{};
  AdaptiveFlux{}(x, 0.0, 0.0);
  EXPECT_EQ(x[af::flux_init], 1.0);
  EXPECT_EQ(x[af::psi_alpha_u], kSeed);
  EXPECT_EQ(x[af::psi_beta_u], 0.0);
  EXPECT_EQ(x[af::psi_alpha_i], kSeed);
  EXPECT_EQ(x[af::psi_beta_i], 0.0);
  for (int i : {int{af::I_ad}, int{af::I_psi_a}, int{af::I_psi_b}, int{st::theta_e}, int{st::w_e}})
    EXPECT_EQ(x[static_cast<size_t>(i)], 0.0) << "state " << i;
}

TEST(AdaptiveFluxObserver, SeedsWheneverTheMarkIsNotOne) {
  // No flux correction (Kp = 0, zero integrators) and no voltage: the voltage
  // model keeps whatever the seeding left.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double flux_init;
    double psi_alpha_u;
  } cases[] = {{0.0, kSeed}, {1.0, 0.25}, {nan, kSeed}, {2.0, kSeed}, {-1.0, kSeed}};
  for (const Case& c : cases) {
    AdaptiveFlux obs;
    obs.Kp_psi_a = 0.0;
    obs.Kp_psi_b = 0.0;
    States x{};
    x[af::psi_alpha_u] = 0.25;
    x[af::psi_beta_u] = 0.5;
    x[af::flux_init] = c.flux_init;
    obs(x, 0.0, 0.0);
    EXPECT_EQ(x[af::psi_alpha_u], c.psi_alpha_u) << c.flux_init;
    EXPECT_EQ(x[af::psi_beta_u], 0.5) << c.flux_init;  // never seeded
    EXPECT_EQ(x[af::flux_init], 1.0) << c.flux_init;
  }
}

TEST(AdaptiveFluxObserver, SeedsOncePerInitialConditions) {
  AdaptiveFlux obs;
  obs.Kp_psi_a = 0.0;
  States x{};
  obs(x, 0.0, 0.0);
  ASSERT_EQ(x[af::psi_alpha_u], kSeed);
  x[af::psi_alpha_u] = 0.25;
  obs(x, 0.0, 0.0);
  EXPECT_EQ(x[af::psi_alpha_u], 0.25);  // not seeded again
  x = States{};                         // initial conditions again
  obs(x, 0.0, 0.0);
  EXPECT_EQ(x[af::psi_alpha_u], kSeed);
}

TEST(AdaptiveFluxObserver, OtherMagnetFluxGivesAlphaDifferenceOnly) {
  // Psi_pm = 2*0.0124 with zero currents: d_alpha = 0.0124, d_beta = 0 and
  // a zero cross product (both fluxes on the alpha axis).
  AdaptiveFlux obs;
  obs.Psi_pm = 2.0 * kSeed;
  States x{};
  obs(x, 0.0, 0.0);
  EXPECT_EQ(x[af::I_psi_a], 2.0 * kSeed);  // (Ts*d_alpha)/Ti_psi_a = 2*d_alpha
  EXPECT_EQ(x[af::I_psi_b], 0.0);
  EXPECT_EQ(x[af::I_ad], 0.0);
  EXPECT_EQ(x[st::w_e], 0.0);
}

TEST(AdaptiveFluxObserver, CrossProductDivisorIsFixed) {
  // Voltage-model flux (0, 0.0124) leads the current-model flux (1, 0) by a
  // quarter turn: err_ad = 0.0124/0.0124^2 = 1/0.0124 > 0, whatever Psi_pm
  // contributes to that current-model flux.
  struct Case {
    double Psi_pm, i_alpha;
  } cases[] = {{0.0, 1.0}, {1.0, 0.0}, {100.0, -99.0}};
  double first = 0.0;
  for (const Case& c : cases) {
    AdaptiveFlux obs;
    obs.Psi_pm = c.Psi_pm;
    obs.Ls = 1.0;
    obs.Ti_ad = 0.5;  // I_ad = (Ts*err_ad)/Ti_ad = err_ad
    States x{};
    x[af::flux_init] = 1.0;
    x[af::psi_beta_u] = kSeed;
    obs(x, c.i_alpha, 0.0);
    ASSERT_EQ(x[af::psi_alpha_i], 1.0);
    EXPECT_NEAR(x[af::I_ad], 1.0 / kSeed, 1e-12) << c.Psi_pm;
    if (first == 0.0) first = x[af::I_ad];
    EXPECT_EQ(x[af::I_ad], first) << c.Psi_pm;
  }
}

TEST(AdaptiveFluxObserver, SpeedLowPass) {
  // Zero cross product, so w_raw = I_ad = 3.
  struct Case {
    double Tf_w, w_e, expected;
  } cases[] = {{0.5, 0.0, 3.0}, {2.0, 0.0, 0.75}, {2.0, 1.0, 1.5}};
  for (const Case& c : cases) {
    AdaptiveFlux obs;
    obs.Tf_w = c.Tf_w;
    States x{};
    x[af::I_ad] = 3.0;
    x[st::w_e] = c.w_e;
    obs(x, 0.0, 0.0);
    EXPECT_EQ(x[st::w_e], c.expected) << c.Tf_w << " " << c.w_e;
    EXPECT_EQ(x[st::theta_e], 0.5 * c.w_e);  // advanced with the previous speed
  }
}

TEST(AdaptiveFluxObserver, AngleGrowsUnwrappedAndFeedsTheCurrentModel) {
  // No magnet flux and no current: zero current-model flux and cross
  // product, so w_e stays at I_ad = 3.
  AdaptiveFlux obs;
  obs.Psi_pm = 0.0;
  States x{};
  x[af::I_ad] = 3.0;
  x[st::w_e] = 3.0;
  x[st::theta_e] = 6.0;
  for (int n = 1; n <= 4; ++n) {
    obs(x, 0.0, 0.0);
    EXPECT_EQ(x[st::w_e], 3.0);
    EXPECT_EQ(x[st::theta_e], 6.0 + 1.5 * n);
  }
  // With a magnet flux the current model sits at the unreduced angle.
  obs.Psi_pm = 1.0;
  obs(x, 0.0, 0.0);
  EXPECT_NEAR(x[af::psi_alpha_i], std::cos(12.0 - 2.0 * kPi), 1e-12);
  EXPECT_NEAR(x[af::psi_beta_i], std::sin(12.0 - 2.0 * kPi), 1e-12);
}

// ------------------------------------------------------ parameter records

TEST(ObserverParameters, EachFieldTakesItsDialogParameter) {
  // Dialog value i is 100 + i, so each field shows the index it came from.
  double p[26];
  for (int i = 0; i < 26; ++i) p[i] = 100.0 + i;
  const vc::BackEmfParams be = vc::BackEmfParams::from_dialog(p);
  const vc::SlidingModeParams sm = vc::SlidingModeParams::from_dialog(p);
  const vc::AdaptiveFluxParams af = vc::AdaptiveFluxParams::from_dialog(p);
  struct Field {
    const char* name;
    double value;
    int index;
  } fields[] = {
      {"back-EMF Ts", be.Ts, 0},
      {"back-EMF Rs", be.Rs, 14},
      {"back-EMF Ls", be.Ls, 18},
      {"back-EMF Kp_pll", be.Kp_pll, 19},
      {"back-EMF Ti_pll", be.Ti_pll, 20},
      {"back-EMF Tf_w", be.Tf_w, 21},
      {"sliding Ts", sm.Ts, 0},
      {"sliding Rs", sm.Rs, 14},
      {"sliding Ls", sm.Ls, 18},
      {"sliding Kp_pll", sm.Kp_pll, 19},
      {"sliding Ti_pll", sm.Ti_pll, 20},
      {"flux Ts", af.Ts, 0},
      {"flux Rs", af.Rs, 14},
      {"flux Psi_pm", af.Psi_pm, 17},
      {"flux Ls", af.Ls, 18},
      {"flux Kp_ad", af.Kp_ad, 19},
      {"flux Ti_ad", af.Ti_ad, 20},
      {"flux Tf_w", af.Tf_w, 21},
      {"flux Kp_psi_a", af.Kp_psi_a, 22},
      {"flux Ti_psi_a", af.Ti_psi_a, 23},
      {"flux Kp_psi_b", af.Kp_psi_b, 24},
      {"flux Ti_psi_b", af.Ti_psi_b, 25},
  };
  for (const Field& f : fields) EXPECT_EQ(f.value, 100.0 + f.index) << f.name;
}

}  // namespace
