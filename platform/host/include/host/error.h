// The host's errors.
//
// The host is a library of the programs that drive blocks, the CLI and the
// tests, so its own errors are ordinary exceptions of those programs:
// host::Error for what the host refuses, host::MatlabError for an error that
// a MEX file raised.
#pragma once

#include <stdexcept>

namespace host {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error raised inside a MEX file and handed back to its caller.
class MatlabError : public Error {
 public:
  using Error::Error;
};

}  // namespace host
