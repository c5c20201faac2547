// The chart runtime's shell methods, their order, tests and guards, through a
// chart S-function of the tests' own that logs what reaches its machine layer
// and its hooks; the runtime's block operations; the host's support for chart
// blocks and the optimisation information.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixture_client.h"
#include "host/block.h"
#include "host/matlab_functions.h"
#include "host/mex_file.h"
#include "host/model.h"
#include "host/run.h"
#include "live_arrays.h"
#include "mx/array_ptr.h"
#include "sf_runtime/inspection.h"

namespace {

// Returns the message of the std::exception that f threw, or "" when f came back normally, so a
// test can compare the result with "" to show that nothing was raised.
std::string raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// The fixture drives one MEX file through any number of blocks on one model. What happened is read
// back as the file's log, so a test usually clears the log after its setup and then compares
// everything logged since.
class Shell : public testsupport::LiveArrayTest {
 protected:
  void SetUp() override {
    LiveArrayTest::SetUp();
    host::install_matlab_functions();
    file_ = std::make_shared<host::MexFile>(SFB_FIXTURE);
    command({"clear"});
  }
  void TearDown() override {
    // The blocks go first because each was built on file_ and model_. The file follows, and the
    // base class's teardown runs last, mirroring the order in SetUp().
    blocks_.clear();
    file_.reset();
    LiveArrayTest::TearDown();
  }

  // with_number tells the fixture whether number was given at all. set() passes true, so that a
  // setting of 0 still counts as a value, as in set("direct_gateway", 0).
  void command(const std::vector<std::string>& words, double number = 0.0,
               bool with_number = false) {
    fixture::command(*file_, words, number, with_number);
  }
  void set(const std::string& key, double value) { command({"set", key}, value, true); }
  // The event is spelled as in the log. When that point is reached, the fixture raises "fixture:
  // <event> failed", which is the text the guard test expects.
  void raise_at(const std::string& event) { command({"set", "raise", event}); }

  std::vector<std::string> log() { return fixture::log(*file_); }
  void clear_log() { command({"clear"}); }

  // The vector holds pointers, so the returned reference stays valid when later blocks make it
  // grow. Blocks built in a loop all live until TearDown().
  host::Block& block(host::BlockConfig config) {
    blocks_.push_back(std::make_unique<host::Block>(file_, model_, std::move(config)));
    blocks_.back()->setup();
    return *blocks_.back();
  }
  // Makes chart number 4 with one input. The sample time of -1 means inherited, 0 continuous, and
  // a positive value a discrete period.
  host::Block& chart(double sample_time = -1.0, const std::string& path = "Fixture/Chart") {
    return block(host::chart_block_config(path, 4, 1, sample_time));
  }
  // Set work widths, sample times, start and initial conditions, each
  // without an error status.
  void start(host::Block& b) {
    for (int flag :
         {kFlagSetWorkWidths, kFlagInitializeSampleTimes, kFlagStart, kFlagInitializeConditions}) {
      b.call(flag);
      // A failed ASSERT leaves only this helper, not the calling test. An unguarded method that
      // fails does not get here, since it raises instead of setting the status.
      ASSERT_EQ(b.error_status(), nullptr) << flag;
    }
  }

  // Declared before the blocks, so it is destroyed after them.
  host::Model model_{"Fixture"};
  std::shared_ptr<host::MexFile> file_;
  std::vector<std::unique_ptr<host::Block>> blocks_;
};

// The same run object is used for both rounds. The second log can only equal the first if
// terminate leaves no lock, hooks or machine state behind.
TEST_F(Shell, ARunGoesThroughTheMachineAndTheHooksInOrder) {
  host::Block& b = chart();
  host::SimulationRun run(model_, {&b});
  for (int round = 0; round < 2; ++round) {  // two runs in a row
    clear_log();
    run.start();
    EXPECT_EQ(file_->lock_count(), 1);
    // Start puts the chart's hooks in user_data and terminate sets it back to null. The other
    // methods tell a started chart from one that is not by this slot.
    const auto* hooks = static_cast<const ChartHooks*>(b.record().user_data);
    ASSERT_NE(hooks, nullptr);
    EXPECT_EQ(hooks->initialized, 1);
    EXPECT_EQ(b.record().num_sample_times, 1);
    EXPECT_EQ(b.record().sample_time[0], -1.0);
    // The fixture's gateway doubles its input: 1.25 comes out as 2.5.
    b.input(0)[0] = 1.25;
    run.step();
    EXPECT_EQ(b.output(1)[0], 2.5);
    run.step();
    run.terminate();
    EXPECT_EQ(b.record().user_data, nullptr);
    EXPECT_FALSE(file_->locked());
    // The dispatch with 111 belongs to set work widths and the one with 117 to start, after the
    // machine is initialised. The empty third argument is the specialization, which this chart
    // lacks. Two steps give two gateways. On the way out the hook must run before the machine is
    // terminated, since the machine layer goes last.
    const std::vector<std::string> expected = {
        "dispatch(Fixture, 4, , 111)",
        "intercept(1)",
        "machine_initialize(0, 0)",
        "dispatch(Fixture, 4, , 117)",
        "initialize",
        "gateway",
        "gateway",
        "intercept(0)",
        "terminate_hook",
        "machine_terminate",
    };
    EXPECT_EQ(log(), expected) << "round " << round;
    // The depth counts the machine layer's nesting. A value other than 0 here would carry over
    // into the next round.
    EXPECT_EQ(sfr_machine_depth(), 0);
  }
}

// The four steps fall at 0, 0.001, 0.002 and 0.003. The discrete block is due in the second and
// fourth, while the continuous one runs a major and two minor steps in each.
TEST_F(Shell, ARunHitsDiscreteBlocksAtTheirTimesAndGivesMinorStepsToContinuousOnes) {
  set("step_hooks", 1);
  host::Block& continuous = chart(0.0, "Fixture/Continuous");
  host::BlockConfig config = host::chart_block_config("Fixture/Discrete", 4, 1, 0.002);
  config.offset_time = 0.001;
  host::Block& discrete = block(std::move(config));
  host::SimulationOptions options;
  options.step_size = 0.001;
  // The fractions are of the step size, so each major step at t is followed by minor steps at t
  // and at t + 0.0005.
  options.minor_fractions = {0.0, 0.5};
  host::SimulationRun run(model_, {&continuous, &discrete}, options);
  run.start();
  std::vector<std::vector<std::string>> steps;
  std::vector<int> discrete_hits;
  for (int k = 0; k < 4; ++k) {
    // Clearing before each step makes steps[k] the log of step k alone, without the entries of the
    // start.
    clear_log();
    discrete.input(0)[0] = k + 1;  // the discrete block's output shows when it ran
    run.step();
    steps.push_back(log());
    discrete_hits.push_back(static_cast<int>(discrete.output(1)[0]));
  }
  run.terminate();
  // Continuous: a major step, then a minor step at the major step's time
  // and one half a step later.
  const std::vector<std::string> continuous_step = {
      "step_prologue",        "gateway", "step_epilogue",  // major
      "step_prologue_repeat", "gateway",                   // minor at t
      "step_prologue",        "gateway"};                  // minor at t + h/2
  std::vector<std::string> with_discrete = continuous_step;
  // Index 3 is just behind the continuous block's three major entries. The discrete gateway lands
  // there because every block takes its major step before the first minor step begins.
  with_discrete.insert(with_discrete.begin() + 3, "gateway");
  // Discrete at 0.002 with offset 0.001: hits at 0.001 and 0.003 only.
  EXPECT_EQ(steps[0], continuous_step);
  EXPECT_EQ(steps[1], with_discrete);
  EXPECT_EQ(steps[2], continuous_step);
  EXPECT_EQ(steps[3], with_discrete);
  // Nothing has run at k = 0, so the output is 0. At k = 1 the input 2 gives 4, which is held
  // through k = 2, and at k = 3 the input 4 gives 8.
  EXPECT_EQ(discrete_hits, (std::vector<int>{0, 4, 4, 8}));
  EXPECT_EQ(run.steps_done(), 4);
}

// The lock belongs to the file and not to a block: two started charts hold one lock, and the first
// terminate gives it up for both.
TEST_F(Shell, StartLocksOnceAndTerminateUnlocksCompletely) {
  host::MexRegistry registry;
  // Replaces the file of SetUp() with the registry's own before any block is built, so that the
  // lock the charts take is on the file the registry tries to clear.
  file_ = registry.load(SFB_FIXTURE);
  host::Block& first = chart();
  host::Block& second = chart(-1.0, "Fixture/Other");
  host::SimulationRun run(model_, {&first, &second});
  run.start();
  EXPECT_EQ(file_->lock_count(), 1);
  // clear_mex() answers with the files it had to keep. While the lock is held that is this file,
  // and after the run it is none.
  EXPECT_EQ(registry.clear_mex(), std::vector<std::string>{SFB_FIXTURE});
  // The second chart is still started when the lock drops to 0. run.terminate() then has to cope
  // with a block already terminated and a file already unlocked.
  first.call(kFlagTerminate);
  EXPECT_EQ(file_->lock_count(), 0);
  run.terminate();
  EXPECT_TRUE(registry.clear_mex().empty());
  EXPECT_FALSE(registry.is_loaded(SFB_FIXTURE));
}

TEST_F(Shell, TheInterceptHooksLowByteCanEndStartAndTerminate) {
  struct Case {
    double answer;
    bool goes_on;
  };
  // Only the low byte of the answer decides. 0x100 has the low byte 0 and goes on, though the
  // whole number is not zero; 1 and 0x1FF have the low bytes 1 and 0xFF and stop the method.
  for (const Case& c : {Case{0x100, true}, Case{1, false}, Case{0x1FF, false}}) {
    host::Block& b = chart();
    set("intercept", c.answer);
    b.call(kFlagSetWorkWidths);
    b.call(kFlagInitializeSampleTimes);
    // The clear removes the entries of the two setup calls. The answer is set once more after it,
    // so the test does not depend on a clear keeping earlier settings.
    clear_log();
    set("intercept", c.answer);
    b.call(kFlagStart);
    EXPECT_EQ(b.error_status(), nullptr);
    EXPECT_EQ(file_->locked(), c.goes_on) << c.answer;
    EXPECT_EQ(b.record().user_data != nullptr, c.goes_on) << c.answer;
    b.call(kFlagTerminate);
    const std::vector<std::string> went_on = {
        "intercept(1)", "machine_initialize(0, 0)", "dispatch(Fixture, 4, , 117)",
        "intercept(0)", "terminate_hook",           "machine_terminate"};
    // The hook is asked with 1 at start and 0 at terminate. An answer that stops start leaves no
    // lock, no hooks and no error status, and the same answer then stops terminate before it
    // reaches the machine.
    const std::vector<std::string> stopped = {"intercept(1)", "intercept(0)"};
    EXPECT_EQ(log(), c.goes_on ? went_on : stopped) << c.answer;
    EXPECT_FALSE(file_->locked());
  }
}

TEST_F(Shell, GuardedMethodsSetTheErrorStatusOthersRaiseAMatlabError) {
  struct Case {
    int flag;
    const char* event;
    bool guarded;
  };
  // Guarded methods turn the raised error into the block's error status and return normally. In
  // the others the error travels on to the caller. Each row names an event that its method is sure
  // to reach on a started chart with the optional hooks.
  const Case cases[] = {
      {kFlagStart, "machine_initialize", true},
      {kFlagInitializeConditions, "initialize", true},
      {kFlagOutputs, "gateway", true},
      {kFlagEnable, "enable", true},
      {kFlagDisable, "disable", true},
      {kFlagDerivatives, "derivatives", true},
      {kFlagZeroCrossings, "zero_crossings", true},
      {kFlagExtModeExec, "ext_mode_exec", true},
      {kFlagSetWorkWidths, "dispatch(Fixture, 4, , 111)", false},
      {kFlagProcessParameters, "dispatch(Fixture, 4, , 118)", false},
      {kFlagRtw, "write_rtw", false},
      {kFlagGetSimState, "get_sim_state", false},
      {kFlagSetSimState, "set_sim_state", false},
      {kFlagTerminate, "terminate_hook", false},
  };
  const mx::ArrayPtr state(mxCreateDoubleScalar(1.0));
  for (const Case& c : cases) {
    host::Block& b = chart();
    set("optional_hooks", 1);
    start(b);
    // Armed only after the chart has started, as the same events also occur during start(b). Start
    // and initialize conditions are therefore called a second time here, on a started chart.
    raise_at(c.event);
    const std::string message = std::string("fixture: ") + c.event + " failed";
    // Getting the simulation state has its own call because it returns an array. The state array
    // goes only to the method that sets it; the rest are given null.
    const std::string error = raised([&] {
      if (c.flag == kFlagGetSimState)
        b.get_sim_state();
      else
        b.call(c.flag, c.flag == kFlagSetSimState ? state.get() : nullptr);
    });
    if (c.guarded) {
      EXPECT_EQ(error, "") << c.event;
      ASSERT_NE(b.error_status(), nullptr) << c.event;
      EXPECT_EQ(std::string(b.error_status()), message);
      EXPECT_EQ(std::string(sfr_last_error()), message);
    } else {
      EXPECT_EQ(error, message) << c.event;
      EXPECT_EQ(b.error_status(), nullptr) << c.event;
    }
    // Whichever way the error went, it must have been taken up. A pending error left here would
    // surface in a later, unrelated call.
    EXPECT_FALSE(mex_error_pending);
    command({"clear"});
    // The terminate row has already made its call. The last error must be empty there too, so
    // terminate resets it even when its own hook raised.
    if (c.flag != kFlagTerminate) b.call(kFlagTerminate);
    EXPECT_STREQ(sfr_last_error(), "") << "terminate resets the error state";
  }
}

TEST_F(Shell, AChartTheMachineDoesNotServeEndsTheSimulation) {
  // The last 900 of these 1000 characters are all 'b', so a cut at any other place would show an
  // 'a' or a missing 'b' in the message.
  const std::string long_tail = std::string(100, 'a') + std::string(900, 'b');
  struct Case {
    std::string path;
    std::string name;
  };
  // The machine's part of the path is dropped, and a path without a slash is used whole. A name of
  // 899 characters is quoted in full. From 900 on it is the last 900 characters behind "...", so
  // at exactly 900 the dots appear though no character is lost.
  const Case cases[] = {
      {"Fixture/Sub/Chart", "Sub/Chart"},
      {"Fixture", "Fixture"},
      {"Fixture/" + std::string(899, 'c'), std::string(899, 'c')},
      {"Fixture/" + std::string(900, 'c'), "..." + std::string(900, 'c')},
      {"Fixture/" + long_tail, "..." + std::string(900, 'b')},
  };
  // The block is chart 4 while the fixture's machine is set to serve chart 5, so its dispatch
  // turns the block down.
  for (const Case& c : cases) {
    host::Block& b = chart(-1.0, c.path);
    set("chart", 5);
    const std::string message =
        "The chart name " + c.name +
        " is not present in the compiled state machine. Cannot continue simulation.";
    // Set work widths has no guard: a MATLAB error.
    EXPECT_EQ(raised([&] { b.call(kFlagSetWorkWidths); }), message);
    b.call(kFlagStart);  // under the guard: the error status
    ASSERT_NE(b.error_status(), nullptr);
    EXPECT_EQ(std::string(b.error_status()), message);
    b.clear_error_status();
    b.call(kFlagTerminate);
  }
}

TEST_F(Shell, OutputsRunTheGatewayAsTheSampleTimeAndTheHooksSay) {
  struct Case {
    const char* what;
    double sample_time;
    int is_embedded_matlab, direct_gateway, step_hooks;
    bool major;
    double minor_time;  // the time of a minor step (the major step is at 0.5)
    std::vector<std::string> expected;
  };
  const std::vector<std::string> gateway = {"gateway"}, nothing = {};
  // An embedded chart with an inherited time runs in every step, another one only in major steps.
  // A continuous chart puts the step hooks round its gateway unless the gateway is direct or has
  // no such hooks. A discrete chart runs in major steps only. The sample times other than
  // continuous never reach the step hooks, although the rows switch them on.
  const Case cases[] = {
      {"inherited, embedded, minor", -1.0, 1, 0, 1, false, 0.7, gateway},
      {"inherited, not embedded, minor", -1.0, 0, 0, 1, false, 0.7, nothing},
      {"inherited, not embedded, major", -1.0, 0, 0, 1, true, 0.0, gateway},
      {"continuous, direct, minor", 0.0, 1, 1, 1, false, 0.7, gateway},
      {"continuous, major", 0.0, 1, 0, 1, true, 0.0, {"step_prologue", "gateway", "step_epilogue"}},
      {"continuous, minor at the kept time",
       0.0,
       1,
       0,
       1,
       false,
       0.5,
       {"step_prologue_repeat", "gateway"}},
      {"continuous, minor at another time", 0.0, 1, 0, 1, false, 0.7, {"step_prologue", "gateway"}},
      {"continuous, no step hooks, minor", 0.0, 1, 0, 0, false, 0.5, gateway},
      {"discrete, major", 0.01, 1, 0, 1, true, 0.0, gateway},
      {"discrete, minor", 0.01, 1, 0, 1, false, 0.7, nothing},
  };
  for (const Case& c : cases) {
    set("is_embedded_matlab", c.is_embedded_matlab);
    set("direct_gateway", c.direct_gateway);
    set("step_hooks", c.step_hooks);
    host::Block& b = chart(c.sample_time);
    start(b);
    EXPECT_EQ(b.record().sample_time[0], c.sample_time) << c.what;
    clear_log();
    // The major step at 0.5 always comes first, since the hooks compare a minor step's time with
    // the one kept from it: 0.5 again gives the repeat prologue, 0.7 the full one. Major rows
    // leave minor_time unused.
    model_.set_time(0.5, true);
    if (!c.major) model_.set_time(c.minor_time, false);
    b.call(kFlagOutputs);
    EXPECT_EQ(b.error_status(), nullptr) << c.what;
    EXPECT_EQ(log(), c.expected) << c.what;
    // Puts the model back to a major step at 0, because all rows share it.
    model_.set_time(0.0, true);
    b.call(kFlagTerminate);
  }
}

TEST_F(Shell, MethodsWithoutAStartedChart) {
  host::Block& b = chart();
  b.call(kFlagSetWorkWidths);
  b.call(kFlagInitializeSampleTimes);
  clear_log();
  // Optional hooks are skipped; the started chart's methods refuse.
  for (int flag :
       {kFlagEnable, kFlagDisable, kFlagZeroCrossings, kFlagDerivatives, kFlagExtModeExec}) {
    b.call(flag);
    EXPECT_EQ(b.error_status(), nullptr) << flag;
  }
  for (int flag : {kFlagInitializeConditions, kFlagOutputs}) {
    b.call(flag);
    ASSERT_NE(b.error_status(), nullptr) << flag;
    EXPECT_STREQ(
        b.error_status(),
        "Stateflow Internal Error: \nThe chart block 'Fixture/Chart' has not been started.\n");
    b.clear_error_status();
  }
  EXPECT_NE(raised([&] { b.get_sim_state(); }), "");
  // A terminate with an empty slot reaches the machine, not the hook.
  b.call(kFlagTerminate);
  b.call(kFlagTerminate);
  const std::vector<std::string> expected = {"intercept(0)", "machine_terminate", "intercept(0)",
                                             "machine_terminate"};
  // The log covers everything since the clear, so it also shows that neither the skipped nor the
  // refusing methods above reached a hook or the machine.
  EXPECT_EQ(log(), expected);

  // Zero crossings of a started chart without the hook do nothing.
  start(b);
  clear_log();
  b.call(kFlagZeroCrossings);
  EXPECT_EQ(b.error_status(), nullptr);
  EXPECT_TRUE(log().empty());
  b.call(kFlagTerminate);
}

TEST_F(Shell, SimulationStatePassesThroughTheHooks) {
  host::Block& b = chart();
  start(b);
  b.output(1)[0] = 2.5;
  // The fixture's state is just its output value. The array returned belongs to the caller, and
  // ArrayPtr frees it.
  mx::ArrayPtr state = b.get_sim_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(mxGetScalar(state.get()), 2.5);
  // The test keeps this array: the block is lent the bare pointer and must not free it.
  const mx::ArrayPtr seven(mxCreateDoubleScalar(7.0));
  b.set_sim_state(seven.get());
  EXPECT_EQ(b.output(1)[0], 7.0);
  b.call(kFlagTerminate);
}

TEST_F(Shell, TheMachineSeesTheSimulationModeAndTheHostsChartIdentity) {
  struct Case {
    int mode, kind;
    const char* seen;
  };
  // The first argument is 1 for code generation of any listed kind but 2, the second is 1 for an
  // external simulation. The last row shows that the kind alone does nothing outside code
  // generation.
  const Case cases[] = {{kSimNormal, 0, "machine_initialize(0, 0)"},
                        {kSimCodeGeneration, 1, "machine_initialize(1, 0)"},
                        {kSimCodeGeneration, 2, "machine_initialize(0, 0)"},
                        {kSimCodeGeneration, 3, "machine_initialize(1, 0)"},
                        {kSimCodeGeneration, 4, "machine_initialize(1, 0)"},
                        {kSimExternal, 0, "machine_initialize(0, 1)"},
                        {kSimAccelerator, 1, "machine_initialize(0, 0)"}};
  for (const Case& c : cases) {
    model_.set_simulation_mode(c.mode, c.kind);
    host::BlockConfig config = host::chart_block_config("Fixture/Chart", 4, 1);
    // The names given here win over the block's path: the dispatch shows "Machine", though the
    // path begins with "Fixture".
    config.chart->machine = "Machine";
    config.chart->specialization = "spec";
    host::Block& b = block(std::move(config));
    clear_log();
    set("chart", 4);
    start(b);
    const std::vector<std::string> l = log();
    // The log begins with the dispatch of set work widths, then the intercept at start, then the
    // machine's initialisation. The size is asserted first, so that a short log fails instead of
    // being read past its end.
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[0], "dispatch(Machine, 4, spec, 111)");
    EXPECT_EQ(l[2], c.seen);
    b.call(kFlagTerminate);
  }
  model_.set_simulation_mode(kSimNormal);
}

TEST_F(Shell, NoBoundMachineIsAnInternalError) {
  host::Block& b = chart();
  b.call(kFlagSetWorkWidths);
  shell_start(&b.record());  // outside mexFunction: nothing is bound
  // Start is guarded, so even this internal error arrives as the block's status and not as an
  // exception.
  ASSERT_NE(b.error_status(), nullptr);
  EXPECT_STREQ(b.error_status(),
               "Stateflow Internal Error: \nNo state machine is bound to the chart runtime.\n");
}

// ------------------------------------------------ block operations

TEST(RuntimeBlocks, InputAndOutputSignalsHandlesHeapAndDWork) {
  // The records are zeroed and no host stands behind them. Two ports are declared on each side but
  // only port 0 gets a signal, so port 1 is unconnected, while 2 and -1 lie outside the range 0 to
  // 1.
  ModelInfo info{};
  BlockRecord b{};
  b.path = "M/B";
  b.model = &info;
  b.num_inputs = 2;
  const double u = 3.0;
  b.inputs[0].signal = &u;
  b.num_outputs = 2;
  double y = 0.0;
  b.outputs[0].signal = &y;
  EXPECT_EQ(input_signal_checked(&b, 0), &u);
  EXPECT_EQ(output_signal_checked(&b, 0), &y);
  EXPECT_EQ(sfr_input_signal_checked(&b, 0), &u);
  EXPECT_EQ(sfr_output_signal_checked(&b, 0), &y);
  EXPECT_EQ(ssGetErrorStatus(&b), nullptr);
  // A missing output buffer is reported as a missing input buffer is.
  struct Case {
    bool output;
    int port;
    const char* message;
  };
  for (const Case& c : {Case{false, 1, "Input port 1 of block 'M/B' is not connected."},
                        Case{false, 2, "Block 'M/B' has no input port 2."},
                        Case{false, -1, "Block 'M/B' has no input port -1."},
                        Case{true, 1, "Output port 1 of block 'M/B' is not connected."},
                        Case{true, 2, "Block 'M/B' has no output port 2."},
                        Case{true, -1, "Block 'M/B' has no output port -1."}}) {
    // Emptied before each case, so that a message left by the one before cannot pass for this
    // one's.
    b.error_status[0] = '\0';
    const void* signal = c.output ? static_cast<const void*>(output_signal_checked(&b, c.port))
                                  : static_cast<const void*>(input_signal_checked(&b, c.port));
    EXPECT_EQ(signal, nullptr) << c.message;
    EXPECT_STREQ(ssGetErrorStatus(&b), c.message);
  }
  b.error_status[0] = '\0';

  b.handle = 12.0001;
  EXPECT_EQ(block_handle_query(&b), 0.0);  // no generic callback
  // The callback does nothing but return 0; its mere presence makes the handle count. The fraction
  // in 12.0001 would show a handle cut to a whole number.
  info.generic_callback = [](BlockRecord*, int, int32_t, void*) noexcept { return 0; };
  EXPECT_EQ(block_handle_query(&b), 12.0001);

  // Exactly one allocation fails, and the next one succeeds.
  sfr_fail_next_allocations(1);
  EXPECT_EQ(heap_alloc(16), nullptr);
  void* p = heap_alloc(16);
  EXPECT_NE(p, nullptr);
  heap_free(p);

  EXPECT_EQ(sfr_released_dwork_count(&b), 0);
  release_dwork_var_names(&b);
  release_dwork_var_names(&b);
  // Each release is counted against the record's address, even when repeated.
  EXPECT_EQ(sfr_released_dwork_count(&b), 2);
  // The record's end drops what the runtime kept for it.
  simulink_end_record(&b);
  EXPECT_EQ(sfr_released_dwork_count(&b), 0);
}

// -------------------------------------------- the host's chart support

class HostCharts : public testsupport::LiveArrayTest {
 protected:
  void SetUp() override {
    LiveArrayTest::SetUp();
    host::install_matlab_functions();
    file_ = std::make_shared<host::MexFile>(SFB_FIXTURE);
    // Chart 4 with three inputs and a discrete time. The inputs matter to the optimisation test,
    // the times to the identity test.
    host::BlockConfig config = host::chart_block_config("Fixture/Limiter", 4, 3, 0.01);
    config.offset_time = 0.002;
    block_ = std::make_unique<host::Block>(file_, model_, std::move(config));
    block_->setup();
  }
  void TearDown() override {
    block_.reset();
    file_.reset();
    // The model outlives TearDown(), so an array handed to it is dropped here, before the base
    // class's teardown.
    model_.set_optimization_info(nullptr);
    LiveArrayTest::TearDown();
  }
  host::Model model_{"Fixture"};
  std::shared_ptr<host::MexFile> file_;
  std::unique_ptr<host::Block> block_;
};

// The runtime's notes of a block go with the host's block: its end is the
// record's end, which the runtime hears of. (The record's address is only
// looked up afterwards, never read.)
TEST_F(HostCharts, TheRuntimesNotesOfABlockEndWithTheBlock) {
  BlockRecord& r = block_->record();
  release_dwork_var_names(&r);
  mx::ArrayPtr info(preload_optimization_info("Fixture", "Fixture"));
  mxArray* entry = mxGetField_730(info.get(), 0, "charts");
  // Setting a cell or a field hands the new array over to its container, so freeing info frees
  // dwork and its string as well.
  mxArray* dwork = mxCreateCellMatrix_730(1, 1);
  mxSetCell_730(dwork, 0, mxCreateString("state"));
  mxSetField_730(entry, 0, "dwork", dwork);
  register_chart_dwork(&r, info.get(), 4);
  ASSERT_EQ(sfr_released_dwork_count(&r), 1);
  ASSERT_EQ(sfr_chart_dwork_count(&r), 1);

  const BlockRecord* gone = &r;
  block_.reset();
  EXPECT_EQ(sfr_released_dwork_count(gone), 0);
  EXPECT_EQ(sfr_chart_dwork_count(gone), 0);
}

TEST_F(HostCharts, AnswersTheChartIdentityByHandle) {
  mx::ArrayPtr handle(mxCreateDoubleScalar(block_->record().handle));
  mxArray* args[] = {handle.get()};
  mxArray* result = nullptr;
  ASSERT_EQ(mexCallMATLABTrapped(1, &result, 1, args, kSfrChartInfoFunction), 0);
  // The result of a successful call belongs to the caller; ArrayPtr takes it over here.
  mx::ArrayPtr info(result);
  char machine[32];
  mxGetString_730(mxGetField_730(info.get(), 0, "machine"), machine, sizeof machine);
  EXPECT_STREQ(machine, "Fixture");
  EXPECT_EQ(mxGetScalar(mxGetField_730(info.get(), 0, "chart")), 4.0);
  EXPECT_EQ(mxGetScalar(mxGetField_730(info.get(), 0, "sampleTime")), 0.01);
  EXPECT_EQ(mxGetScalar(mxGetField_730(info.get(), 0, "offsetTime")), 0.002);

  // Sample times are declared from it.
  block_->call(kFlagSetWorkWidths);
  block_->call(kFlagInitializeSampleTimes);
  EXPECT_EQ(block_->record().sample_time[0], 0.01);
  EXPECT_EQ(block_->record().offset_time[0], 0.002);

  // args still points to this array, so changing its value in place is enough to ask for a handle
  // no block has.
  mxGetPr(handle.get())[0] = -3.0;
  EXPECT_NE(mexCallMATLABTrapped(1, &result, 1, args, kSfrChartInfoFunction), 0);
  EXPECT_STREQ(mex_last_trapped_message(),
               "sf_block_chart_info: no chart block has the handle -3.");
}

// Reports failure by its return value, as a noexcept function cannot let an exception out. The
// message it posts does not show in the runtime's error, which names the function and the machine
// instead.
int failing(void*, int, mxArray**, int, mxArray**) noexcept {
  mex_error_post("no information today");
  return 1;
}

TEST_F(HostCharts, OptimizationInformationByModelAndChart) {
  BlockRecord& r = block_->record();
  mx::ArrayPtr info(preload_optimization_info("Fixture", "Fixture"));
  // The count rises with each preload and not with the queries, which read the array they are
  // given: it is 2 after the second preload below.
  EXPECT_EQ(model_.optimization_info_requests(), 1);
  // The host's default: inlinable, every input expressionable, every output
  // from port 1 on reusable, no DWork.
  EXPECT_EQ(query_chart_inlinable(&r, info.get(), 4), 1u);
  EXPECT_EQ(optimization_property(&r, info.get(), 4, "RTWCG"), 1u);
  EXPECT_EQ(optimization_property(&r, info.get(), 4, "gatewayCannotBeInlinedMultipleTimes"), 0u);
  apply_expressionable_inputs(&r, info.get(), 4, 3);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(r.inputs[p].expressionable, 1) << p;
  apply_reusable_outputs(&r, info.get(), 4, 1);
  EXPECT_EQ(r.outputs[0].reusable, 0);
  EXPECT_EQ(r.outputs[1].reusable, 1);
  register_chart_dwork(&r, info.get(), 4);
  EXPECT_TRUE(sfr_inspect::chart_dwork(&r).empty());

  // A model's own information.
  mx::ArrayPtr own(mxDuplicateArray(info.get()));
  // The changes go into a duplicate, so info keeps the host's default answers for the comparisons
  // further down.
  mxArray* entry = mxGetField_730(own.get(), 0, "charts");
  mxSetField_730(entry, 0, "chart_inlinable", mxCreateDoubleScalar(0));
  mxSetField_730(entry, 0, "RTWCG", mxCreateDoubleScalar(2));
  // A new matrix is filled with zeros, so only the middle one of the three inputs is
  // expressionable.
  mxArray* flags = mxCreateDoubleMatrix_730(1, 3, mxREAL);
  mxGetPr(flags)[1] = 1.0;
  mxSetField_730(entry, 0, "inputExpressionable", flags);
  mxArray* dwork = mxCreateCellMatrix_730(1, 2);
  mxSetCell_730(dwork, 0, mxCreateString("state"));
  mxSetCell_730(dwork, 1, mxCreateString("mode"));
  mxSetField_730(entry, 0, "dwork", dwork);
  // An empty matrix counts as no value at all, which the 'outputReusable' query below relies on.
  mxSetField_730(entry, 0, "outputReusable", mxCreateDoubleMatrix_730(0, 0, mxREAL));
  model_.set_optimization_info(std::move(own));
  mx::ArrayPtr mine(preload_optimization_info("Fixture", "Fixture"));
  EXPECT_EQ(model_.optimization_info_requests(), 2);
  EXPECT_EQ(query_chart_inlinable(&r, mine.get(), 4), 0u);
  EXPECT_EQ(optimization_property(&r, mine.get(), 4, "RTWCG"), 2u);
  apply_expressionable_inputs(&r, mine.get(), 4, 3);
  EXPECT_EQ(r.inputs[0].expressionable, 0);
  EXPECT_EQ(r.inputs[1].expressionable, 1);
  register_chart_dwork(&r, mine.get(), 4);
  EXPECT_EQ(sfr_inspect::chart_dwork(&r), (std::vector<std::string>{"state", "mode"}));

  // The default information lists all three inputs, so a caller that names two is refused instead
  // of having the third dropped in silence.
  EXPECT_EQ(raised([&] { apply_expressionable_inputs(&r, info.get(), 4, 2); }),
            "Stateflow Internal Error: \nThe optimization information lists 3 inputs of chart 4, "
            "block 'Fixture/Limiter' has 2.\n");
  EXPECT_EQ(raised([&] { optimization_property(&r, mine.get(), 4, "outputReusable"); }),
            "Stateflow Internal Error: \nThe optimization information of block 'Fixture/Limiter' "
            "has no 'outputReusable' for chart 4.\n");
  EXPECT_EQ(raised([&] { query_chart_inlinable(&r, info.get(), 5); }),
            "Stateflow Internal Error: \nThe optimization information of block 'Fixture/Limiter' "
            "has no 'chart_inlinable' for chart 5.\n");
  // Wrapped in ArrayPtr so that an array is freed should the call return one after all.
  EXPECT_EQ(raised([&] { mx::ArrayPtr(preload_optimization_info("Nowhere", "Nowhere")); }),
            "Stateflow Internal Error: \nError calling 'sf_optimization_info' for machine "
            "'Nowhere'.\n");
  host::ScopedMatlabFunction broken(kSfrOptimizationInfoFunction, &failing);
  EXPECT_EQ(raised([&] { mx::ArrayPtr(preload_optimization_info("Fixture", "Fixture")); }),
            "Stateflow Internal Error: \nError calling 'sf_optimization_info' for machine "
            "'Fixture'.\n");
}

}  // namespace
