// An owning handle of an mxArray: the array is destroyed with the handle.
#pragma once

#include <memory>

#include "mx/mx.h"

namespace mx {

struct ArrayDeleter {
  void operator()(mxArray* a) const noexcept { mxDestroyArray(a); }
};

using ArrayPtr = std::unique_ptr<mxArray, ArrayDeleter>;

inline ArrayPtr scalar(double v) { return ArrayPtr(mxCreateDoubleScalar(v)); }
inline ArrayPtr text(const char* s) { return ArrayPtr(mxCreateString(s)); }

}  // namespace mx
