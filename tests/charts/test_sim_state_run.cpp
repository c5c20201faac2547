// A chart block's simulation state in the middle of a simulation run, through
// the simulator's get and set simulation-state calls (flags 144 and 145):
// what a save hands to "sfprivate", what a restore takes back, and what each
// failure leaves in the block and in the state handed in. Every save and
// restore calls "sfprivate" once and leaves the live-array count where it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "host/sfprivate.h"
#include "mx/array_ptr.h"

namespace {

using charttest::ChartTest;
using charttest::instance_of;

// Neither this value nor its negation equals anything under ==, itself included, so checks that
// may meet it go through same_bits.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Compared as whole strings, so the line break after the colon and the one at the end are part of
// what a failed save must report. The text below is the counterpart for a failed restore.
const char kRaw2HighError[] =
    "Stateflow Internal Error: \nError calling 'chart_simctx_raw2high'.\n";
const char kHigh2RawError[] =
    "Stateflow Internal Error: \nError calling 'chart_simctx_high2raw'.\n";

// ------------------------------------------------------------ array helpers

std::string text_of(const mxArray* a) {
  // A null or non-text array gives a marker instead of reaching mx::string_of, so a comparison
  // with an expected name fails with a readable message.
  if (!a || !mxIsChar(a)) return "<not text>";
  return mx::string_of(a);
}

// Two arrays of the same class, shape, complexity and content, all the way down.
testing::AssertionResult same_array(const mxArray* a, const mxArray* b) {
  // Two nulls count as equal, because the recursion below meets them wherever both arrays have an
  // empty cell or an unset field. A null on one side only is a difference.
  if (!a || !b) {
    if (a == b) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "one of the arrays is missing";
  }
  if (mxGetClassID(a) != mxGetClassID(b))
    return testing::AssertionFailure() << mxGetClassName(a) << " vs " << mxGetClassName(b);
  // The count of dimensions is compared first, and || stops there when it differs, so memcmp never
  // reads past the shorter dimension list.
  const size_t nd = mxGetNumberOfDimensions_730(a);
  if (nd != mxGetNumberOfDimensions_730(b) ||
      std::memcmp(mxGetDimensions_730(a), mxGetDimensions_730(b), nd * sizeof(size_t)) != 0)
    return testing::AssertionFailure() << "the dimensions differ";
  // Once this has passed, one mxIsComplex(a) test further down is enough to know that both arrays
  // have an imaginary part.
  if (mxIsComplex(a) != mxIsComplex(b) || mxIsSparse(a) != mxIsSparse(b))
    return testing::AssertionFailure() << "complexity or sparsity differs";
  const size_t n = mxGetNumberOfElements(a);
  // A cell's data are pointers to its elements, so comparing bytes would compare addresses and
  // call a faithful copy different. The elements are compared recursively instead.
  if (mxIsCell(a)) {
    for (size_t k = 0; k < n; ++k) {
      testing::AssertionResult r = same_array(mxGetCell_730(a, k), mxGetCell_730(b, k));
      // Each level adds its own position while the recursion unwinds, so the message reads from
      // the innermost difference outwards.
      if (!r) return r << " (cell " << k << ")";
    }
    return testing::AssertionSuccess();
  }
  if (mxIsStruct(a)) {
    const int fields = mxGetNumberOfFields(a);
    if (fields != mxGetNumberOfFields(b))
      return testing::AssertionFailure() << "the field counts differ";
    // Field order counts: field f must have the same name in both arrays, so two structs with the
    // same fields in another order are reported as different.
    for (int f = 0; f < fields; ++f) {
      const char* name = mxGetFieldNameByNumber(a, f);
      if (std::strcmp(name, mxGetFieldNameByNumber(b, f)) != 0)
        return testing::AssertionFailure() << "field " << f << " is named differently";
      for (size_t e = 0; e < n; ++e) {
        testing::AssertionResult r =
            same_array(mxGetField_730(a, e, name), mxGetField_730(b, e, name));
        if (!r) return r << " (field " << name << " of element " << e << ")";
      }
    }
    return testing::AssertionSuccess();
  }
  const size_t bytes = n * mxGetElementSize(a);
  // Values are compared by their bytes: a NaN matches a NaN with the same bits, while 0.0 and -0.0
  // differ. An empty array has zero bytes and skips the call, whatever its data pointers are.
  if (bytes && std::memcmp(mxGetData(a), mxGetData(b), bytes) != 0)
    return testing::AssertionFailure() << "the values differ";
  if (bytes && mxIsComplex(a) && std::memcmp(mxGetImagData(a), mxGetImagData(b), bytes) != 0)
    return testing::AssertionFailure() << "the imaginary parts differ";
  return testing::AssertionSuccess();
}

// Differs from == in two cases the tests rely on: a NaN equals an identical NaN, and -0.0 does not
// equal 0.0.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

mx::ArrayPtr uint8_scalar(uint8_t v) {
  mx::ArrayPtr a(mxCreateNumericMatrix_730(1, 1, mxUINT8_CLASS, mxREAL));
  static_cast<uint8_t*>(mxGetData(a.get()))[0] = v;
  return a;
}

mx::ArrayPtr single_scalar(float v) {
  mx::ArrayPtr a(mxCreateNumericMatrix_730(1, 1, mxSINGLE_CLASS, mxREAL));
  static_cast<float*>(mxGetData(a.get()))[0] = v;
  return a;
}

// A rows-by-columns cell array of the given elements (null leaves a cell empty).
mx::ArrayPtr cell_of(size_t rows, size_t columns, std::vector<mx::ArrayPtr> elements) {
  // The cell may be larger than the list: cell_of(2, 1, {}) gives two empty cells, and cell_of(3,
  // 1, ...) with two elements leaves the third empty. The list must not be longer than rows times
  // columns; this is not checked.
  mx::ArrayPtr c(mxCreateCellMatrix_730(rows, columns));
  // release() passes ownership to the cell, which frees its elements when it is destroyed. An
  // ArrayPtr that kept its element would free it a second time.
  for (size_t k = 0; k < elements.size(); ++k) mxSetCell_730(c.get(), k, elements[k].release());
  return c;
}

// Builds the 2x1 form that the chart itself hands over, the output value first and the active flag
// second. The vector is filled by moves because an initializer list offers its elements for
// copying only.
mx::ArrayPtr raw_state(mx::ArrayPtr first, mx::ArrayPtr second) {
  std::vector<mx::ArrayPtr> elements;
  elements.push_back(std::move(first));
  elements.push_back(std::move(second));
  return cell_of(2, 1, std::move(elements));
}

// A copy of a saved high-level state with the two values set (the fields
// added when the state has none of that name).
mx::ArrayPtr state_with(const mxArray* saved, const std::string& output_name, double value,
                        const std::string& flag_name, uint8_t flag) {
  // Works on a duplicate, so one saved state can serve as the pattern for several altered ones and
  // still be handed in unchanged itself.
  mx::ArrayPtr s(mxDuplicateArray(saved));
  // mxGetFieldNumber gives -1 for a name the struct lacks. Fields already there under other names
  // stay, as does the checksum, which the test with another chart's state depends on.
  for (const std::string& name : {output_name, flag_name})
    if (mxGetFieldNumber(s.get(), name.c_str()) < 0) mxAddField(s.get(), name.c_str());
  mxSetField_730(s.get(), 0, output_name.c_str(), mxCreateDoubleScalar(value));
  mxSetField_730(s.get(), 0, flag_name.c_str(), uint8_scalar(flag).release());
  return s;
}

// ------------------------------------------------------ the sfprivate double

// Stands in for "sfprivate": counts the calls, keeps copies of what the chart
// handed over, and then forwards to the host's function, fails, answers
// nothing or answers an array of the test's own.
struct Sfprivate {
  // "fail" posts an error and returns 1, while "nothing" returns 0 with plhs[0] left unset, so a
  // caller that looks at the return code alone would take it for a success.
  enum class Mode { forward, fail, nothing, answer };
  Mode mode = Mode::forward;
  mx::ArrayPtr answer;  // for Mode::answer: the raw state handed back (a copy of it)
  int calls = 0;
  std::string command;
  mx::ArrayPtr state;  // copies of the third and fourth arguments of the last call
  mx::ArrayPtr info;

  // A static function, since the host calls it through a plain function pointer. The object comes
  // back through the context pointer given at registration.
  static int function(void* context, int nlhs, mxArray* plhs[], int nrhs,
                      mxArray* prhs[]) noexcept {
    auto* self = static_cast<Sfprivate*>(context);
    ++self->calls;
    // Each argument is read only when nrhs says it is there. The second one, prhs[1], is neither
    // checked nor recorded.
    self->command = nrhs > 0 ? text_of(prhs[0]) : "";
    // Duplicates are kept because the arguments belong to the caller and may be gone once the call
    // returns. reset also frees the copies of the call before, so after a save and a restore just
    // the restore's arguments are left.
    self->state.reset(nrhs > 2 ? mxDuplicateArray(prhs[2]) : nullptr);
    self->info.reset(nrhs > 3 ? mxDuplicateArray(prhs[3]) : nullptr);
    switch (self->mode) {
      case Mode::forward: return host::sfprivate_function(nullptr, nlhs, plhs, nrhs, prhs);
      case Mode::fail: mex_error_post("sfprivate: the conversion failed."); return 1;
      case Mode::nothing: return 0;
      case Mode::answer:
        // The caller owns what it finds in plhs, so it gets a duplicate and the array in answer
        // stays with the test double.
        if (nlhs > 0) plhs[0] = mxDuplicateArray(self->answer.get());
        return 0;
    }
    return 1;
  }
  // Lets go of the copies, so that the live-array count can be compared.
  void forget() {
    // Needed where the object outlives the counted stretch: the copies are made during the call
    // and would otherwise show up as arrays left alive. The answer is left alone.
    state.reset();
    info.reset();
  }
};

// "sfprivate" replaced by a Sfprivate for the life of the object.
class ReplacedSfprivate {
 public:
  // The address of fake_ is registered before its mode and answer are set in the body. That works
  // because nothing calls "sfprivate" in between.
  explicit ReplacedSfprivate(Sfprivate::Mode mode = Sfprivate::Mode::forward,
                             mx::ArrayPtr answer = nullptr)
      : replaced_("sfprivate", &Sfprivate::function, &fake_) {
    fake_.mode = mode;
    fake_.answer = std::move(answer);
  }
  // Forwards to the test double, so a test writes sfprivate->calls although the variable is the
  // replacement object.
  Sfprivate* operator->() { return &fake_; }
  Sfprivate& operator*() { return fake_; }

 private:
  // Must stay declared before replaced_. Members are built in this order and destroyed in reverse,
  // so the context pointer held by the replacement refers to a living object for as long as the
  // replacement exists.
  Sfprivate fake_;
  host::ScopedMatlabFunction replaced_;
};

// What a failed save or restore must not change.
struct Snapshot {
  // Holds the first element of each port, which is all these tests set or read.
  double output0, output1;
  std::vector<double> inputs;
  uint8_t is_active, state_loaded;
};

Snapshot snapshot(host::Block& b) {
  Snapshot s{
      b.output(0)[0], b.output(1)[0], {}, instance_of(b)->is_active, instance_of(b)->state_loaded};
  // The number of inputs comes from the block's own record, so the same function serves the
  // one-input and the three-input charts.
  for (int p = 0; p < b.record().num_inputs; ++p) s.inputs.push_back(b.input(p)[0]);
  return s;
}

testing::AssertionResult unchanged(host::Block& b, const Snapshot& before) {
  const Snapshot now = snapshot(b);
  // Outputs are compared by bits, so a NaN that was left alone counts as unchanged. The inputs
  // below are compared by value, where a NaN would never equal itself.
  if (!same_bits(now.output0, before.output0) || !same_bits(now.output1, before.output1))
    return testing::AssertionFailure()
           << "an output changed: port 1 " << before.output1 << " -> " << now.output1;
  if (now.inputs != before.inputs) return testing::AssertionFailure() << "an input changed";
  if (now.is_active != before.is_active)
    return testing::AssertionFailure()
           << "is_active " << int(before.is_active) << " -> " << int(now.is_active);
  if (now.state_loaded != before.state_loaded)
    return testing::AssertionFailure() << "state_loaded changed";
  return testing::AssertionSuccess();
}

// ------------------------------------------------------------------ fixture

class SimStateRun : public ChartTest {
 protected:
  // The model's chart block, with a simulation run of it started.
  host::Block& started(const std::string& model, uint32_t number, int inputs) {
    // The order matters: the model must be loaded before its chart block can be made, and the run
    // is built from a pointer to that block. After this the block is started but has done no step.
    load(model);
    host::Block& b = chart(number, inputs);
    run_of({&b}).start();
    return b;
  }
  // Gives the run added last and needs one to exist: after next_model the list is empty, and
  // back() on an empty vector is undefined.
  host::SimulationRun& run() { return *runs_.back(); }
  void next_model() {
    // Runs go first because they were built from pointers to the blocks. A block reference
    // obtained from started must not be used after this call.
    runs_.clear();
    blocks_.clear();
  }

  // The message of the MATLAB error that `f` raises ("" when none).
  static std::string matlab_error(const std::function<void()>& f) {
    // Only host::MatlabError is turned into text. Another exception passes through and fails the
    // test, so it cannot be mistaken for "no error".
    try {
      f();
    } catch (const host::MatlabError& e) {
      return e.what();
    }
    return "";
  }

  // Runs `f`, which must free whatever it makes, and checks that the
  // live-array count is back where it was.
  static void keeps_live_count(const std::string& what, const std::function<void()>& f) {
    // An ASSERT that fails inside f returns from f alone, so the count is still compared and the
    // calling test goes on. Whatever f declares locally is destroyed before the second reading.
    const long before = mx_live_array_count();
    f();
    EXPECT_EQ(mx_live_array_count(), before) << what << ": arrays left alive";
  }

  // A restore through the host's "sfprivate", which must succeed.
  static void restore(host::Block& b, const mxArray* state) {
    // A MATLAB error raised here is not caught, so it ends the test as an exception. The check
    // below covers the other way of failing, an error status set on the block.
    b.set_sim_state(state);
    ASSERT_EQ(b.error_status(), nullptr) << b.error_status();
  }
};

// The raw chart state that a save handed to MATLAB: {double; uint8}, 1x1 real each.
void expect_raw_state(const mxArray* raw, double output, uint8_t flag) {
  // These ASSERTs protect the reads further down from a null or a wrong type. They leave this
  // function only, and the test that called it continues.
  ASSERT_NE(raw, nullptr);
  ASSERT_TRUE(mxIsCell(raw));
  EXPECT_EQ(mxGetM(raw), 2u);
  EXPECT_EQ(mxGetN(raw), 1u);
  const mxArray* value = mxGetCell_730(raw, 0);
  const mxArray* active = mxGetCell_730(raw, 1);
  ASSERT_NE(value, nullptr);
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(mxGetClassID(value), mxDOUBLE_CLASS);
  EXPECT_EQ(mxGetClassID(active), mxUINT8_CLASS);
  for (const mxArray* e : {value, active}) {
    EXPECT_EQ(mxGetM(e), 1u);
    EXPECT_EQ(mxGetN(e), 1u);
    EXPECT_FALSE(mxIsComplex(e));
  }
  // Compared by bits because the outputs passed in include NaN and -0.0, for which == would give
  // the wrong verdict.
  EXPECT_TRUE(same_bits(mxGetPr(value)[0], output)) << mxGetPr(value)[0] << " vs " << output;
  EXPECT_EQ(static_cast<const uint8_t*>(mxGetData(active))[0], flag);
}

// --------------------------------------------------------------------- saves

TEST_F(SimStateRun, ASaveRightAfterStartHoldsWhatOutputPortOneHoldsAndAnInactiveFlag) {
  struct Case {
    const char* model;
    uint32_t chart;
    int inputs;
    const char* output_name;
    const char* flag_name;
  };
  const Case cases[] = {
      {"Tovrin", 3, 1, "output", "is_active_c3_Tovrin"},
      {"Tovrin", 4, 3, "Uq_out", "is_active_c4_Tovrin"},
      {"Yarlun", 2, 3, "Uq_lin_out", "is_active_c2_Yarlun"},
      {"Wembra", 6, 3, "i_q", "is_active_c6_Wembra"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.model) + " chart " + std::to_string(k.chart));
    host::Block& b = started(k.model, k.chart, k.inputs);
    // No step has run: port 1 holds what the simulator left there.
    b.output(0)[0] = -7.0;
    // The two ports get different values, so a save that read port 0 would hand over -7.0. 0.625
    // is 5/8, which a double holds exactly, so the checks below can ask for equality.
    b.output(1)[0] = 0.625;
    const Snapshot before = snapshot(b);
    keeps_live_count("save", [&] {
      // The replacement and the saved state both live inside the counted function, so they are
      // gone when the live arrays are counted again.
      ReplacedSfprivate sfprivate;
      mx::ArrayPtr saved = b.get_sim_state();
      ASSERT_NE(saved, nullptr);
      EXPECT_EQ(sfprivate->calls, 1);
      EXPECT_EQ(sfprivate->command, "chart_simctx_raw2high");
      expect_raw_state(sfprivate->state.get(), 0.625, 0);
      // The host's high-level form: one field per value under its name.
      EXPECT_EQ(mxGetScalar(mxGetField_730(saved.get(), 0, k.output_name)), 0.625);
      EXPECT_EQ(mxGetClassID(mxGetField_730(saved.get(), 0, k.flag_name)), mxUINT8_CLASS);
      sfprivate->forget();
    });
    EXPECT_TRUE(unchanged(b, before)) << "a save changes nothing";
    // Ends the run and drops the block before the next case loads its model; b refers to nothing
    // after this.
    next_model();
  }
}

TEST_F(SimStateRun, ASaveAfterStepsHoldsTheLastStepsOutputAndTheFlagStaysZero) {
  load("Tovrin");
  // Both blocks take part in one run, so each save also has to pick the values of its own block
  // and not those of its neighbour.
  host::Block& limiter = chart(4, 3);
  host::Block& floor = chart(7, 1);
  host::SimulationRun& r = run_of({&limiter, &floor});
  r.start();
  // (Uq_in, Ud_in, Us_max) and the floor's input, with the outputs by hand:
  // the limiter replaces Uq by sign(Uq) * sqrt(|Us_max^2 - Ud^2|) when
  // Us_max^2 < Uq^2 + Ud^2; the floor gives 1e-08 for a magnitude below it.
  struct Step {
    double uq, ud, limit, x;
    double limited, floored;
  };
  // First row: 25 < 36 + 0, so the limiter gives sign(6) * sqrt(25 - 0) = 5. Second row: the same
  // magnitude with a negative sign gives -5, and -2.5 is large enough to pass the floor as it is.
  // Last row: 16 < 16 + 9, so sqrt(7); the floor turns -3e-09 into a positive 1e-08.
  const Step steps[] = {
      {6.0, 0.0, 5.0, 0.0, 5.0, 1e-08},
      {-6.0, 0.0, 5.0, -2.5, -5.0, -2.5},
      {3.0, 4.0, 5.0, 5e-09, 3.0, 1e-08},                  // 25 < 25 is false: unchanged
      {4.0, 3.0, 4.0, -3e-09, 2.6457513110645906, 1e-08},  // sqrt(16 - 9)
  };
  for (const Step& s : steps) {
    limiter.input(0)[0] = s.uq;
    limiter.input(1)[0] = s.ud;
    limiter.input(2)[0] = s.limit;
    floor.input(0)[0] = s.x;
    r.step();
    // Both blocks are saved after the same step, the limiter first, so its save must not disturb
    // what the floor's save then finds.
    for (auto [block, expected] : {std::pair{&limiter, s.limited}, std::pair{&floor, s.floored}}) {
      SCOPED_TRACE(block->path() + " after step " + std::to_string(r.steps_done()));
      keeps_live_count("save", [&] {
        ReplacedSfprivate sfprivate;
        mx::ArrayPtr saved = block->get_sim_state();
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(sfprivate->calls, 1);
        // The saved value must equal the port bit for bit, whatever the step computed. The
        // hand-worked number below is allowed a rounding difference of 1e-15 from the square root.
        expect_raw_state(sfprivate->state.get(), block->output(1)[0], 0);
        EXPECT_NEAR(block->output(1)[0], expected, 1e-15);
        sfprivate->forget();
      });
    }
  }
}

// ------------------------------------------------------------------ restores

TEST_F(SimStateRun, ARestoreGivesBackTheSavedValuesAndTheRunGoesOnAsBefore) {
  host::Block& b = started("Yarlun", 3, 3);
  auto set_inputs = [&](double uq, double ud, double limit) {
    b.input(0)[0] = uq;
    b.input(1)[0] = ud;
    b.input(2)[0] = limit;
  };
  // 25 < 36, so this step gives sqrt(25) = 5.0, and the state saved next holds 5.0 with flag 0.
  set_inputs(6.0, 0.0, 5.0);
  run().step();
  ASSERT_EQ(b.output(1)[0], 5.0);
  mx::ArrayPtr saved = b.get_sim_state();
  ASSERT_NE(saved, nullptr);
  // Kept for the comparison after the restore, which shows that the block did not write into the
  // array it was given.
  const mx::ArrayPtr saved_copy(mxDuplicateArray(saved.get()));

  // Another state, then a step with other inputs: the step writes the output
  // and leaves the restored flag alone.
  mx::ArrayPtr other = state_with(saved.get(), "i_q", -1.25, "is_active_c3_Yarlun", 42);
  restore(b, other.get());
  EXPECT_EQ(b.output(1)[0], -1.25);
  EXPECT_EQ(instance_of(b)->is_active, 42);
  // state_loaded goes to 1 with a restore, and the later checks find it still set after a further
  // step and a second restore.
  EXPECT_EQ(instance_of(b)->state_loaded, 1);
  set_inputs(-6.0, 0.0, 5.0);
  run().step();
  EXPECT_EQ(b.output(1)[0], -5.0);
  EXPECT_EQ(instance_of(b)->is_active, 42);

  // Back to the saved state: the output and the flag, nothing else.
  b.output(0)[0] = 77.0;
  // Port 0 now holds 77.0 and the inputs are still those of the last step, (-6, 0, 5). The saved
  // state contains none of these, so the restore has to leave them as they are.
  keeps_live_count("restore", [&] {
    ReplacedSfprivate sfprivate;
    b.set_sim_state(saved.get());
    EXPECT_EQ(sfprivate->calls, 1);
    EXPECT_EQ(sfprivate->command, "chart_simctx_high2raw");
    EXPECT_TRUE(same_array(sfprivate->state.get(), saved.get())) << "the chart hands MATLAB a copy";
    sfprivate->forget();
  });
  ASSERT_EQ(b.error_status(), nullptr);
  EXPECT_EQ(b.output(1)[0], 5.0);
  EXPECT_EQ(instance_of(b)->is_active, 0);
  EXPECT_EQ(instance_of(b)->state_loaded, 1);
  EXPECT_EQ(b.output(0)[0], 77.0);
  EXPECT_EQ(b.input(0)[0], -6.0);
  EXPECT_EQ(b.input(1)[0], 0.0);
  EXPECT_EQ(b.input(2)[0], 5.0);
  EXPECT_TRUE(same_array(saved.get(), saved_copy.get()))
      << "the given state is neither changed nor taken";

  // The run goes on: each step limits its own inputs.
  run().step();
  // The output is computed afresh from the inputs (-6, 0, 5), so the 5.0 just restored has no
  // influence on it.
  EXPECT_EQ(b.output(1)[0], -5.0);
  set_inputs(6.0, 0.0, 5.0);
  run().step();
  EXPECT_EQ(b.output(1)[0], 5.0);
  EXPECT_EQ(instance_of(b)->is_active, 0);
  // Four steps were made in all, two before the second restore and two after. A restore does not
  // turn the run's step count back.
  EXPECT_EQ(run().steps_done(), 4);
}

TEST_F(SimStateRun, AnAllocationThatFailsOnEitherRoadIsAnErrorAndLeavesNothingBehind) {
  // Every array allocation of a save and of a restore fails in turn. Each
  // failure ends the call with a MATLAB error (the chart's own "Out of
  // memory.", or the failed "sfprivate" call's internal error when MATLAB
  // itself ran out), never with a missing state taken for a good one, and
  // leaves no array alive; the block's output is untouched.
  host::Block& b = started("Palvek", 4, 3);
  b.input(0)[0] = 6.0;
  b.input(2)[0] = 5.0;
  run().step();
  const mx::ArrayPtr saved = b.get_sim_state();
  ASSERT_NE(saved, nullptr);
  // Its destructor withdraws the forced failure even when an ASSERT or an exception leaves the
  // test early. Otherwise a later allocation, outside the calls under test, would be the one to
  // fail.
  struct NoForcedFailureAfter {
    ~NoForcedFailureAfter() { mx_fail_allocation(0); }
  } no_forced_failure_after;
  struct Road {
    const char* what;
    std::function<void()> call;
    std::string call_error;
  };
  // Each call keeps nothing: the save's result is freed at once, so the live count can be compared
  // after a success as well as after a failure.
  const Road roads[] = {
      {"save", [&] { mx::ArrayPtr lost = b.get_sim_state(); }, kRaw2HighError},
      {"restore", [&] { b.set_sim_state(saved.get()); }, kHigh2RawError},
  };
  for (const Road& road : roads) {
    // n is the number of the allocation made to fail. It grows by one until the call finishes
    // without reaching it; the bound of 1000 merely ends the loop if that never happens.
    long n = 1;
    for (; n < 1000; ++n) {
      std::string error;
      bool failed = false;
      keeps_live_count(road.what, [&] {
        mx_fail_allocation(n);
        error = matlab_error(road.call);
        // A failure still pending means the call made fewer than n allocations and nothing was
        // failed. This has to be read before the next line clears the request.
        failed = !mx_allocation_failure_pending();
        mx_fail_allocation(0);
      });
      // The first n beyond the last allocation: the call ran undisturbed and must succeed. If a
      // call made 8 allocations, n = 1 to 8 would each fail and n = 9 would end up here.
      if (!failed) {
        EXPECT_EQ(error, "") << road.what;
        break;
      }
      EXPECT_TRUE(error == "Out of memory." || error == road.call_error)
          << road.what << ", allocation " << n << ": " << error;
      EXPECT_EQ(b.output(1)[0], 5.0) << road.what << ", allocation " << n;
    }
    // Guards against a loop that tested nothing. Leaving it at n = 6 means that five allocations
    // were failed one after another.
    EXPECT_GT(n, 5) << road.what << " makes arrays: each of them was failed";
  }
}

TEST_F(SimStateRun, NonFiniteOutputsAndEveryActiveFlagSurviveASaveAndARestore) {
  host::Block& b = started("Tovrin", 7, 1);
  b.output(1)[0] = 0.0;
  // Value 0.0 with flag 0, a state unlike each pair below in at least the flag. It serves as the
  // pattern for the given states and as the detour between save and restore.
  const mx::ArrayPtr neutral = b.get_sim_state();
  ASSERT_NE(neutral, nullptr);
  // Besides the non-finite values, the list holds negative zero and the smallest and largest
  // positive doubles, which a conversion through text or a narrower type could lose.
  const double values[] = {
      kNan, -kNan, kInf, -kInf, -0.0, 4.9406564584124654e-324, 1.7976931348623157e308};
  // Values from 128 upwards would turn negative if the flag were handled as a signed byte. Each
  // flag is paired by index with the value above it, and the assertion keeps both lists the same
  // length.
  const uint8_t flags[] = {2, 3, 127, 128, 200, 254, 255};
  static_assert(sizeof values / sizeof values[0] == sizeof flags / sizeof flags[0]);
  for (size_t k = 0; k < sizeof values / sizeof values[0]; ++k) {
    SCOPED_TRACE("value " + std::to_string(values[k]) + ", flag " + std::to_string(flags[k]));
    mx::ArrayPtr given =
        state_with(neutral.get(), "output", values[k], "is_active_c7_Tovrin", flags[k]);
    restore(b, given.get());
    EXPECT_TRUE(same_bits(b.output(1)[0], values[k]));
    EXPECT_EQ(instance_of(b)->is_active, flags[k]);

    // A save carries both exactly; after a restore of another state, the
    // saved one brings them back.
    mx::ArrayPtr saved;
    {
      // The inner block ends the replacement before the next restores, while saved is declared
      // outside so that it lives on.
      ReplacedSfprivate sfprivate;
      saved = b.get_sim_state();
      ASSERT_NE(saved, nullptr);
      expect_raw_state(sfprivate->state.get(), values[k], flags[k]);
    }
    // Without this detour the final restore could do nothing at all and the checks after it would
    // still pass.
    restore(b, neutral.get());
    EXPECT_EQ(b.output(1)[0], 0.0);
    EXPECT_EQ(instance_of(b)->is_active, 0);
    restore(b, saved.get());
    EXPECT_TRUE(same_bits(b.output(1)[0], values[k]));
    EXPECT_EQ(instance_of(b)->is_active, flags[k]);
  }
}

TEST_F(SimStateRun, AStateOfAnotherChartIsRefusedAndChangesNothing) {
  load("Tovrin");
  host::Block& limiter = chart(4, 3);
  host::Block& current = chart(6, 3);
  run_of({&limiter, &current}).start();
  // The blocks get different values so that each saved state can be told from the other and from
  // the 9.0 set later.
  limiter.output(1)[0] = 1.5;
  current.output(1)[0] = -2.5;
  mx::ArrayPtr own = limiter.get_sim_state();
  mx::ArrayPtr of_chart6 = current.get_sim_state();
  ASSERT_TRUE(own && of_chart6);
  // The limiter's own state with one checksum word changed, and chart 6's
  // state under chart 4's names: either way another chart's checksum.
  mx::ArrayPtr altered(mxDuplicateArray(own.get()));
  mxGetPr(mxGetField_730(altered.get(), 0, "chartChecksum"))[0] += 1.0;
  // state_with adds the two names that chart 6's state lacks and leaves its checksum alone. Both
  // fields chart 4 looks for are therefore present, and the checksum is what is left to refuse it
  // by.
  mx::ArrayPtr renamed = state_with(of_chart6.get(), "Uq_out", -2.5, "is_active_c4_Tovrin", 0);

  // Differs from the 1.5 in the altered state and the -2.5 in the renamed one, so a restore that
  // wrote its value before refusing would be noticed.
  limiter.output(1)[0] = 9.0;
  for (const mxArray* given : {altered.get(), renamed.get()}) {
    const mx::ArrayPtr copy(mxDuplicateArray(given));
    const Snapshot before = snapshot(limiter);
    keeps_live_count("refused restore", [&] {
      // Left in forward mode: the refusal comes from the host's own function, and the chart turns
      // it into its internal error.
      ReplacedSfprivate sfprivate;
      EXPECT_EQ(matlab_error([&] { limiter.set_sim_state(given); }), kHigh2RawError);
      EXPECT_EQ(sfprivate->calls, 1);
      sfprivate->forget();
    });
    EXPECT_TRUE(unchanged(limiter, before));
    EXPECT_EQ(instance_of(limiter)->state_loaded, 0) << "the raw state was never reached";
    EXPECT_TRUE(same_array(given, copy.get()));
  }
  // The block's own state is still taken.
  restore(limiter, own.get());
  // Two refusals have not spoilt the block for a state that does belong to it.
  EXPECT_EQ(limiter.output(1)[0], 1.5);
}

TEST_F(SimStateRun, AFailingOrSilentSfprivateIsTheChartsInternalErrorAndChangesNothing) {
  host::Block& b = started("Selmik", 6, 3);
  b.input(0)[0] = 6.0;
  b.input(2)[0] = 5.0;
  run().step();
  mx::ArrayPtr base_saved = b.get_sim_state();
  ASSERT_NE(base_saved, nullptr);
  // A block with a restored flag and value, and a state to hand in.
  const mx::ArrayPtr base = state_with(base_saved.get(), "i_q", 2.5, "is_active_c6_Selmik", 11);
  // The block holds 2.5 and 11 while this state holds 4.0 and 12, so a failed restore that wrote
  // either value would show in the snapshot.
  const mx::ArrayPtr given = state_with(base_saved.get(), "i_q", 4.0, "is_active_c6_Selmik", 12);
  const mx::ArrayPtr given_copy(mxDuplicateArray(given.get()));
  // Puts known non-zero values in the block through the host's function, before the first
  // replacement is set up.
  restore(b, base.get());

  struct Case {
    Sfprivate::Mode mode;
    bool save;
    const char* message;
  };
  const Case cases[] = {
      {Sfprivate::Mode::fail, true, kRaw2HighError},
      {Sfprivate::Mode::nothing, true, kRaw2HighError},
      {Sfprivate::Mode::fail, false, kHigh2RawError},
      {Sfprivate::Mode::nothing, false, kHigh2RawError},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.save ? "save" : "restore") + (k.mode == Sfprivate::Mode::fail
                                                                 ? ", sfprivate fails"
                                                                 : ", sfprivate answers nothing"));
    const Snapshot before = snapshot(b);
    keeps_live_count("failed call", [&] {
      ReplacedSfprivate sfprivate(k.mode);
      // The save's result is held by a local, so an array that came back against expectation would
      // be freed and would not disturb the live count.
      const std::string message = matlab_error([&] {
        if (k.save) {
          mx::ArrayPtr lost = b.get_sim_state();
        } else {
          b.set_sim_state(given.get());
        }
      });
      EXPECT_EQ(message, k.message);
      EXPECT_EQ(sfprivate->calls, 1);
      EXPECT_EQ(sfprivate->command, k.save ? "chart_simctx_raw2high" : "chart_simctx_high2raw");
      sfprivate->forget();
    });
    EXPECT_EQ(b.error_status(), nullptr) << "a MATLAB error, not the block's error status";
    EXPECT_TRUE(unchanged(b, before));
    EXPECT_TRUE(same_array(given.get(), given_copy.get()));
    if (!k.save) {
      // The caller may hand the same state in again.
      restore(b, given.get());
      EXPECT_EQ(b.output(1)[0], 4.0);
      EXPECT_EQ(instance_of(b)->is_active, 12);
      // Returns to 2.5 and flag 11, so the next case again starts from values that differ from the
      // given state.
      restore(b, base.get());
    }
  }
}

TEST_F(SimStateRun, ARawStateOfTheWrongClassesNamesEachChartsData) {
  struct Case {
    const char* model;
    uint32_t chart;
    int inputs;
    const char* output_name;
    const char* flag_name;
  };
  const Case cases[] = {
      {"Tovrin", 3, 1, "output", "is_active_c3_Tovrin"},
      {"Tovrin", 4, 3, "Uq_out", "is_active_c4_Tovrin"},
      {"Tovrin", 6, 3, "i_q", "is_active_c6_Tovrin"},
      {"Dolvane", 5, 3, "Uq_lin_out", "is_active_c5_Dolvane"},
      {"Yarlun", 1, 3, "Uq_out", "is_active_c1_Yarlun"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.model) + " chart " + std::to_string(k.chart));
    host::Block& b = started(k.model, k.chart, k.inputs);
    {
      mx::ArrayPtr saved = b.get_sim_state();
      ASSERT_NE(saved, nullptr);
      // Gives the block 1.5 and flag 9 through the host's function. This also sets state_loaded,
      // so the snapshots below start from 1, not 0.
      restore(b, state_with(saved.get(), k.output_name, 1.5, k.flag_name, 9).get());
    }
    // Its content does not matter: in answer mode the test double ignores the state it receives
    // and returns the prepared raw state.
    const mx::ArrayPtr anything = mx::scalar(0.0);
    // Element 1 a single: nothing is converted.
    Snapshot before = snapshot(b);
    keeps_live_count("element 1 refused", [&] {
      ReplacedSfprivate sfprivate(Sfprivate::Mode::answer,
                                  raw_state(single_scalar(3.0f), uint8_scalar(5)));
      EXPECT_EQ(matlab_error([&] { b.set_sim_state(anything.get()); }),
                std::string("Class mismatch for variable '") + k.output_name +
                    "'. Expected 'double', Actual 'single'.");
      EXPECT_EQ(sfprivate->calls, 1);
      sfprivate->forget();
    });
    // Nothing has been written, not even the valid flag 5 of element 2, since the import stops at
    // element 1.
    EXPECT_TRUE(unchanged(b, before));
    // Element 2 the double 1: the value of element 1 is in port 1 already.
    before = snapshot(b);
    keeps_live_count("element 2 refused", [&] {
      ReplacedSfprivate sfprivate(Sfprivate::Mode::answer,
                                  raw_state(mx::scalar(2.75), mx::scalar(1.0)));
      EXPECT_EQ(matlab_error([&] { b.set_sim_state(anything.get()); }),
                std::string("Class mismatch for variable '") + k.flag_name +
                    "'. Expected 'uint8', Actual 'double'.");
      EXPECT_EQ(sfprivate->calls, 1);
      sfprivate->forget();
    });
    // No snapshot comparison here, because the restore is half done: element 1 was written before
    // element 2 was examined. Port 1 holds 2.75 while the flag keeps its earlier 9.
    EXPECT_EQ(b.output(1)[0], 2.75);
    EXPECT_EQ(instance_of(b)->is_active, 9);
    EXPECT_EQ(instance_of(b)->state_loaded, 1);
    next_model();
  }
}

TEST_F(SimStateRun, ARawStateOfAnotherFormIsRefusedByTheImportOfTheElementItLacks) {
  host::Block& b = started("Tovrin", 4, 3);
  {
    mx::ArrayPtr saved = b.get_sim_state();
    ASSERT_NE(saved, nullptr);
    // Flag 9 and state_loaded 1 are the starting point of the cases below; none of the raw states
    // contains a 9.
    restore(b, state_with(saved.get(), "Uq_out", 1.5, "is_active_c4_Tovrin", 9).get());
  }
  // The message names the variable being imported, which tells whether the restore stopped at
  // element 1 or at element 2.
  const char kNoOutput[] = "MATLAB expression 'Uq_out' has no value.\n";
  const char kNoFlag[] = "MATLAB expression 'is_active_c4_Tovrin' has no value.\n";
  auto one = [](mx::ArrayPtr a) {
    std::vector<mx::ArrayPtr> v;
    v.push_back(std::move(a));
    return v;
  };
  auto two = [](mx::ArrayPtr a, mx::ArrayPtr b) {
    std::vector<mx::ArrayPtr> v;
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    return v;
  };
  // The struct case carries exactly the names the chart imports, which shows that the raw state is
  // read as a cell and not looked up by field name.
  const char* fields[] = {"Uq_out", "is_active_c4_Tovrin"};
  struct Case {
    const char* what;
    mx::ArrayPtr raw;
    const char* message;  // "" for a raw state that is taken
    double output_after;  // what port 1 holds afterwards
    uint8_t flag_after;
  };
  // The expected values follow from the order of the import. A fault in element 1 leaves port 1 at
  // 1.5; a good element 1 with a fault in element 2 leaves its 2.75 in port 1 and the flag at 9;
  // only the last two cases change the flag.
  Case cases[] = {
      {"a double, not a cell", mx::scalar(2.75), kNoOutput, 1.5, 9},
      {"a struct, not a cell", mx::ArrayPtr(mxCreateStructMatrix_730(1, 1, 2, fields)), kNoOutput,
       1.5, 9},
      {"a text", mx::text("Uq_out"), kNoOutput, 1.5, 9},
      {"an empty cell", cell_of(0, 0, {}), kNoOutput, 1.5, 9},
      {"a cell of one element", cell_of(1, 1, one(mx::scalar(2.75))), kNoFlag, 2.75, 9},
      {"a 2x1 cell with both elements empty", cell_of(2, 1, {}), kNoOutput, 1.5, 9},
      {"a 2x1 cell with element 2 empty", cell_of(2, 1, one(mx::scalar(2.75))), kNoFlag, 2.75, 9},
      {"a cell with a struct as element 1",
       raw_state(mx::ArrayPtr(mxCreateStructMatrix_730(1, 1, 0, nullptr)), uint8_scalar(4)),
       "MATLAB expression 'Uq_out' is not numeric.\n", 1.5, 9},
      {"a cell with a text as element 1", raw_state(mx::text("x"), uint8_scalar(4)),
       "Class mismatch for variable 'Uq_out'. Expected 'double', Actual 'char'.", 1.5, 9},
      {"a cell with a 1x2 uint8 as element 2",
       raw_state(mx::scalar(2.75),
                 mx::ArrayPtr(mxCreateNumericMatrix_730(1, 2, mxUINT8_CLASS, mxREAL))),
       "Size mismatch for MATLAB expression 'is_active_c4_Tovrin'. Expected = 1x1 Actual = 1x2",
       2.75, 9},
      // The two elements are read by their index, whatever the cell's shape.
      {"a 1x2 cell", cell_of(1, 2, two(mx::scalar(-0.5), uint8_scalar(4))), "", -0.5, 4},
      {"a 3x1 cell", cell_of(3, 1, two(mx::scalar(0.25), uint8_scalar(6))), "", 0.25, 6},
  };
  const mx::ArrayPtr anything = mx::scalar(0.0);
  // Not a const reference, because the raw state is moved out of the case when it is used.
  for (Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Reset for each case, since one that failed at element 2 has left 2.75 in the port.
    b.output(1)[0] = 1.5;
    const double output0 = b.output(0)[0];
    {
      // Made outside the counted function, so the answer is alive at both readings of the count.
      // Only the copies taken during the call need to be dropped, which forget does.
      ReplacedSfprivate sfprivate(Sfprivate::Mode::answer, std::move(k.raw));
      keeps_live_count("restore", [&] {
        EXPECT_EQ(matlab_error([&] { b.set_sim_state(anything.get()); }), k.message);
        EXPECT_EQ(sfprivate->calls, 1);
        sfprivate->forget();
      });
    }
    EXPECT_EQ(b.error_status(), nullptr);
    EXPECT_EQ(b.output(1)[0], k.output_after);
    EXPECT_EQ(b.output(0)[0], output0);
    EXPECT_EQ(instance_of(b)->is_active, k.flag_after);
    EXPECT_EQ(instance_of(b)->state_loaded, 1);
    // The two accepted cases leave flag 4 or 6. The replacement has ended by now, so a save and
    // restore through the host's function can put the 9 back for the next case.
    if (instance_of(b)->is_active != 9) {
      mx::ArrayPtr saved = b.get_sim_state();
      restore(b, state_with(saved.get(), "Uq_out", 1.5, "is_active_c4_Tovrin", 9).get());
    }
  }
}

// --------------------------------------------------------------- description

TEST_F(SimStateRun, BothRoadsHandMatlabTheChartChecksumAndTheDecodedVarInfo) {
  struct Case {
    const char* model;
    uint32_t chart;
    int inputs;
    const char* output_name;
    const char* flag_name;
    // Each word is below 2^32 and therefore exact in a double, so the words can be compared with
    // ==.
    double checksum[4];
  };
  const Case cases[] = {
      {"Tovrin",
       3,
       1,
       "output",
       "is_active_c3_Tovrin",
       {501372885.0, 2426027561.0, 2592217101.0, 772875825.0}},
      {"Tovrin",
       6,
       3,
       "i_q",
       "is_active_c6_Tovrin",
       {3066568390.0, 3331967046.0, 3121084574.0, 1399791618.0}},
      {"Wembra",
       5,
       3,
       "Uq_lin_out",
       "is_active_c5_Wembra",
       {2838187677.0, 4151898657.0, 2878633164.0, 1249292899.0}},
      {"Yarlun",
       1,
       3,
       "Uq_out",
       "is_active_c1_Yarlun",
       {2938816218.0, 4276473382.0, 268538352.0, 3426867129.0}},
  };
  // Used for both directions, so a save and a restore are held to the same description. Its
  // ASSERTs leave the lambda only.
  auto expect_description = [](const mxArray* info, const Case& k) {
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(mxIsStruct(info));
    EXPECT_EQ(mxGetNumberOfElements(info), 1u);
    // Names are checked by position as well as by spelling, so a struct with the same fields in
    // another order would fail.
    ASSERT_EQ(mxGetNumberOfFields(info), 2);
    EXPECT_STREQ(mxGetFieldNameByNumber(info, 0), "chartChecksum");
    EXPECT_STREQ(mxGetFieldNameByNumber(info, 1), "varInfo");
    const mxArray* checksum = mxGetField_730(info, 0, "chartChecksum");
    ASSERT_NE(checksum, nullptr);
    EXPECT_EQ(mxGetClassID(checksum), mxDOUBLE_CLASS);
    EXPECT_FALSE(mxIsComplex(checksum));
    ASSERT_EQ(mxGetM(checksum), 1u);
    ASSERT_EQ(mxGetN(checksum), 4u);
    for (int w = 0; w < 4; ++w) EXPECT_EQ(mxGetPr(checksum)[w], k.checksum[w]) << "word " << w;

    const mxArray* var_info = mxGetField_730(info, 0, "varInfo");
    ASSERT_NE(var_info, nullptr);
    ASSERT_TRUE(mxIsStruct(var_info));
    EXPECT_EQ(mxGetM(var_info), 1u);
    ASSERT_EQ(mxGetN(var_info), 2u);
    ASSERT_EQ(mxGetNumberOfFields(var_info), 4);
    const char* fields[] = {"type", "srcId", "name", "auxInfo"};
    for (int f = 0; f < 4; ++f) EXPECT_STREQ(mxGetFieldNameByNumber(var_info, f), fields[f]);
    const double type[] = {1.0, 8.0};
    const double src[] = {5.0, 0.0};
    // The description lists the variables in the order of the raw state: element 1 is the output,
    // element 2 the active flag.
    const char* names[] = {k.output_name, k.flag_name};
    for (size_t e = 0; e < 2; ++e) {
      SCOPED_TRACE("varInfo element " + std::to_string(e + 1));
      for (auto [field, value] : {std::pair{"type", type[e]}, std::pair{"srcId", src[e]}}) {
        const mxArray* a = mxGetField_730(var_info, e, field);
        ASSERT_NE(a, nullptr) << field;
        EXPECT_EQ(mxGetClassID(a), mxDOUBLE_CLASS) << field;
        EXPECT_EQ(mxGetNumberOfElements(a), 1u) << field;
        EXPECT_EQ(mxGetPr(a)[0], value) << field;
      }
      const mxArray* name = mxGetField_730(var_info, e, "name");
      EXPECT_TRUE(mxIsChar(name));
      EXPECT_EQ(mxGetM(name), 1u);
      EXPECT_EQ(text_of(name), names[e]);
      const mxArray* aux = mxGetField_730(var_info, e, "auxInfo");
      ASSERT_NE(aux, nullptr);
      EXPECT_EQ(mxGetClassID(aux), mxDOUBLE_CLASS);
      // auxInfo has to be there as an empty 0x0 double; a field left unset would give null and
      // stop at the check above.
      EXPECT_EQ(mxGetM(aux), 0u);
      EXPECT_EQ(mxGetN(aux), 0u);
    }
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.model) + " chart " + std::to_string(k.chart));
    host::Block& b = started(k.model, k.chart, k.inputs);
    keeps_live_count("save and restore", [&] {
      ReplacedSfprivate sfprivate;
      mx::ArrayPtr saved = b.get_sim_state();
      ASSERT_NE(saved, nullptr);
      // The test double keeps the last call's arguments, so the save's description has to be
      // examined before the restore below replaces it.
      expect_description(sfprivate->info.get(), k);
      b.set_sim_state(saved.get());
      // One call for the save and one for the restore, both through the same replacement.
      EXPECT_EQ(sfprivate->calls, 2);
      expect_description(sfprivate->info.get(), k);
      sfprivate->forget();
    });
    next_model();
  }
}

}  // namespace
