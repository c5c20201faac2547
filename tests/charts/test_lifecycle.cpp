// A chart block's lifecycle: start with its instance and hook record,
// initialize, enable and disable, process parameters and terminate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

using charttest::CallRecording;
using charttest::ChartTest;
using charttest::instance_of;

class Lifecycle : public ChartTest {};

TEST_F(Lifecycle, StartMakesTheInstanceAndFillsItsHookRecord) {
  load("Tovrin");
  host::Block& b = chart(4, 3);
  // The calls are made one by one instead of through a run, so that the record can be checked
  // between start and initialize. At that point event and initialized are both still 0.
  b.call(kFlagSetWorkWidths);
  b.call(kFlagInitializeSampleTimes);
  b.call(kFlagStart);
  ASSERT_EQ(b.error_status(), nullptr) << b.error_status();
  const auto* inst = instance_of(b);
  ASSERT_NE(inst, nullptr);
  const ChartHooks& h = inst->hooks;
  EXPECT_EQ(b.record().user_data, &h) << "the slot points at the hook record inside the instance";
  EXPECT_EQ(h.instance, inst);
  EXPECT_EQ(inst->block, &b.record());
  EXPECT_EQ(inst->event, 0);
  EXPECT_EQ(inst->state_loaded, 0);
  EXPECT_EQ(inst->is_active, 0);
  EXPECT_EQ(h.is_embedded_matlab, 1);
  EXPECT_EQ(h.initialized, 0);
  EXPECT_EQ(h.direct_gateway, 0);
  // The hooks have different function types; casting each to const void* lets one list hold them
  // all.
  for (const void* set :
       {reinterpret_cast<const void*>(h.gateway), reinterpret_cast<const void*>(h.initialize),
        reinterpret_cast<const void*>(h.terminate), reinterpret_cast<const void*>(h.enable),
        reinterpret_cast<const void*>(h.disable), reinterpret_cast<const void*>(h.get_sim_state),
        reinterpret_cast<const void*>(h.set_sim_state),
        reinterpret_cast<const void*>(h.sim_state_info), reinterpret_cast<const void*>(h.write_rtw),
        reinterpret_cast<const void*>(h.set_work_widths), reinterpret_cast<const void*>(h.start)})
    EXPECT_NE(set, nullptr);
  // Hooks this chart has no use for must be null, not left with whatever the memory held.
  EXPECT_EQ(h.zero_crossings, nullptr);
  EXPECT_EQ(h.derivatives, nullptr);
  EXPECT_EQ(h.ext_mode_exec, nullptr);
  EXPECT_EQ(h.step_prologue, nullptr);
  EXPECT_EQ(h.step_prologue_repeat, nullptr);
  EXPECT_EQ(h.step_epilogue, nullptr);

  b.call(kFlagInitializeConditions);
  // Initialize moves event from 0 to -1 and sets initialized, so both values tell a started
  // instance from an initialised one.
  EXPECT_EQ(inst->event, -1);
  EXPECT_EQ(h.initialized, 1);
}

TEST_F(Lifecycle, TheSimulationStateDescriptionInTheHookRecordDescribesItsChart) {
  load("Tovrin");
  // Two charts of one model with different output names: a description taken from the wrong chart
  // would fail on both the output name and the chart number in the flag.
  host::Block& floor = chart(7, 1);
  host::Block& limiter = chart(5, 3);
  run_of({&floor, &limiter}).start();
  struct Case {
    const host::Block* block;
    const char* output;
    const char* flag;
  };
  for (const Case& k : {Case{&floor, "output", "is_active_c7_Tovrin"},
                        Case{&limiter, "Uq_lin_out", "is_active_c5_Tovrin"}}) {
    mx::ArrayPtr info(mex::call_out(instance_of(*k.block)->hooks.sim_state_info));
    ASSERT_NE(info, nullptr);
    // Points into info, which owns it, so it is valid only while info lives and is not freed on
    // its own.
    const mxArray* var_info = mxGetField_730(info.get(), 0, "varInfo");
    ASSERT_NE(var_info, nullptr);
    ASSERT_EQ(mxGetNumberOfElements(var_info), 2u);
    char name[64];
    // The order is part of the check: the output comes first at index 0, the active flag second at
    // index 1.
    mxGetString_730(mxGetField_730(var_info, 0, "name"), name, sizeof name);
    EXPECT_STREQ(name, k.output);
    mxGetString_730(mxGetField_730(var_info, 1, "name"), name, sizeof name);
    EXPECT_STREQ(name, k.flag);
  }
}

TEST_F(Lifecycle, AFailedAllocationIsTheBlocksErrorAndLeavesTheSlotEmpty) {
  load("Yarlun");
  host::Block& b = chart(2, 3);
  // Armed after the model is loaded and the block is made, so that the failure falls into the
  // start.
  sfr_fail_next_allocations(1);
  try {
    run_of({&b}).start();
    FAIL() << "the start went on";
  } catch (const host::MatlabError&) {
    // An error raised as a MatlabError would mean that start had bypassed the block's error
    // status.
    FAIL() << "start runs under the method guard";
  } catch (const host::Error& e) {
    // The run puts the block's path before the message; the block's own status, checked below,
    // holds the message without it.
    EXPECT_STREQ(e.what(), "Yarlun/chart2: Could not allocate memory for chart instance.");
  }
  EXPECT_STREQ(b.error_status(), "Could not allocate memory for chart instance.");
  // With an empty slot, a later terminate finds no instance to free.
  EXPECT_EQ(b.record().user_data, nullptr);
}

TEST_F(Lifecycle, EnableAndDisableNeitherStepNorWriteTheOutput) {
  load("Selmik");
  host::Block& b = chart(5, 3);
  host::SimulationRun& run = run_of({&b});
  run.start();
  b.input(0)[0] = 2.0;
  b.input(2)[0] = 9.0;
  run.step();
  // Changed after the step on purpose. The limit is 9.0, so a chart that ran again during disable
  // or enable would write 7.0 in place of 2.0.
  b.input(0)[0] = 7.0;
  // Recording begins after the step, so the empty list checked below covers the disable and enable
  // calls only.
  CallRecording rec;
  b.call(kFlagDisable);
  b.call(kFlagEnable);
  EXPECT_EQ(b.error_status(), nullptr);
  EXPECT_EQ(b.output(1)[0], 2.0);
  EXPECT_EQ(instance_of(b)->is_active, 0);
  EXPECT_EQ(instance_of(b)->event, -1);
  EXPECT_EQ(rec.calls(), std::vector<std::string>{});
}

TEST_F(Lifecycle, TerminateFreesTheInstanceAndASecondTerminateFindsNothing) {
  load("Tovrin");
  host::Block& b = chart(6, 3);
  host::SimulationRun& run = run_of({&b});
  run.start();
  ASSERT_NE(b.record().user_data, nullptr);
  run.terminate();
  EXPECT_EQ(b.record().user_data, nullptr);
  CallRecording rec;
  // Sent straight to the block, whose slot is already null: it must neither report an error nor
  // make any recorded call.
  b.call(kFlagTerminate);
  EXPECT_EQ(b.error_status(), nullptr);
  EXPECT_EQ(rec.calls(), std::vector<std::string>{});
  // A new start makes a new instance.
  run.start();
  EXPECT_NE(b.record().user_data, nullptr);
}

// A started block keeps its one instance until its terminate. A second start
// is refused with the start's internal error (the block's error status: start
// runs under the method guard) and leaves everything as the first start left
// it: the instance and its hook record, the debugger's registration, the
// model's initialisation and the file's one lock. The terminate then ends it
// all once, and the next start begins afresh.
TEST_F(Lifecycle, ASecondStartIsRefusedAndLeavesTheFirstStartsWorkAsItWas) {
  struct Case {
    const char* model;
    uint32_t chart;
    int inputs;
    int mode;
    int kind;
    const char* message;
    double output;  // after one step with the inputs (-6, 0, 5) or (-6)
  };
  for (const Case& k :
       {Case{
            "Tovrin", 4, 3, kSimNormal, 0,
            "Stateflow Internal Error:\nError calling c4_Tovrin_start.\nThe chart block is started "
            "already.\n",
            -5.0},
        Case{
            "Tovrin", 7, 1, kSimNormal, 0,
            "Stateflow Internal Error:\nError calling c7_Tovrin_start.\nThe chart block is started "
            "already.\n",
            -6.0},
        Case{
            "Yarlun", 2, 3, kSimCodeGeneration, 1,
            "Stateflow Internal Error:\nError calling c2_Yarlun_start.\nThe chart block is started "
            "already.\n",
            -5.0}}) {
    SCOPED_TRACE(k.message);
    host::Model& model = load(k.model);
    model.set_simulation_mode(k.mode, k.kind);
    host::Block& b = chart(k.chart, k.inputs);
    host::SimulationRun& run = run_of({&b});
    CallRecording rec;
    run.start();
    // Only the normal-mode cases register with the debugger. In the code generation case the
    // machine number stays 0 and the instance count is expected to be 0 throughout.
    const bool registered = k.mode == kSimNormal;
    const uint32_t m = registered ? charttest::machine_number_of(rec.calls()) : 0;
    const auto* first = instance_of(b);
    ASSERT_NE(first, nullptr);
    // The numbers are copied because the second start could overwrite them in the same instance;
    // comparing through the pointer alone would not show that.
    const uint32_t c = first->chart_number;
    const uint32_t i = first->instance_number;
    // Taken as a baseline, so that the check does not depend on how many machines are registered
    // already.
    const int machines = sfr_debug_machine_count();
    EXPECT_EQ(sfr_debug_instance_count(m, c), registered ? 1 : 0);
    EXPECT_EQ(b.file().lock_count(), 1);

    // Drops the first start's calls, so that the empty list below speaks for the refused start
    // alone.
    rec.clear();
    // Called on the block and not through the run, so the refusal is read from the error status
    // and does not arrive as an exception.
    b.call(kFlagStart);
    EXPECT_STREQ(b.error_status(), k.message);
    EXPECT_EQ(instance_of(b), first);
    EXPECT_EQ(b.record().user_data, &first->hooks);
    EXPECT_EQ(first->chart_number, c);
    EXPECT_EQ(first->instance_number, i);
    EXPECT_EQ(first->hooks.initialized, 1) << "the instance is the initialised one";
    // No machine registered again and no second debugger instance.
    EXPECT_EQ(rec.calls(), std::vector<std::string>{});
    EXPECT_EQ(sfr_debug_machine_count(), machines);
    EXPECT_EQ(sfr_debug_instance_count(m, c), registered ? 1 : 0);
    EXPECT_EQ(b.file().lock_count(), 1);

    // The block steps on with its instance.
    b.clear_error_status();
    b.input(0)[0] = -6.0;
    // The chart with one input has no input 2 to set.
    if (k.inputs == 3) b.input(2)[0] = 5.0;
    run.step();
    // With input -6 and limit 5 the three-input charts give -5, while the one-input chart gives
    // -6.
    EXPECT_EQ(b.output(1)[0], k.output);

    // One terminate ends the instance, the model's run and the lock.
    rec.clear();
    run.terminate();
    EXPECT_EQ(b.record().user_data, nullptr);
    // Expected once in every case, even in code generation, where no registration was made.
    EXPECT_EQ(rec.count("debug_terminate_machine("), 1);
    EXPECT_EQ(sfr_debug_instance_count(m, c), 0);
    EXPECT_EQ(b.file().lock_count(), 0);

    // A new start begins afresh.
    rec.clear();
    run.start();
    EXPECT_NE(instance_of(b), nullptr);
    EXPECT_EQ(rec.count("debug_register_machine("), registered ? 1 : 0);
    EXPECT_EQ(b.file().lock_count(), 1);
    // The runs were built from pointers to the blocks, so they go first. Both must be empty before
    // the next case loads its model.
    runs_.clear();
    blocks_.clear();
  }
}

// After another block's terminate has ended the model's run, a refused
// second start still initialises the model (start initialises it before the
// chart's start runs), and the block's own terminate ends that run again:
// every registration of the model with the debugger meets its termination,
// and nothing stays locked or allocated.
TEST_F(Lifecycle, ARefusedStartAfterTheModelsTerminateKeepsInitialisationAndTerminationPaired) {
  load("Palvek");
  host::Block& a = chart(4, 3);
  host::Block& b = chart(5, 3);
  CallRecording rec;
  const int machines = sfr_debug_machine_count();
  run_of({&a, &b}).start();
  const auto* first = instance_of(b);
  // Ends the run of the whole model although the other block still holds its instance.
  a.call(kFlagTerminate);
  EXPECT_EQ(sfr_debug_machine_count(), machines) << "the model's run has ended";
  b.call(kFlagStart);
  EXPECT_STREQ(
      b.error_status(),
      "Stateflow Internal Error:\nError calling c5_Palvek_start.\nThe chart block is started "
      "already.\n");
  EXPECT_EQ(instance_of(b), first);
  // The refusal concerns only the chart's instance. The model had already been initialised again
  // by then, which leaves one machine more than the baseline until this block's terminate.
  EXPECT_EQ(sfr_debug_machine_count(), machines + 1) << "initialised again";
  b.clear_error_status();
  b.call(kFlagTerminate);
  EXPECT_EQ(b.record().user_data, nullptr);
  EXPECT_EQ(sfr_debug_machine_count(), machines);
  // Two registrations, by the first start and the refused one, are met by two terminations, one
  // from each block's terminate.
  EXPECT_EQ(rec.count("debug_register_machine("), 2);
  EXPECT_EQ(rec.count("debug_terminate_machine("), 2);
  EXPECT_EQ(b.file().lock_count(), 0);
  runs_.clear();
}

TEST_F(Lifecycle, TerminateReleasesTheDworkNamesOnlyInCodeGenerationAndExternalMode) {
  struct Case {
    int mode;
    int kind;
    int released;
  };
  for (const Case& k :
       {Case{kSimNormal, 0, 0}, Case{kSimCodeGeneration, 1, 1}, Case{kSimCodeGeneration, 4, 1},
        Case{kSimExternal, 0, 1}, Case{kSimCodeGeneration, 2, 0}}) {
    host::Model& model = load("Tarvel");
    model.set_simulation_mode(k.mode, k.kind);
    host::Block& b = chart(4, 3);
    // The count is read after the run, from the block's record, which outlives the chart instance.
    run_of({&b}).run(1);
    EXPECT_EQ(sfr_released_dwork_count(&b.record()), k.released) << k.mode << "/" << k.kind;
    runs_.clear();
    blocks_.clear();
  }
}

TEST_F(Lifecycle, ProcessParametersSendsARequestPerTunableRunTimeParameter) {
  for (bool callback : {true, false}) {
    host::Model& model = load("Palvek");
    model.set_generic_callback(callback);
    host::BlockConfig config = host::chart_block_config("Palvek/chart5", 5, 3);
    config.params.push_back(mx::scalar(1.0));
    config.params.push_back(mx::scalar(2.0));
    config.params.push_back(mx::scalar(3.0));
    // Attributes 2 and 6 have the bit of value 2 set and attribute 1 does not, so requests are
    // expected for parameters 0 and 2 but not for parameter 1.
    config.param_attributes = {2u, 1u, 6u};
    config.num_runtime_params = 3;
    // The configuration owns its parameter arrays, so it is moved into the block and must not be
    // used afterwards.
    host::Block& b = add(std::move(config));
    // Before the first start of a run, and while the model is initialised.
    b.call(kFlagSetWorkWidths);
    b.call(kFlagProcessParameters);
    run_of({&b}).start();
    b.call(kFlagProcessParameters);
    std::vector<int32_t> values;
    // Other requests may be recorded as well; only those numbered 33 are compared, in the order
    // they were sent.
    for (const host::CallbackRequest& r : model.callback_requests())
      if (r.request == 33) values.push_back(r.value);
    // Two calls, one before the start and one after it, each send 0 and 2, which gives 0, 2, 0, 2.
    // Without a generic callback nothing is sent.
    EXPECT_EQ(values, callback ? (std::vector<int32_t>{0, 2, 0, 2}) : std::vector<int32_t>{})
        << (callback ? "with" : "without") << " a generic callback";
    runs_.clear();
    blocks_.clear();
  }
}

TEST_F(Lifecycle, ProcessParametersWithoutRunTimeParametersSendsNothing) {
  host::Model& model = load("Palvek");
  host::Block& b = chart(4, 3);
  run_of({&b}).start();
  // Forgets what loading and starting recorded, so that any request found below comes from the
  // process parameters call.
  model.clear_records();
  b.call(kFlagProcessParameters);
  EXPECT_EQ(b.error_status(), nullptr);
  EXPECT_TRUE(model.callback_requests().empty());
}

}  // namespace
