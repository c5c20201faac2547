// MEX files as the process that loads them sees them: a loaded file, called
// through its mexFunction, and the registry of the files of one process.
//
// The host is the process that the deliverables are loaded into (the
// stand-in for MATLAB and the simulator).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/error.h"
#include "host/loader.h"
#include "mex/mex.h"
#include "mx/array_ptr.h"

namespace host {

typedef mex_function MexFunction;

// A loaded MEX file.
class MexFile {
 public:
  // Loads the file; throws Error when it does not load or has no mexFunction.
  explicit MexFile(const std::string& path);
  ~MexFile();
  MexFile(const MexFile&) = delete;
  MexFile& operator=(const MexFile&) = delete;

  const std::string& path() const { return path_; }
  // The file name without folder and extension: the S-function name.
  const std::string& name() const { return name_; }

  // Calls mexFunction with this file as the current MEX file; an error that it
  // raised is thrown as MatlabError. (Inline: every block method of a
  // simulation step comes this way.)
  void call(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) const {
    mex_call_file(this, function_, nlhs, plhs, nrhs, const_cast<const mxArray**>(prhs));
    if (mex_error_pending) throw_pending();
  }
  // A MATLAB command-line call: returns plhs[0] (may be null).
  mx::ArrayPtr call_command_line(const std::vector<const mxArray*>& args, int nlhs = 1) const;

  bool locked() const;
  int lock_count() const;

 private:
  std::string path_;
  std::string name_;
  // Throws the error that mexFunction left pending as MatlabError.
  [[noreturn]] static void throw_pending();

  SharedLibrary library_;
  MexFunction function_ = nullptr;
};

// The MEX files of one process, by path; "clear mex" unloads those that are
// not locked.
class MexRegistry {
 public:
  std::shared_ptr<MexFile> load(const std::string& path);
  // Unloads every file that is not locked; returns the paths kept loaded.
  std::vector<std::string> clear_mex();
  bool is_loaded(const std::string& path) const;

 private:
  std::map<std::string, std::shared_ptr<MexFile>> files_;
};

}  // namespace host
