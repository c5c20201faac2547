// The boundary wrappers of the chart runtime: how an operation that the
// runtime exports (`sfr_<name>`, boundary-safe: it never throws and leaves a
// raise as the pending error) becomes the inline function `<name>` that a
// chart calls, which raises the pending error again in the chart's own module
// (see mex/mex.h). sf_runtime/sf_runtime.h declares the operations with their
// wrappers; this header is what it builds them with.
//
// A wrapper is made from the type of its operation: it takes the operation's
// parameters and gives its result, and there is one only for a noexcept
// function (any other does not compile), so nothing unwinds out of the
// runtime. What no type says is when an operation can leave an error
// pending; the operation's declaration says it by the wrapper it takes:
//
//   Checked<&f>              after every call;
//   NeverPosts<&f>           never: the runtime's function has no error to
//                            give (a failure is its result);
//   Step<&f, Posts[, Arg]>   an operation of a chart step: skipped while the
//                            debugger is idle, when its result is R() or,
//                            with Arg, its argument Arg (what the inactive
//                            debugger answers); otherwise it can leave an
//                            error pending only while one of the switches
//                            Posts is set (kPostsAlways: on every call).
//
// Where assertions are on (the Debug builds, which the sanitizer suite runs)
// a wrapper that does not look for a pending error checks that the call left
// none, so a claim that no longer holds fails the tests.
#pragma once

#include <cassert>
#include <cstddef>
#include <tuple>
#include <type_traits>

#include "mex/mex.h"
#include "platform/visibility.h"

#if defined(SFB_BUILDING_SF_RUNTIME)
#define SFR_API SFB_DLL_EXPORT
#else
#define SFR_API SFB_DLL_IMPORT
#endif

// The debugger's switches as the wrappers read them: one word, which the
// runtime rewrites whenever a switch changes.
//
// While the debugger is idle (inactive, or active with no call recording, no
// coverage recording, no stop callback and no forced failure; and in either
// case no symbol scope open) the operations that a chart step makes have no
// effect that anything could see: their wrappers test kSfrSwitchIdle first
// and skip the call. A scope that the runtime opened keeps the debugger from
// being idle until its pop, so the pop always reaches the runtime, which
// closes the scope whatever the other switches have become in the meantime.
// The step's many debugger calls then cost a flag test each. The other bits
// say, for the active debugger, what besides an operation's own checks may
// make it raise: a step operation that can raise only through one of them
// looks for a pending error after the call only while that bit is set.
// sfr_debug_idle is kSfrSwitchIdle alone, 1 or 0.
enum SfrSwitch : int {
  kSfrSwitchIdle = 1,      // the step's operations are skipped
  kSfrSwitchSlow = 2,      // active: calls are recorded, or a failure is forced
  kSfrSwitchStop = 4,      // active: a stop callback is set
  kSfrSwitchCoverage = 8,  // active: coverage is recorded
};
extern "C" {
SFR_API extern int sfr_debug_switches;
SFR_API extern int sfr_debug_idle;
}

namespace sfr_detail {

inline constexpr int kPostsAlways = -1;
inline constexpr int kPostsNever = 0;

// When an operation can leave an error pending (Posts: kPostsAlways,
// kPostsNever or switch bits), whether it is skipped while the debugger is
// idle, and which argument is its result then (-1: none, the result is R()).
template <int Posts, bool Skipped, int IdleArg>
struct Policy {
  static constexpr int posts = Posts;
  static constexpr bool skipped = Skipped;
  static constexpr int idle_arg = IdleArg;
};

// A check, where assertions are on, that a call left no error pending when
// none was pending before it.
#if defined(NDEBUG)
struct NothingPosted {
  void check() const {}
};
#else
struct NothingPosted {
  bool was_pending = mex_error_pending != 0;
  void check() const { assert(was_pending || !mex_error_pending); }
};
#endif

template <auto F, class P>
struct Operation;

template <class R, class... A, R (*F)(A...) noexcept, class P>
struct Operation<F, P> {
  R operator()(A... args) const {
    if constexpr (P::skipped) {
      // The switches are read once: nothing runs between the read and the
      // call that could change them.
      const int switches = sfr_debug_switches;
      if (switches & kSfrSwitchIdle) return idle_result(args...);
      return call(P::posts == kPostsAlways || (switches & P::posts) != 0, args...);
    } else {
      return call(P::posts != kPostsNever, args...);
    }
  }

 private:
  static R idle_result(A... args) {
    if constexpr (P::idle_arg >= 0) {
      return std::get<static_cast<std::size_t>(P::idle_arg)>(std::tuple<A...>(args...));
    } else {
      return R();
    }
  }

  // The call, then (when it may have posted one) the pending error raised.
  static R call(bool may_have_posted, A... args) {
    const NothingPosted before;
    if constexpr (std::is_void_v<R>) {
      F(args...);
      if (may_have_posted)
        ::mex::rethrow_pending();
      else
        before.check();
    } else {
      R r = F(args...);
      if (may_have_posted)
        ::mex::rethrow_pending();
      else
        before.check();
      return r;
    }
  }
};

template <auto F>
using Checked = Operation<F, Policy<kPostsAlways, false, -1>>;
template <auto F>
using NeverPosts = Operation<F, Policy<kPostsNever, false, -1>>;
template <auto F, int Posts, int IdleArg = -1>
using Step = Operation<F, Policy<Posts, true, IdleArg>>;

}  // namespace sfr_detail
