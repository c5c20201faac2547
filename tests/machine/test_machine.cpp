// The machine layer of the chart S-functions, through the real deliverables as
// the simulator loads them: the hook on every call, the routing of block
// methods by model name and chart number, the model's initialisation and
// termination once per run, and the command line.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "mex/mex.h"

namespace {

using charttest::CallRecording;
using charttest::ChartTest;
using charttest::DebuggerStop;
using charttest::instance_of;

// ---------------------------------------------------------- the model run

class ModelRun : public ChartTest {};

// The same three blocks and the same run object serve both passes, so the second pass shows that
// terminating the first run puts the model back to where it must register again. The machine-level
// calls are expected once per run, however many blocks start and terminate.
TEST_F(ModelRun, TwoRunsInARowRegisterTheModelOncePerRun) {
  load("Palvek");
  host::Block& a = chart(4, 3);
  host::Block& b = chart(5, 3);
  host::Block& c = chart(6, 3);
  host::SimulationRun& run = run_of({&a, &b, &c});
  CallRecording rec;
  for (int r = 0; r < 2; ++r) {
    // The recorder outlives the pass, so it is emptied first; without this the second pass would
    // count the first run's calls too and see 2 where 1 is expected.
    rec.clear();
    run.run(2);
    EXPECT_EQ(rec.count("debug_register_machine("), 1) << "run " << r;
    // Together with the count of 1 for the bare prefix, this shows that the only registration is
    // the one with exactly these arguments.
    EXPECT_EQ(rec.count("debug_register_machine(\"Palvek\", \"sfun\", 0, 3, 0, 0, 0)"), 1);
    EXPECT_EQ(rec.count("debug_set_machine_event_bounds("), 1);
    EXPECT_EQ(rec.count("debug_set_machine_data_base("), 1);
    EXPECT_EQ(rec.count("debug_terminate_machine()"), 1) << "run " << r;
    // Every block registers its own instance.
    EXPECT_EQ(rec.count("debug_register_chart_instance("), 3);
  }
}

TEST_F(ModelRun, TheModelRegistersItsChartCountAndTheRegistrationComesFirst) {
  load("Tovrin");
  host::Block& floor = chart(3, 1);
  CallRecording rec;
  run_of({&floor}).start();
  const std::vector<std::string> calls = rec.calls();
  // An assertion rather than an expectation, because the checks below index calls 0 to 3 and must
  // not run on a shorter list.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "debug_register_machine(\"Tovrin\", \"sfun\", 0, 5, 0, 0, 0)");
  // The number is taken from the recorded calls instead of being written into the test; the two
  // calls that follow the registration must carry this same number.
  const uint32_t m = charttest::machine_number_of(calls);
  EXPECT_EQ(calls[1], charttest::format("debug_set_machine_event_bounds(%u, 0, 0)", m));
  EXPECT_EQ(calls[2], charttest::format("debug_set_machine_data_base(%u, 0)", m));
  // Searching backwards from position 0 can only match at the start of the string, so this is a
  // prefix test and leaves the instance's arguments unchecked.
  EXPECT_EQ(calls[3].rfind("debug_register_chart_instance(", 0), 0u) << calls[3];
}

TEST_F(ModelRun, AStartLocksTheLibraryAndATerminateUnlocksIt) {
  load("Quenby");
  host::Block& a = chart(4, 3);
  host::SimulationRun& run = run_of({&a});
  // Loading the library and creating a block must not lock it; the lock has to come from the
  // start.
  EXPECT_FALSE(file_->locked());
  run.start();
  EXPECT_TRUE(file_->locked());
  run.terminate();
  EXPECT_FALSE(file_->locked());
}

TEST_F(ModelRun, ARunCompiledForCodeGenerationDoesNotRegisterButStillShutsTheDebuggerDown) {
  host::Model& model = load("Selmik");
  // The mode is set before the run starts, because the start is where registration would otherwise
  // happen.
  model.set_simulation_mode(kSimCodeGeneration, 1);
  host::Block& a = chart(4, 3);
  host::Block& b = chart(6, 3);
  CallRecording rec;
  run_of({&a, &b}).run(1);
  EXPECT_EQ(rec.count("debug_register_machine("), 0);
  EXPECT_EQ(rec.count("debug_register_chart_instance("), 0);
  EXPECT_EQ(rec.count("debug_terminate_machine()"), 1);
}

TEST_F(ModelRun, ATerminateBeforeAnyStartDoesNothingInTheMachineLayer) {
  load("Tarvel");
  host::Block& a = chart(4, 3);
  CallRecording rec;
  // Set work widths alone does not count as a start, so the terminate that follows finds the model
  // still uninitialised.
  a.call(kFlagSetWorkWidths);
  a.call(kFlagTerminate);
  EXPECT_EQ(rec.count("debug_terminate_machine()"), 0);
  // The model is still uninitialised: the next start registers it.
  host::SimulationRun& run = run_of({&a});
  // The recorder is not cleared before this start, so the count of 1 below also shows that the two
  // earlier calls registered nothing.
  run.start();
  EXPECT_EQ(rec.count("debug_register_machine("), 1);
}

// ------------------------------------------ failures and the library's life

// "sf_optimization_info" made to fail, counting how often it was asked:
// refused with an error, or answered with nothing.
int refuse_information(void* asked, int, mxArray**, int, mxArray**) noexcept {
  ++*static_cast<int*>(asked);
  mex_error_post("sf_optimization_info: MATLAB went wrong.");
  return 1;
}

int answer_nothing(void* asked, int, mxArray**, int, mxArray**) noexcept {
  ++*static_cast<int*>(asked);
  return 0;
}

class ModelFailures : public ChartTest {
 protected:
  void TearDown() override {
    sfr_debug_fail_operation(nullptr, nullptr, 0);
    ChartTest::TearDown();
  }
  // "clear mex" of the unlocked library, then the next use loads it again.
  void reload() {
    ASSERT_FALSE(file_->locked());
    const std::string path = file_->path();
    unload_library();
    file_ = std::make_shared<host::MexFile>(path);
  }
  // The set-up calls that a start comes after.
  static void prepare(host::Block& b) {
    b.call(kFlagSetWorkWidths);
    b.call(kFlagInitializeSampleTimes);
  }
};

TEST_F(ModelFailures, ARegistrationThatRaisesLeavesTheModelInitialisedUntilTheFirstTerminate) {
  load("Dolvane");
  host::Block& a = chart(4, 3);
  host::Block& b = chart(5, 3);
  prepare(a);
  prepare(b);
  CallRecording rec;
  sfr_debug_fail_operation("debug_register_machine", "registration refused", 1);
  a.call(kFlagStart);
  EXPECT_STREQ(a.error_status(), "registration refused");
  EXPECT_EQ(a.record().user_data, nullptr) << "no instance";
  EXPECT_FALSE(file_->locked());
  EXPECT_EQ(rec.count("debug_set_machine_event_bounds("), 0);

  // The flags already say initialised: the next start does not register the
  // model again, and its chart block starts.
  b.call(kFlagStart);
  EXPECT_EQ(b.error_status(), nullptr);
  EXPECT_NE(instance_of(b), nullptr);
  EXPECT_TRUE(file_->locked());
  EXPECT_EQ(rec.count("debug_register_machine("), 1) << "only the refused registration";

  // The first terminate, of the block without an instance, ends the model.
  a.call(kFlagTerminate);
  EXPECT_EQ(rec.count("debug_terminate_machine()"), 1);
  b.call(kFlagTerminate);
  EXPECT_EQ(rec.count("debug_terminate_machine()"), 1);
  EXPECT_EQ(b.record().user_data, nullptr);
  EXPECT_FALSE(file_->locked());

  // Not initialised any more: the next run registers anew.
  a.clear_error_status();
  rec.clear();
  run_of({&a, &b}).run(1);
  EXPECT_EQ(rec.count("debug_register_machine(\"Dolvane\", \"sfun\", 0, 3, 0, 0, 0)"), 1);
  EXPECT_EQ(rec.count("debug_register_machine("), 1);
  EXPECT_EQ(rec.count("debug_terminate_machine()"), 1);
}

TEST_F(ModelFailures, AFailedOptimisationLoadLeavesTheCacheEmptyAndTheNextSetWorkWidthsTriesAgain) {
  struct Case {
    const char* what;
    mex_matlab_function function;
  };
  for (const Case& k :
       {Case{"refused", &refuse_information}, Case{"answered with nothing", &answer_nothing}}) {
    SCOPED_TRACE(k.what);
    host::Model& model = fresh("Tovrin");
    model.set_simulation_mode(kSimCodeGeneration, 1);
    const host::MexFile* library = file_.get();
    host::Block& a = chart(4, 3);
    host::Block& b = chart(7, 1);
    int asked = 0;
    {
      host::ScopedMatlabFunction failing("sf_optimization_info", k.function, &asked);
      for (host::Block* x : {&a, &b}) {
        try {
          x->call(kFlagSetWorkWidths);
          ADD_FAILURE() << x->path() << ": set work widths went on";
        } catch (const host::MatlabError& e) {
          EXPECT_STREQ(e.what(),
                       "Stateflow Internal Error: \nError calling 'sf_optimization_info' for "
                       "machine 'Tovrin'.\n");
        }
      }
    }
    EXPECT_EQ(asked, 2) << "each set work widths asked MATLAB";
    EXPECT_EQ(model.optimization_info_requests(), 0);
    // MATLAB answers again: the first set work widths loads the information,
    // the next one of another block finds it.
    a.call(kFlagSetWorkWidths);
    EXPECT_EQ(model.optimization_info_requests(), 1);
    b.call(kFlagSetWorkWidths);
    EXPECT_EQ(model.optimization_info_requests(), 1);
    EXPECT_EQ(a.error_status(), nullptr);
    EXPECT_EQ(b.error_status(), nullptr);
    EXPECT_EQ(file_.get(), library) << "all in one loaded library";
  }
}

// What the model-wide data hold at the end of a run, with the model left
// initialised and the library unlocked by a start that failed, and what the
// next uses see of them in the same library and in the library loaded again:
// the cached optimisation information, the initialisation flags and the
// debugger's number of the model.
TEST_F(ModelFailures, TheModelWideDataLastAsLongAsTheLoadedLibrary) {
  for (bool reloaded : {false, true}) {
    SCOPED_TRACE(reloaded ? "loaded again" : "same library");
    host::Model& model = fresh("Wembra");
    CallRecording rec;
    // A normal run registers the model under a number of the debugger.
    host::Block& a = chart(4, 3);
    run_of({&a}).run(1);
    const uint32_t number = charttest::machine_number_of(rec.calls());
    ASSERT_NE(number, 0u);
    // Compiled for code generation: set work widths caches the information,
    // and a start whose instance cannot be allocated leaves the model
    // initialised and the library unlocked.
    model.set_simulation_mode(kSimCodeGeneration, 1);
    host::Block& b = chart(5, 3);
    prepare(b);
    EXPECT_EQ(model.optimization_info_requests(), 1);
    sfr_fail_next_allocations(1);
    b.call(kFlagStart);
    EXPECT_STREQ(b.error_status(), "Could not allocate memory for chart instance.");
    ASSERT_FALSE(file_->locked());

    if (reloaded) reload();
    // Another block of chart 5: the information lists the charts of the
    // blocks there were when it was loaded.
    host::Block& c = chart(5, 3, "again");
    rec.clear();
    c.call(kFlagSetWorkWidths);
    EXPECT_EQ(model.optimization_info_requests(), reloaded ? 2 : 1) << "the cache";
    // A terminate before any start ends the model only while it is
    // initialised.
    c.call(kFlagTerminate);
    EXPECT_EQ(rec.count("debug_terminate_machine()"), reloaded ? 0 : 1) << "the flags";

    // A code-generation run registers nothing; its steps' debugger events
    // carry the number of the last registration in this library (none since
    // it was loaded: 0), with the instance's numbers, which stay 0.
    rec.clear();
    run_of({&c}).run(2);
    EXPECT_EQ(rec.count("debug_register_machine("), 0);
    EXPECT_EQ(rec.count("debug_terminate_machine()"), 1);
    const std::string carried = charttest::format("debug_event(%u, 0, 0, ", reloaded ? 0u : number);
    int events = 0;
    for (const std::string& call : rec.calls()) {
      if (call.rfind("debug_event(", 0) != 0) continue;
      ++events;
      EXPECT_EQ(call.rfind(carried, 0), 0u) << call;
    }
    EXPECT_EQ(events, 6) << "three events in each of the two steps";
  }
}

// --------------------------------------------------- the hook on every call

class EveryCallHook : public ChartTest {
 protected:
  // A simulator call with the given method flag value.
  void call_with_flag(host::Block& block, double flag) {
    mx::ArrayPtr f = mx::scalar(flag);
    // The block record travels in the second output slot, cast to an array pointer; it is not an
    // array and must not be destroyed as one. Only the first slot can receive a result, which is
    // released after the call. The output count of -1 passed below marks the call as the
    // simulator's.
    mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(&block.record())};
    mxArray* prhs[4] = {nullptr, nullptr, nullptr, f.get()};
    block.file().call(-1, plhs, 4, prhs);
    mxDestroyArray(plhs[0]);
  }
  // True only when all twelve slots hold their shell method, so false may also mean that just some
  // of them do.
  static bool installed(const BlockRecord& r) {
    const MethodTable& m = r.methods;
    const MethodTable2& m2 = r.methods2;
    return m.initialize_sample_times == &shell_initialize_sample_times &&
           m.initialize_conditions == &shell_initialize_conditions && m.outputs == &shell_outputs &&
           m.terminate == &shell_terminate && m.rtw == &shell_rtw &&
           m.set_work_widths == &shell_set_work_widths && m.start == &shell_start &&
           m2.enable == &shell_enable && m2.disable == &shell_disable &&
           m2.ext_mode_exec == &shell_ext_mode_exec &&
           m.process_parameters == &shell_process_parameters &&
           m.zero_crossings == &shell_zero_crossings;
  }
};

TEST_F(EveryCallHook, TheSetWorkWidthsFlagInstallsTheShellMethodsTruncatingTowardZero) {
  struct Case {
    double flag;
    bool installs;
  };
  for (const Case& k :
       {Case{111.0, true}, Case{111.9, true}, Case{110.99, false}, Case{112.0, false}}) {
    load("Ulmind");
    host::Block& a = chart(4, 3);
    call_with_flag(a, k.flag);
    EXPECT_EQ(installed(a.record()), k.installs) << k.flag;
    if (k.installs) {
      // The slots that the hook leaves alone keep what set-up put there.
      EXPECT_EQ(a.record().methods.initialize_sizes, nullptr);
      EXPECT_EQ(a.record().methods.update, nullptr);
      EXPECT_EQ(a.record().methods.check_parameters, nullptr);
      EXPECT_EQ(a.record().methods2.get_sim_state, &shell_get_sim_state);
      EXPECT_EQ(a.record().methods2.set_sim_state, &shell_set_sim_state);
    }
    if (k.flag == 111.0) {
      // Set work widths then ran and removed the derivatives method.
      EXPECT_EQ(a.record().methods.derivatives, nullptr);
    } else if (k.flag == 111.9) {
      // The glue takes no fraction for a method flag: set work widths did
      // not run, so the installed derivatives method stays.
      EXPECT_STREQ(a.record().error_status,
                   "S-function 'Ulmind_sfun' does not handle method flag 111.9.");
      EXPECT_EQ(a.record().methods.derivatives, &shell_derivatives);
    }
    blocks_.clear();
  }
}

// The record and the flag 111 are placed as in a simulator call that does install the methods.
// What differs is the output count, 0 instead of -1, and the command in the first argument, so the
// flag alone must not be enough.
TEST_F(EveryCallHook, ACommandLineCallNeverInstallsTheShellMethods) {
  load("Ulmind");
  host::Block& a = chart(4, 3);
  mx::ArrayPtr flag = mx::scalar(111.0);
  mx::ArrayPtr command = mx::text("no_such_command");
  mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(&a.record())};
  mxArray* prhs[4] = {command.get(), nullptr, nullptr, flag.get()};
  EXPECT_THROW(a.file().call(0, plhs, 4, prhs), host::MatlabError);
  mxDestroyArray(plhs[0]);
  EXPECT_FALSE(installed(a.record()));
}

// ------------------------------------------------------------- routing

struct Unserved {
  const char* model;
  uint32_t chart;
  const char* machine;  // the model name that the block's identity gives
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing parameter.
// The brackets keep a trailing blank visible, as in [Palvek ].
void PrintTo(const Unserved& u, std::ostream* os) {
  *os << u.model << " chart " << u.chart << " as [" << (*u.machine ? u.machine : u.model) << ']';
}

class Routing : public ChartTest, public ::testing::WithParamInterface<Unserved> {};

TEST_P(Routing, AChartOrModelThatIsNotServedStopsTheSimulation) {
  const Unserved& u = GetParam();
  load(u.model);
  host::BlockConfig config = host::chart_block_config(std::string(u.model) + "/Sub/c", u.chart, 3);
  // The name has to be changed before the configuration is moved into the block on the next line.
  config.chart->machine = u.machine;
  host::Block& b = add(std::move(config));
  host::SimulationRun& run = run_of({&b});
  try {
    run.start();
    // FAIL returns from the test body, so the check after the handlers is reached only when the
    // start threw.
    FAIL() << "the start went on";
  } catch (const host::MatlabError& e) {
    // Set work widths has no guard: the runtime's message is a MATLAB error.
    EXPECT_STREQ(e.what(),
                 "The chart name Sub/c is not present in the compiled state machine. Cannot "
                 "continue simulation.");
  }
  // The refused start must leave no chart instance attached to the block.
  EXPECT_EQ(b.record().user_data, nullptr);
}

INSTANTIATE_TEST_SUITE_P(ChartNumbersAndNames, Routing,
                         ::testing::Values(Unserved{"Yarlun", 4, ""}, Unserved{"Yarlun", 0, ""},
                                           Unserved{"Tovrin", 2, ""}, Unserved{"Tovrin", 8, ""},
                                           Unserved{"Tovrin", 1, ""}, Unserved{"Palvek", 3, ""},
                                           Unserved{"Palvek", 7, ""},
                                           Unserved{"Tovrin", 4, "tovrin"},
                                           Unserved{"Tovrin", 4, "TOVRIN"},
                                           Unserved{"Palvek", 4, "Tovrin"},
                                           Unserved{"Palvek", 4, "Palvek "}));

// A method code that no chart handles can only come through the runtime's
// routing while the deliverable's machine is bound: it is sent from a
// debugger stop inside a step of the block.
struct Dispatched {
  const char* model;
  uint32_t chart;
  int inputs;
  const char* message;
};

void PrintTo(const Dispatched& d, std::ostream* os) { *os << d.model << " chart " << d.chart; }

class MethodCode : public ChartTest, public ::testing::WithParamInterface<Dispatched> {};

TEST_P(MethodCode, AnUnknownMethodRaisesTheDispatchersMessageAndRunsNothing) {
  const Dispatched& d = GetParam();
  load(d.model);
  host::Block& b = chart(d.chart, d.inputs);
  host::SimulationRun& run = run_of({&b});
  run.start();
  const void* slot = b.record().user_data;
  const uint32_t checksum0 = b.record().checksums[0];
  // Zeroed so that set work widths, if it ran by mistake, would show as a checksum written again;
  // the saved value is put back at the end.
  b.record().checksums[0] = 0;

  // Minus one means that no dispatch has happened yet. It also serves as a latch: the first
  // matching stop replaces it with the result, and later stops in the same step return early.
  int taken = -1;
  std::string message;
  // Created after the start, so the instance registration made there is not counted.
  CallRecording rec;
  {
    // The callback captures the locals by reference; the inner block ends the stop's lifetime
    // before the results are checked.
    DebuggerStop stop([&](int kind, int phase) {
      if (kind != 0 || phase != 0 || taken != -1) return;
      taken = sfr_dispatch_to_machine(&b.record(), 112, nullptr);
      // The message is copied before the error is cleared, and both happen inside the callback so
      // that the deliberate error is not left pending for the rest of the step.
      message = mex_error_message();
      mex_error_clear();
    });
    run.step();
  }
  // Zero means the method was not handled, and it also proves that the stop was reached, since the
  // initial value was -1.
  EXPECT_EQ(taken, 0);
  EXPECT_EQ(message, d.message);
  // Neither a start, nor set work widths, nor process parameters ran.
  EXPECT_EQ(b.record().user_data, slot);
  EXPECT_EQ(b.record().checksums[0], 0u);
  EXPECT_EQ(rec.count("debug_register_chart_instance("), 0);
  b.record().checksums[0] = checksum0;
}

// The chart number and the model name of a row reappear in its message, chart 7 of Tovrin as
// c7_Tovrin, so a call routed to another chart's dispatcher would fail the comparison.
INSTANTIATE_TEST_SUITE_P(
    Charts, MethodCode,
    ::testing::Values(
        Dispatched{"Tovrin", 4, 3,
                   "Stateflow Internal Error:\nError calling c4_Tovrin_method_dispatcher.\nCan't "
                   "handle method 112.\n"},
        Dispatched{"Tovrin", 7, 1,
                   "Stateflow Internal Error:\nError calling c7_Tovrin_method_dispatcher.\nCan't "
                   "handle method 112.\n"},
        Dispatched{"Yarlun", 1, 3,
                   "Stateflow Internal Error:\nError calling c1_Yarlun_method_dispatcher.\nCan't "
                   "handle method 112.\n"},
        Dispatched{"Wembra", 6, 3,
                   "Stateflow Internal Error:\nError calling c6_Wembra_method_dispatcher.\nCan't "
                   "handle method 112.\n"}));

// ---------------------------------------------------------- command line

class CommandLine : public ChartTest {};

TEST_F(CommandLine, ACallThatNoProcessorTakesIsAnUnsuccessfulCommand) {
  load("Vornak");
  mx::ArrayPtr unknown = mx::text("no_such_command");
  mx::ArrayPtr debug_api = mx::text("sf_debug_api");
  const std::vector<std::vector<const mxArray*>> calls = {{}, {unknown.get()}, {debug_api.get()}};
  for (const auto& args : calls) {
    try {
      file_->call_command_line(args, 0);
      ADD_FAILURE() << "the call was taken";
    } catch (const host::MatlabError& e) {
      EXPECT_STREQ(e.what(), "Unsuccessful command.");
    }
  }
}

// The command name that is refused when it stands alone is accepted here because a second argument
// says what is asked.
TEST_F(CommandLine, TheDebuggersInterfaceTakesItsCommandsFirst) {
  load("Vornak");
  mx::ArrayPtr debug_api = mx::text("sf_debug_api");
  mx::ArrayPtr status = mx::text("status");
  mx::ArrayPtr answer = file_->call_command_line({debug_api.get(), status.get()});
  // Stops the test before the answer is read through a null pointer.
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(mxGetScalar(answer.get()), 1.0);
}

}  // namespace
