// Jastel: the vector-control block with the back-EMF observer.
#include "vector_control/block.h"
#include "vector_control/observers/back_emf.h"

namespace {

struct Jastel {
  static constexpr const char* name = "Jastel";
  static constexpr int num_params = 22;
  // One past the highest state index the block uses, I_pll at 13.
  static constexpr int num_states = 14;
  static void observe(double* x, double i_alpha, double i_beta, const double* p) {
    using namespace vc::param;
    // Every argument after x is a plain double, so a swapped pair still compiles; keep the order
    // of the observer's declaration.
    vc::back_emf_observer_step(x, i_alpha, i_beta, p[Ts], p[Rs], p[Ls], p[Kp_pll], p[Ti_pll],
                               p[Tf_w]);
  }
};

}  // namespace

const SFunctionDefinition kSFunction = vc::make_sfunction<Jastel>();
