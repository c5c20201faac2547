// The matrix library's C++ helpers: an owning handle of an mxArray (the
// array is destroyed with the handle), arrays made from a value, and the text
// of a char array.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "mx/mx.h"

namespace mx {

struct ArrayDeleter {
  void operator()(mxArray* a) const noexcept { mxDestroyArray(a); }
};

using ArrayPtr = std::unique_ptr<mxArray, ArrayDeleter>;

inline ArrayPtr scalar(double v) { return ArrayPtr(mxCreateDoubleScalar(v)); }
inline ArrayPtr text(const char* s) { return ArrayPtr(mxCreateString(s)); }

// The text of a char array, up to its first zero character if it has one;
// "" for null and for any other array.
inline std::string string_of(const mxArray* a) {
  if (!a || !mxIsChar(a)) return std::string();
  std::string s(mxGetNumberOfElements(a) + 1, '\0');
  mxGetString_730(a, &s[0], s.size());
  s.resize(std::strlen(s.c_str()));
  return s;
}

}  // namespace mx
