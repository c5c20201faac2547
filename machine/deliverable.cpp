// What makes one chart S-function out of the generic machine layer and chart
// blocks: the deliverable's model and its S-function definition.
//
// Compiled into each deliverable with SFB_MODEL_CONFIG naming the model's
// configuration object (sfb::kTovrinModel, ...) and SFB_DELIVERABLE_NAME the
// S-function name ("Tovrin_sfun", ...).
#include "machine/machine.h"
#include "mex/mex.h"
#include "models/models.h"
#include "simulink/sfunction.h"

#if !defined(SFB_MODEL_CONFIG) || !defined(SFB_DELIVERABLE_NAME)
#error "a chart S-function is compiled with SFB_MODEL_CONFIG and SFB_DELIVERABLE_NAME"
#endif

const sfb::ModelConfig& sfb::machine::deliverable_model() { return SFB_MODEL_CONFIG; }

namespace {

// The block methods come from the runtime shell: the machine layer installs
// them into the block record at set work widths, except the simulation-state
// methods, which mexFunction takes from here. Set work widths itself is
// registered at set-up as well, since the simulator sends that method only
// to a block that registered it; the machine layer stores the same method
// again with the others. The definition is made when the library loads, so
// that the addresses of the runtime's methods are the runtime's own (a
// static initializer would take a local import thunk on 32-bit Windows).
SFunctionDefinition definition() {
  SFunctionDefinition d{};
  d.name = SFB_DELIVERABLE_NAME;
  set_up_chart_methods(d.methods, d.methods2);
  d.has_sim_state = true;
  d.every_call_hook = &mex::boundary<&sfb::machine::every_call_hook>::fn;
  d.command_line = &mex::boundary<&sfb::machine::process_command_line_call>::fn;
  return d;
}

}  // namespace

const SFunctionDefinition kSFunction = definition();
