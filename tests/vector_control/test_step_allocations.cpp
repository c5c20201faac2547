// No heap allocation in a block's outputs call, nor in a closed-loop step.
//
// This program replaces the global operator new (all forms) with counting
// versions. What the count covers:
//  * everything of this program: the host (Block::call, MexFile::call, the
//    closed loop, the motor model);
//  * on Linux also the shared libraries and the MEX files: the program's
//    operator new interposes on every module's calls to it, so the glue, the
//    block's methods, mx, mex and simulink are counted too (a check below
//    shows that an allocation inside a MEX file is seen);
//  * not direct calls of malloc, calloc or realloc (none of our code makes
//    them), and not, on Windows, allocations inside the DLLs and MEX files,
//    which carry their own copy of the C++ run time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#if defined(_WIN32)
#include <malloc.h>
#endif

#include "host/block.h"
#include "host/closed_loop.h"
#include "host/loader.h"
#include "host/mex_file.h"
#include "host/model.h"
#include "host/run.h"
#include "mex/mex.h"
#include "support/allocation_counter.h"

namespace {

const std::string kMexDir = SFB_MEX_DIR;
const std::string kExamples = SFB_EXAMPLES_DIR;

struct Kind {
  const char* name;
  const char* params;
};
const Kind kKinds[] = {
    {"Jastel", "jastel.params"}, {"Zentor", "zentor.params"}, {"Kolvar", "kolvar.params"}};

struct Loaded {
  std::shared_ptr<host::MexFile> file;
  std::unique_ptr<host::Model> model;
  std::unique_ptr<host::Block> block;
  explicit Loaded(const Kind& k) {
    file = std::make_shared<host::MexFile>(kMexDir + "/" + k.name + SFB_MEX_SUFFIX);
    model = std::make_unique<host::Model>("m");
    host::BlockConfig c;
    c.path = std::string("m/") + k.name;
    for (double v : host::read_block_parameters(kExamples + "/" + k.params))
      c.params.push_back(mx::scalar(v));
    block = std::make_unique<host::Block>(file, *model, std::move(c));
    block->setup();
  }
};

TEST(StepAllocations, ThousandOutputsCallsAllocateNothing) {
  for (const Kind& k : kKinds) {
    Loaded l(k);
    host::BlockRun(*l.block).start();
    double* w_ref = l.block->input(0);
    double* i_abc = l.block->input(5);
    const long before = testsupport::allocation_count();
    for (int call = 0; call < 1000; ++call) {
      w_ref[0] = 200.0;
      i_abc[0] = 0.5 * ((call % 7) - 3);
      i_abc[1] = 0.25 * ((call % 5) - 2);
      i_abc[2] = -(i_abc[0] + i_abc[1]);
      l.block->call(kFlagOutputs);
    }
    EXPECT_EQ(testsupport::allocation_count() - before, 0) << k.name;
    EXPECT_EQ(l.block->error_status(), nullptr) << k.name;
  }
}

TEST(StepAllocations, ThousandClosedLoopStepsAllocateNothing) {
  for (const Kind& k : kKinds) {
    Loaded l(k);
    host::SpeedRamp ramp;
    ramp.speed = 200.0;
    ramp.ramp_time = 0.2;
    host::LoadStep load;
    load.after = 0.05;
    load.time = 0.01;
    host::ClosedLoop loop(*l.block, host::read_motor_parameters(kExamples + "/motor.params"), ramp,
                          load);
    loop.start();
    const long before = testsupport::allocation_count();
    double sum = 0.0;
    for (int step = 0; step < 1000; ++step) sum += loop.step().w_m;
    EXPECT_EQ(testsupport::allocation_count() - before, 0) << k.name;
    EXPECT_GT(sum, 0.0) << k.name;  // the motor did turn
  }
}

TEST(StepAllocations, TheCountSeesAllocationsInsideTheLibraries) {
  // The counter is not blind to the other modules: a raise inside a MEX file
  // makes its message there (mexErrMsgTxt builds the error's text), and on
  // Linux that allocation reaches this program's operator new. The call goes
  // straight to mexFunction, past the host, so that only the MEX file and the
  // platform libraries can allocate.
#if defined(_WIN32)
  GTEST_SKIP() << "each DLL has its own C++ run time on Windows";
#else
  host::SharedLibrary lib(kMexDir + "/Jastel" + SFB_MEX_SUFFIX);
  ASSERT_TRUE(lib.is_open()) << lib.error();
  auto fn = reinterpret_cast<host::MexFunction>(lib.symbol("mexFunction"));
  ASSERT_NE(fn, nullptr);
  mxArray* plhs[1] = {nullptr};
  const long before = testsupport::allocation_count();
  fn(1, plhs, 0, nullptr);  // a command-line call, which the block refuses
  const long seen = testsupport::allocation_count() - before;
  ASSERT_NE(mex_error_pending, 0);
  mex_error_clear();
  EXPECT_GT(seen, 0);
#endif
}

}  // namespace
