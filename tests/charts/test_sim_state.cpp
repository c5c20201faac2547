// A chart block's simulation state: saved through "sfprivate" as its output
// value and its active flag, restored the same way, with the conversion
// messages and the internal errors of a failed MATLAB call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "harness.h"
#include "models/models.h"

namespace {

using charttest::ChartTest;
using charttest::instance_of;

// A missing field or one without data gives -12345, a value no test here expects, so the
// comparison fails with a readable number instead of reading through a null pointer.
double field_double(const mxArray* s, const char* name) {
  const mxArray* f = mxGetField_730(s, 0, name);
  return f && mxGetPr(f) ? mxGetPr(f)[0] : -12345.0;
}

class SimState : public ChartTest {
 protected:
  // After this the block has been through start and initialize conditions but no step, so outputs
  // hold whatever the test writes. The run stays in runs_, where a test that needs to step finds
  // it.
  host::Block& started(const char* model, uint32_t number, int inputs) {
    load(model);
    host::Block& b = chart(number, inputs);
    run_of({&b}).start();
    return b;
  }
  // The raw chart state and description that the last "sfprivate" call got.
  struct Capture {
    std::string command;
    mx::ArrayPtr state;
    mx::ArrayPtr info;
    int calls = 0;
    // Left empty, the replacement succeeds but sets no output, which is a different failure from
    // fail = true.
    mx::ArrayPtr answer;  // what the replacement answers (a copy of it)
    bool fail = false;
  };
  // Replacement for "sfprivate" with the calling form of a MATLAB function. It reports failure by
  // posting a message and returning 1, never by throwing, as it is noexcept.
  static int capture(void* context, int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) noexcept {
    auto* c = static_cast<Capture*>(context);
    ++c->calls;
    char text[64] = "";
    mxGetString_730(prhs[0], text, sizeof text);
    c->command = text;
    // The command is in prhs[0], the state in prhs[2] and its description in prhs[3]. The copies
    // are deep, because the arguments belong to the caller and may be gone after the call.
    if (nrhs >= 4) {
      c->state.reset(mxDuplicateArray(prhs[2]));
      c->info.reset(mxDuplicateArray(prhs[3]));
    }
    if (c->fail) {
      mex_error_post("sfprivate failed");
      return 1;
    }
    // The caller receives its own duplicate, so the answer held here can serve more than one call
    // and is released once, by its owner.
    if (nlhs > 0 && c->answer) plhs[0] = mxDuplicateArray(c->answer.get());
    return 0;
  }
};

TEST_F(SimState, ASaveHoldsTheOutputValueAndTheActiveFlagUnderTheirNames) {
  host::Block& b = started("Tovrin", 4, 3);
  // Written directly instead of computed by a step, so the saved value can be recognized as the
  // buffer's content at the time of the save.
  b.output(1)[0] = 4.75;
  mx::ArrayPtr state = b.get_sim_state();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(field_double(state.get(), "Uq_out"), 4.75);
  const mxArray* flag = mxGetField_730(state.get(), 0, "is_active_c4_Tovrin");
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(mxGetClassID(flag), mxUINT8_CLASS);
  EXPECT_EQ(static_cast<const uint8_t*>(mxGetData(flag))[0], 0);
}

TEST_F(SimState, TheRawStateAndTheDescriptionThatTheChartHandsToMatlab) {
  host::Block& b = started("Yarlun", 1, 3);
  b.output(1)[0] = -0.5;
  Capture cap;
  // Declared after cap, so it is destroyed first and the redirection never points at a dead
  // Capture.
  host::ScopedMatlabFunction replaced("sfprivate", &SimState::capture, &cap);
  // The replacement answers nothing, which the chart takes as a failed call.
  EXPECT_THROW(b.get_sim_state(), host::MatlabError);
  ASSERT_NE(cap.state, nullptr);
  EXPECT_EQ(cap.calls, 1);
  EXPECT_EQ(cap.command, "chart_simctx_raw2high");
  // Raw state: {double output; uint8 active flag}.
  ASSERT_TRUE(mxIsCell(cap.state.get()));
  // Elements are found by position alone: 0 is the output and 1 the flag. The names travel
  // separately, in varInfo, in the same order.
  EXPECT_EQ(mxGetM(cap.state.get()), 2u);
  EXPECT_EQ(mxGetN(cap.state.get()), 1u);
  const mxArray* value = mxGetCell_730(cap.state.get(), 0);
  const mxArray* flag = mxGetCell_730(cap.state.get(), 1);
  ASSERT_TRUE(value && flag);
  EXPECT_TRUE(mxIsDouble(value));
  EXPECT_EQ(mxGetPr(value)[0], -0.5);
  EXPECT_EQ(mxGetClassID(flag), mxUINT8_CLASS);
  // Description: the chart checksum and the two names.
  const mxArray* checksum = mxGetField_730(cap.info.get(), 0, "chartChecksum");
  ASSERT_NE(checksum, nullptr);
  const sfb::ChecksumWords& words = sfb::find_chart(sfb::kYarlunModel, 1)->variant->chart_checksum;
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(mxGetPr(checksum)[k], static_cast<double>(words[k]));
  EXPECT_EQ(mxGetNumberOfFields(cap.info.get()), 2);
  EXPECT_STREQ(mxGetFieldNameByNumber(cap.info.get(), 0), "chartChecksum");
  EXPECT_STREQ(mxGetFieldNameByNumber(cap.info.get(), 1), "varInfo");
  const mxArray* var_info = mxGetField_730(cap.info.get(), 0, "varInfo");
  ASSERT_NE(var_info, nullptr);
  EXPECT_EQ(mxGetNumberOfElements(var_info), 2u);
  char name[64];
  mxGetString_730(mxGetField_730(var_info, 0, "name"), name, sizeof name);
  EXPECT_STREQ(name, "Uq_out");
  mxGetString_730(mxGetField_730(var_info, 1, "name"), name, sizeof name);
  EXPECT_STREQ(name, "is_active_c1_Yarlun");
  // field_double() reads element 0, so these two lines describe the entry of Uq_out, not that of
  // the active flag.
  EXPECT_EQ(field_double(var_info, "type"), 1.0);
  EXPECT_EQ(field_double(var_info, "srcId"), 5.0);
}

TEST_F(SimState, ASaveAndRestoreGiveBackTheValuesAndTouchNothingElse) {
  host::Block& b = started("Tovrin", 3, 1);
  // started() appended this block's run last, so back() is the run to step.
  host::SimulationRun& run = *runs_.back();
  b.input(0)[0] = 0.0;
  run.step();
  ASSERT_EQ(b.output(1)[0], 1e-08);
  mx::ArrayPtr saved = b.get_sim_state();
  ASSERT_NE(saved, nullptr);
  // A deep copy taken before the restore, against which the saved state is compared afterwards.
  mx::ArrayPtr copy(mxDuplicateArray(saved.get()));

  b.input(0)[0] = 3.5;
  run.step();
  // Port 0 gets a marker that a restore must leave alone; only port 1 goes back, from 3.5 to
  // 1e-08.
  b.output(0)[0] = -1.0;
  ASSERT_EQ(b.output(1)[0], 3.5);
  b.set_sim_state(saved.get());
  ASSERT_EQ(b.error_status(), nullptr);
  EXPECT_EQ(b.output(1)[0], 1e-08);
  EXPECT_EQ(b.output(0)[0], -1.0);
  EXPECT_EQ(b.input(0)[0], 3.5);
  EXPECT_EQ(instance_of(b)->state_loaded, 1);
  EXPECT_EQ(instance_of(b)->is_active, 0);
  // The state handed in is neither changed nor taken: it serves again.
  EXPECT_EQ(field_double(saved.get(), "output"), field_double(copy.get(), "output"));
  // Overwritten first, since otherwise the second restore would have nothing to change and would
  // pass even if it did nothing.
  b.output(1)[0] = 9.0;
  b.set_sim_state(saved.get());
  EXPECT_EQ(b.output(1)[0], 1e-08);
}

TEST_F(SimState, NonFiniteValuesAndAnyActiveFlagComeBackUnchanged) {
  host::Block& b = started("Wembra", 6, 3);
  for (double v :
       {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    b.output(1)[0] = v;
    mx::ArrayPtr saved = b.get_sim_state();
    ASSERT_NE(saved, nullptr);
    mxArray* flag = mxGetField_730(saved.get(), 0, "is_active_c6_Wembra");
    ASSERT_NE(flag, nullptr);
    // Edits the flag inside the saved state, to which the pointer refers. 200 fits in a uint8 but
    // is neither 0 nor 1, so a restore that turned the flag into a plain yes or no would be
    // noticed.
    static_cast<uint8_t*>(mxGetData(flag))[0] = 200;
    b.output(1)[0] = 0.0;
    b.set_sim_state(saved.get());
    ASSERT_EQ(b.error_status(), nullptr);
    // NaN compares unequal to itself, so EXPECT_EQ would fail even on a correct restore.
    if (std::isnan(v))
      EXPECT_TRUE(std::isnan(b.output(1)[0]));
    else
      EXPECT_EQ(b.output(1)[0], v);
    EXPECT_EQ(instance_of(b)->is_active, 200);
    // A save now carries the restored flag.
    mx::ArrayPtr again = b.get_sim_state();
    EXPECT_EQ(static_cast<const uint8_t*>(
                  mxGetData(mxGetField_730(again.get(), 0, "is_active_c6_Wembra")))[0],
              200);
  }
}

TEST_F(SimState, AFailedMatlabCallIsTheChartsInternalError) {
  host::Block& b = started("Selmik", 5, 3);
  b.output(1)[0] = 2.0;
  // Made while the real function is still in place, because the restore below needs a genuine
  // state to start from.
  mx::ArrayPtr saved = b.get_sim_state();
  ASSERT_NE(saved, nullptr);
  Capture cap;
  cap.fail = true;
  host::ScopedMatlabFunction replaced("sfprivate", &SimState::capture, &cap);
  try {
    b.get_sim_state();
    ADD_FAILURE() << "the save went on";
  } catch (const host::MatlabError& e) {
    // The text names the conversion that was asked for, not the "sfprivate failed" message that
    // the replacement posted.
    EXPECT_STREQ(e.what(), "Stateflow Internal Error: \nError calling 'chart_simctx_raw2high'.\n");
  }
  b.output(1)[0] = 6.0;
  try {
    b.set_sim_state(saved.get());
    ADD_FAILURE() << "the restore went on";
  } catch (const host::MatlabError& e) {
    EXPECT_STREQ(e.what(), "Stateflow Internal Error: \nError calling 'chart_simctx_high2raw'.\n");
  }
  EXPECT_EQ(cap.calls, 2);
  // The conversion comes before any store, so both the output and state_loaded keep their values.
  // A state that converts but has wrong classes behaves differently, as the next test shows.
  EXPECT_EQ(b.output(1)[0], 6.0);
  EXPECT_EQ(instance_of(b)->state_loaded, 0);
}

TEST_F(SimState, ARawStateOfTheWrongClassesIsRefusedWithTheDataNames) {
  struct Case {
    mxClassID first;
    mxClassID second;
    const char* message;
    // In the first case the single value is refused at once and 6.0 stays. In the second the
    // double 1.0 is already in the output when the flag is refused, so a failed restore can leave
    // a partial change.
    double output_after;  // the first element is stored before the second is read
  };
  const Case cases[] = {
      {mxSINGLE_CLASS, mxUINT8_CLASS,
       "Class mismatch for variable 'Uq_out'. Expected 'double', Actual 'single'.", 6.0},
      {mxDOUBLE_CLASS, mxDOUBLE_CLASS,
       "Class mismatch for variable 'is_active_c4_Palvek'. Expected 'uint8', Actual 'double'.",
       1.0},
  };
  host::Block& b = started("Palvek", 4, 3);
  // Its content is irrelevant: the replacement answers with the prepared cell whatever it is
  // given.
  mx::ArrayPtr anything = mx::scalar(0.0);
  for (const Case& k : cases) {
    Capture cap;
    cap.answer.reset(mxCreateCellMatrix_730(2, 1));
    mxArray* first = mxCreateNumericMatrix_730(1, 1, k.first, mxREAL);
    // Only a double array may be written through mxGetPr; the single and uint8 ones keep the zero
    // they are created with.
    if (k.first == mxDOUBLE_CLASS) mxGetPr(first)[0] = 1.0;
    // The cell takes ownership of the element, so it is released with cap.answer and must not be
    // destroyed separately.
    mxSetCell_730(cap.answer.get(), 0, first);
    mxArray* second = mxCreateNumericMatrix_730(1, 1, k.second, mxREAL);
    if (k.second == mxDOUBLE_CLASS) mxGetPr(second)[0] = 1.0;
    mxSetCell_730(cap.answer.get(), 1, second);
    host::ScopedMatlabFunction replaced("sfprivate", &SimState::capture, &cap);
    b.output(1)[0] = 6.0;
    try {
      b.set_sim_state(anything.get());
      ADD_FAILURE() << k.message;
    } catch (const host::MatlabError& e) {
      EXPECT_STREQ(e.what(), k.message);
    }
    EXPECT_EQ(cap.command, "chart_simctx_high2raw");
    EXPECT_EQ(b.output(1)[0], k.output_after);
    EXPECT_EQ(instance_of(b)->is_active, 0);
    EXPECT_EQ(instance_of(b)->state_loaded, 1) << "set before anything is read";
  }
}

// A block without output port 1, or whose port 1 has no buffer, has no
// output value to save or to restore: a save and a restore raise the
// platform's report of the port as a MATLAB error (they run under no method
// guard), change nothing and leave no array alive.
TEST_F(SimState, WithoutAnOutputBufferASaveAndARestoreAreRefused) {
  struct Case {
    bool has_port;
    const char* message;
  };
  for (const Case& k : {Case{false, "Block 'Tovrin/chart4b' has no output port 1."},
                        Case{true, "Output port 1 of block 'Tovrin/chart4b' is not connected."}}) {
    SCOPED_TRACE(k.message);
    load("Tovrin");
    host::Block& normal = chart(4, 3);
    // This block is complete and supplies a valid saved state, so that the restore on the other
    // block can fail only because of its port.
    run_of({&normal}).start();
    normal.output(1)[0] = 2.5;
    mx::ArrayPtr saved = normal.get_sim_state();
    ASSERT_NE(saved, nullptr);

    host::BlockConfig config = host::chart_block_config("Tovrin/chart4b", 4, 3);
    // One width means that just port 0 exists; the other case keeps port 1 and takes away its
    // signal below.
    if (!k.has_port) config.output_widths = {1};
    host::Block& b = add(std::move(config));
    if (k.has_port) b.record().outputs[1].signal = nullptr;
    // This block is outside the run, so its flags are sent by hand, and its terminate call must be
    // too.
    b.call(kFlagSetWorkWidths);
    b.call(kFlagInitializeSampleTimes);
    b.call(kFlagStart);
    b.call(kFlagInitializeConditions);
    ASSERT_NE(instance_of(b), nullptr);

    // Counted after the saved state was made, so that array is part of the baseline and only
    // leftovers of the failed calls would raise it.
    const long live = mx_live_array_count();
    for (bool save : {true, false}) {
      // Without this the second pass could find the first pass's message still set and pass on it.
      b.clear_error_status();
      try {
        if (save)
          b.get_sim_state();
        else
          b.set_sim_state(saved.get());
        ADD_FAILURE() << (save ? "the save went on" : "the restore went on");
      } catch (const host::MatlabError& e) {
        EXPECT_STREQ(e.what(), k.message);
      }
      EXPECT_STREQ(b.error_status(), k.message);
      EXPECT_EQ(mx_live_array_count(), live) << (save ? "save" : "restore");
    }
    EXPECT_EQ(instance_of(b)->state_loaded, 0);
    EXPECT_EQ(instance_of(b)->is_active, 0);
    EXPECT_EQ(field_double(saved.get(), "Uq_out"), 2.5) << "the given state is untouched";
    b.clear_error_status();
    // The order of the cleanup matters: the run ends first, then the hand-started block gets its
    // terminate call while b still refers to a live block, and the blocks go last.
    saved.reset();
    runs_.clear();
    b.call(kFlagTerminate);
    blocks_.clear();
  }
}

}  // namespace
