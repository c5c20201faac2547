// Debugger and coverage registration of the chart blocks: the full form at
// start, the short form at initialize conditions, a second instance of a
// chart, code generation and bit 15 of the root model's flag word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

using charttest::CallRecording;
using charttest::ChartTest;
using charttest::format;
using charttest::instance_of;

// Tests that compare whole call lists go through after_model, so they state just what the chart
// adds. Tests that look for single calls count matches in the recording instead.
class Registration : public ChartTest {
 protected:
  // The calls that follow the model's registration (its three calls).
  static std::vector<std::string> after_model(const std::vector<std::string>& calls) {
    EXPECT_GE(calls.size(), 3u);
    return std::vector<std::string>(calls.begin() + 3, calls.end());
  }
};

// The three flags are sent by hand and initialize conditions is left out, because a full run start
// would add an animation reset to the end of the list and break the exact comparison.
TEST_F(Registration, AVoltageLimiterDeclaresItsChartInstanceDataAndCoverage) {
  load("Tovrin");
  host::Block& b = chart(4, 3);
  CallRecording rec;
  b.call(kFlagSetWorkWidths);
  b.call(kFlagInitializeSampleTimes);
  b.call(kFlagStart);
  ASSERT_EQ(b.error_status(), nullptr) << b.error_status();
  const std::vector<std::string> calls = rec.calls();
  const uint32_t m = charttest::machine_number_of(calls);
  const auto* inst = instance_of(b);
  ASSERT_NE(inst, nullptr);
  // These are the debugger's numbers, stored in the instance during start. They are separate from
  // the model's own chart number, which is 4 here and appears in the registration call.
  const uint32_t c = inst->chart_number;
  const uint32_t i = inst->instance_number;
  // Zero is what an unregistered instance holds, as the bit 15, code generation and inactive
  // debugger tests show, so a nonzero value proves that registration took place.
  EXPECT_NE(c, 0u);
  EXPECT_NE(i, 0u);

  // The order is part of the expectation: the chart is registered first, then its chart-level data
  // and settings, then coverage, then the properties and addresses of the instance's data.
  // Pointers are written as ptr or null, so the text doesn't depend on where the buffers lie.
  const std::vector<std::string> expected = {
      format("debug_register_chart_instance(%u, 4, 1, 1, 4, 0, 0, 0, 0, 0, ptr, ptr, "
             "\"Tovrin/chart4\", ptr)",
             m),
      format("debug_set_chart_option(%u, %u, 1)", m, c),
      format("debug_set_chart_event_bounds(%u, %u, 0, 0, 0)", m, c),
      format("debug_declare_data(%u, %u, 0, 1, 1, 0, \"Uq_in\")", m, c),
      format("debug_declare_data(%u, %u, 1, 2, 0, 1, \"Uq_out\")", m, c),
      format("debug_declare_data(%u, %u, 2, 1, 1, 0, \"Ud_in\")", m, c),
      format("debug_declare_data(%u, %u, 3, 1, 1, 0, \"Us_max\")", m, c),
      format("debug_set_state_info(%u, %u, 0, 0, 2)", m, c),
      format("debug_alloc_chart_table(%u, %u, 0)", m, c),
      format("debug_set_chart_setting(%u, %u, 0)", m, c),
      format("coverage_declare_chart(%u, %u, %u, 0, 0, 0, 0)", m, c, i),
      format("coverage_declare_state(%u, %u, %u, 0, 0, 0, 0, 0, 0, 0, 0)", m, c, i),
      format("coverage_declare_transition(%u, %u, %u, 0, 0, 0, 0, 0, 0)", m, c, i),
      format("coverage_declare_script(%u, %u, %u, 0, 1, 1, 2, 0, 0, 0, 0, 0, 0)", m, c, i),
      format("coverage_declare_script_function(%u, %u, %u, 0, 0, \"eML_blk_kernel\", 0, -1, 336)",
             m, c, i),
      format("coverage_declare_script_if(%u, %u, %u, 0, 1, 0, 125, 158, 308, 336)", m, c, i),
      format("coverage_declare_script_if(%u, %u, %u, 0, 1, 1, 163, 177, 201, 231)", m, c, i),
      format("coverage_alloc_object_counters(%u, %u, %u, 0, 0, 0, 1, 0)", m, c, i),
      format("coverage_set_object_spans(%u, %u, 0, 0, null, null, 0, null, null, 1, null, null, 0, "
             "null, null)",
             m, c),
      format("debug_set_data_properties(%u, %u, %u, 0, 0, 0, null, 0, 0, 0, 0, 1, 0, 0, ptr, null)",
             m, c, i),
      format("debug_set_data_properties(%u, %u, %u, 1, 0, 0, null, 0, 0, 0, 0, 1, 0, 0, ptr, ptr)",
             m, c, i),
      format("debug_set_data_properties(%u, %u, %u, 2, 0, 0, null, 0, 0, 0, 0, 1, 0, 0, ptr, null)",
             m, c, i),
      format("debug_set_data_properties(%u, %u, %u, 3, 0, 0, null, 0, 0, 0, 0, 1, 0, 0, ptr, null)",
             m, c, i),
      format("debug_set_data_address(%u, %u, %u, 0, ptr, null)", m, c, i),
      format("debug_set_data_address(%u, %u, %u, 1, ptr, null)", m, c, i),
      format("debug_set_data_address(%u, %u, %u, 2, ptr, null)", m, c, i),
      format("debug_set_data_address(%u, %u, %u, 3, ptr, null)", m, c, i),
  };
  // Comparing whole vectors makes a missing, extra or reordered call fail, which counting single
  // calls would not catch.
  EXPECT_EQ(after_model(calls), expected);

  // Data 0 lives in input 0, data 1 in output port 1, data 2 and 3 in inputs
  // 1 and 2.
  EXPECT_EQ(sfr_debug_data_address(m, c, i, 0), b.input(0));
  // The chart's result is in port 1, not port 0. Data numbers therefore don't follow port numbers:
  // data 1 is the output and sits between the inputs 0 and 1, which are data 0 and 2.
  EXPECT_EQ(sfr_debug_data_address(m, c, i, 1), b.output(1));
  EXPECT_EQ(sfr_debug_data_address(m, c, i, 2), b.input(1));
  EXPECT_EQ(sfr_debug_data_address(m, c, i, 3), b.input(2));
  // This looks the count up from the block's record instead of the machine, chart and instance
  // numbers, so it also checks that the debugger can get from the block to its data.
  EXPECT_EQ(sfr_debug_block_data_count(&b.record()), 4);
}

// Same sequence as the limiter's, shortened: the floor has one input and one output, so two data
// instead of four, and one coverage_declare_script_if call instead of two.
TEST_F(Registration, AMagnitudeFloorDeclaresTwoDataAndOneDecision) {
  load("Tovrin");
  host::Block& b = chart(7, 1);
  CallRecording rec;
  b.call(kFlagSetWorkWidths);
  b.call(kFlagInitializeSampleTimes);
  b.call(kFlagStart);
  ASSERT_EQ(b.error_status(), nullptr) << b.error_status();
  const std::vector<std::string> calls = rec.calls();
  const uint32_t m = charttest::machine_number_of(calls);
  const uint32_t c = instance_of(b)->chart_number;
  const uint32_t i = instance_of(b)->instance_number;

  // Against the limiter's list, the registration call carries 7 and 2 where that one has 4 and 4,
  // and coverage_declare_script has 1 instead of 2 in the place that matches the number of if
  // calls.
  const std::vector<std::string> expected = {
      format("debug_register_chart_instance(%u, 7, 1, 1, 2, 0, 0, 0, 0, 0, ptr, ptr, "
             "\"Tovrin/chart7\", ptr)",
             m),
      format("debug_set_chart_option(%u, %u, 1)", m, c),
      format("debug_set_chart_event_bounds(%u, %u, 0, 0, 0)", m, c),
      format("debug_declare_data(%u, %u, 0, 1, 1, 0, \"input\")", m, c),
      format("debug_declare_data(%u, %u, 1, 2, 0, 1, \"output\")", m, c),
      format("debug_set_state_info(%u, %u, 0, 0, 2)", m, c),
      format("debug_alloc_chart_table(%u, %u, 0)", m, c),
      format("debug_set_chart_setting(%u, %u, 0)", m, c),
      format("coverage_declare_chart(%u, %u, %u, 0, 0, 0, 0)", m, c, i),
      format("coverage_declare_state(%u, %u, %u, 0, 0, 0, 0, 0, 0, 0, 0)", m, c, i),
      format("coverage_declare_transition(%u, %u, %u, 0, 0, 0, 0, 0, 0)", m, c, i),
      format("coverage_declare_script(%u, %u, %u, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0)", m, c, i),
      format("coverage_declare_script_function(%u, %u, %u, 0, 0, \"eML_blk_kernel\", 0, -1, 131)",
             m, c, i),
      format("coverage_declare_script_if(%u, %u, %u, 0, 1, 0, 33, 57, 91, 127)", m, c, i),
      format("coverage_alloc_object_counters(%u, %u, %u, 0, 0, 0, 1, 0)", m, c, i),
      format("coverage_set_object_spans(%u, %u, 0, 0, null, null, 0, null, null, 1, null, null, 0, "
             "null, null)",
             m, c),
      format("debug_set_data_properties(%u, %u, %u, 0, 0, 0, null, 0, 0, 0, 0, 1, 0, 0, ptr, null)",
             m, c, i),
      format("debug_set_data_properties(%u, %u, %u, 1, 0, 0, null, 0, 0, 0, 0, 1, 0, 0, ptr, ptr)",
             m, c, i),
      format("debug_set_data_address(%u, %u, %u, 0, ptr, null)", m, c, i),
      format("debug_set_data_address(%u, %u, %u, 1, ptr, null)", m, c, i),
  };
  EXPECT_EQ(after_model(calls), expected);
  EXPECT_EQ(sfr_debug_data_address(m, c, i, 0), b.input(0));
  EXPECT_EQ(sfr_debug_data_address(m, c, i, 1), b.output(1));
}

// Only the calls that differ between variants are looked for, one by one, so the extra animation
// reset that a full run start records does no harm here.
TEST_F(Registration, TheOtherVariantsDeclareTheirOwnNamesAndCoverageLayout) {
  struct Case {
    const char* model;
    uint32_t chart;
    // The position is the data number, so the output's name must stay second; the loop below gives
    // index 1 the output's arguments.
    std::vector<const char*> names;  // data 0 to 3
    int script_end;
    // In both rows the last number equals script_end, and the four numbers of if1 lie between the
    // second and third of if0: for Wembra, 183 to 255 falls between 178 and 348.
    int if0[4];
    int if1[4];
  };
  const std::vector<Case> cases = {
      {"Wembra",
       5,
       {"Uq_lin_in", "Uq_lin_out", "Ud_lin_in", "Us_max"},
       384,
       {137, 178, 348, 384},
       {183, 201, 225, 255}},
      {"Yarlun",
       3,
       {"i_q_in", "i_q", "i_d_in", "Is_max"},
       325,
       {114, 149, 299, 325},
       {154, 169, 193, 223}},
  };
  for (const Case& k : cases) {
    load(k.model);
    host::Block& b = chart(k.chart, 3);
    CallRecording rec;
    run_of({&b}).start();
    const std::vector<std::string> calls = rec.calls();
    const uint32_t m = charttest::machine_number_of(calls);
    const uint32_t c = instance_of(b)->chart_number;
    const uint32_t i = instance_of(b)->instance_number;
    for (int n = 0; n < 4; ++n) {
      // Data 1 is the output and gets 2, 0, 1 after its number, while the inputs get 1, 1, 0. For
      // Wembra, n = 1 looks for 1, 2, 0, 1, "Uq_lin_out" and n = 2 for 2, 1, 1, 0, "Ud_lin_in".
      const int scope = n == 1 ? 2 : 1;
      EXPECT_EQ(
          rec.count(format("debug_declare_data(%u, %u, %d, %d, %d, %d, \"%s\")", m, c, n, scope,
                           n == 1 ? 0 : 1, n == 1 ? 1 : 0, k.names[static_cast<size_t>(n)])),
          1)
          << k.model << " data " << n;
    }
    EXPECT_EQ(
        rec.count(format(
            "coverage_declare_script_function(%u, %u, %u, 0, 0, \"eML_blk_kernel\", 0, -1, %d)", m,
            c, i, k.script_end)),
        1);
    EXPECT_EQ(rec.count(format("coverage_declare_script_if(%u, %u, %u, 0, 1, 0, %d, %d, %d, %d)", m,
                               c, i, k.if0[0], k.if0[1], k.if0[2], k.if0[3])),
              1);
    EXPECT_EQ(rec.count(format("coverage_declare_script_if(%u, %u, %u, 0, 1, 1, %d, %d, %d, %d)", m,
                               c, i, k.if1[0], k.if1[1], k.if1[2], k.if1[3])),
              1);
    // The run was built from a pointer to the block, so runs go before blocks. Clearing both lets
    // the next pass start with only its own model's block.
    runs_.clear();
    blocks_.clear();
  }
}

// Both blocks show chart 5 of one model and differ in their tag. The chart number is shared
// between them, while the instance number, the coverage objects and the data addresses belong to
// one block.
TEST_F(Registration, ASecondInstanceOfAChartMakesNoChartLevelDeclarations) {
  load("Dolvane");
  host::Block& first = chart(5, 3, "a");
  host::Block& second = chart(5, 3, "b");
  // The first block in the list is taken as the one that brings the chart-level declarations, so
  // the checks of per-instance calls below use the numbers of the second.
  host::SimulationRun& run = run_of({&first, &second});
  CallRecording rec;
  run.start();
  const std::vector<std::string> calls = rec.calls();
  const uint32_t m = charttest::machine_number_of(calls);
  const auto* a = instance_of(first);
  const auto* b = instance_of(second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->chart_number, b->chart_number);
  EXPECT_NE(a->instance_number, b->instance_number);
  EXPECT_EQ(sfr_debug_instance_count(m, a->chart_number), 2);

  // The chart-level declarations come once, with the first instance.
  EXPECT_EQ(rec.count("debug_declare_data("), 4);
  // The name and bracket alone match calls from either instance, so a count of 1 means that the
  // second start added none. For the data above, 4 is one set of four; a second set would give 8.
  EXPECT_EQ(rec.count("debug_set_chart_option("), 1);
  EXPECT_EQ(rec.count("debug_set_chart_event_bounds("), 1);
  EXPECT_EQ(rec.count("debug_set_state_info("), 1);
  EXPECT_EQ(rec.count("debug_alloc_chart_table("), 1);
  EXPECT_EQ(rec.count("debug_set_chart_setting("), 1);
  EXPECT_EQ(rec.count("coverage_set_object_spans("), 1);
  // Coverage, data properties and addresses are made for each instance.
  const uint32_t c = b->chart_number;
  const uint32_t i = b->instance_number;
  // The bracket after the name matters: without it, coverage_declare_script would also match the
  // script_function and script_if calls. With the second instance's c and i filled in, calls of
  // the first don't count.
  for (const char* prefix :
       {"coverage_declare_chart(%u, %u, %u,", "coverage_declare_state(%u, %u, %u,",
        "coverage_declare_transition(%u, %u, %u,", "coverage_declare_script(%u, %u, %u,",
        "coverage_declare_script_function(%u, %u, %u,",
        "coverage_alloc_object_counters(%u, %u, %u,"})
    EXPECT_EQ(rec.count(format(prefix, m, c, i)), 1) << prefix;
  // A limiter has two decisions and four data, hence 2 here and 4 for the properties and the
  // addresses.
  EXPECT_EQ(rec.count(format("coverage_declare_script_if(%u, %u, %u,", m, c, i)), 2);
  EXPECT_EQ(rec.count(format("debug_set_data_properties(%u, %u, %u,", m, c, i)), 4);
  EXPECT_EQ(rec.count(format("debug_set_data_address(%u, %u, %u,", m, c, i)), 4);
  // The addresses must be the second block's own buffers; sharing the first's would make the
  // debugger show the wrong block's values.
  EXPECT_EQ(sfr_debug_data_address(m, c, i, 0), second.input(0));
  EXPECT_EQ(sfr_debug_data_address(m, c, i, 1), second.output(1));
}

// The flags are sent singly so that the recording can be emptied between start and initialize
// conditions, which a run start performs together.
TEST_F(Registration, InitializeConditionsOnlyResetsTheAnimationState) {
  load("Tovrin");
  host::Block& b = chart(6, 3);
  CallRecording rec;
  b.call(kFlagSetWorkWidths);
  b.call(kFlagInitializeSampleTimes);
  b.call(kFlagStart);
  // Taken before rec.clear(), since the reset calls that follow are checked against this number.
  const uint32_t m = charttest::machine_number_of(rec.calls());
  const uint32_t c = instance_of(b)->chart_number;
  const uint32_t i = instance_of(b)->instance_number;
  rec.clear();
  // Sent twice, as a block may be initialized again during a run: both times give just one reset
  // with the instance's numbers, and nothing is registered anew.
  b.call(kFlagInitializeConditions);
  b.call(kFlagInitializeConditions);
  const std::string reset = format("debug_reset_animation(%u, %u, %u)", m, c, i);
  EXPECT_EQ(rec.calls(), (std::vector<std::string>{reset, reset}));
}

TEST_F(Registration, BitFifteenOfTheRootFlagsLeavesOnlyAnAnimationReset) {
  host::Model& model = load("Tovrin");
  // 0x8000 is 1 << 15; the other flags keep their values. The bit has to be set before the run
  // starts, because start already acts on it.
  model.root().model->flags |= 0x8000u;
  host::Block& b = chart(4, 3);
  CallRecording rec;
  run_of({&b}).start();
  const std::vector<std::string> calls = rec.calls();
  const uint32_t m = charttest::machine_number_of(calls);
  const std::string reset = format("debug_reset_animation(%u, 0, 0)", m);
  // Start and initialize conditions, both with the numbers of an instance
  // that was never registered.
  EXPECT_EQ(after_model(calls), (std::vector<std::string>{reset, reset}));
  // The model itself is still registered, which is why a machine number can be read above, but the
  // chart gets no numbers of its own.
  EXPECT_EQ(instance_of(b)->chart_number, 0u);
  EXPECT_EQ(instance_of(b)->instance_number, 0u);
  // Puts the bit back to clear before the fixture takes the model down.
  model.root().model->flags &= ~0x8000u;
}

TEST_F(Registration, AStartCompiledForCodeGenerationRegistersNothing) {
  host::Model& model = load("Tovrin");
  // Set before the blocks are made and started, so both starts see the code generation mode.
  model.set_simulation_mode(kSimCodeGeneration, 3);
  host::Block& limiter = chart(5, 3);
  host::Block& floor = chart(3, 1);
  CallRecording rec;
  run_of({&limiter, &floor}).start();
  // The whole list is compared, not after_model(), because even the model's three registration
  // calls must be absent.
  EXPECT_EQ(rec.calls(), std::vector<std::string>{});
  for (const host::Block* b : {&limiter, &floor}) {
    const auto* inst = instance_of(*b);
    ASSERT_NE(inst, nullptr) << "the instance is made and wired all the same";
    EXPECT_EQ(inst->chart_number, 0u);
    EXPECT_EQ(inst->instance_number, 0u);
    // The debugger answers -1 for a block it doesn't know, which differs from a known block with
    // no data; a registered limiter gives 4.
    EXPECT_EQ(sfr_debug_block_data_count(&b->record()), -1);
  }
}

TEST_F(Registration, AnInactiveDebuggerLeavesTheNumbersAtZero) {
  load("Quenby");
  host::Block& b = chart(4, 3);
  // Must come before start, where registration happens. The call names no model or block, so the
  // setting is not tied to this test's objects.
  sfr_debug_set_active(0);
  run_of({&b}).start();
  // Turned on again straight after the start, before the expectations, so that later tests find
  // the debugger active.
  sfr_debug_set_active(1);
  EXPECT_EQ(instance_of(b)->chart_number, 0u);
  EXPECT_EQ(instance_of(b)->instance_number, 0u);
}

}  // namespace
