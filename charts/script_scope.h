// The debugger symbol scope of one chart step.
//
// The step opens it after copying its inputs and closes it before writing
// its output. Should a platform operation raise while the scope is open, the
// step ends there; the scope is then closed on the way out all the same, so
// the debugger never keeps the addresses of script variables, names and
// scratch entries of a step that no longer runs.
#pragma once

#include "mex/mex.h"
#include "sf_runtime/sf_runtime.h"

namespace sfb::charts {

class ScriptScope {
 public:
  ScriptScope(int count, const char* const* names, std::int32_t* scratch) {
    debug_push_symbol_scope(0, count, count, names, scratch);
    open_ = true;
  }
  ScriptScope(const ScriptScope&) = delete;
  ScriptScope& operator=(const ScriptScope&) = delete;
  ~ScriptScope() {
    // Still open only when a raise unwinds the step.
    if (!open_) return;
    sfr_debug_pop_symbol_scope();
    if (mex_error_pending) mex_error_clear();
  }
  // The step's own close, in its place in the step. The runtime closes the
  // scope at this pop even when the pop raises, so the scope counts as
  // closed before the call and the destructor never pops a second time.
  void close() {
    open_ = false;
    debug_pop_symbol_scope();
  }

 private:
  bool open_ = false;
};

}  // namespace sfb::charts
