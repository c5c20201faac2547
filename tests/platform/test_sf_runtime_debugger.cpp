// The chart runtime's debugger and coverage services, called as a chart
// calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "live_arrays.h"
#include "mx/array_ptr.h"
#include "sf_runtime/inspection.h"

namespace {

// Gives the message of a raised mex::Error, or an empty text when f returns normally, so comparing
// with "" checks that nothing was raised. Another exception type is not caught here and fails the
// test itself.
std::string raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const mex::Error& e) {
    return e.what();
  }
  return "";
}

// Copies the recorded texts in call order. The copies stay valid after sfr_debug_clear_calls.
std::vector<std::string> calls() {
  std::vector<std::string> v;
  for (size_t k = 0; k < sfr_debug_call_count(); ++k) v.emplace_back(sfr_debug_call(k));
  return v;
}

// Every test starts from a debugger with nothing registered, active, not
// recording coverage, recording calls.
class Debugger : public testsupport::LiveArrayTest {
 protected:
  // reset() ends with call recording off, so recording has to be switched on after it. Tests of
  // the idle state switch it off again first.
  void SetUp() override {
    LiveArrayTest::SetUp();
    reset();
    sfr_debug_set_call_recording(1);
  }
  // The debugger's state is global and not part of the fixture object. Resetting it here too keeps
  // a stop callback or a forced failure from reaching tests that do not use this fixture.
  void TearDown() override {
    reset();
    LiveArrayTest::TearDown();
  }
  // Order matters. The debugger is made active first, because an inactive one passes calls over.
  // The clean-up call is itself recorded while recording is on, so the call list is cleared last.
  // A null operation name with count 0 withdraws a forced failure that was never used up.
  static void reset() {
    sfr_debug_set_active(1);
    sfr_coverage_set_recording(0);
    sfr_debug_set_stop_callback(nullptr, nullptr);
    sfr_debug_fail_operation(nullptr, nullptr, 0);
    debug_terminate_machine();  // no machine bound: every record goes
    sfr_debug_set_call_recording(0);
    sfr_debug_clear_calls();
  }
};

// ---- marshalling callbacks as a chart hands them over (boundary-safe)
void* g_seen_instance = nullptr;

// Stores the instance it was called with, which lets a test check both that the callback ran and
// that it received the chart's own instance.
mxArray* out_double(void* instance, const void* value) {
  g_seen_instance = instance;
  return native_to_mx("y", value, kSfDouble, 0, 0, 0, 0, nullptr);
}
// mx_to_native checks the class and size before it writes to destination. The name goes into the
// identifier so that a mismatch message can quote the variable, as in "Size mismatch for MATLAB
// expression 'sign'".
void in_double(void* instance, mxArray* array, const char* name, void* destination) {
  g_seen_instance = instance;
  const EmlIdentifier id{name, nullptr};
  mx_to_native(&id, array, destination, 1, kSfDouble, 0, 0, 0, 0, nullptr);
}
constexpr MarshalOut kOut = &mex::boundary<&out_double>::fn;
constexpr MarshalIn kIn = &mex::boundary<&in_double>::fn;

TEST_F(Debugger, NumbersMachinesChartsAndInstances) {
  const uint32_t m = debug_register_machine("Tovrin", "sfun", 0, 5, 0, 0, 0);
  const uint32_t m2 = debug_register_machine("Palvek", "sfun", 0, 3, 0, 0, 0);
  EXPECT_GE(m, 1u);
  EXPECT_EQ(m2, m + 1);
  EXPECT_EQ(sfr_debug_machine_count(), 2);

  BlockRecord a{}, b{}, c{};
  uint32_t chart = 99, instance = 99;
  struct Step {
    BlockRecord* block;
    uint32_t file_number;
    int known;
    uint32_t chart, instance;
  };
  const Step steps[] = {
      {&a, 4, 0, 1, 1},  // a new chart
      {&b, 4, 1, 1, 2},  // a second instance of it
      {&c, 7, 0, 2, 1},  // another chart
  };
  for (const Step& s : steps) {
    EXPECT_EQ(debug_register_chart_instance(m, s.file_number, 1, 1, 4, 0, 0, 0, 0, 0, &chart,
                                            &instance, "Tovrin/x", s.block),
              s.known);
    EXPECT_EQ(chart, s.chart);
    EXPECT_EQ(instance, s.instance);
  }
  EXPECT_EQ(sfr_debug_instance_count(m, 1), 2);
  EXPECT_EQ(sfr_debug_block_data_count(&b), 4);
  const BlockRecord unregistered{};
  EXPECT_EQ(sfr_debug_block_data_count(&unregistered), -1);

  // An unknown machine, and the inactive debugger, write nothing.
  chart = instance = 77;
  EXPECT_EQ(debug_register_chart_instance(m2 + 1, 4, 1, 1, 4, 0, 0, 0, 0, 0, &chart, &instance,
                                          "x/y", &a),
            0);
  sfr_debug_set_active(0);
  EXPECT_EQ(
      debug_register_chart_instance(m, 9, 1, 1, 4, 0, 0, 0, 0, 0, &chart, &instance, "x/y", &a), 0);
  EXPECT_EQ(debug_register_machine("Quenby", "sfun", 0, 3, 0, 0, 0), 0u);
  EXPECT_EQ(chart, 77u);
  EXPECT_EQ(instance, 77u);
  sfr_debug_set_active(1);

  // After the clean-up a machine registers under a fresh number, and a
  // second clean-up finds nothing to do.
  debug_terminate_machine();
  EXPECT_EQ(sfr_debug_machine_count(), 0);
  debug_terminate_machine();
  EXPECT_EQ(debug_register_machine("Tovrin", "sfun", 0, 5, 0, 0, 0), m2 + 1);
  EXPECT_EQ(sfr_debug_instance_count(m, 1), 0);
}

TEST_F(Debugger, RecordsEveryCallInItsTextForm) {
  const uint32_t m = debug_register_machine("Tovrin", "sfun", 0, 5, 0, 0, 0);
  BlockRecord block{};
  uint32_t c = 0, i = 0;
  debug_register_chart_instance(m, 4, 1, 1, 4, 0, 0, 0, 0, 0, &c, &i, "Tovrin/Limiter", &block);
  debug_declare_data(m, c, 1, 2, 0, 1, "Uq_out");
  debug_set_data_properties(m, c, i, 1, 0, 0, nullptr, 0, 0, 0, 0.0, 1.0, 0, 0, kOut, nullptr);
  debug_event(m, c, i, 1, 1, 0, 1, -1, 0, 0, 0.001, 1);
  EXPECT_EQ(debug_data_value(m, c, i, 0, -2.5), -2.5);
  debug_data_value(m, c, i, 1, std::numeric_limits<double>::infinity());
  coverage_declare_script_function(m, c, i, 0, 0, "eML_blk_kernel", 0, -1, 336);
  debug_script_line(m, c, i, 0, -1, -16, 0.1, 0);
  debug_pop_symbol_scope();
  debug_terminate_machine();
  const std::string n = std::to_string(m);
  const std::vector<std::string> expected = {
      "debug_register_machine(\"Tovrin\", \"sfun\", 0, 5, 0, 0, 0)",
      "debug_register_chart_instance(" + n +
          ", 4, 1, 1, 4, 0, 0, 0, 0, 0, ptr, ptr, \"Tovrin/Limiter\", ptr)",
      "debug_declare_data(" + n + ", 1, 1, 2, 0, 1, \"Uq_out\")",
      "debug_set_data_properties(" + n + ", 1, 1, 1, 0, 0, null, 0, 0, 0, 0, 1, 0, 0, ptr, null)",
      "debug_event(" + n + ", 1, 1, 1, 1, 0, 1, -1, 0, 0, 0.001, 1)",
      "debug_data_value(" + n + ", 1, 1, 0, -2.5)",
      "debug_data_value(" + n + ", 1, 1, 1, inf)",
      "coverage_declare_script_function(" + n + ", 1, 1, 0, 0, \"eML_blk_kernel\", 0, -1, 336)",
      "debug_script_line(" + n + ", 1, 1, 0, -1, -16, 0.10000000000000001, 0)",
      "debug_pop_symbol_scope()",
      "debug_terminate_machine()",
  };
  EXPECT_EQ(calls(), expected);

  // Off: nothing more is recorded; inactive: nothing either.
  sfr_debug_clear_calls();
  sfr_debug_set_call_recording(0);
  debug_data_value(1, 1, 1, 0, 0.0);
  sfr_debug_set_call_recording(1);
  sfr_debug_set_active(0);
  EXPECT_EQ(debug_data_value(1, 1, 1, 0, 0.5), 0.5);
  EXPECT_EQ(coverage_decision(1, 1, 1, 1, 0, 1, 0, 1), 1);
  EXPECT_EQ(sfr_debug_call_count(), 0u);
}

// Follows a value from its registered address through the marshalling callback to the array that
// the browser shows.
TEST_F(Debugger, TheDataBrowserShowsRegisteredValues) {
  const uint32_t m = debug_register_machine("Tovrin", "sfun", 0, 5, 0, 0, 0);
  int chart_instance = 0;
  ChartHooks hooks{};
  // The address serves as an identity only. The browser has to reach it through the block's
  // user_data and pass it to the callback.
  hooks.instance = &chart_instance;
  BlockRecord block{};
  block.path = "Tovrin/Limiter";
  block.user_data = &hooks;
  uint32_t c = 0, i = 0;
  // Registers room for two data, so 0 and 1 are valid numbers and 2 is the first one refused
  // below.
  debug_register_chart_instance(m, 4, 1, 1, 2, 0, 0, 0, 0, 0, &c, &i, block.path, &block);
  double value = 4.25;
  // Both data get the same output callback. They differ in their address alone, which makes the
  // null address the cause of the empty value.
  for (int d = 0; d < 2; ++d)
    debug_set_data_properties(m, c, i, d, 0, 0, nullptr, 0, 0, 0, 0.0, 1.0, 0, 0, kOut, nullptr);
  debug_set_data_address(m, c, i, 0, &value, nullptr);
  debug_set_data_address(m, c, i, 1, nullptr, nullptr);
  EXPECT_EQ(sfr_debug_data_address(m, c, i, 0), &value);

  g_seen_instance = nullptr;
  mx::ArrayPtr shown(browse_data_value(&block, 0));
  ASSERT_TRUE(mxIsDouble(shown.get()));
  EXPECT_EQ(mxGetScalar(shown.get()), 4.25);
  EXPECT_EQ(g_seen_instance, &chart_instance);

  // A null address shows an empty value without calling the callback.
  g_seen_instance = nullptr;
  mx::ArrayPtr empty(browse_data_value(&block, 1));
  ASSERT_TRUE(mxIsDouble(empty.get()));
  EXPECT_EQ(mxGetNumberOfElements(empty.get()), 0u);
  EXPECT_EQ(mxGetM(empty.get()), 0u);
  EXPECT_EQ(g_seen_instance, nullptr);

  // Never registered, so the lookup fails before any data number matters. The message takes the
  // path from the record itself.
  BlockRecord other{};
  other.path = "Tovrin/Other";
  EXPECT_EQ(raised([&] { mx::ArrayPtr(browse_data_value(&other, 0)); }),
            "Stateflow Internal Error: \nBlock 'Tovrin/Other' is not registered with the "
            "debugger.\n");
  EXPECT_EQ(raised([&] { mx::ArrayPtr(browse_data_value(&block, 2)); }),
            "Stateflow Internal Error: \nBlock 'Tovrin/Limiter' has no data 2.\n");
}

TEST_F(Debugger, ThePromptReadsAndWritesTheInnermostScope) {
  const char* const names[] = {"sign", "a", "unbound"};
  int32_t scratch[3] = {7, 7, 7};
  double sign = 1.0, a = 3.0;
  debug_push_symbol_scope(0, 3, 3, names, scratch);
  for (int32_t s : scratch) EXPECT_EQ(s, -1);
  debug_bind_symbol(&sign, 0, kOut, kIn);
  debug_bind_symbol_readonly(&a, 1, kOut);

  mx::ArrayPtr got(debug_prompt_get_value("a"));
  EXPECT_EQ(mxGetScalar(got.get()), 3.0);

  mx::ArrayPtr minus(mxCreateDoubleScalar(-1.0));
  EXPECT_EQ(debug_prompt_set_value("sign", minus.get()), 0);
  EXPECT_EQ(sign, -1.0);
  EXPECT_STREQ(sfr_debug_prompt_error(), "");
  EXPECT_EQ(mxGetScalar(minus.get()), -1.0);  // the caller's value stays

  // Refusals are answers, never raises; the variable keeps its value.
  mx::ArrayPtr pair(mxCreateDoubleMatrix_730(1, 2, mxREAL));
  mx::ArrayPtr text(mxCreateString("x"));
  struct Case {
    const char* name;
    const mxArray* value;
    const char* message;
  };
  const Case cases[] = {
      {"a", minus.get(), "The variable 'a' is read-only and cannot be changed."},
      {"unbound", minus.get(), "The variable 'unbound' is not in scope."},
      {"nothing", minus.get(), "The variable 'nothing' is not in scope."},
      {"sign", pair.get(),
       "Size mismatch for MATLAB expression 'sign'. Expected = 1x1 Actual = 1x2"},
      {"sign", text.get(), "Class mismatch for variable 'sign'. Expected 'double', Actual 'char'."},
  };
  for (const Case& c : cases) {
    int result = -1;
    EXPECT_EQ(raised([&] { result = debug_prompt_set_value(c.name, c.value); }), "") << c.name;
    EXPECT_EQ(result, 1) << c.name;
    EXPECT_STREQ(sfr_debug_prompt_error(), c.message);
    EXPECT_EQ(sign, -1.0);
    EXPECT_EQ(a, 3.0);
  }

  // A scope opened inside hides the outer one until it closes.
  const char* const inner_names[] = {"a"};
  int32_t inner_scratch[1];
  double inner_a = 10.0;
  debug_push_symbol_scope(0, 1, 1, inner_names, inner_scratch);
  debug_bind_symbol(&inner_a, 0, kOut, kIn);
  EXPECT_EQ(debug_prompt_set_value("a", minus.get()), 0);
  EXPECT_EQ(inner_a, -1.0);
  EXPECT_EQ(debug_prompt_set_value("sign", minus.get()), 1);
  debug_pop_symbol_scope();
  EXPECT_EQ(mxGetScalar(mx::ArrayPtr(debug_prompt_get_value("sign")).get()), -1.0);
  debug_pop_symbol_scope();
  EXPECT_EQ(raised([] { mx::ArrayPtr(debug_prompt_get_value("sign")); }),
            "There is no open symbol scope.");
  EXPECT_EQ(debug_prompt_set_value("sign", minus.get()), 1);
  EXPECT_STREQ(sfr_debug_prompt_error(), "There is no open symbol scope.");
}

// A stop that sets "y" to 5 at line 3 and raises at line 9.
struct StopLog {
  std::vector<std::pair<int, int>> stops;
};
// Kind 0 comes from debug_event and kind 1 from debug_script_line, where the second number is the
// script line. The stop is logged before anything can raise, so a stop that ends the step is still
// in the list.
void on_stop(void* context, int kind, int at) {
  static_cast<StopLog*>(context)->stops.emplace_back(kind, at);
  if (kind == 1 && at == 3) {
    mx::ArrayPtr five(mxCreateDoubleScalar(5.0));
    // A refusal is turned into an error so that it cannot go unnoticed inside the callback.
    if (debug_prompt_set_value("y", five.get()) != 0) mexErrMsgTxt("the prompt refused");
  }
  if (kind == 1 && at == 9) mexErrMsgTxt("stopped for good");
}

// No machine is registered here: the stop callback runs whatever numbers the calls carry.
TEST_F(Debugger, AStopRunsInsideEventsAndScriptLinesAndMayEndTheStep) {
  StopLog log;
  sfr_debug_set_stop_callback(&mex::boundary<&on_stop>::fn, &log);
  const char* const names[] = {"y"};
  int32_t scratch[1];
  double y = 0.0;
  debug_push_symbol_scope(0, 1, 1, names, scratch);
  debug_bind_symbol(&y, 0, kOut, kIn);
  debug_event(1, 1, 1, 1, 1, 0, 0, -1, 0, 0, 0.0, 1);
  debug_script_line(1, 1, 1, 0, -1, 3, 0.0, 0);
  EXPECT_EQ(y, 5.0);
  // The error raised inside the callback comes out of debug_script_line to its caller, which is
  // how a stop ends the chart's step.
  EXPECT_EQ(raised([] { debug_script_line(1, 1, 1, 0, -1, 9, 0.0, 0); }), "stopped for good");
  debug_pop_symbol_scope();
  const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 3}, {1, 9}};
  EXPECT_EQ(log.stops, expected);

  // A forced failure of a named operation, for as many calls as asked.
  sfr_debug_fail_operation("debug_data_value", "no data today", 1);
  EXPECT_EQ(raised([] { debug_data_value(1, 1, 1, 0, 1.0); }), "no data today");
  EXPECT_EQ(raised([] { debug_data_value(1, 1, 1, 0, 1.0); }), "");
}

TEST_F(Debugger, CoverageCountsDecisionsOnlyWhileRecorded) {
  const uint32_t m = debug_register_machine("Tovrin", "sfun", 0, 5, 0, 0, 0);
  BlockRecord block{};
  uint32_t c = 0, i = 0;
  debug_register_chart_instance(m, 4, 1, 1, 4, 0, 0, 0, 0, 0, &c, &i, "Tovrin/L", &block);
  sfr_debug_clear_calls();
  coverage_declare_chart(m, c, i, 0, 0, 0, 0);
  EXPECT_EQ(coverage_decision(m, c, i, 1, 0, 1, 0, 1), 1);
  EXPECT_EQ(coverage_decision(m, c, i, 1, 0, 1, 0, 0), 0);
  EXPECT_EQ(sfr_coverage_decision_hits(m, c, i, 1, 0, 1), 0);
  EXPECT_EQ(sfr_debug_call_count(), 3u);  // recorded, not counted

  sfr_coverage_set_recording(1);
  for (int outcome : {1, 1, 0, 5})
    EXPECT_EQ(coverage_decision(m, c, i, 1, 0, 1, 0, outcome), outcome);
  EXPECT_EQ(sfr_coverage_decision_hits(m, c, i, 1, 0, 1), 3);
  EXPECT_EQ(sfr_coverage_decision_hits(m, c, i, 1, 0, 0), 1);
  EXPECT_EQ(sfr_coverage_decision_hits(m, c, i, 1, 1, 1), 0);
}

void no_stop(void*, int, int) noexcept {}

// sfr_debug_idle is the flag that lets the inline operations skip the debugger, so it has to
// follow each switch at once.
TEST_F(Debugger, TheStepsCallsAreSkippedWhileNothingCouldSeeThem) {
  sfr_debug_set_call_recording(0);
  EXPECT_EQ(sfr_debug_idle, 1);  // active, nothing recorded, no stop
  // Skipped, the operations give what the inactive debugger gives.
  EXPECT_EQ(debug_data_value(1, 1, 1, 0, 1.5), 1.5);
  EXPECT_EQ(coverage_decision(1, 1, 1, 1, 0, 1, 0, 3), 3);
  // Any one of these must end the idle state. They are tried one at a time, with reset() between
  // them, so that no switch hides behind another.
  const std::function<void()> switches[] = {
      [] { sfr_debug_set_call_recording(1); },
      [] { sfr_coverage_set_recording(1); },
      [] { sfr_debug_set_stop_callback(&no_stop, nullptr); },
      [] { sfr_debug_fail_operation("debug_event", "x", 1); },
  };
  for (const auto& on : switches) {
    on();
    EXPECT_EQ(sfr_debug_idle, 0);
    // The switch from this round is still on, so the flag has to take the active state into
    // account too.
    sfr_debug_set_active(0);
    EXPECT_EQ(sfr_debug_idle, 1);  // inactive, nothing is done at all
    reset();
    EXPECT_EQ(sfr_debug_idle, 1);
  }
}

// The switches are a finer form of the idle flag: they name the reason why a step operation must
// go beyond its inline part.
TEST_F(Debugger, TheSwitchesSayWhatMayMakeAStepOperationRaise) {
  sfr_debug_set_call_recording(0);
  EXPECT_EQ(sfr_debug_switches, kSfrSwitchIdle);
  const struct {
    std::function<void()> on;
    int switches;
  } cases[] = {
      {[] { sfr_debug_set_call_recording(1); }, kSfrSwitchSlow},
      {[] { sfr_debug_fail_operation("debug_event", "x", 1); }, kSfrSwitchSlow},
      {[] { sfr_debug_set_stop_callback(&no_stop, nullptr); }, kSfrSwitchStop},
      {[] { sfr_coverage_set_recording(1); }, kSfrSwitchCoverage},
  };
  // reset() leaves recording off, so each round starts from the idle value and has exactly one
  // switch on.
  for (const auto& c : cases) {
    c.on();
    EXPECT_EQ(sfr_debug_switches, c.switches);
    sfr_debug_set_active(0);
    EXPECT_EQ(sfr_debug_switches, kSfrSwitchIdle);  // inactive: nothing can raise
    reset();
  }

  // A forced failure raises through every step operation's inline function.
  const char* const names[] = {"y"};
  int32_t scratch[1];
  double y = 0.0;
  const struct {
    const char* name;
    std::function<void()> call;
  } ops[] = {
      {"debug_event", [] { debug_event(1, 1, 1, 1, 1, 0, 0, -1, 0, 0, 0.0, 1); }},
      {"debug_data_value", [] { debug_data_value(1, 1, 1, 0, 1.0); }},
      {"debug_push_symbol_scope", [&] { debug_push_symbol_scope(0, 1, 1, names, scratch); }},
      {"debug_bind_symbol", [&] { debug_bind_symbol(&y, 0, kOut, kIn); }},
      {"debug_bind_symbol_readonly", [&] { debug_bind_symbol_readonly(&y, 0, kOut); }},
      {"debug_pop_symbol_scope", [] { debug_pop_symbol_scope(); }},
      {"debug_script_line", [] { debug_script_line(1, 1, 1, 0, -1, 2, 0.0, 0); }},
      {"debug_check_state_consistency", [] { debug_check_state_consistency(1, 1, 1); }},
      {"coverage_decision", [] { coverage_decision(1, 1, 1, 1, 0, 1, 0, 1); }},
  };
  // Each failure is armed for one call. The pending flag must be down afterwards, or a later
  // operation could take the old error for its own.
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    sfr_debug_fail_operation(op.name, "forced", 1);
    EXPECT_EQ(raised(op.call), "forced");
    EXPECT_FALSE(mex_error_pending);
    EXPECT_EQ(sfr_debug_switches, kSfrSwitchIdle);  // the one failure is used up
  }

  // With coverage alone the operations run and give their results, and a
  // scope operation still raises on its own check.
  sfr_coverage_set_recording(1);
  EXPECT_EQ(debug_data_value(1, 1, 1, 0, 2.5), 2.5);
  EXPECT_EQ(coverage_decision(1, 1, 1, 1, 0, 1, 0, 7), 7);
  EXPECT_EQ(debug_event(1, 1, 1, 1, 1, 0, 0, -1, 0, 0, 0.0, 1), 0);
  // This also shows that the forced failures above did no work: had the failing
  // debug_push_symbol_scope opened its scope, the bind would find it here.
  EXPECT_EQ(raised([&] { debug_bind_symbol(&y, 0, kOut, kIn); }), "There is no open symbol scope.");
  EXPECT_FALSE(mex_error_pending);
}

// A scope that the push opened is closed by its pop, whatever happened to
// the switches in between: a scope left open would hand the prompt the
// names and addresses of a step that has ended.
TEST_F(Debugger, APopClosesTheScopeThatItsPushOpenedWhateverTheSwitchesBecame) {
  const struct {
    const char* what;
    std::function<void()> between;  // runs while the scope is open
    const char* pop_raises;         // what the pop raises ("" nothing)
  } cases[] = {
      {"the debugger switched off", [] { sfr_debug_set_active(0); }, ""},
      {"the stop removed, nothing else keeps the debugger busy",
       [] { sfr_debug_set_stop_callback(nullptr, nullptr); }, ""},
      {"the pop forced to fail",
       [] { sfr_debug_fail_operation("debug_pop_symbol_scope", "forced", 1); }, "forced"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    sfr_debug_set_stop_callback(&no_stop, nullptr);  // the only reason not to be idle
    const char* const names[] = {"y"};
    int32_t scratch[1];
    double y = 2.0;
    debug_push_symbol_scope(0, 1, 1, names, scratch);
    debug_bind_symbol(&y, 0, kOut, kIn);
    EXPECT_EQ(mxGetScalar(mx::ArrayPtr(debug_prompt_get_value("y")).get()), 2.0);
    c.between();
    EXPECT_EQ(sfr_debug_idle, 0) << "an open scope keeps the debugger from being idle";
    EXPECT_EQ(raised([] { debug_pop_symbol_scope(); }), c.pop_raises);
    EXPECT_FALSE(mex_error_pending);
    sfr_debug_set_active(1);
    EXPECT_EQ(raised([] { mx::ArrayPtr(debug_prompt_get_value("y")); }),
              "There is no open symbol scope.");
  }
  // Idle again once the scope is closed and nothing else is on.
  reset();
  EXPECT_EQ(sfr_debug_idle, 1);
}

TEST_F(Debugger, APushWhileInactiveOpensNoScope) {
  // Inactive, the push opens nothing (the debugger stays idle); switched on
  // again, the prompt finds no scope.
  sfr_debug_set_active(0);
  const char* const names[] = {"y"};
  int32_t scratch[1] = {7};
  sfr_debug_push_symbol_scope(0, 1, 1, names, scratch);
  EXPECT_EQ(scratch[0], 7);
  EXPECT_EQ(sfr_debug_idle, 1);
  sfr_debug_set_active(1);
  EXPECT_EQ(raised([] { mx::ArrayPtr(debug_prompt_get_value("y")); }),
            "There is no open symbol scope.");
}

TEST_F(Debugger, StepsWithoutRecordingKeepNoMemory) {
  sfr_debug_set_call_recording(0);
  sfr_debug_set_stop_callback(&no_stop, nullptr);  // so that every call reaches the debugger
  // Ends the test at once if the calls would be skipped, since the loop would then prove nothing.
  ASSERT_EQ(sfr_debug_idle, 0);
  const char* const names[] = {"y"};
  int32_t scratch[1];
  double y = 0.0;
  // Each round opens and closes its scope, so the depth does not grow, and k & 1 alternates the
  // decision between 0 and 1. Six calls a round for 10000 rounds must leave the call list empty.
  for (int k = 0; k < 10000; ++k) {
    debug_event(1, 1, 1, 1, 1, 0, 0, -1, 0, 0, 0.0, 1);
    debug_push_symbol_scope(0, 1, 1, names, scratch);
    debug_bind_symbol(&y, 0, kOut, kIn);
    coverage_decision(1, 1, 1, 1, 0, 1, 0, k & 1);
    debug_script_line(1, 1, 1, 0, -1, 2, 0.0, 0);
    debug_pop_symbol_scope();
  }
  EXPECT_EQ(sfr_debug_call_count(), 0u);
}

TEST_F(Debugger, TheCommandInterfaceSwitchesTheDebugger) {
  auto call = [](std::vector<const char*> args, double* answer) {
    std::vector<mx::ArrayPtr> held;
    std::vector<mxArray*> prhs;
    for (const char* a : args) {
      held.emplace_back(a ? mxCreateString(a) : mxCreateDoubleScalar(5.0));
      prhs.push_back(held.back().get());
    }
    mxArray* plhs[1] = {nullptr};
    const int taken = sf_debug_api_handler(1, plhs, static_cast<int>(prhs.size()), prhs.data());
    mx::ArrayPtr result(plhs[0]);
    *answer = result ? mxGetScalar(result.get()) : -1.0;
    return taken;
  };
  double answer = 0.0;
  EXPECT_EQ(call({"sf_debug_api", "status"}, &answer), 1);
  EXPECT_EQ(answer, 1.0);
  EXPECT_EQ(call({"sf_debug_api", "off"}, &answer), 1);
  EXPECT_EQ(answer, 0.0);
  EXPECT_EQ(sfr_debug_is_active(), 0);
  EXPECT_EQ(call({"sf_debug_api", "status"}, &answer), 1);
  EXPECT_EQ(answer, 0.0);
  EXPECT_EQ(call({"sf_debug_api", "on"}, &answer), 1);
  EXPECT_EQ(sfr_debug_is_active(), 1);
  EXPECT_EQ(call({"sf_debug_api", "coverage_on"}, &answer), 1);
  EXPECT_EQ(sfr_coverage_is_recording(), 1);
  // Not its call: too few arguments, another command.
  EXPECT_EQ(call({"sf_debug_api"}, &answer), 0);
  EXPECT_EQ(call({"sf_get_check_sum", "status"}, &answer), 0);
  EXPECT_EQ(call({nullptr, "status"}, &answer), 0);
  EXPECT_EQ(raised([&] {
              call({"sf_debug_api", "pause"}, &answer);
            }),
            "sf_debug_api: unknown command 'pause'.");
  EXPECT_EQ(raised([&] {
              call({"sf_debug_api", nullptr}, &answer);
            }),
            "sf_debug_api: the command must be a text.");
}

}  // namespace
