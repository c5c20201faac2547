// The motor model against hand-derived solutions and physical invariants.
#include "host/pmsm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <new>
#include <stdexcept>

// Counts every allocation of the test program, to show that advance() makes none.
static long g_allocations = 0;

void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using host::Pmsm;
using host::PmsmParameters;

const double kPi = 3.14159265358979323846;
const double kSqrt3Half = 0.86602540378443864676;  // sin(2*pi/3)

PmsmParameters salient() {
  PmsmParameters p;
  p.Rs = 0.5;
  p.Ld = 2e-3;
  p.Lq = 3e-3;
  p.Psi_pm = 0.1;
  p.J = 1e-3;
  p.B = 1e-4;
  return p;
}

// Phase voltages of a rotating-frame vector (U_d, U_q) at electrical angle th,
// as the controller puts them out.
struct Abc {
  double a, b, c;
};
Abc to_abc(double U_d, double U_q, double th) {
  const double k = 2.0 * kPi / 3.0;
  return {U_d * std::cos(th) - U_q * std::sin(th), U_d * std::cos(th - k) - U_q * std::sin(th - k),
          U_d * std::cos(th + k) - U_q * std::sin(th + k)};
}

void advance(Pmsm& m, const Abc& u, double duration, int substeps) {
  m.advance(u.a, u.b, u.c, duration, substeps);
}

// Energy stored in the windings (amplitude-invariant frame) and the rotor.
double stored_energy(const Pmsm& m) {
  const PmsmParameters& p = m.parameters();
  return 1.5 * (0.5 * p.Ld * m.i_d() * m.i_d() + 0.5 * p.Lq * m.i_q() * m.i_q()) +
         0.5 * p.J * m.w_m() * m.w_m();
}

// Locked rotor (huge inertia), DC voltage vector at angle 0: each axis is a
// first-order R-L circuit, i(t) = (U/Rs) * (1 - exp(-t*Rs/L)), and the torque
// settles at 1.5*3*(Psi_pm*i_q + (Ld - Lq)*i_d*i_q).
TEST(Pmsm, LockedRotorCurrentsRiseAsRLCircuitsAndSettle) {
  struct Case {
    const char* name;
    double U_d, U_q;
    double i_d, i_q, torque;  // final values, by hand
  };
  const Case cases[] = {
      {"d axis only", 10.0, 0.0, 20.0, 0.0, 0.0},
      {"q axis only", 0.0, 6.0, 0.0, 12.0, 4.5 * 0.1 * 12.0},
      // 4.5 * (0.1*12 + (-1e-3)*8*12) = 4.5 * 1.104
      {"both axes, reluctance torque", 4.0, 6.0, 8.0, 12.0, 4.968},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PmsmParameters p = salient();
    p.J = 1e12;
    p.B = 0.0;
    Pmsm m(p);
    // At angle 0: U_a = U_d, U_b = -U_d/2 + U_q*sin(2pi/3), U_c = -U_d/2 - U_q*sin(2pi/3).
    Abc u{c.U_d, -0.5 * c.U_d + kSqrt3Half * c.U_q, -0.5 * c.U_d - kSqrt3Half * c.U_q};
    const double tau_d = 4e-3, tau_q = 6e-3;  // Ld/Rs, Lq/Rs
    const double one_minus_inv_e = 0.63212055882855767840;

    advance(m, u, tau_d, 200);
    EXPECT_NEAR(m.i_d(), c.i_d * one_minus_inv_e, 1e-9 * (1.0 + std::fabs(c.i_d)));
    advance(m, u, tau_q - tau_d, 100);
    EXPECT_NEAR(m.i_q(), c.i_q * one_minus_inv_e, 1e-9 * (1.0 + std::fabs(c.i_q)));

    advance(m, u, 40.0 * tau_q, 8000);
    EXPECT_NEAR(m.i_d(), c.i_d, 1e-9);
    EXPECT_NEAR(m.i_q(), c.i_q, 1e-9);
    EXPECT_NEAR(m.torque(), c.torque, 1e-9);
    EXPECT_NEAR(m.theta_m(), 0.0, 1e-9);
    // Phase currents of the d/q vector at angle 0.
    EXPECT_NEAR(m.i_a(), c.i_d, 1e-9);
    EXPECT_NEAR(m.i_b(), -0.5 * c.i_d + kSqrt3Half * c.i_q, 1e-9);
    EXPECT_NEAR(m.i_c(), -0.5 * c.i_d - kSqrt3Half * c.i_q, 1e-9);
  }
}

// Without friction and load the steady state needs zero torque, so i_q -> 0,
// and then the q equation leaves U_q = w_e * Psi_pm (i_d stays ~0 too).
TEST(Pmsm, NoLoadSpeedSettlesWhereBackEmfMeetsTheQVoltage) {
  PmsmParameters p = salient();
  p.B = 0.0;
  Pmsm m(p);
  const double U_q = 3.0;
  // The voltages are held over each short interval while the rotor turns on,
  // so seen from the rotor the vector lags by w_e*dt/2 on average. That leaves a
  // small d voltage U_q*w_e*dt/2 and the current i_d = U_q*w_e*dt/(2*Rs)
  // = 3*30*1e-6/(2*0.5) = 9e-5 A; its flux Ld*i_d shifts w_e by a relative
  // Ld*i_d/Psi_pm = 1.8e-6 only.
  const double dt = 1e-6;
  for (int n = 0; n < 400000; ++n) advance(m, to_abc(0.0, U_q, m.theta_e()), dt, 1);
  EXPECT_NEAR(m.w_e(), U_q / p.Psi_pm, 1e-4);  // 30 rad/s electrical
  EXPECT_NEAR(m.w_m(), 10.0, 1e-4 / 3.0);
  EXPECT_NEAR(m.i_q(), 0.0, 1e-9);
  EXPECT_NEAR(m.torque(), 0.0, 1e-9);
  EXPECT_NEAR(m.i_d(), 9e-5, 2e-6);
}

// Over each held-voltage interval, the energy that enters through the
// terminals (sum of u_j*i_j, equal to 1.5*(U_d i_d + U_q i_q)) is the copper
// loss plus the friction and load work plus the change of stored energy.
TEST(Pmsm, PowerBalanceHoldsOverEachStep) {
  PmsmParameters p = salient();
  Pmsm m(p);
  m.set_load_torque(0.02);
  const double period = 1e-4;
  const int samples = 20;  // Simpson panels per period (even)
  const double h = period / samples;

  auto net_power = [&](const Abc& u) {
    double input = u.a * m.i_a() + u.b * m.i_b() + u.c * m.i_c();
    double copper = p.Rs * (m.i_a() * m.i_a() + m.i_b() * m.i_b() + m.i_c() * m.i_c());
    double mech_loss = p.B * m.w_m() * m.w_m() + m.load_torque() * m.w_m();
    return input - copper - mech_loss;
  };

  double worst = 0.0;
  for (int period_index = 0; period_index < 600; ++period_index) {
    // A controller-like drive: a fixed rotating-frame vector at the angle of
    // the period's start.
    Abc u = to_abc(-1.0, 4.0, m.theta_e());
    double e0 = stored_energy(m);
    double integral = net_power(u);
    double gross = 0.0;
    for (int s = 1; s <= samples; ++s) {
      advance(m, u, h, 2);
      double f = net_power(u);
      integral += (s == samples ? 1.0 : (s % 2 ? 4.0 : 2.0)) * f;
      gross += std::fabs(u.a * m.i_a() + u.b * m.i_b() + u.c * m.i_c()) * h;
    }
    integral *= h / 3.0;
    if (period_index >= 100) {  // past the first, fastest transient
      double residual = std::fabs(integral - (stored_energy(m) - e0));
      worst = std::fmax(worst, residual / gross);
    }
  }
  EXPECT_GT(m.w_m(), 1.0);  // it did turn
  EXPECT_LT(worst, 1e-9);   // Simpson with 20 panels leaves ~4e-11
}

// Classical RK4 is fourth order: halving the step divides the error by ~16.
TEST(Pmsm, Rk4ErrorFallsSixteenfoldPerHalvedStep) {
  const Abc u{5.0, -5.0, 0.0};  // held across the whole run: the rotor swings
  const double duration = 0.02;
  auto run = [&](int substeps) {
    Pmsm m(salient());
    m.set_load_torque(0.01);
    advance(m, u, duration, substeps);
    return m;
  };
  Pmsm ref = run(6400);
  auto error = [&](int substeps) {
    Pmsm m = run(substeps);
    double e[4] = {m.i_d() - ref.i_d(), m.i_q() - ref.i_q(), m.w_m() - ref.w_m(),
                   m.theta_m() - ref.theta_m()};
    return std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3]);
  };
  double e1 = error(40), e2 = error(80), e3 = error(160);
  EXPECT_GT(e3, 1e-12);  // well above rounding, so the ratios mean something
  EXPECT_NEAR(e1 / e2, 16.0, 1.0);
  EXPECT_NEAR(e2 / e3, 16.0, 0.5);
}

// The phase currents have no zero-sequence part and the controller's forward
// transform at the electrical angle gives the model's i_d, i_q back.
TEST(Pmsm, PhaseCurrentsSumToZeroAndTransformBack) {
  Pmsm m(salient());
  const double k = 2.0 * kPi / 3.0;
  for (int n = 0; n < 8; ++n) {
    for (int period = 0; period < 50; ++period) advance(m, to_abc(-1.0, 4.0, m.theta_e()), 1e-4, 2);
    double ia = m.i_a(), ib = m.i_b(), ic = m.i_c(), th = m.theta_e();
    double scale = std::fabs(ia) + std::fabs(ib) + std::fabs(ic);
    ASSERT_GT(scale, 0.1);
    EXPECT_NEAR(ia + ib + ic, 0.0, 1e-14 * scale);
    double id = (2.0 / 3.0) * (ia * std::cos(th) + ib * std::cos(th - k) + ic * std::cos(th + k));
    double iq = -(2.0 / 3.0) * (ia * std::sin(th) + ib * std::sin(th - k) + ic * std::sin(th + k));
    EXPECT_NEAR(id, m.i_d(), 1e-13 * scale);
    EXPECT_NEAR(iq, m.i_q(), 1e-13 * scale);
  }
  EXPECT_GT(std::fabs(m.theta_e()), 1.0);  // the samples were taken at varied angles
  EXPECT_DOUBLE_EQ(m.theta_e(), 3.0 * m.theta_m());
}

// Without magnet and saliency and without voltage the motor makes no torque,
// so a load step gives the closed-form mechanical response:
//   B = 0: w = -T t / J,                 theta = -T t^2 / (2J)
//   B > 0: w = -(T/B) (1 - e^(-t B/J)),  theta = -(T/B) (t - (J/B)(1 - e^(-t B/J)))
TEST(Pmsm, LoadStepDrivesTheRotorAsTheMechanicalEquationSays) {
  const double J = 1e-3, T = 0.02, before = 0.01, after = 0.05;
  for (double B : {0.0, 2e-3}) {
    SCOPED_TRACE(B);
    PmsmParameters p = salient();
    p.Psi_pm = 0.0;
    p.Lq = p.Ld;
    p.J = J;
    p.B = B;
    Pmsm m(p);
    advance(m, {0.0, 0.0, 0.0}, before, 100);
    EXPECT_EQ(m.w_m(), 0.0);
    EXPECT_EQ(m.theta_m(), 0.0);

    m.set_load_torque(T);
    advance(m, {0.0, 0.0, 0.0}, after, 500);
    double w, theta;
    if (B == 0.0) {
      w = -T * after / J;
      theta = -T * after * after / (2.0 * J);
    } else {
      double decay = 1.0 - std::exp(-after * B / J);
      w = -(T / B) * decay;
      theta = -(T / B) * (after - (J / B) * decay);
    }
    EXPECT_NEAR(m.w_m(), w, 1e-9 * std::fabs(w));
    EXPECT_NEAR(m.theta_m(), theta, 1e-9 * std::fabs(theta));
    EXPECT_EQ(m.i_d(), 0.0);
    EXPECT_EQ(m.i_q(), 0.0);
    EXPECT_NEAR(m.time(), before + after, 1e-15);
  }
}

TEST(Pmsm, RejectsUnphysicalParametersAndBadIntervals) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double PmsmParameters::*field;
    double value;
  };
  const Case bad_parameters[] = {
      {"Ld zero", &PmsmParameters::Ld, 0.0},    {"Lq negative", &PmsmParameters::Lq, -1e-3},
      {"J zero", &PmsmParameters::J, 0.0},      {"Rs negative", &PmsmParameters::Rs, -0.1},
      {"B negative", &PmsmParameters::B, -1.0}, {"Psi_pm NaN", &PmsmParameters::Psi_pm, nan},
  };
  for (const Case& c : bad_parameters) {
    SCOPED_TRACE(c.name);
    PmsmParameters p = salient();
    p.*c.field = c.value;
    EXPECT_THROW(Pmsm{p}, std::invalid_argument);
  }
  PmsmParameters lossless = salient();
  lossless.Rs = 0.0;
  lossless.B = 0.0;
  EXPECT_NO_THROW(Pmsm{lossless});

  Pmsm m(salient());
  EXPECT_THROW(m.advance(1, 0, -1, 1e-3, 0), std::invalid_argument);
  EXPECT_THROW(m.advance(1, 0, -1, -1e-3, 1), std::invalid_argument);
  EXPECT_THROW(m.advance(1, 0, -1, nan, 1), std::invalid_argument);
  EXPECT_EQ(m.i_d(), 0.0);
  m.advance(1, 0, -1, 0.0, 1);  // an empty interval changes nothing
  EXPECT_EQ(m.i_d(), 0.0);
}

TEST(Pmsm, AdvanceDoesNotAllocateAndResetReturnsToStandstill) {
  Pmsm m(salient());
  long before = g_allocations;
  m.advance(5.0, -2.0, -3.0, 1e-3, 100);
  EXPECT_EQ(g_allocations, before);
  EXPECT_NE(m.i_d(), 0.0);
  m.set_load_torque(0.1);
  m.reset();
  EXPECT_EQ(m.i_d(), 0.0);
  EXPECT_EQ(m.i_q(), 0.0);
  EXPECT_EQ(m.w_m(), 0.0);
  EXPECT_EQ(m.theta_m(), 0.0);
  EXPECT_EQ(m.time(), 0.0);
  EXPECT_EQ(m.load_torque(), 0.1);
}

}  // namespace
