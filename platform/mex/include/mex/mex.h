// The MEX library: errors that do not return, the per-MEX-file lock,
// persistent arrays, and calling named MATLAB functions.
//
// Errors and module boundaries
// ----------------------------
// An operation that "does not return" (mexErrMsgTxt, and the chart runtime's
// raise_chart_error) throws mex::Error. An exception never unwinds through the
// frames of another module: each deliverable and each platform library carries
// its own copy of the C++ run time on some targets, and one copy cannot unwind
// another's frames. So wherever control passes from one module to another, a
// raise travels as a pending error instead:
//
//  * a function that another module calls (an exported operation, a method or
//    hook handed over as a pointer) runs its body under mex::contain, which
//    catches a raise and posts it as the pending error;
//  * the caller, back in its own module, calls mex::rethrow_pending (or uses
//    mex::call_out), which raises the pending error again as a local
//    exception.
//
// The pending error is one process-wide slot; it lives only between a post
// and the rethrow that follows it on return.
//
// Every function-pointer type that crosses a module (mex_function,
// mex_matlab_function, the block methods of simulink/block_record.h, the
// chart runtime's hooks and callbacks) is noexcept, so the compiler refuses a
// function that may throw: what is handed over is either written boundary-safe
// or wrapped by mex::boundary. mex::call_out takes only such pointers.
#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "mx/mx.h"
#include "platform/cold.h"
#include "platform/visibility.h"

#if defined(SFB_BUILDING_MEX)
#define MEX_API SFB_DLL_EXPORT
#else
#define MEX_API SFB_DLL_IMPORT
#endif

extern "C" {

// --- pending error (the crossing form of a raise) ---
MEX_API extern volatile int mex_error_pending;
MEX_API void mex_error_post(const char* message);
// The pending message ("" when none); valid until the next post or clear.
MEX_API const char* mex_error_message(void);
MEX_API void mex_error_clear(void);

// --- the current MEX file and its lock ---
// The host sets the current MEX file around every mexFunction call; lock
// operations act on that file. Files are named by an opaque handle.
MEX_API void mex_enter_file(const void* file);
MEX_API void mex_leave_file(void);
// A MEX file's mexFunction, called with `file` as the current MEX file for
// the length of the call (mex_enter_file, the call, mex_leave_file). What the
// function raised is left pending; when there is no room to note the file,
// "Out of memory." is posted and the function is not called.
typedef void (*mex_function)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) noexcept;
MEX_API void mex_call_file(const void* file, mex_function fn, int nlhs, mxArray* plhs[], int nrhs,
                           const mxArray* prhs[]);
MEX_API const void* mex_current_file(void);
MEX_API int mex_lock_count(const void* file);
MEX_API void mex_forget_file(const void* file);

MEX_API void mexLock(void);
MEX_API void mexUnlock(void);
MEX_API bool mexIsLocked(void);

MEX_API void mexMakeArrayPersistent(mxArray* array);

// --- named MATLAB functions ---
// A MATLAB function as the host (or a test) registers it. It runs under the
// boundary rule: it returns 0 on success and posts a pending error (returning
// non-zero) when MATLAB would raise. Results go into plhs[0..nlhs-1] and
// belong to the caller; the arguments stay the caller's.
typedef int (*mex_matlab_function)(void* context, int nlhs, mxArray* plhs[], int nrhs,
                                   mxArray* prhs[]) noexcept;
// Registers (or, with a null function, removes) a function under its name;
// returns the previous registration's function and context through the last
// two arguments when they are given.
MEX_API void mex_register_function(const char* name, mex_matlab_function fn, void* context,
                                   mex_matlab_function* previous_fn, void** previous_context);
// Calls a named function with MATLAB's errors trapped: 0 on success, non-zero
// when the function raised or is not known (the pending error is cleared and
// its text kept as the last trapped message).
MEX_API int mexCallMATLABTrapped(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[],
                                 const char* name);
MEX_API const char* mex_last_trapped_message(void);
// Calls a named function without a trap: on failure the error is left pending.
MEX_API int mex_call_matlab_posting(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[],
                                    const char* name);

}  // extern "C"

namespace mex {

// The exception of a raise inside one module. It never crosses a module.
class Error : public std::exception {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

[[noreturn]] inline void raise(const char* message) { throw Error(message ? message : ""); }
[[noreturn]] inline void raise(const std::string& message) { throw Error(message); }

// The text of a raise for memory that ran out.
inline constexpr char kOutOfMemory[] = "Out of memory.";

// Gives an array that the matrix library made; raises "Out of memory." when
// the library gave null, its answer when memory ran out.
inline mxArray* allocated(mxArray* array) {
  if (!array) raise(kOutOfMemory);
  return array;
}

// Raises the pending error (there is one) in the calling module. Kept out of
// line: every call across a module boundary tests for a pending error, and
// the raise is the rare outcome.
[[noreturn]] SFB_COLD inline void raise_pending() {
  std::string message = mex_error_message();
  mex_error_clear();
  throw Error(std::move(message));
}

// Raises the pending error, if there is one, in the calling module.
inline void rethrow_pending() {
  if (mex_error_pending) raise_pending();
}

// Runs f, turning a raise into the pending error. Returns true when f
// completed.
template <class F>
inline bool contain(F&& f) noexcept {
  try {
    std::forward<F>(f)();
    return true;
  } catch (const std::bad_alloc&) {
    mex_error_post(kOutOfMemory);
  } catch (const std::exception& e) {
    mex_error_post(e.what());
  } catch (...) {
    mex_error_post("Unknown error.");
  }
  return false;
}

// Runs f under contain and gives its result, or fallback after a raise.
template <class R, class F>
inline R contain_value(R fallback, F&& f) noexcept {
  R result = fallback;
  contain([&] { result = std::forward<F>(f)(); });
  return result;
}

// Calls a function of another module and raises its pending error here.
// The function is one handed over across the boundary: its type says that it
// never throws.
template <class Fn, class... Args>
inline auto call_out(Fn fn, Args&&... args) -> decltype(fn(std::forward<Args>(args)...)) {
  static_assert(std::is_nothrow_invocable_v<Fn, Args&&...>,
                "a function of another module is called through a noexcept pointer");
  using R = decltype(fn(std::forward<Args>(args)...));
  if constexpr (std::is_void_v<R>) {
    fn(std::forward<Args>(args)...);
    rethrow_pending();
  } else {
    R r = fn(std::forward<Args>(args)...);
    rethrow_pending();
    return r;
  }
}

// A boundary-safe version of a function, to hand to another module as a
// pointer: boundary<&f>::fn has f's signature and never throws (its type is
// f's with noexcept). A function that is noexcept already needs no wrapper.
template <auto F>
struct boundary;

template <class R, class... Args, R (*F)(Args...)>
struct boundary<F> {
  static R fn(Args... args) noexcept {
    if constexpr (std::is_void_v<R>) {
      contain([&] { F(args...); });
    } else {
      return contain_value<R>(R{}, [&] { return F(args...); });
    }
  }
};

}  // namespace mex

// The MEX error routine: raises the message and does not return.
[[noreturn]] inline void mexErrMsgTxt(const char* message) { mex::raise(message); }
