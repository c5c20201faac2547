// The two chart steps: the exact debugger and coverage traffic of one step,
// the values they write to output port 1, and debugger stops that change a
// script variable while the step runs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using charttest::CallRecording;
using charttest::ChartTest;
using charttest::DebuggerStop;
using charttest::format;
using charttest::instance_of;
using charttest::num;

// NaN compares unequal to itself, so EXPECT_EQ can't match a NaN result; the tests put NaN inputs
// in a table only where the expected output is a number, and check a NaN output with std::isnan.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// What a test puts into output port 0, which the charts never write.
constexpr double kPortZero = -42.5;

// ------------------------------------------------------- call sequences

class StepSequence : public ChartTest {
 protected:
  // Starts the block, runs one step at t = 0 and records the second, at
  // t = 0.001.
  std::vector<std::string> second_step(host::Block& b, std::vector<double> inputs) {
    // The recording opens before start because the machine number is taken from the calls that
    // start makes.
    host::SimulationRun& run = run_of({&b});
    CallRecording rec;
    run.start();
    // This has to come before rec.clear(), which drops the calls the number is read from.
    m_ = charttest::machine_number_of(rec.calls());
    // Only element 0 of each port is written, and the same inputs hold for both steps.
    for (size_t p = 0; p < inputs.size(); ++p) b.input(static_cast<int>(p))[0] = inputs[p];
    run.step();
    // Dropping the first step's calls makes the result repeatable: in the second step the value
    // reported for output port 1 is the one the first step computed, not whatever the buffer held
    // before.
    rec.clear();
    run.step();
    return rec.calls();
  }
  // Stays 0 until second_step has run, so a test must call second_step before it reads this.
  uint32_t m_ = 0;
};

TEST_F(StepSequence, OneVectorLimiterStepThatLimitsANegativeComponent) {
  load("Tovrin");
  host::Block& b = chart(5, 3);
  const std::vector<std::string> calls = second_step(b, {-6.0, 0.0, 5.0});
  const uint32_t m = m_;
  const uint32_t c = instance_of(b)->chart_number;
  const uint32_t i = instance_of(b)->instance_number;
  const std::string t = num(0.001);
  // Chart 5 of Tovrin has position 2; the first step left -5 in port 1.
  const std::vector<std::string> expected = {
      format("debug_event(%u, %u, %u, 1, 1, 0, 2, -1, 0, 0, %s, 1)", m, c, i, t.c_str()),
      format("debug_data_value(%u, %u, %u, 0, -6)", m, c, i),
      format("debug_data_value(%u, %u, %u, 1, -5)", m, c, i),
      format("debug_data_value(%u, %u, %u, 2, 0)", m, c, i),
      format("debug_data_value(%u, %u, %u, 3, 5)", m, c, i),
      format("debug_event(%u, %u, %u, 1, 1, 3, 2, -1, 0, 0, %s, 1)", m, c, i, t.c_str()),
      "debug_push_symbol_scope(0, 7, 7, ptr, ptr)",
      "debug_bind_symbol(ptr, 0, ptr, ptr)",
      "debug_bind_symbol(ptr, 1, ptr, ptr)",
      "debug_bind_symbol(ptr, 2, ptr, ptr)",
      "debug_bind_symbol_readonly(ptr, 3, ptr)",
      "debug_bind_symbol_readonly(ptr, 4, ptr)",
      "debug_bind_symbol_readonly(ptr, 5, ptr)",
      "debug_bind_symbol(ptr, 6, ptr, ptr)",
      format("coverage_decision(%u, %u, %u, 0, 0, 1, 0, 0)", m, c, i),
      format("debug_script_line(%u, %u, %u, 0, -1, 6, %s, 0)", m, c, i, t.c_str()),
      format("coverage_decision(%u, %u, %u, 1, 0, 1, 0, 1)", m, c, i),
      format("debug_script_line(%u, %u, %u, 0, -1, 7, %s, 0)", m, c, i, t.c_str()),
      format("coverage_decision(%u, %u, %u, 1, 0, 1, 1, 1)", m, c, i),
      format("debug_script_line(%u, %u, %u, 0, -1, 8, %s, 0)", m, c, i, t.c_str()),
      format("debug_script_line(%u, %u, %u, 0, -1, 12, %s, 0)", m, c, i, t.c_str()),
      format("debug_script_line(%u, %u, %u, 0, -1, 13, %s, 0)", m, c, i, t.c_str()),
      format("debug_script_line(%u, %u, %u, 0, -1, -16, %s, 0)", m, c, i, t.c_str()),
      "debug_pop_symbol_scope()",
      format("debug_event(%u, %u, %u, 1, 1, 999, 2, -1, 0, 0, %s, 1)", m, c, i, t.c_str()),
      format("debug_check_state_consistency(%u, %u, %u)", m, c, i),
  };
  // The whole list is compared, so an added, missing or reordered call fails the test, not only a
  // wrong argument.
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(b.output(1)[0], -5.0);
}

TEST_F(StepSequence, TheOtherBranchesOfTheVectorLimiter) {
  // Chart 4 of Palvek has position 0. (3, 4, 2): limited with a >= 0, line 10;
  // (3, 4, 5): not limited, line 16.
  struct Case {
    double a, b, L;
    int first_outcome;
    // Script lines in the order they are reported; the negative last entry is the report made on
    // leaving the function.
    std::vector<int> lines;
  };
  for (const Case& k :
       {Case{3.0, 4.0, 2.0, 1, {6, 7, 10, 12, 13, -16}}, Case{3.0, 4.0, 5.0, 0, {6, 16, -16}}}) {
    load("Palvek");
    host::Block& b = chart(4, 3);
    const std::vector<std::string> calls = second_step(b, {k.a, k.b, k.L});
    const uint32_t m = m_;
    const uint32_t c = instance_of(b)->chart_number;
    const uint32_t i = instance_of(b)->instance_number;
    std::vector<std::string> decisions_and_lines;
    // Keeps the calls that start with one of the two names; the events, data values and scope
    // calls around them are pinned by the full sequence of the negative case.
    for (const std::string& call : calls)
      if (call.rfind("coverage_decision(", 0) == 0 || call.rfind("debug_script_line(", 0) == 0)
        decisions_and_lines.push_back(call);
    std::vector<std::string> expected = {
        format("coverage_decision(%u, %u, %u, 0, 0, 1, 0, 0)", m, c, i),
        format("debug_script_line(%u, %u, %u, 0, -1, 6, %s, 0)", m, c, i, num(0.001).c_str()),
        format("coverage_decision(%u, %u, %u, 1, 0, 1, 0, %d)", m, c, i, k.first_outcome)};
    for (size_t n = 1; n < k.lines.size(); ++n) {
      if (k.lines[n] == 7) {
        expected.push_back(
            format("debug_script_line(%u, %u, %u, 0, -1, 7, %s, 0)", m, c, i, num(0.001).c_str()));
        expected.push_back(format("coverage_decision(%u, %u, %u, 1, 0, 1, 1, 0)", m, c, i));
        continue;
      }
      expected.push_back(format("debug_script_line(%u, %u, %u, 0, -1, %d, %s, 0)", m, c, i,
                                k.lines[n], num(0.001).c_str()));
    }
    EXPECT_EQ(decisions_and_lines, expected) << k.a << " " << k.b << " " << k.L;
    EXPECT_EQ(calls.front(), format("debug_event(%u, %u, %u, 1, 1, 0, 0, -1, 0, 0, %s, 1)", m, c, i,
                                    num(0.001).c_str()));
    // The runs go before the blocks they were given pointers to, and both go before the next pass
    // loads the model again.
    runs_.clear();
    blocks_.clear();
  }
}

TEST_F(StepSequence, OneMagnitudeFloorStep) {
  load("Tovrin");
  host::Block& b = chart(7, 1);
  const std::vector<std::string> calls = second_step(b, {-5e-09});
  const uint32_t m = m_;
  const uint32_t c = instance_of(b)->chart_number;
  const uint32_t i = instance_of(b)->instance_number;
  const std::string t = num(0.001);
  // Chart 7 of Tovrin has position 4; the first step left 1e-08 in port 1.
  const std::vector<std::string> expected = {
      format("debug_event(%u, %u, %u, 1, 1, 0, 4, -1, 0, 0, %s, 1)", m, c, i, t.c_str()),
      format("debug_data_value(%u, %u, %u, 0, -5.0000000000000001e-09)", m, c, i),
      format("debug_data_value(%u, %u, %u, 1, 1e-08)", m, c, i),
      format("debug_event(%u, %u, %u, 1, 1, 3, 4, -1, 0, 0, %s, 1)", m, c, i, t.c_str()),
      "debug_push_symbol_scope(0, 4, 4, ptr, ptr)",
      "debug_bind_symbol(ptr, 0, ptr, ptr)",
      "debug_bind_symbol(ptr, 1, ptr, ptr)",
      "debug_bind_symbol_readonly(ptr, 2, ptr)",
      "debug_bind_symbol(ptr, 3, ptr, ptr)",
      format("coverage_decision(%u, %u, %u, 0, 0, 1, 0, 0)", m, c, i),
      format("debug_script_line(%u, %u, %u, 0, -1, 2, %s, 0)", m, c, i, t.c_str()),
      format("coverage_decision(%u, %u, %u, 1, 0, 1, 0, 1)", m, c, i),
      format("debug_script_line(%u, %u, %u, 0, -1, 3, %s, 0)", m, c, i, t.c_str()),
      format("debug_script_line(%u, %u, %u, 0, -1, -5, %s, 0)", m, c, i, t.c_str()),
      "debug_pop_symbol_scope()",
      format("debug_event(%u, %u, %u, 1, 1, 999, 4, -1, 0, 0, %s, 1)", m, c, i, t.c_str()),
      format("debug_check_state_consistency(%u, %u, %u)", m, c, i),
  };
  EXPECT_EQ(calls, expected);
}

TEST_F(StepSequence, TheFloorsOtherBranchReportsLineFive) {
  load("Tovrin");
  host::Block& b = chart(3, 1);
  const std::vector<std::string> calls = second_step(b, {2.0});
  const uint32_t c = instance_of(b)->chart_number;
  const uint32_t i = instance_of(b)->instance_number;
  EXPECT_EQ(calls.front(), format("debug_event(%u, %u, %u, 1, 1, 0, 0, -1, 0, 0, %s, 1)", m_, c, i,
                                  num(0.001).c_str()));
  EXPECT_EQ(calls[11], format("coverage_decision(%u, %u, %u, 1, 0, 1, 0, 0)", m_, c, i));
  EXPECT_EQ(calls[12],
            format("debug_script_line(%u, %u, %u, 0, -1, 5, %s, 0)", m_, c, i, num(0.001).c_str()));
  EXPECT_EQ(calls[13], format("debug_script_line(%u, %u, %u, 0, -1, -5, %s, 0)", m_, c, i,
                              num(0.001).c_str()));
}

TEST_F(StepSequence, TheFirstStepReportsWhatOutputPortOneHeldAndTheEventBeforeInitialisation) {
  load("Tovrin");
  host::Block& b = chart(4, 3);
  CallRecording rec;
  // The flags are called one by one, without a SimulationRun, so that the initialize conditions
  // call can be left out and the step meets the event value that start left.
  b.call(kFlagSetWorkWidths);
  b.call(kFlagInitializeSampleTimes);
  b.call(kFlagStart);
  const uint32_t m = charttest::machine_number_of(rec.calls());
  const uint32_t c = instance_of(b)->chart_number;
  const uint32_t i = instance_of(b)->instance_number;
  // A value the step would not compute from these inputs, so its appearance in the recorded data
  // shows that the port is reported before the step overwrites it.
  b.output(1)[0] = 17.25;
  b.input(0)[0] = 1.0;
  b.input(2)[0] = 9.0;
  // Between start and initialize conditions the event is still 0.
  rec.clear();
  b.call(kFlagOutputs);
  ASSERT_EQ(b.error_status(), nullptr) << b.error_status();
  ASSERT_GE(rec.calls().size(), 3u);
  // The eighth argument is the event, 0 here where the steps of a started run show -1; the 0
  // before the last argument is the time.
  EXPECT_EQ(rec.calls()[0], format("debug_event(%u, %u, %u, 1, 1, 0, 1, 0, 0, 0, 0, 1)", m, c, i));
  EXPECT_EQ(rec.calls()[2], format("debug_data_value(%u, %u, %u, 1, 17.25)", m, c, i));
  // The step itself sets the event to -1, even though initialize conditions never ran.
  EXPECT_EQ(instance_of(b)->event, -1);
  EXPECT_EQ(b.output(1)[0], 1.0);
}

// ---------------------------------------------------------- value tables

class LimiterValues : public ChartTest {};

TEST_F(LimiterValues, TheQComponentIsLimitedAndTheOtherPortsAreUntouched) {
  struct Case {
    double a, b, L, y;
  };
  // y is the limited q component, derived by hand: (3, 4, 4.9) gives
  // sqrt(4.9^2 - 16) with 4.9^2 rounded to 24.010000000000005; (2, 3, 1)
  // gives sqrt(|1 - 9|).
  const Case cases[] = {
      {3.0, 4.0, 5.0, 3.0},                  // equality does not limit
      {3.0, 4.0, 4.9, 2.830194339616982},    // limited, a > 0
      {-3.0, 4.0, 4.9, -2.830194339616982},  // limited, a < 0
      {-6.0, 0.0, 5.0, -5.0},
      {0.0, 6.0, 5.0, 3.3166247903554},     // +sqrt(11): the q component grows from 0
      {-0.0, 6.0, 5.0, 3.3166247903554},    // -0 takes the sign +1 as well
      {2.0, 3.0, 1.0, 2.8284271247461903},  // |b| > |L|: sqrt(b^2 - L^2)
      {3.0, 4.0, -5.0, 3.0},                // only L^2 counts
      {1.0, kNan, 0.5, 1.0},                // NaN: the test fails, y = a
      {1.0, 0.0, kNan, 1.0},
      {1e200, 0.0, 1.0, 1.0},   // a^2 overflows: limited to +1
      {1.0, kInf, 1.0, kInf},   // t = -inf, y = +inf
      {kInf, 0.0, kInf, kInf},  // inf < inf is false
  };
  load("Palvek");
  // One block runs the whole table, so each row also shows that the result depends on that row's
  // inputs and not on the step before. Every row must therefore write all three inputs.
  host::Block& b = chart(6, 3);
  host::SimulationRun& run = run_of({&b});
  run.start();
  for (const Case& k : cases) {
    b.input(0)[0] = k.a;
    b.input(1)[0] = k.b;
    b.input(2)[0] = k.L;
    // Written again before each step, so a write to port 0 by any one row would show in that row's
    // check.
    b.output(0)[0] = kPortZero;
    run.step();
    EXPECT_EQ(b.output(1)[0], k.y) << k.a << ", " << k.b << ", " << k.L;
    EXPECT_EQ(std::signbit(b.output(1)[0]), std::signbit(k.y)) << k.a << ", " << k.b << ", " << k.L;
    EXPECT_EQ(b.output(0)[0], kPortZero);
    // The second half accepts a NaN input that is still NaN, which the plain comparison would
    // reject.
    EXPECT_TRUE(b.input(1)[0] == k.b || (std::isnan(k.b) && std::isnan(b.input(1)[0])));
  }
  // Kept out of the table because the expected output is NaN. The sum of squares is NaN, the limit
  // test is false, and a passes through unchanged.
  b.input(0)[0] = kNan;
  b.input(1)[0] = 9.0;
  b.input(2)[0] = 1.0;
  run.step();
  EXPECT_TRUE(std::isnan(b.output(1)[0])) << "a NaN q component passes";
  EXPECT_EQ(instance_of(b)->is_active, 0) << "the step never sets the active flag";
}

class FloorValues : public ChartTest {};

TEST_F(FloorValues, MagnitudesBelowTheFloorBecomePlusTheFloor) {
  struct Case {
    double x, y;
  };
  // Together with the 1e-08 rows this pins the comparison as strict and places it between two
  // neighbouring doubles: this value is replaced, while 1e-08 and -1e-08 pass with their signs.
  const double below = 9.999999999999999e-09;  // the next double below 1e-08
  const Case cases[] = {
      {0.0, 1e-08},    {-0.0, 1e-08},   {5e-09, 1e-08},
      {-5e-09, 1e-08}, {1e-08, 1e-08},  {-1e-08, -1e-08},
      {below, 1e-08},  {-below, 1e-08}, {std::numeric_limits<double>::denorm_min(), 1e-08},
      {kInf, kInf},    {-kInf, -kInf},  {1.0, 1.0},
      {-2.5, -2.5},
  };
  load("Tovrin");
  host::Block& b = chart(3, 1);
  host::SimulationRun& run = run_of({&b});
  run.start();
  for (const Case& k : cases) {
    b.input(0)[0] = k.x;
    b.output(0)[0] = kPortZero;
    run.step();
    EXPECT_EQ(b.output(1)[0], k.y) << k.x;
    // The replacement is +1e-08 whatever the input's sign.
    EXPECT_EQ(std::signbit(b.output(1)[0]), std::signbit(k.y)) << k.x;
    EXPECT_EQ(b.output(0)[0], kPortZero);
  }
  // A comparison with NaN is false, so the floor does not replace it.
  b.input(0)[0] = kNan;
  run.step();
  EXPECT_TRUE(std::isnan(b.output(1)[0]));
}

// ------------------------------------------------------- debugger stops

class DebuggerStops : public ChartTest {
 protected:
  // Sets a script variable at the prompt; 0 when the value was taken.
  static int set(const char* name, double value) {
    // v keeps ownership and frees the array on return; the prompt gets only a borrowed pointer.
    mx::ArrayPtr v = mx::scalar(value);
    return sfr_debug_prompt_set_value(name, v.get());
  }
  static double get(const char* name) {
    // Here ownership goes the other way: the array the prompt returns is freed by v.
    mx::ArrayPtr v(sfr_debug_prompt_get_value(name));
    // get runs inside a stop, in the middle of a step, where an error left pending would end the
    // step.
    if (mex_error_pending) mex_error_clear();
    // The fallback for a failed look-up is a number none of the tests expect, so it can't pass for
    // a real value.
    return v && mxGetPr(v.get()) ? mxGetPr(v.get())[0] : -12345.0;
  }
};

TEST_F(DebuggerStops, ASignChangedAtLineTwelveOrThirteenChangesTheResult) {
  for (int line : {12, 13}) {
    load("Quenby");
    host::Block& b = chart(4, 3);
    host::SimulationRun& run = run_of({&b});
    run.start();
    b.input(0)[0] = 6.0;
    b.input(1)[0] = 0.0;
    b.input(2)[0] = 5.0;
    // Stays -1 if the stop never comes, so the check for 0 below shows both that the line was
    // reached and that the value was taken.
    int result = -1;
    double sign_seen = 0.0;
    {
      // Kind 1 is a stop at a script line, with the line number in the second argument. The
      // enclosing block ends the stop right after the step, while the locals it captures by
      // reference are still alive.
      DebuggerStop stop([&](int kind, int at) {
        if (kind == 1 && at == line) {
          sign_seen = get("sign");
          result = set("sign", -1.0);
        }
      });
      run.step();
    }
    EXPECT_EQ(result, 0) << sfr_debug_prompt_error();
    EXPECT_EQ(sign_seen, 1.0);
    EXPECT_EQ(b.output(1)[0], -5.0) << "line " << line;
    runs_.clear();
    blocks_.clear();
  }
}

TEST_F(DebuggerStops, AnOutputChangedBeforeTheScopeClosesReachesThePort) {
  struct Case {
    const char* model;
    uint32_t chart;
    int inputs;
    const char* output;
    int exit_line;
  };
  for (const Case& k : {Case{"Tovrin", 6, 3, "i_q", -16}, Case{"Tovrin", 3, 1, "output", -5},
                        Case{"Yarlun", 2, 3, "Uq_lin_out", -16}}) {
    load(k.model);
    host::Block& b = chart(k.chart, k.inputs);
    host::SimulationRun& run = run_of({&b});
    run.start();
    b.input(0)[0] = 2.0;
    int result = -1;
    {
      DebuggerStop stop([&](int kind, int at) {
        // At the exit report the scope is still open and the output variable is already computed,
        // so the value set here replaces the step's own result, whatever the inputs gave.
        if (kind == 1 && at == k.exit_line) result = set(k.output, 123.5);
      });
      run.step();
    }
    EXPECT_EQ(result, 0) << k.model << " " << sfr_debug_prompt_error();
    EXPECT_EQ(b.output(1)[0], 123.5) << k.model << " chart " << k.chart;
    runs_.clear();
    blocks_.clear();
  }
}

TEST_F(DebuggerStops, TheScriptVariablesShowTheirValuesAndTheInputsRefuseChanges) {
  load("Vornak");
  host::Block& b = chart(6, 3);
  host::SimulationRun& run = run_of({&b});
  run.start();
  b.input(0)[0] = 3.0;
  b.input(1)[0] = 4.0;
  b.input(2)[0] = 2.0;
  std::vector<double> seen;
  int refused = -1;
  std::string message;
  {
    DebuggerStop stop([&](int kind, int at) {
      if (kind != 1 || at != 6) return;
      for (const char* n : {"nargin", "nargout", "i_q_in", "i_d_in", "Is_max"})
        seen.push_back(get(n));
      refused = set("i_q_in", 0.0);
      message = sfr_debug_prompt_error();
    });
    run.step();
  }
  // This list also proves that the stop took place: refused starts at -1, which by itself would
  // look like a refusal.
  EXPECT_EQ(seen, (std::vector<double>{3.0, 1.0, 3.0, 4.0, 2.0}));
  EXPECT_NE(refused, 0);
  EXPECT_FALSE(message.empty());
  // sqrt(|4 - 16|): the refused change left the input alone.
  EXPECT_EQ(b.output(1)[0], 3.4641016151377544);
}

// A platform operation that raises ends the step there; the block's error
// status carries the message and output port 1 keeps its value.
TEST_F(DebuggerStops, ARaiseInsideTheStepEndsItAndLeavesTheDebuggerWithoutItsScope) {
  load("Tovrin");
  host::Block& b = chart(4, 3);
  host::SimulationRun& run = run_of({&b});
  run.start();
  b.output(1)[0] = 8.5;
  b.input(0)[0] = 6.0;
  b.input(2)[0] = 5.0;
  // Armed after start, for one failure, so it hits the first script line of the step, before
  // anything is written to port 1.
  sfr_debug_fail_operation("debug_script_line", "injected failure", 1);
  EXPECT_THROW(run.step(), host::Error);
  sfr_debug_fail_operation(nullptr, nullptr, 0);
  EXPECT_STREQ(b.error_status(), "injected failure");
  EXPECT_EQ(b.output(1)[0], 8.5);
  // No scope of the failed step stays open: the prompt finds none.
  mx::ArrayPtr value(sfr_debug_prompt_get_value("sign"));
  // The null result leaves an error pending, which has to be cleared before the block steps again.
  EXPECT_EQ(value, nullptr);
  EXPECT_STREQ(mex_error_message(), "There is no open symbol scope.");
  mex_error_clear();
  b.clear_error_status();
  run.step();
  EXPECT_EQ(b.output(1)[0], 5.0);
}

// The step's symbol scope goes with the step, whatever the debugger's
// switches do while it is open and even when closing it raises: a prompt
// after the step finds no scope open, rather than the names and variables of
// a finished step's frame.
TEST_F(DebuggerStops, TheStepsScopeClosesWithTheStepWhateverTheDebuggerDoesMeanwhile) {
  struct Case {
    const char* what;
    const char* failing;                            // an operation forced to fail once, or null
    std::function<void(host::Block&)> at_line_six;  // what a stop at script line 6 does, or null
    const char* status;  // the block's error status after the step, or null
    double output;       // output port 1 after the step
  };
  auto command = [](host::Block& b, const char* what) {
    mx::ArrayPtr name(mxCreateString("sf_debug_api"));
    mx::ArrayPtr arg(mxCreateString(what));
    b.file().call_command_line({name.get(), arg.get()});
  };
  // In the first row the output stays 8.5 because the port is written only after the scope has
  // closed. In the two rows without a status, the step finishes as usual with -sqrt(25) = -5.
  const Case cases[] = {
      {"the close raises", "debug_pop_symbol_scope", nullptr, "injected failure", 8.5},
      {"the stop removes itself, leaving the debugger idle", nullptr,
       [](host::Block&) { sfr_debug_set_stop_callback(nullptr, nullptr); }, nullptr, -5.0},
      {"the debugger is switched off", nullptr, [&](host::Block& b) { command(b, "off"); }, nullptr,
       -5.0},
      {"the debugger is switched off, then the stop raises", nullptr,
       [&](host::Block& b) {
         command(b, "off");
         mex_error_post("stopped for good");
       },
       "stopped for good", 8.5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    load("Tovrin");
    host::Block& b = chart(4, 3);
    host::SimulationRun& run = run_of({&b});
    run.start();
    b.output(1)[0] = 8.5;
    b.input(0)[0] = -6.0;
    b.input(2)[0] = 5.0;
    // Set after start, so that only the step can use up the forced failure.
    if (k.failing) sfr_debug_fail_operation(k.failing, "injected failure", 1);
    {
      DebuggerStop stop([&](int kind, int at) {
        // An empty std::function throws when called, so the row without a stop action has to be
        // skipped here.
        if (kind == 1 && at == 6 && k.at_line_six) k.at_line_six(b);
      });
      if (k.status)
        EXPECT_THROW(run.step(), host::Error);
      else
        EXPECT_NO_THROW(run.step());
    }
    sfr_debug_fail_operation(nullptr, nullptr, 0);
    // Two rows switch the debugger off; it must be on again for the next row and the tests that
    // follow.
    sfr_debug_set_active(1);
    if (k.status)
      EXPECT_STREQ(b.error_status(), k.status);
    else
      EXPECT_EQ(b.error_status(), nullptr) << b.error_status();
    EXPECT_EQ(b.output(1)[0], k.output);

    mx::ArrayPtr value(sfr_debug_prompt_get_value("sign"));
    EXPECT_EQ(value, nullptr);
    EXPECT_STREQ(mex_error_message(), "There is no open symbol scope.");
    mex_error_clear();
    // Setting a variable must fail as well as reading one, since a write through a leftover scope
    // would go into the frame of a finished step.
    mx::ArrayPtr one = mx::scalar(1.0);
    EXPECT_EQ(sfr_debug_prompt_set_value("Uq_out", one.get()), 1);
    EXPECT_STREQ(sfr_debug_prompt_error(), "There is no open symbol scope.");

    // The block steps on as before.
    b.clear_error_status();
    // Put back so that the -5 below can only come from this second step.
    b.output(1)[0] = 8.5;
    run.step();
    EXPECT_EQ(b.output(1)[0], -5.0);
    runs_.clear();
    blocks_.clear();
  }
}

// The platform reports a missing input buffer itself (the block's error
// status); the step then reads nothing through it and writes nothing.
TEST_F(StepSequence, AMissingInputBufferIsNotReadThrough) {
  struct Case {
    uint32_t chart;
    int inputs;
    int missing;
  };
  // The three limiter charts each lose a different input, so the check is seen to cover every
  // port, and the last row does the same for the floor's single input.
  for (const Case& k : {Case{4, 3, 1}, Case{5, 3, 0}, Case{6, 3, 2}, Case{3, 1, 0}}) {
    load("Tovrin");
    host::Block& b = chart(k.chart, k.inputs);
    host::SimulationRun& run = run_of({&b});
    run.start();
    b.output(1)[0] = 0.75;
    // Cleared only after start, so the registration there still sees complete ports and the error
    // belongs to the step.
    b.record().inputs[k.missing].signal = nullptr;
    CallRecording rec;
    try {
      run.step();
      ADD_FAILURE() << "no error status";
    } catch (const host::Error& e) {
      EXPECT_NE(std::string(e.what()).find("is not connected"), std::string::npos) << e.what();
    }
    EXPECT_EQ(b.output(1)[0], 0.75) << "chart " << k.chart;
    // Not even the entry event is recorded: the buffers are checked before the first debugger
    // call.
    EXPECT_EQ(rec.calls(), std::vector<std::string>{}) << "chart " << k.chart;
    b.record().inputs[k.missing].signal = b.input(k.missing);
    b.clear_error_status();
    runs_.clear();
    blocks_.clear();
  }
}

// A block without output port 1, or whose port 1 has no buffer: the platform
// reports the port as it reports a missing input buffer (the block's error
// status), at the registration of start and at every step; the step then
// makes no debugger call, and writes nothing.
TEST_F(StepSequence, AMissingOutputBufferIsReportedLikeAMissingInputBuffer) {
  struct Case {
    uint32_t chart;
    int inputs;
    // False builds the block with output port 0 alone; true keeps port 1 but takes its buffer
    // away. The two give different messages.
    bool has_port;
    const char* message;
  };
  for (const Case& k :
       {Case{4, 3, false, "Block 'Tovrin/chart4' has no output port 1."},
        Case{7, 1, false, "Block 'Tovrin/chart7' has no output port 1."},
        Case{6, 3, true, "Output port 1 of block 'Tovrin/chart6' is not connected."},
        Case{3, 1, true, "Output port 1 of block 'Tovrin/chart3' is not connected."}}) {
    SCOPED_TRACE(k.message);
    load("Tovrin");
    host::BlockConfig config =
        host::chart_block_config("Tovrin/chart" + std::to_string(k.chart), k.chart, k.inputs);
    if (!k.has_port) config.output_widths = {1};
    host::Block& b = add(std::move(config));
    // Done before the start call, since registration there has to report it too.
    if (k.has_port) b.record().outputs[1].signal = nullptr;
    for (int p = 0; p < k.inputs; ++p) b.input(p)[0] = 2.0;
    b.output(0)[0] = kPortZero;
    // Calling the flags by hand lets the test read and clear the status that start leaves, then
    // carry on to the step.
    b.call(kFlagSetWorkWidths);
    b.call(kFlagInitializeSampleTimes);
    b.call(kFlagStart);
    EXPECT_STREQ(b.error_status(), k.message) << "at start";
    // The instance exists in spite of the error, so the later calls have one to work on and
    // terminate has one to remove.
    ASSERT_NE(instance_of(b), nullptr);
    b.clear_error_status();
    b.call(kFlagInitializeConditions);
    ASSERT_EQ(b.error_status(), nullptr) << b.error_status();
    {
      CallRecording rec;
      b.call(kFlagOutputs);
      EXPECT_STREQ(b.error_status(), k.message) << "at the step";
      EXPECT_EQ(rec.calls(), std::vector<std::string>{});
    }
    EXPECT_EQ(b.output(0)[0], kPortZero);
    b.clear_error_status();
    b.call(kFlagTerminate);
    EXPECT_EQ(b.record().user_data, nullptr);
    // No SimulationRun was made in this test, so there are only blocks to drop.
    blocks_.clear();
  }
}

}  // namespace
