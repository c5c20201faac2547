// The vector-control blocks as the simulator loads them: the real MEX files,
// driven through mexFunction by the host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/block.h"
#include "host/mex_file.h"
#include "host/model.h"
#include "host/run.h"
#include "mx/array_ptr.h"
#include "support/live_arrays.h"
#include "support/temp_path.h"

namespace {

// Loads the built MEX file of each block, drives it through the host with method flags, and
// compares the block's record, states and outputs with expected values. Most tests go through the
// fixture: make() builds a block from its parameters, started() also runs set-up and start, and
// the test then writes inputs, calls the outputs flag and reads back what changed. Set-up has to
// come before the other calls, because it declares the ports and states they work on. The later
// tests turn to the glue around the blocks: flags without a method, simulation state calls, a
// command-line call and a renamed file.
const std::string kMexDir = SFB_MEX_DIR;
const std::string kSuffix = SFB_MEX_SUFFIX;

std::string mex_path(const std::string& name) { return kMexDir + "/" + name + kSuffix; }

// The name serves as file name and as the last part of the block path; the two counts are what
// set-up must declare.
struct BlockKind {
  const char* name;
  int num_params;
  int num_states;
};
// Jastel has to stay first: tests that take kBlocks[0] use 14 as its state count, and some expect
// its name in error messages.
const BlockKind kBlocks[] = {{"Jastel", 22, 14}, {"Zentor", 22, 14}, {"Kolvar", 26, 17}};

// A parameter set under which every block runs with finite values.
std::vector<double> default_params(int n) {
  std::vector<double> p = {1e-4, 0.05, 0.05, 0.05, 5e-4, 10.0, 2.0,  2e-3, 2e-3,
                           2.0,  2e-3, 2e-3, 12.0, 10.0, 0.2,  2e-4, 2e-4, 0.0124,
                           2e-4, 400., 0.01, 1e-3, 50.0, 0.01, 50.0, 0.01};
  // The list holds 26 values, the largest count a block takes. A smaller n keeps the first n, and
  // a larger one pads with zeros: n = 27, one too many for Kolvar, adds a final 0.0.
  p.resize(static_cast<size_t>(n));
  return p;
}

class VcBlock : public testsupport::LiveArrayTest {
 protected:
  // Takes the parameters as ready arrays, so a test can pass one that is no double scalar. The
  // arrays are moved into the block's configuration, and the caller's vector is used up.
  std::unique_ptr<host::Block> make(const std::string& name, std::vector<mx::ArrayPtr> params) {
    file_ = std::make_shared<host::MexFile>(mex_path(name));
    model_ = std::make_unique<host::Model>("m");
    host::BlockConfig c;
    c.path = "m/" + name;
    c.params = std::move(params);
    return std::make_unique<host::Block>(file_, *model_, std::move(c));
  }
  std::unique_ptr<host::Block> make(const std::string& name, const std::vector<double>& values) {
    std::vector<mx::ArrayPtr> params;
    // Position in the vector becomes the parameter index, the same index that set_param() takes
    // later.
    for (double v : values) params.push_back(mx::scalar(v));
    return make(name, std::move(params));
  }
  // Set up and start a block with the default parameters.
  std::unique_ptr<host::Block> started(const BlockKind& k) {
    // No outputs call has been made on the block returned here, so a test's first kFlagOutputs
    // call is the block's first.
    auto b = make(k.name, default_params(k.num_params));
    b->setup();
    host::BlockRun(*b).start();
    return b;
  }
  void TearDown() override {
    // The blocks are locals of the test bodies and are gone by now. File and model would otherwise
    // live until the fixture is destroyed, which is after the base class's TearDown().
    file_.reset();
    model_.reset();
    LiveArrayTest::TearDown();
  }
  std::shared_ptr<host::MexFile> file_;
  std::unique_ptr<host::Model> model_;
};

TEST_F(VcBlock, SetUpDeclaresTheInterface) {
  for (const BlockKind& k : kBlocks) {
    auto b = make(k.name, default_params(k.num_params));
    b->setup();
    const BlockRecord& r = b->record();
    SCOPED_TRACE(k.name);
    EXPECT_EQ(b->error_status(), nullptr);
    EXPECT_EQ(r.num_params_declared, k.num_params);
    EXPECT_EQ(r.num_cont_states, 0);
    EXPECT_EQ(r.num_disc_states, k.num_states);
    // ASSERT stops the test here on a wrong count, since the loop below indexes six ports. The
    // same holds for the five outputs.
    ASSERT_EQ(r.num_inputs, 6);
    const int in_widths[] = {1, 1, 1, 1, 1, 3};
    for (int p = 0; p < 6; ++p) {
      EXPECT_EQ(r.inputs[p].width, in_widths[p]);
      EXPECT_EQ(r.inputs[p].direct_feedthrough, 1);
      EXPECT_EQ(r.inputs[p].contiguous, 1);
    }
    ASSERT_EQ(r.num_outputs, 5);
    const int out_widths[] = {3, 1, 1, 1, 1};
    for (int p = 0; p < 5; ++p) EXPECT_EQ(r.outputs[p].width, out_widths[p]);
    EXPECT_EQ(r.num_sample_times, 1);
    // One sum covers five counts, so a failure says only that one of them is not zero.
    EXPECT_EQ(r.num_rwork + r.num_iwork + r.num_pwork + r.num_modes + r.num_nonsampled_zcs, 0);
    EXPECT_EQ(ssGetSimStateCompliance(&r), 1u);
    EXPECT_EQ(r.options, 0u);
  }
}

TEST_F(VcBlock, AnotherParameterCountDeclaresOnlyTheCount) {
  for (const BlockKind& k : kBlocks) {
    // One too few and one too many, so a block that checks only for missing parameters fails here.
    // For Jastel these are 21 and 23.
    for (int n : {k.num_params - 1, k.num_params + 1}) {
      auto b = make(k.name, default_params(n));
      b->setup();
      const BlockRecord& r = b->record();
      SCOPED_TRACE(std::string(k.name) + " with " + std::to_string(n));
      // The declared count is set even on a mismatch. Declared and given counts then differ in the
      // record, which is how a caller can tell.
      EXPECT_EQ(r.num_params_declared, k.num_params);
      EXPECT_EQ(r.num_params, n);
      EXPECT_EQ(r.num_disc_states, 0);
      EXPECT_EQ(r.num_inputs, 0);
      EXPECT_EQ(r.num_outputs, 0);
      EXPECT_EQ(r.num_sample_times, 0);
      EXPECT_EQ(b->error_status(), nullptr);  // the block reports nothing itself
    }
  }
}

TEST_F(VcBlock, RefusedPortCountsEndTheSetUp) {
  // Five outputs would fit a limit of 5, so that case shows that set-up stops at the refused
  // inputs and doesn't go on to the outputs.
  for (int max_ports : {5, 4}) {
    file_ = std::make_shared<host::MexFile>(mex_path("Jastel"));
    model_ = std::make_unique<host::Model>("m");
    host::BlockConfig c;
    c.path = "m/Jastel";
    for (double v : default_params(22)) c.params.push_back(mx::scalar(v));
    c.max_ports = max_ports;
    host::Block b(file_, *model_, std::move(c));
    b.setup();
    // The states are declared before the ports, so their count remains although set-up ends early.
    EXPECT_EQ(b.record().num_disc_states, 14);
    EXPECT_EQ(b.record().num_inputs, 0) << max_ports;  // 6 inputs refused
    EXPECT_EQ(b.record().num_outputs, 0);
    EXPECT_EQ(b.record().num_sample_times, 0);
  }
}

TEST_F(VcBlock, InitialConditionsWriteExactlyTheDeclaredStates) {
  for (const BlockKind& k : kBlocks) {
    auto b = make(k.name, default_params(k.num_params));
    b->setup();
    // Nonzero values go in first; otherwise a state the method skipped could pass as zero. The
    // guards then show that nothing was written beyond the declared states.
    for (int i = 0; i < b->num_states(); ++i) b->states()[i] = 100.0 + i;
    b->call(kFlagInitializeConditions);
    for (int i = 0; i < k.num_states; ++i)
      EXPECT_EQ(b->states()[i], 0.0) << k.name << " state " << i;
    EXPECT_TRUE(b->state_guards_intact()) << k.name;
  }
}

TEST_F(VcBlock, SampleTimeIsTheFirstElementOfTs) {
  std::vector<mx::ArrayPtr> params;
  mx::ArrayPtr ts(mxCreateDoubleMatrix_730(1, 3, mxREAL));
  // Three different values, so reading another element as the period, or the second as the offset,
  // would show.
  mxGetPr(ts.get())[0] = 2.5e-4;
  mxGetPr(ts.get())[1] = 7.0;
  mxGetPr(ts.get())[2] = 9.0;
  params.push_back(std::move(ts));
  // The other 21 parameters are needed to reach the count of 22; with any other count set-up would
  // declare no sample time.
  for (int i = 1; i < 22; ++i)
    params.push_back(mx::scalar(default_params(22)[static_cast<size_t>(i)]));
  auto b = make("Jastel", std::move(params));
  b->setup();
  b->call(kFlagInitializeSampleTimes);
  EXPECT_EQ(b->record().sample_time[0], 2.5e-4);
  EXPECT_EQ(b->record().offset_time[0], 0.0);
}

TEST_F(VcBlock, FirstCallWithZeroInputsPutsOutZeros) {
  for (const BlockKind& k : kBlocks) {
    if (std::string(k.name) == "Kolvar") continue;  // Kolvar's seeded flux moves its angle
    auto b = started(k);
    b->call(kFlagOutputs);
    SCOPED_TRACE(k.name);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(b->output(0)[j], 0.0);
    EXPECT_EQ(b->output(1)[0], 0.0);
    EXPECT_EQ(b->output(2)[0], 0.0);
    // The angle (state 5) and speed (state 6) are not in this list, so the test says nothing about
    // where the observer leaves them.
    for (int i : {0, 1, 2, 3, 4, 9, 10}) EXPECT_EQ(b->states()[i], 0.0) << "state " << i;
  }
}

TEST_F(VcBlock, UnusedPortsAreNeitherReadNorWritten) {
  for (const BlockKind& k : kBlocks) {
    auto a = started(k);
    auto b = started(k);
    for (auto* blk : {a.get(), b.get()}) {
      // Marker values that the block would hardly compute itself; they must still be there after
      // 20 calls.
      blk->output(3)[0] = 123.0;
      blk->output(4)[0] = -456.0;
    }
    for (int call = 0; call < 20; ++call) {
      for (auto* blk : {a.get(), b.get()}) {
        blk->input(0)[0] = 50.0;
        blk->input(5)[0] = 0.3;
        blk->input(5)[1] = -0.1;
        blk->input(5)[2] = -0.2;
      }
      // Only b gets the noise, and it changes with each call: port 2 holds 2000003 at call 3. Any
      // use of these ports would make b drift away from a.
      for (int p = 1; p <= 4; ++p) b->input(p)[0] = 1e6 * p + call;  // noise on unused inputs
      a->call(kFlagOutputs);
      b->call(kFlagOutputs);
    }
    SCOPED_TRACE(k.name);
    for (int i = 0; i < k.num_states; ++i)
      EXPECT_EQ(std::memcmp(&a->states()[i], &b->states()[i], 8), 0);
    for (int p = 0; p < 3; ++p)
      for (int j = 0; j < b->output_width(p); ++j)
        EXPECT_EQ(std::memcmp(&a->output(p)[j], &b->output(p)[j], 8), 0);
    EXPECT_EQ(b->output(3)[0], 123.0);
    EXPECT_EQ(b->output(4)[0], -456.0);
  }
}

TEST_F(VcBlock, OutputsLagTheObserverByOneCall) {
  for (const BlockKind& k : kBlocks) {
    auto b = started(k);
    for (int call = 0; call < 50; ++call) {
      b->input(0)[0] = 80.0;
      b->input(5)[0] = 0.4 * std::sin(0.3 * call);
      b->input(5)[1] = 0.4 * std::sin(0.3 * call - 2.0);
      // The third current balances the other two, so the three phases sum to zero.
      b->input(5)[2] = -(b->input(5)[0] + b->input(5)[1]);
      // Read before the call because the call itself moves both states. The output must be the old
      // value divided by 3, so an output taken after the observer's update would fail.
      const double theta_before = b->states()[5];
      const double w_before = b->states()[6];
      b->call(kFlagOutputs);
      ASSERT_EQ(b->output(1)[0], w_before / 3.0) << k.name << " call " << call;
      ASSERT_EQ(b->output(2)[0], theta_before / 3.0) << k.name << " call " << call;
    }
  }
}

TEST_F(VcBlock, AParameterChangeReachesTheNextCallButNotTheSamplePeriod) {
  auto a = started(kBlocks[0]);
  auto b = started(kBlocks[0]);
  for (auto* blk : {a.get(), b.get()}) {
    blk->input(0)[0] = 100.0;  // a speed error: the speed controller acts
    blk->call(kFlagOutputs);
  }
  const double ts = b->record().sample_time[0];
  // Set between two output calls, without a new set-up or start, so the block has to read its
  // parameters on each call to notice it.
  b->set_param(1, mx::scalar(0.5));  // Kp_w ten times larger
  a->call(kFlagOutputs);
  b->call(kFlagOutputs);
  EXPECT_NE(a->states()[0], b->states()[0]);  // I_w grows with Kp_w
  EXPECT_EQ(b->record().sample_time[0], ts);
  // The same change made before the first call gives the same states.
  auto c = started(kBlocks[0]);
  c->input(0)[0] = 100.0;
  c->call(kFlagOutputs);
  c->set_param(1, mx::scalar(0.5));
  c->call(kFlagOutputs);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(std::memcmp(&b->states()[i], &c->states()[i], 8), 0);
}

TEST_F(VcBlock, ANewTsReachesTheNextCallsIntegratorsButNotTheSampleTime) {
  // Each output call starts from the initial conditions with an estimated
  // electrical speed w_e = 96 (mechanical 32) and runs with w_ref = 100 and
  // no current, under Kp_w = 0.25, Ti_w = 0.5, Is_lim = 1000:
  //   angle advance  theta_e = 0 + Ts*w_e = 96*Ts
  //   speed integral I_w = 0 + ((Kp_w*Ts)/Ti_w)*(100 - 32) = 34*Ts
  // (iq_ref = 17 + 10*17 = 187 stays inside Is_lim: no anti-windup). Ts is a
  // power of two, so both are exact.
  struct Case {
    double ts;
    double theta_e;
    double I_w;
  };
  constexpr double kTsAtSetUp = 0.0009765625;  // 2^-10
  // Worked for 2^-10: 96/1024 = 0.09375 and 34/1024 = 0.033203125. The next rows double and halve
  // the period, and both results scale with it.
  const Case calls[] = {{kTsAtSetUp, 0.09375, 0.033203125},
                        {0.001953125, 0.1875, 0.06640625},         // 2^-9, set after start
                        {0.00048828125, 0.046875, 0.0166015625}};  // 2^-11
  for (const BlockKind& k : kBlocks) {
    std::vector<double> p = default_params(k.num_params);
    p[0] = kTsAtSetUp;
    p[1] = 0.25;     // Kp_w
    p[2] = 0.5;      // Ti_w
    // The default limit of 10 would cut the reference of 187 and add an anti-windup term to I_w.
    p[13] = 1000.0;  // Is_lim
    auto b = make(k.name, p);
    b->setup();
    host::BlockRun(*b).start();
    for (const Case& c : calls) {
      SCOPED_TRACE(std::string(k.name) + ", Ts " + std::to_string(c.ts));
      b->set_param(0, mx::scalar(c.ts));
      // Clears what the previous case integrated. The speed has to be set after this call, which
      // would zero it again.
      b->call(kFlagInitializeConditions);
      b->states()[6] = 96.0;
      b->input(0)[0] = 100.0;
      b->call(kFlagOutputs);
      EXPECT_EQ(b->states()[5], c.theta_e) << "theta_e";
      EXPECT_EQ(b->states()[0], c.I_w) << "I_w";
      EXPECT_EQ(b->output(1)[0], 32.0);
      EXPECT_EQ(b->record().sample_time[0], kTsAtSetUp);
      EXPECT_EQ(b->record().offset_time[0], 0.0);
    }
  }
}

TEST_F(VcBlock, ParametersWithoutDoubleDataReadAsNaN) {
  // Parameter 13 (Is_lim) given as empty, as int8, as a char array: the
  // block reads NaN and never reads outside the data.
  std::vector<mx::ArrayPtr> variants;
  variants.emplace_back(mxCreateDoubleMatrix_730(0, 0, mxREAL));
  variants.emplace_back(mxCreateNumericMatrix_730(1, 1, mxINT8_CLASS, mxREAL));
  variants.emplace_back(mxCreateString("x"));
  for (auto& bad : variants) {
    std::vector<mx::ArrayPtr> params;
    for (double v : default_params(22)) params.push_back(mx::scalar(v));
    // Only this position changes, so the count stays at 22 and set-up declares the full interface.
    params[13] = std::move(bad);
    auto b = make("Jastel", std::move(params));
    b->setup();
    host::BlockRun(*b).start();
    b->input(0)[0] = 100.0;
    b->call(kFlagOutputs);
    // A NaN limit passes the speed controller's output unchanged (the test
    // with NaN is false), so the integrator stays finite.
    EXPECT_TRUE(std::isfinite(b->states()[0]));
    b->clear_error_status();
  }
  // A NaN in Kp_w reaches the integrator.
  std::vector<mx::ArrayPtr> params;
  for (double v : default_params(22)) params.push_back(mx::scalar(v));
  // A double matrix without elements: the class is right but there is no value to read.
  params[1].reset(mxCreateDoubleMatrix_730(1, 0, mxREAL));
  auto b = make("Jastel", std::move(params));
  b->setup();
  host::BlockRun(*b).start();
  // The inputs are left alone: a NaN gain gives NaN even when multiplied by a speed error of zero.
  b->call(kFlagOutputs);
  EXPECT_TRUE(std::isnan(b->states()[0]));
}

// ------------------------------------------------------------- the glue

TEST_F(VcBlock, MethodsThatDoNothingLeaveStatesAndOutputs) {
  auto b = started(kBlocks[0]);
  b->input(0)[0] = 60.0;
  b->input(5)[0] = 0.2;
  b->call(kFlagOutputs);
  // Copies rather than pointers, since states() and output() give access to the block's live data.
  std::vector<double> states(b->states(), b->states() + 14);
  std::vector<double> out(b->output(0), b->output(0) + 3);
  // Start and terminate are sent in the middle of a run here, so the test fails if either resets a
  // state.
  for (int flag :
       std::initializer_list<int>{kFlagUpdate, kFlagDerivatives, kFlagStart, kFlagTerminate}) {
    b->call(flag);
    EXPECT_EQ(b->error_status(), nullptr) << flag;
  }
  for (int i = 0; i < 14; ++i) EXPECT_EQ(b->states()[i], states[static_cast<size_t>(i)]);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(b->output(0)[j], out[static_cast<size_t>(j)]);
}

TEST_F(VcBlock, FlagsWithoutAMethodGetTheGluesOwnError) {
  auto b = started(kBlocks[0]);
  b->call(kFlagOutputs);
  std::vector<double> states(b->states(), b->states() + 14);
  for (int flag : std::initializer_list<int>{kFlagCheckParameters, kFlagSetWorkWidths,
                                             kFlagProcessParameters, kFlagRtw, kFlagEnable,
                                             kFlagDisable, kFlagExtModeExec, 110, 200, -3}) {
    // Without this, the message left by the previous flag could satisfy the check for the next
    // one.
    b->clear_error_status();
    b->call(flag);
    ASSERT_NE(b->error_status(), nullptr) << flag;
    EXPECT_NE(std::string(b->error_status()).find("does not handle method flag"),
              std::string::npos);
  }
  // For these two the test asks only for some error and leaves the wording open.
  for (int flag : std::initializer_list<int>{kFlagZeroCrossings, kFlagGetTimeOfNextVarHit}) {
    b->clear_error_status();
    b->call(flag);
    EXPECT_NE(b->error_status(), nullptr) << flag;
  }
  for (int i = 0; i < 14; ++i) EXPECT_EQ(b->states()[i], states[static_cast<size_t>(i)]);
}

TEST_F(VcBlock, FlagsThatAreNoIntegerAreUnknownFlagsNamedAsGiven) {
  // Only a double holding an integer in the int range is a method flag; the
  // message names anything else as it was given. 104.9 must not run the
  // outputs method (no state moves).
  auto b = started(kBlocks[0]);
  b->input(0)[0] = 60.0;
  b->input(5)[0] = 0.2;
  struct Case {
    mx::ArrayPtr flag;
    const char* named;
  };
  std::vector<Case> cases;
  cases.push_back({mx::scalar(104.9), "104.9"});
  cases.push_back({mx::scalar(std::nan("")), "NaN"});
  cases.push_back({mx::scalar(1e300), "1e+300"});
  cases.push_back({mx::scalar(-1e300), "-1e+300"});
  cases.push_back({mx::scalar(HUGE_VAL), "Inf"});
  cases.push_back({mx::scalar(1e10), "10000000000"});
  // This is 104 plus 2^32. Cut down to 32 bits it would become 104, the outputs flag, so the range
  // has to be checked before the conversion.
  cases.push_back({mx::scalar(104.0 + 4294967296.0), "4294967400"});
  cases.push_back({mx::ArrayPtr(mxCreateString("outputs")), "'outputs'"});
  cases.push_back({mx::ArrayPtr(mxCreateString("out\nputs\t")), "'out?puts?'"});
  // Long text is cut after 27 characters and gets three dots, 30 characters between the quotes.
  cases.push_back({mx::ArrayPtr(mxCreateString("a flag given as a rather long text")),
                   "'a flag given as a rather lo...'"});
  cases.push_back({mx::ArrayPtr(mxCreateDoubleMatrix_730(0, 0, mxREAL)), "<0x0 double>"});
  // An integer class is not converted, even for a single element; the message gives size and class
  // instead of a value.
  cases.push_back(
      {mx::ArrayPtr(mxCreateNumericMatrix_730(1, 1, mxUINT8_CLASS, mxREAL)), "<1x1 uint8>"});
  cases.push_back({nullptr, "(none)"});
  for (const Case& c : cases) {
    b->clear_error_status();
    // Calls the file directly because the flag has to arrive as an arbitrary array. The block's
    // record travels in the second output slot and the flag in the fourth input.
    mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(&b->record())};
    mxArray* prhs[4] = {nullptr, nullptr, nullptr, c.flag.get()};
    b->file().call(-1, plhs, 4, prhs);
    // Must stop on null, because the next check builds a std::string from the pointer.
    ASSERT_NE(b->error_status(), nullptr) << c.named;
    EXPECT_EQ(std::string(b->error_status()),
              std::string("S-function 'Jastel' does not handle method flag ") + c.named + ".");
    // The inputs set above are not zero, so an outputs call run by mistake would move some state
    // away from zero.
    for (int i = 0; i < 14; ++i) EXPECT_EQ(b->states()[i], 0.0) << c.named;
  }
  // An integer flag of no method keeps its plain number.
  b->clear_error_status();
  b->call(110);
  EXPECT_STREQ(b->error_status(), "S-function 'Jastel' does not handle method flag 110.");
}

TEST_F(VcBlock, SimulationStateCallsSetTheGluesMessages) {
  auto b = started(kBlocks[0]);
  // The call returns no array and reports through the block's error status; it doesn't throw.
  mx::ArrayPtr state = b->get_sim_state();
  EXPECT_EQ(state, nullptr);
  EXPECT_STREQ(b->error_status(), "Unexpected call to mdlGetSimState (MDL_SIM_STATE not defined)");
  b->clear_error_status();
  mx::ArrayPtr some = mx::scalar(1.0);
  b->set_sim_state(some.get());
  EXPECT_STREQ(b->error_status(), "Unexpected call to mdlSetSimState (MDL_SIM_STATE not defined)");
}

TEST_F(VcBlock, ACommandLineCallIsAnError) {
  auto file = std::make_shared<host::MexFile>(mex_path("Jastel"));
  mx::ArrayPtr cmd = mx::text("sf_get_check_sum");
  // No block takes part in this call, so the error arrives as an exception and not as a block's
  // error status.
  EXPECT_THROW(file->call_command_line({cmd.get()}), host::MatlabError);
}

TEST_F(VcBlock, AMexFileUnderAnotherNameIsRefusedAtSetUp) {
  // In a folder of this test's own, under the name the message shows.
  const std::string folder = testsupport::temp_path("renamed");
  std::filesystem::create_directories(folder);
  const std::string copy = folder + "/Renamed" + kSuffix;
  {
    // The inner scope closes both streams, so the copy is completely written before it is loaded
    // below.
    std::ifstream src(mex_path("Jastel"), std::ios::binary);
    std::ofstream dst(copy, std::ios::binary);
    dst << src.rdbuf();
  }
  file_ = std::make_shared<host::MexFile>(copy);
  model_ = std::make_unique<host::Model>("m");
  host::BlockConfig c;
  c.path = "m/Renamed";
  for (double v : default_params(22)) c.params.push_back(mx::scalar(v));
  host::Block b(file_, *model_, std::move(c));
  b.setup();
  ASSERT_NE(b.error_status(), nullptr);
  // The message has to give both the name the file was loaded under and the name built into the
  // block.
  EXPECT_NE(std::string(b.error_status()).find("'Renamed'"), std::string::npos);
  EXPECT_NE(std::string(b.error_status()).find("'Jastel'"), std::string::npos);
  // A wrong parameter count still sets this field, so zero shows that the name check comes before
  // the sizes method.
  EXPECT_EQ(b.record().num_params_declared, 0);  // initialize sizes never ran
}

}  // namespace
