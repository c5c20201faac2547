/*
 * Loads MEX files, calls their mexFunction and keeps the loaded files by path. A MexFile owns its
 * library and serves as the key of its own lock count. The registry shares ownership with its
 * callers, so clearing a file unloads it only once the last holder lets go.
 */
#include "host/mex_file.h"

#include <algorithm>

#include "mex/mex.h"
#include "platform/cold.h"

namespace host {

namespace {

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The name ends at the first dot, so "dir/ctl.v2.mexa64" gives "ctl".
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace

// ---------------------------------------------------------------- MexFile

MexFile::MexFile(const std::string& path) : path_(path), name_(base_name(path)), library_(path) {
  if (!library_.is_open()) throw Error("cannot load MEX file '" + path + "': " + library_.error());
  function_ = reinterpret_cast<MexFunction>(library_.symbol("mexFunction"));
  if (!function_) throw Error("'" + path + "' is not a MEX file: it exports no mexFunction");
}

// The lock count is keyed by this address, which a later MexFile could be given.
MexFile::~MexFile() { mex_forget_file(this); }

SFB_COLD void MexFile::throw_pending() {
  // The message is copied first because clearing the error invalidates its text.
  std::string message = mex_error_message();
  mex_error_clear();
  throw MatlabError(message);
}

mx::ArrayPtr MexFile::call_command_line(const std::vector<const mxArray*>& args, int nlhs) const {
  // There is a slot for the first output even when nlhs is 0, plus a spare null: nlhs 0 gives 2
  // slots, nlhs 2 gives 3.
  std::vector<mxArray*> plhs(static_cast<size_t>(std::max(nlhs, 1)) + 1, nullptr);
  std::vector<mxArray*> prhs;
  prhs.reserve(args.size() + 1);
  for (const mxArray* a : args) prhs.push_back(const_cast<mxArray*>(a));
  prhs.push_back(nullptr);
  try {
    call(nlhs, plhs.data(), static_cast<int>(args.size()), prhs.data());
  } catch (...) {
    // MATLAB frees whatever the failed call had put into plhs.
    for (mxArray* a : plhs) mxDestroyArray(a);
    throw;
  }
  for (size_t i = 1; i < plhs.size(); ++i) mxDestroyArray(plhs[i]);
  return mx::ArrayPtr(plhs[0]);
}

bool MexFile::locked() const { return mex_lock_count(this) > 0; }
int MexFile::lock_count() const { return mex_lock_count(this); }

// ------------------------------------------------------------ MexRegistry

std::shared_ptr<MexFile> MexRegistry::load(const std::string& path) {
  auto it = files_.find(path);
  if (it != files_.end()) return it->second;
  auto file = std::make_shared<MexFile>(path);
  // The entry is made only after the constructor succeeded, so a failed load can be tried again.
  files_[path] = file;
  return file;
}

std::vector<std::string> MexRegistry::clear_mex() {
  std::vector<std::string> kept;
  for (auto it = files_.begin(); it != files_.end();) {
    if (it->second->locked()) {
      kept.push_back(it->first);
      ++it;
    } else {
      it = files_.erase(it);
    }
  }
  return kept;
}

bool MexRegistry::is_loaded(const std::string& path) const { return files_.count(path) != 0; }

}  // namespace host
