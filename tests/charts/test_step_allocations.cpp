// No heap allocation in a vector-limiter chart step, with the debugger
// inactive and with the debugger active and coverage recorded, and memory
// that stays flat over a million steps of the active debugger.
//
// This program replaces the global operator new and delete (all forms) with
// counting versions. What the count covers:
//  * everything of this program: the host (the simulation run, Block::call,
//    MexFile::call);
//  * on Linux also the shared libraries and the MEX files, whose calls of
//    operator new this program's interposes on: the chart runtime (debugger,
//    coverage, shell), the glue, the machine layer and the chart step, mx and
//    mex (a check below shows that an allocation inside the runtime is
//    seen);
//  * not direct calls of malloc and friends (the runtime's chart heap uses
//    them, at start and terminate only); the million-step test also looks at
//    the C library's own count of bytes in use where the C library gives it.
//    On Windows the DLLs and MEX files carry their own C++ run time, so only
//    the host's allocations are counted there.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>
#if defined(_WIN32)
#include <malloc.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "harness.h"
#include "support/allocation_counter.h"

namespace {

using charttest::CallRecording;
using charttest::ChartTest;
using charttest::instance_of;

// Inputs (a, b, L) that take every branch of the limiter: limited with a > 0,
// limited with a < 0, not limited; and what the step puts out for each
// (sqrt(4.9^2 - 16), 4.9^2 rounded to 24.010000000000005).
struct Inputs {
  double a, b, L, y;
};
constexpr Inputs kBranches[] = {
    {3.0, 4.0, 4.9, 2.830194339616982},
    {-3.0, 4.0, 4.9, -2.830194339616982},
    {3.0, 4.0, 5.0, 3.0},
};
constexpr int kBranchCount = 3;

// The heap as far as this program sees it.
struct HeapCount {
  long news = testsupport::allocation_count();
  long live = testsupport::allocation_count() - testsupport::release_count();
  long arrays = mx_live_array_count();
};

// The debugger's switches for the life of the object; the default ones
// (active, no coverage) after it.
class DebuggerState {
 public:
  DebuggerState(bool active, bool coverage) {
    sfr_debug_set_active(active ? 1 : 0);
    sfr_coverage_set_recording(coverage ? 1 : 0);
  }
  ~DebuggerState() {
    sfr_coverage_set_recording(0);
    sfr_debug_set_active(1);
  }
  DebuggerState(const DebuggerState&) = delete;
  DebuggerState& operator=(const DebuggerState&) = delete;
};

class StepAllocations : public ChartTest {
 protected:
  // A started vector-limiter block: chart 4 of Palvek, registered with the
  // debugger at start as the simulator starts it.
  void start_limiter() {
    load("Palvek");
    block_ = &chart(4, 3);
    run_ = &run_of({block_});
    run_->start();
  }
  // Steps k .. k + count - 1, each with the inputs of branch k % 3; the
  // number of steps whose output was not the branch's (0 when all were).
  long steps(long first, long count) {
    long wrong = 0;
    double* a = block_->input(0);
    double* b = block_->input(1);
    double* L = block_->input(2);
    const double* y = block_->output(1);
    for (long k = first; k < first + count; ++k) {
      const Inputs& in = kBranches[k % kBranchCount];
      a[0] = in.a;
      b[0] = in.b;
      L[0] = in.L;
      run_->step();
      if (y[0] != in.y) ++wrong;
    }
    return wrong;
  }
  // The debugger's numbers of the block's instance (machine, chart,
  // instance), from one recorded step: its first event names them.
  void debugger_numbers(uint32_t* m, uint32_t* c, uint32_t* i) {
    CallRecording rec;
    steps(0, 1);
    *m = *c = *i = 0;
    for (const std::string& call : rec.calls())
      if (std::sscanf(call.c_str(), "debug_event(%u, %u, %u,", m, c, i) == 3) return;
    ADD_FAILURE() << "no event among the recorded calls of a step";
  }

  host::Block* block_ = nullptr;
  host::SimulationRun* run_ = nullptr;
};

TEST_F(StepAllocations, AThousandStepsAllocateNothingWithTheDebuggerInactiveOrRecordingCoverage) {
  struct Case {
    const char* what;
    bool active, coverage;
    int idle;  // what sfr_debug_idle says while the steps run
  };
  const Case cases[] = {
      {"debugger inactive", false, false, 1},
      {"debugger active, coverage recorded", true, true, 0},
  };
  start_limiter();
  ASSERT_EQ(sfr_debug_block_data_count(&block_->record()), 4);  // registered at start
  long next = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    uint32_t m = 0, c = 0, i = 0;
    long hits_before = 0;
    {
      DebuggerState state(k.active, k.coverage);
      EXPECT_EQ(sfr_debug_idle, k.idle);
      // Warm-up: the first pass through every branch may make what the
      // debugger keeps (its symbol scope, the coverage counters).
      ASSERT_EQ(steps(next, 30), 0);
      next += 30;
      if (k.coverage) {
        debugger_numbers(&m, &c, &i);
        hits_before = sfr_coverage_decision_hits(m, c, i, 1, 0, 1);
      }
      const HeapCount before;
      const long wrong = steps(next, 1000);
      const HeapCount after;
      next += 1000;
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(after.news - before.news, 0);
      EXPECT_EQ(after.live, before.live);
      EXPECT_EQ(after.arrays, before.arrays);
      if (k.coverage) {
        // The steps did reach the debugger: two of every three were limited.
        EXPECT_GE(sfr_coverage_decision_hits(m, c, i, 1, 0, 1) - hits_before, 666);
      }
    }
    EXPECT_EQ(block_->error_status(), nullptr);
  }
}

TEST_F(StepAllocations, AMillionStepsOfTheActiveDebuggerKeepMemoryFlat) {
  start_limiter();
  DebuggerState state(true, true);
  ASSERT_EQ(steps(0, 30), 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const size_t bytes_before = mallinfo2().uordblks;
#endif
  const HeapCount before;
  const long wrong = steps(30, 1000000);
  const HeapCount after;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const size_t bytes_after = mallinfo2().uordblks;
  EXPECT_EQ(bytes_after, bytes_before) << "bytes in use by the C library's allocator";
#endif
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(after.news - before.news, 0);
  EXPECT_EQ(after.live, before.live);
  EXPECT_EQ(after.arrays, before.arrays);
  EXPECT_EQ(block_->error_status(), nullptr);
}

TEST_F(StepAllocations, TheCountSeesTheRuntimesAllocations) {
  // The counter is not blind to the chart runtime: a step whose calls are
  // recorded makes the record's lines there, and on Linux those allocations
  // reach this program's operator new.
#if defined(_WIN32)
  GTEST_SKIP() << "each DLL has its own C++ run time on Windows";
#else
  start_limiter();
  ASSERT_EQ(steps(0, 30), 0);
  CallRecording rec;
  const HeapCount before;
  ASSERT_EQ(steps(30, 3), 0);
  const HeapCount after;
  EXPECT_GT(rec.count("debug_"), 0);
  EXPECT_GT(after.news - before.news, 0);
#endif
}

}  // namespace
