// The three vector-control blocks: for each its name, the number of its
// dialog parameters and of its discrete states, and its observer bound to the
// dialog values. The entry files make their S-functions from these, and the
// step benchmark runs the same observers on the bare control step.
//
// observe(x, i_alpha, i_beta, p) is what the control step calls at its
// observer seam, with p this call's dialog values in index order.
#pragma once

#include "vector_control/layout.h"
#include "vector_control/observers/adaptive_flux.h"
#include "vector_control/observers/back_emf.h"
#include "vector_control/observers/sliding_mode.h"

namespace vc {

// An observer step bound to the dialog values: the form in which the control
// step calls it.
template <class Params, void (*Step)(double*, double, double, const Params&)>
struct DialogObserver {
  static void observe(double* x, double i_alpha, double i_beta, const double* p) {
    Step(x, i_alpha, i_beta, Params::from_dialog(p));
  }
};

// Jastel: the back-EMF observer.
struct Jastel : DialogObserver<BackEmfParams, &back_emf_observer_step> {
  static constexpr const char* name = "Jastel";
  static constexpr int num_params = 22;
  static constexpr int num_states = 14;
};

// Zentor: the sliding-mode observer. It reads Tf_w with the other parameters
// but has no speed low pass.
struct Zentor : DialogObserver<SlidingModeParams, &sliding_mode_observer_step> {
  static constexpr const char* name = "Zentor";
  static constexpr int num_params = 22;
  static constexpr int num_states = 14;
};

// Kolvar: the model-reference adaptive flux observer.
struct Kolvar : DialogObserver<AdaptiveFluxParams, &adaptive_flux_observer_step> {
  static constexpr const char* name = "Kolvar";
  static constexpr int num_params = 26;
  static constexpr int num_states = 17;
};

// Each block declares exactly the states up to its highest state index, and
// the dialog parameters up to the last of its list in layout.h.
static_assert(Jastel::num_states == state_count(back_emf_state::kOwn), "Jastel's state count");
static_assert(Zentor::num_states == state_count(sliding_mode_state::kOwn), "Zentor's state count");
static_assert(Kolvar::num_states == state_count(adaptive_flux_state::kOwn), "Kolvar's state count");
static_assert(Jastel::num_params == param::Tf_w + 1, "Jastel's parameter count");
static_assert(Zentor::num_params == param::Tf_w + 1, "Zentor's parameter count");
static_assert(Kolvar::num_params == param::Ti_psi_b + 1, "Kolvar's parameter count");

}  // namespace vc
