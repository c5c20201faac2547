#include "vector_control/transforms.h"

#include <cmath>

namespace vc {

namespace {

PhaseShiftTrig compute_phase_shift_trig() {
  // Read through a volatile so that the calls below run in the C library.
  volatile double stored = kPhaseShift;
  const double k = stored;
  const double neg_k = -k;
  return PhaseShiftTrig{std::cos(k), std::sin(k), std::cos(neg_k), std::sin(neg_k)};
}

}  // namespace

const PhaseShiftTrig& phase_shift_trig() {
  static const PhaseShiftTrig trig = compute_phase_shift_trig();
  return trig;
}

}  // namespace vc
