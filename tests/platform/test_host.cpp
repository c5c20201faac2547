// The host as the simulator: which methods it sends to which block, so that
// chart blocks and vector-control blocks run side by side in one model, and
// that it ends what it started when a block goes without a terminate. The
// real deliverables (Palvek_sfun, Jastel) and the runtime's own test chart
// S-function (fixtures/chart_fixture.cpp) are loaded and driven through
// mexFunction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fixture_client.h"
#include "harness.h"
#include "host/block.h"
#include "host/closed_loop.h"
#include "host/matlab_functions.h"
#include "host/mex_file.h"
#include "host/model.h"
#include "host/run.h"
#include "mex/mex.h"
#include "mx/array_ptr.h"
#include "sf_runtime/inspection.h"

#if defined(__SANITIZE_ADDRESS__)
#define SFB_TEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SFB_TEST_LEAK_CHECK 1
#endif
#endif
#if defined(SFB_TEST_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

std::string mex_path(const std::string& name) {
  return std::string(SFB_MEX_DIR) + "/" + name + SFB_MEX_SUFFIX;
}

// True when LeakSanitizer finds no leak at this moment (always true in a
// build without it).
bool no_leak_now() {
#if defined(SFB_TEST_LEAK_CHECK)
  return __lsan_do_recoverable_leak_check() == 0;
#else
  return true;
#endif
}

using charttest::CallRecording;

// A Jastel block with the shipped dialog parameters (sample period 5e-5).
host::BlockConfig jastel_config(const std::string& model) {
  host::BlockConfig c;
  c.path = model + "/Jastel";
  for (double v : host::read_block_parameters(std::string(SFB_EXAMPLES_DIR) + "/jastel.params"))
    c.params.push_back(mx::scalar(v));
  return c;
}
constexpr double kJastelPeriod = 5e-5;

// The inputs of call k of a Jastel block: a speed reference and three phase
// currents that sum to zero.
void drive_jastel(host::Block& b, int k) {
  b.input(0)[0] = 80.0;
  b.input(5)[0] = 0.4 * std::sin(0.3 * k);
  b.input(5)[1] = 0.4 * std::sin(0.3 * k - 2.0);
  b.input(5)[2] = -(b.input(5)[0] + b.input(5)[1]);
}

// The values of a block's outputs and states, as bytes.
std::string outputs_and_states(host::Block& b) {
  std::string bytes;
  for (int p = 0; p < b.record().num_outputs; ++p)
    bytes.append(reinterpret_cast<const char*>(b.output(p)),
                 sizeof(double) * static_cast<size_t>(b.output_width(p)));
  bytes.append(reinterpret_cast<const char*>(b.states()),
               sizeof(double) * static_cast<size_t>(b.num_states()));
  return bytes;
}

// Recorded calls with the debugger's number of the model, which every
// registration gives anew, written as M wherever it is a call's first
// argument.
std::vector<std::string> with_machine_named_m(std::vector<std::string> calls) {
  std::string number;
  for (const std::string& c : calls) {
    const std::string bounds = "debug_set_machine_event_bounds(";
    if (c.compare(0, bounds.size(), bounds) == 0)
      number = c.substr(bounds.size(), c.find(',') - bounds.size());
  }
  EXPECT_FALSE(number.empty()) << "the model was not registered";
  for (std::string& c : calls) {
    const size_t open = c.find('(');
    if (open != std::string::npos && c.compare(open + 1, number.size() + 1, number + ",") == 0)
      c.replace(open + 1, number.size(), "M");
  }
  return calls;
}

class HostTest : public testsupport::LiveArrayTest {
 protected:
  void TearDown() override {
    sfr_debug_set_call_recording(0);
    sfr_debug_clear_calls();
    LiveArrayTest::TearDown();
  }
  host::MexRegistry registry_;
};

// ------------------------------------------ optional methods by the record

TEST_F(HostTest, AnOptionalMethodIsOneWhoseSlotTheBlockRecordHolds) {
  host::Model model("Palvek");
  host::Block jastel(registry_.load(mex_path("Jastel")), model, jastel_config("Palvek"));
  host::Block chart(registry_.load(mex_path("Palvek_sfun")), model,
                    host::chart_block_config("Palvek/chart6", 6, 3));
  jastel.setup();
  chart.setup();
  struct Case {
    int flag;
    bool jastel, chart_after_setup, chart_after_set_work_widths;
  };
  // Jastel registers no set work widths. A chart block registers set work
  // widths only; at set work widths its runtime installs start and
  // initialize conditions, never update. The other flags go to every block.
  const Case cases[] = {
      {kFlagSetWorkWidths, false, true, true},
      {kFlagStart, true, false, true},
      {kFlagInitializeConditions, true, false, true},
      {kFlagUpdate, true, false, false},
      {kFlagInitializeSampleTimes, true, true, true},
      {kFlagOutputs, true, true, true},
      {kFlagTerminate, true, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jastel.has_method(c.flag), c.jastel) << c.flag;
    EXPECT_EQ(chart.has_method(c.flag), c.chart_after_setup) << c.flag;
  }
  chart.call(kFlagSetWorkWidths);
  ASSERT_EQ(chart.error_status(), nullptr);
  for (const Case& c : cases)
    EXPECT_EQ(chart.has_method(c.flag), c.chart_after_set_work_widths) << c.flag;
}

// ------------------------------------------ both kinds of block in one run

TEST_F(HostTest, AModelRunsAVectorControlBlockBesideAChartBlock) {
  // Jastel beside a vector limiter of Palvek, in either order. Both produce
  // their outputs: the limiter its hand-derived limited q component
  // (3, 4, 4.9 gives sqrt(4.9^2 - 16) with 4.9^2 rounded to
  // 24.010000000000005), Jastel the same outputs and states, bit for bit, as
  // a Jastel block run by itself with the same inputs.
  auto jastel_file = registry_.load(mex_path("Jastel"));
  auto chart_file = registry_.load(mex_path("Palvek_sfun"));
  host::Model solo_model("solo");
  host::Block solo(jastel_file, solo_model, jastel_config("solo"));
  solo.setup();
  host::BlockRun solo_run(solo);
  solo_run.start();
  std::vector<std::string> expected;
  for (int k = 0; k < 30; ++k) {
    drive_jastel(solo, k);
    solo_run.hit(k * kJastelPeriod);
    expected.push_back(outputs_and_states(solo));
  }
  solo_run.terminate();
  ASSERT_NE(solo.output(1)[0], 0.0) << "the observer's speed should have moved";

  for (bool chart_first : {false, true}) {
    SCOPED_TRACE(chart_first ? "chart first" : "Jastel first");
    host::Model model("Palvek");
    host::Block jastel(jastel_file, model, jastel_config("Palvek"));
    host::Block chart(chart_file, model, host::chart_block_config("Palvek/chart6", 6, 3));
    jastel.setup();
    chart.setup();
    host::SimulationOptions options;
    options.step_size = kJastelPeriod;  // every step a sample hit of Jastel
    std::vector<host::Block*> blocks = {&jastel, &chart};
    if (chart_first) std::swap(blocks[0], blocks[1]);
    host::SimulationRun run(model, blocks, options);
    run.run(30, [&](int k, double) {
      drive_jastel(jastel, k);
      chart.input(0)[0] = k % 2 == 0 ? 3.0 : -3.0;
      chart.input(1)[0] = 4.0;
      chart.input(2)[0] = 4.9;
      if (k > 0) {
        EXPECT_EQ(chart.output(1)[0], k % 2 == 0 ? -2.830194339616982 : 2.830194339616982) << k;
        EXPECT_EQ(outputs_and_states(jastel), expected[static_cast<size_t>(k - 1)]) << k;
      }
    });
    EXPECT_EQ(chart.output(1)[0], -2.830194339616982);
    EXPECT_EQ(outputs_and_states(jastel), expected.back());
    EXPECT_EQ(jastel.error_status(), nullptr);
    EXPECT_FALSE(chart_file->locked());
  }
}

TEST_F(HostTest, AChartBlocksCallsAreTheSameWithAVectorControlBlockBesideIt) {
  // The runtime's recorded calls of a chart-only run and of the same run with
  // Jastel beside the chart, each in a model of its own.
  auto chart_file = registry_.load(mex_path("Palvek_sfun"));
  auto jastel_file = registry_.load(mex_path("Jastel"));
  std::vector<std::string> calls[2];
  for (int with_jastel = 0; with_jastel < 2; ++with_jastel) {
    host::Model model("Palvek");
    host::Block chart(chart_file, model, host::chart_block_config("Palvek/chart5", 5, 3));
    host::Block jastel(jastel_file, model, jastel_config("Palvek"));
    chart.setup();
    jastel.setup();
    std::vector<host::Block*> blocks = {&chart};
    if (with_jastel) blocks.insert(blocks.begin(), &jastel);
    host::SimulationRun run(model, blocks);
    CallRecording recording;
    run.run(3, [&](int k, double) {
      chart.input(0)[0] = 1.0 + k;
      chart.input(1)[0] = 2.0;
      chart.input(2)[0] = 2.5;
    });
    calls[with_jastel] = recording.calls();
  }
  ASSERT_GT(calls[0].size(), 10u);
  EXPECT_EQ(with_machine_named_m(calls[1]), with_machine_named_m(calls[0]));
}

class FixtureTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    host::install_matlab_functions();
    file_ = registry_.load(SFB_FIXTURE);
    command({"clear"});
  }
  void TearDown() override {
    file_.reset();
    HostTest::TearDown();
  }
  void command(const std::vector<std::string>& words) { fixture::command(*file_, words); }
  std::vector<std::string> log() { return fixture::log(*file_); }
  std::shared_ptr<host::MexFile> file_;
};

TEST_F(FixtureTest, TheChartsMethodsReachItInTheirOrderWithAVectorControlBlockBesideIt) {
  // What reaches the chart's machine layer and hooks in a chart-only run and
  // in the same run with Jastel beside the chart: the same events in the
  // same order.
  std::vector<std::string> logs[2];
  for (int with_jastel = 0; with_jastel < 2; ++with_jastel) {
    command({"clear"});
    host::Model model("Fixture");
    host::Block jastel(registry_.load(mex_path("Jastel")), model, jastel_config("Fixture"));
    host::Block chart(file_, model, host::chart_block_config("Fixture/Chart", 4, 1));
    jastel.setup();
    chart.setup();
    host::SimulationOptions options;
    options.step_size = kJastelPeriod;
    std::vector<host::Block*> blocks = {&chart};
    if (with_jastel) blocks.insert(blocks.begin(), &jastel);
    host::SimulationRun run(model, blocks, options);
    run.start();
    chart.input(0)[0] = 1.25;
    run.step();
    EXPECT_EQ(chart.output(1)[0], 2.5);
    run.step();
    run.terminate();
    logs[with_jastel] = log();
  }
  ASSERT_GE(logs[0].size(), 8u);
  EXPECT_EQ(logs[0].front(), "dispatch(Fixture, 4, , 111)");
  EXPECT_EQ(logs[0].back(), "machine_terminate");
  EXPECT_EQ(logs[1], logs[0]);
}

// ---------------------------------------------- the host ends what it started

TEST_F(HostTest, AStartedChartBlockDestroyedWithoutTerminateIsTerminated) {
  // In normal simulation the chart is registered with the debugger; compiled
  // for code generation it is not, and nothing but its block record knows
  // its instance.
  struct Case {
    const char* what;
    int mode, codegen_kind;
  };
  for (const Case& c :
       {Case{"normal", kSimNormal, 0}, Case{"code generation", kSimCodeGeneration, 1}}) {
    SCOPED_TRACE(c.what);
    const std::string path = mex_path("Palvek_sfun");
    std::shared_ptr<host::MexFile> file = registry_.load(path);
    {
      host::Model model("Palvek");
      model.set_simulation_mode(c.mode, c.codegen_kind);
      auto block = std::make_unique<host::Block>(file, model,
                                                 host::chart_block_config("Palvek/chart4", 4, 3));
      block->setup();
      for (int flag : {kFlagSetWorkWidths, kFlagInitializeSampleTimes, kFlagStart,
                       kFlagInitializeConditions, kFlagOutputs}) {
        block->call(flag);
        ASSERT_EQ(block->error_status(), nullptr) << flag;
      }
      ASSERT_TRUE(block->started());
      ASSERT_NE(block->record().user_data, nullptr);
      ASSERT_TRUE(file->locked());

      CallRecording recording;
      block.reset();
      // The model's lifecycle ended: the machine terminated it.
      EXPECT_EQ(recording.count("debug_terminate_machine()"), 1);
      EXPECT_FALSE(file->locked());
      EXPECT_TRUE(no_leak_now()) << "the chart instance leaked";

      if (c.mode == kSimNormal) {
        // The next start initialises the model again: it registers anew.
        host::Block again(file, model, host::chart_block_config("Palvek/chart4", 4, 3));
        again.setup();
        host::SimulationRun run(model, {&again});
        run.run(1);
        EXPECT_EQ(recording.count("debug_register_machine("), 1);
      }
    }
    file.reset();
    EXPECT_TRUE(registry_.clear_mex().empty());
    EXPECT_FALSE(registry_.is_loaded(path)) << "clear mex left the file loaded";
  }
}

// A terminate slot that counts its calls, and one that raises, for a
// vector-control block's record.
int g_terminates = 0;
void counting_terminate(BlockRecord*) noexcept { ++g_terminates; }
void raising_terminate(BlockRecord*) noexcept {
  ++g_terminates;
  mex_error_post("terminate failed");
}

TEST_F(HostTest, AStartedVectorControlBlockIsTerminatedOnceByItsEnd) {
  struct Case {
    const char* what;
    std::vector<int> flags;  // sent before the block goes
    int terminates;          // terminate calls in all
  };
  const Case cases[] = {
      {"set up only", {}, 0},
      {"started",
       {kFlagInitializeSampleTimes, kFlagStart, kFlagInitializeConditions, kFlagOutputs},
       1},
      {"started and terminated", {kFlagStart, kFlagOutputs, kFlagTerminate}, 1},
      {"terminated, then started again", {kFlagStart, kFlagTerminate, kFlagStart}, 2},
  };
  const std::string path = mex_path("Jastel");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_terminates = 0;
    {
      host::Model model("m");
      auto block = std::make_unique<host::Block>(registry_.load(path), model, jastel_config("m"));
      block->setup();
      ASSERT_EQ(block->error_status(), nullptr);
      block->record().methods.terminate = &counting_terminate;
      for (int flag : c.flags) block->call(flag);
      EXPECT_EQ(block->error_status(), nullptr);
      block.reset();
    }
    EXPECT_EQ(g_terminates, c.terminates);
    EXPECT_TRUE(no_leak_now());
    EXPECT_TRUE(registry_.clear_mex().empty());
    EXPECT_FALSE(registry_.is_loaded(path));
  }

  // The real terminate of a started block: nothing leaks, nothing stays
  // locked, and clear mex unloads the file.
  {
    host::Model model("m");
    auto block = std::make_unique<host::Block>(registry_.load(path), model, jastel_config("m"));
    block->setup();
    host::BlockRun run(*block);
    run.start();
    drive_jastel(*block, 1);
    run.hit(0.0);
    EXPECT_TRUE(block->started());
    EXPECT_NO_THROW(block.reset());
  }
  EXPECT_TRUE(no_leak_now());
  EXPECT_TRUE(registry_.clear_mex().empty());
  EXPECT_FALSE(registry_.is_loaded(path));
}

TEST_F(HostTest, AnErrorOfTheLastTerminateIsDroppedAndNeverThrown) {
  host::Model model("m");
  auto block =
      std::make_unique<host::Block>(registry_.load(mex_path("Jastel")), model, jastel_config("m"));
  block->setup();
  block->record().methods.terminate = &raising_terminate;
  block->call(kFlagStart);
  g_terminates = 0;
  EXPECT_NO_THROW(block.reset());
  EXPECT_EQ(g_terminates, 1);
  EXPECT_EQ(mex_error_pending, 0) << "the error stayed pending";
}

TEST_F(FixtureTest, AChartBlocksEndRunsTheRuntimesTerminateAndDropsItsError) {
  host::Model model("Fixture");
  for (bool raises : {false, true}) {
    SCOPED_TRACE(raises ? "the terminate hook raises" : "plain");
    command({"clear"});
    if (raises) command({"set", "raise", "terminate_hook"});
    auto block = std::make_unique<host::Block>(file_, model,
                                               host::chart_block_config("Fixture/Chart", 4, 1));
    block->setup();
    for (int flag :
         {kFlagSetWorkWidths, kFlagInitializeSampleTimes, kFlagStart, kFlagInitializeConditions})
      block->call(flag);
    ASSERT_TRUE(file_->locked());
    EXPECT_NO_THROW(block.reset());
    const std::vector<std::string> expected = {
        "dispatch(Fixture, 4, , 111)",
        "intercept(1)",
        "machine_initialize(0, 0)",
        "dispatch(Fixture, 4, , 117)",
        "initialize",
        "intercept(0)",
        "terminate_hook",
    };
    std::vector<std::string> got = log();
    if (!raises) {
      ASSERT_EQ(got.size(), expected.size() + 1);
      EXPECT_EQ(got.back(), "machine_terminate");
      got.pop_back();
    }
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
