// The MEX library.
#include "mex/mex.h"

#include <map>
#include <string>
#include <vector>

namespace {

// The text of the pending error. Whether one is pending is told by mex_error_pending alone, since
// the text may be empty.
std::string g_pending_message;
std::string g_last_trapped;
// A stack, because a MEX file may call another; leaving the inner one makes the outer one current
// again.
std::vector<const void*> g_file_stack;
// Holds only files with a count of at least one; unlocking to zero removes the entry.
std::map<const void*, int> g_locks;

struct Registered {
  mex_matlab_function fn = nullptr;
  void* context = nullptr;
};
std::map<std::string, Registered> g_functions;

}  // namespace

extern "C" {

volatile int mex_error_pending = 0;

void mex_error_post(const char* message) {
  try {
    // A second post replaces the first one's text.
    g_pending_message = message ? message : "";
  } catch (...) {
    g_pending_message.clear();  // out of memory: the error stays pending without its text
  }
  mex_error_pending = 1;
}

const char* mex_error_message(void) { return g_pending_message.c_str(); }

void mex_error_clear(void) {
  mex_error_pending = 0;
  g_pending_message.clear();
}

void mex_enter_file(const void* file) {
  try {
    g_file_stack.push_back(file);
  } catch (...) {
    mex_error_post("Out of memory.");
  }
}

void mex_leave_file(void) {
  if (!g_file_stack.empty()) g_file_stack.pop_back();
}

void mex_call_file(const void* file, mex_function fn, int nlhs, mxArray* plhs[], int nrhs,
                   const mxArray* prhs[]) {
  try {
    g_file_stack.push_back(file);
  } catch (...) {
    // Nothing was pushed, so this returns without a pop, which would remove the caller's entry.
    mex_error_post("Out of memory.");
    return;
  }
  // Runs outside the try block: fn must come back by returning, with any raise left pending, or
  // the pop below is skipped.
  fn(nlhs, plhs, nrhs, prhs);
  g_file_stack.pop_back();
}

const void* mex_current_file(void) { return g_file_stack.empty() ? nullptr : g_file_stack.back(); }

int mex_lock_count(const void* file) {
  auto it = g_locks.find(file);
  return it == g_locks.end() ? 0 : it->second;
}

void mex_forget_file(const void* file) { g_locks.erase(file); }

void mexLock(void) {
  try {
    // Does nothing when no MEX file is current.
    if (const void* f = mex_current_file()) ++g_locks[f];
  } catch (...) {
    mex_error_post("Out of memory.");
  }
}

void mexUnlock(void) {
  const void* f = mex_current_file();
  auto it = g_locks.find(f);
  // Locks nest: after two locks the first unlock leaves 1 and the second erases the entry.
  // Unlocking an unlocked file has no effect.
  if (it != g_locks.end() && it->second > 0 && --it->second == 0) g_locks.erase(it);
}

bool mexIsLocked(void) { return mex_lock_count(mex_current_file()) > 0; }

void mexMakeArrayPersistent(mxArray* array) { mx_set_persistent(array, true); }

void mex_register_function(const char* name, mex_matlab_function fn, void* context,
                           mex_matlab_function* previous_fn, void** previous_context) {
  if (!name) return;
  auto it = g_functions.find(name);
  // The previous registration is read before the map changes, as the assignment below overwrites
  // it. A caller can use it to restore the old function later.
  if (previous_fn) *previous_fn = it == g_functions.end() ? nullptr : it->second.fn;
  if (previous_context) *previous_context = it == g_functions.end() ? nullptr : it->second.context;
  try {
    if (fn)
      g_functions[name] = Registered{fn, context};
    else if (it != g_functions.end())
      g_functions.erase(it);
  } catch (...) {
    mex_error_post("Out of memory.");
  }
}

int mex_call_matlab_posting(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[],
                            const char* name) {
  // Cleared first, so that the clean-up after a failure does not destroy stale pointers left in
  // the caller's array.
  for (int i = 0; i < nlhs; ++i) plhs[i] = nullptr;
  auto it = g_functions.end();
  try {
    if (name) it = g_functions.find(name);
  } catch (...) {
  }
  if (it == g_functions.end()) {
    try {
      mex_error_post((std::string("Undefined function '") + (name ? name : "") + "'.").c_str());
    } catch (...) {
      mex_error_post("Undefined function.");
    }
    return 1;
  }
  // A copy, so the function may replace or remove its own registration while it runs.
  const Registered r = it->second;
  const int status = r.fn(r.context, nlhs, plhs, nrhs, prhs);
  // The returned status decides failure. A function that fails without posting gets a general
  // text, so a failed call leaves an error pending.
  if (status != 0 && !mex_error_pending) mex_error_post("Error in MATLAB function.");
  if (status != 0) {
    // A failed call hands back no results.
    for (int i = 0; i < nlhs; ++i) {
      mxDestroyArray(plhs[i]);
      plhs[i] = nullptr;
    }
  }
  return status != 0 ? 1 : 0;
}

int mexCallMATLABTrapped(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name) {
  const int status = mex_call_matlab_posting(nlhs, plhs, nrhs, prhs, name);
  if (status != 0) {
    try {
      // Copied before the clear below, which empties the string this pointer refers to. A
      // successful call leaves the last trapped text as it was.
      g_last_trapped = mex_error_message();
    } catch (...) {
      g_last_trapped.clear();
    }
    mex_error_clear();
  }
  return status;
}

const char* mex_last_trapped_message(void) { return g_last_trapped.c_str(); }

}  // extern "C"
