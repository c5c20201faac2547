// The exported entry point of a chart S-function deliverable.
//
// The machine layer of the deliverable (kMachineEntryPoints) is bound to the
// chart runtime for the length of every call, so that the runtime shell's
// methods reach this deliverable's machine, also when a call of another
// chart S-function comes in between.
#include "sf_runtime/sf_runtime.h"
#include "simulink/sfunction.h"

extern const MachineEntryPoints kMachineEntryPoints;

namespace {

class MachineBinding {
 public:
  explicit MachineBinding(const MachineEntryPoints* machine) {
    sfr_push_machine(machine);
    mex::rethrow_pending();
  }
  ~MachineBinding() { sfr_pop_machine(); }
  MachineBinding(const MachineBinding&) = delete;
  MachineBinding& operator=(const MachineBinding&) = delete;
};

}  // namespace

extern "C" SFB_DLL_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[]) noexcept {
  mex::contain([&] {
    MachineBinding bound(&kMachineEntryPoints);
    sfunction::dispatch(kSFunction, nlhs, plhs, nrhs, const_cast<mxArray**>(prhs));
  });
}
