// Constants of the three-phase transforms.
//
// The transforms shift the phases by the stored double k = 2*pi/3. Its cosine
// and sine come from the C library at run time, never from exact fractions
// such as -1/2 and never from the compiler's constant folding, so every build
// of the blocks uses the same bits.
#pragma once

namespace vc {

// 2*pi/3 as a double: the phase shift between the three phases.
inline constexpr double kPhaseShift = 2.0943951023931953;

struct PhaseShiftTrig {
  double cos_k;      // cos(k)
  double sin_k;      // sin(k)
  double cos_neg_k;  // cos(-k)
  double sin_neg_k;  // sin(-k)
};

// cos and sin of k and -k, computed once per load.
const PhaseShiftTrig& phase_shift_trig();

}  // namespace vc
