// The exported entry point of a plain S-function deliverable.
#include "simulink/sfunction.h"

extern "C" SFB_DLL_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[]) noexcept {
  mex::contain(
      [&] { sfunction::dispatch(kSFunction, nlhs, plhs, nrhs, const_cast<mxArray**>(prhs)); });
}
