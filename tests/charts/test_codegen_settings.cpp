// The code-generation settings of the chart blocks through the host, beyond
// the main roads: the block checksum words of every variant and build setup,
// the simulation modes that count as plain simulation, external mode, which
// optimisation properties are asked with and without a generic callback, the
// input-port and output-port marks from the information, the magnitude
// floor's single input, failing queries, and the cached information shared
// by the chart blocks of a model.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace {

using charttest::ChartTest;

// Checks set work widths and RTW case by case against literal results. A test describes a chart's
// answers in a ChartInfo, information() turns them into the MATLAB struct that the model hands
// out, and the call's effect is read from the block record, the request log or the error text. The
// library caches the information across blocks, so the loops start each case with fresh(), which
// unloads the library; otherwise one case could be answered with the information of the one
// before. Mode, callback and information are set on the model before the first set work widths of
// a case.
constexpr uint32_t kBit8 = 1u << 8;
constexpr uint32_t kBit10 = 1u << 10;
constexpr uint32_t kBit14 = 1u << 14;
constexpr uint32_t kBit29 = 1u << 29;

using Requests = std::vector<std::pair<int, int32_t>>;

// The log order is kept, so comparing two lists also checks the sequence in which set work widths
// sends its requests.
Requests requests_of(const host::Model& model) {
  Requests r;
  for (const host::CallbackRequest& q : model.callback_requests())
    r.emplace_back(q.request, q.value);
  return r;
}

std::vector<uint32_t> checksum_words(const BlockRecord& r) {
  return {r.checksums[0], r.checksums[1], r.checksums[2], r.checksums[3]};
}

// One chart's entry of the optimisation information; a property given as
// nullptr is left out, an empty list gives an empty array.
struct ChartInfo {
  // The one member without a default: ChartInfo c{4} describes chart 4 as inlinable, with RTWCG 1,
  // gateway property 0 and a reusable output.
  double chart;
  std::vector<double> inlinable{1.0};
  std::vector<double> rtwcg{1.0};
  std::vector<double> gateway{0.0};
  // Needs one value per input of the chart. A list of another length is an error in set work
  // widths, so even a test that does not look at the marks fills it in.
  std::vector<double> expressionable{};
  std::vector<double> reusable{1.0};
  std::vector<std::string> dwork{};
  // Compared with the struct field names as information() writes them, for example "RTWCG".
  std::vector<std::string> missing{};  // properties left out
};

// {1, 0, 1} gives a 1-by-3 row. An empty list gives a 0-by-0 array: the property is then present
// but holds no value, which differs from leaving it out through `missing`.
mx::ArrayPtr row_of(const std::vector<double>& values) {
  mx::ArrayPtr a(mxCreateDoubleMatrix_730(values.empty() ? 0 : 1, values.size(), mxREAL));
  for (size_t k = 0; k < values.size(); ++k) mxGetPr(a.get())[k] = values[k];
  return a;
}

mx::ArrayPtr information(const std::vector<ChartInfo>& charts) {
  // Starts as a struct array without fields, one element per chart; the fields are added as
  // properties are put, so a left-out property need not exist at all.
  mx::ArrayPtr list(mxCreateStructMatrix_730(1, charts.size(), 0, nullptr));
  for (size_t e = 0; e < charts.size(); ++e) {
    const ChartInfo& c = charts[e];
    auto put = [&](const char* name, mx::ArrayPtr value) {
      // The return comes before the field is added, and the unused value is freed by its ArrayPtr.
      // With a single chart the field is then absent from the whole array; with several, another
      // chart may still add it, and this element's field stays empty.
      for (const std::string& m : c.missing)
        if (m == name) return;
      // Fields belong to the whole array, so the first chart that has the property adds the field
      // and later charts find it there.
      if (mxGetFieldNumber(list.get(), name) < 0) mxAddField(list.get(), name);
      // The struct takes ownership of the value, hence release().
      mxSetField_730(list.get(), e, name, value.release());
    };
    put("chart", mx::scalar(c.chart));
    put("chart_inlinable", row_of(c.inlinable));
    put("RTWCG", row_of(c.rtwcg));
    put("gatewayCannotBeInlinedMultipleTimes", row_of(c.gateway));
    put("inputExpressionable", row_of(c.expressionable));
    put("outputReusable", row_of(c.reusable));
    // With no names this is a 1-by-0 cell, so the property exists and lists nothing.
    mx::ArrayPtr dwork(mxCreateCellMatrix_730(1, c.dwork.size()));
    for (size_t k = 0; k < c.dwork.size(); ++k)
      mxSetCell_730(dwork.get(), k, mxCreateString(c.dwork[k].c_str()));
    put("dwork", std::move(dwork));
  }
  const char* top[] = {"charts"};
  mx::ArrayPtr info(mxCreateStructMatrix_730(1, 1, 1, top));
  // The list now belongs to the outer struct; its ArrayPtr must let go of it to avoid a second
  // destroy.
  mxSetField_730(info.get(), 0, "charts", list.release());
  return info;
}

// A MATLAB function that fails: it leaves its error pending and reports it by a non-zero result.
// It cannot throw, being noexcept.
int failing_function(void*, int, mxArray**, int, mxArray**) noexcept {
  mex_error_post("sf_optimization_info: MATLAB went wrong.");
  return 1;
}

// Reports success but leaves its output slots unwritten. A caller that looked at the result alone
// would go on without an answer.
int silent_function(void*, int, mxArray**, int, mxArray**) noexcept { return 0; }

class CodegenSettings : public ChartTest {
 protected:
  // The message of the MATLAB error that `f` raises ("" when none).
  static std::string matlab_error(const std::function<void()>& f) {
    // Catches MatlabError alone. An exception of an unrelated type leaves the function and fails
    // the test, so it cannot pass for the expected message.
    try {
      f();
    } catch (const host::MatlabError& e) {
      return e.what();
    }
    return "";
  }
};

// ------------------------------------------------------------ plain settings

TEST_F(CodegenSettings, EveryVariantStoresItsBlockChecksumWordsOfItsBuildSetup) {
  // Expected words are written out as literals and not taken from the model configuration, so a
  // change of the configured checksums shows up here.
  struct Words {
    const char* what;
    std::vector<uint32_t> words;
  };
  const Words floor{"magnitude floor", {3017259150u, 896322141u, 4189199329u, 2240602219u}};
  const Words voltage{"voltage limiter", {3919337604u, 47748736u, 1437433465u, 3595838048u}};
  const Words linear{"linear voltage limiter", {2328901193u, 75741220u, 4081690244u, 1020828481u}};
  const Words current{"current limiter", {1067576725u, 3600556037u, 1544606674u, 1600013697u}};
  const Words voltage_alt{"voltage limiter, alternate setup",
                          {3316251335u, 2265248076u, 3120186324u, 3538971446u}};
  const Words linear_alt{"linear voltage limiter, alternate setup",
                         {1830408084u, 2998238816u, 196810036u, 2368646147u}};
  const Words current_alt{"current limiter, alternate setup",
                          {3293881902u, 628136931u, 3934314285u, 3979406232u}};
  struct Case {
    const char* model;
    uint32_t chart;
    int inputs;
    // A reference to one of the objects above, so those must be declared before the table and
    // outlive it.
    const Words& words;
  };
  // The words follow the variant and the build setup, not the chart number: chart 4 of Tovrin and
  // chart 1 of Yarlun share the voltage limiter's words, while chart 4 of Dolvane has those of the
  // alternate setup.
  const Case cases[] = {
      {"Tovrin", 3, 1, floor},       {"Tovrin", 7, 1, floor},        {"Tovrin", 4, 3, voltage},
      {"Tovrin", 5, 3, linear},      {"Tovrin", 6, 3, current},      {"Palvek", 4, 3, voltage},
      {"Quenby", 5, 3, linear},      {"Selmik", 6, 3, current},      {"Tarvel", 4, 3, voltage},
      {"Ulmind", 5, 3, linear},      {"Vornak", 6, 3, current},      {"Yarlun", 1, 3, voltage},
      {"Yarlun", 2, 3, linear},      {"Yarlun", 3, 3, current},      {"Dolvane", 4, 3, voltage_alt},
      {"Dolvane", 5, 3, linear_alt}, {"Dolvane", 6, 3, current_alt}, {"Wembra", 4, 3, voltage_alt},
      {"Wembra", 5, 3, linear_alt},  {"Wembra", 6, 3, current_alt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.model) + " chart " + std::to_string(k.chart) + ": " + k.words.what);
    // Plain simulation and code generation store the same words.
    for (int mode : {kSimNormal, kSimCodeGeneration}) {
      host::Model& model = fresh(k.model);
      // Kind 1 makes mode 2 count as code generation. No information is set, so the model's
      // default answers serve every variant.
      model.set_simulation_mode(mode, mode == kSimCodeGeneration ? 1 : 0);
      host::Block& b = chart(k.chart, k.inputs);
      // A filler that none of the expected words equals, so a word that set work widths skipped
      // cannot pass.
      for (uint32_t& w : b.record().checksums) w = 0xDEADBEEFu;
      b.call(kFlagSetWorkWidths);
      ASSERT_EQ(b.error_status(), nullptr) << b.error_status();
      EXPECT_EQ(checksum_words(b.record()), k.words.words) << "mode " << mode;
    }
  }
}

TEST_F(CodegenSettings, ModesThatAreNeitherCodeGenerationNorExternalMakeOnlyThePlainSettings) {
  // The simulation mode and its kind, as passed to set_simulation_mode.
  struct Case {
    int mode;
    int kind;
  };
  // Simulation mode 2 is code generation only with kind 1, 3 or 4.
  for (const Case& k : {Case{kSimNormal, 0}, Case{kSimAccelerator, 0}, Case{kSimCodeGeneration, 0},
                        Case{kSimCodeGeneration, 2}, Case{kSimCodeGeneration, 5}}) {
    SCOPED_TRACE("mode " + std::to_string(k.mode) + ", kind " + std::to_string(k.kind));
    host::Model& model = fresh("Palvek");
    model.set_simulation_mode(k.mode, k.kind);
    host::Block& b = chart(5, 3);
    BlockRecord& r = b.record();
    // With bits 8, 14 and 0 set the word is 0x4101, and adding bit 10 gives 0x4501. The
    // code-generation branch would clear bit 14 for an inlinable chart, so a run through it would
    // show.
    r.flags = kBit8 | kBit14 | 0x1u;
    r.options = 0x80u;
    // Both bits of the optimisation field are set. The code-generation branch would turn 0x6 into
    // 0x2, so an unchanged 0x6 shows that it was not taken.
    for (int p = 0; p < 3; ++p) r.inputs[p].attributes = 0x6u;
    b.call(kFlagSetWorkWidths);
    ASSERT_EQ(b.error_status(), nullptr) << b.error_status();
    EXPECT_EQ(r.flags, kBit8 | kBit14 | 0x1u | kBit10)
        << "bits 8 and 14 are the code-generation branch's";
    EXPECT_EQ(r.options, 0x80u | kBit29);
    // The linear voltage limiter's words, the same as in the table of the checksum test: the
    // settings of plain simulation do not depend on which of these modes is active.
    EXPECT_EQ(checksum_words(r),
              (std::vector<uint32_t>{2328901193u, 75741220u, 4081690244u, 1020828481u}));
    EXPECT_EQ(r.methods.derivatives, nullptr);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(r.inputs[p].attributes, 0x6u);
    EXPECT_TRUE(sfr_inspect::chart_dwork(&b.record()).empty());
    EXPECT_EQ(model.optimization_info_requests(), 0);
    EXPECT_TRUE(model.callback_requests().empty());
  }
}

// ------------------------------------------------------------- external mode

TEST_F(CodegenSettings, ExternalModeRunsTheWholeCodeGenerationBranchButWritesNoChartType) {
  host::Model& model = fresh("Tovrin");
  model.set_simulation_mode(kSimExternal);
  ChartInfo c{4};
  c.inlinable = {1.0};
  c.rtwcg = {1.0};
  c.gateway = {1.0};
  // One value per input port. The middle one differs from its neighbours, so a shifted or uniform
  // marking would be noticed.
  c.expressionable = {1.0, 0.0, 1.0};
  c.reusable = {1.0};
  c.dwork = {"Uq_out_dw", "is_active_dw"};
  model.set_optimization_info(information({c}));
  host::Block& b = chart(4, 3);
  BlockRecord& r = b.record();
  r.flags = kBit14;
  // Starts as 1 where the information says 0, to show that a zero answer is written too and not
  // skipped.
  r.inputs[1].expressionable = 1;
  host::SimulationRun& run = run_of({&b});
  run.start();

  EXPECT_EQ(model.optimization_info_requests(), 1);
  // The values of 31 and 98 are the inlinable and gateway answers set above.
  EXPECT_EQ(requests_of(model), (Requests{{31, 1}, {92, 1}, {93, 1}, {98, 1}}));
  EXPECT_EQ(r.flags & (kBit8 | kBit10 | kBit14), kBit8 | kBit10);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(r.inputs[p].attributes, 0x2u) << "input " << p;
  EXPECT_EQ(r.inputs[0].expressionable, 1);
  EXPECT_EQ(r.inputs[1].expressionable, 0);
  EXPECT_EQ(r.inputs[2].expressionable, 1);
  EXPECT_EQ(r.outputs[1].reusable, 1);
  EXPECT_EQ(r.outputs[0].reusable, 0) << "output port 0 is not the chart's";
  EXPECT_EQ(sfr_inspect::chart_dwork(&b.record()),
            (std::vector<std::string>{"Uq_out_dw", "is_active_dw"}));

  // In external mode the RTW call succeeds but writes no pair, although set work widths took the
  // same branch as for code generation.
  b.call(kFlagRtw);
  EXPECT_EQ(b.error_status(), nullptr);
  EXPECT_TRUE(model.rtw_pairs().empty());
}

// --------------------------------------------------- the generic callback

TEST_F(CodegenSettings, TheCallbackGetsTheFourRequestsInOrderWithTheAnswersOfTheInformation) {
  host::Model& model = fresh("Ulmind");
  model.set_simulation_mode(kSimCodeGeneration, 4);
  ChartInfo c{6};
  c.inlinable = {3.0};  // any non-zero answer: inlinable
  // Passed on as it is: 5 reaches request 98 and the 3 above reaches request 31, neither reduced
  // to 0 or 1.
  c.gateway = {5.0};
  c.expressionable = {1.0, 1.0, 1.0};
  model.set_optimization_info(information({c}));
  host::Block& b = chart(6, 3);
  b.call(kFlagSetWorkWidths);
  ASSERT_EQ(b.error_status(), nullptr) << b.error_status();
  EXPECT_EQ(requests_of(model), (Requests{{31, 3}, {92, 1}, {93, 1}, {98, 5}}));
  for (const host::CallbackRequest& q : model.callback_requests())
    EXPECT_EQ(q.block_path, "Ulmind/chart6");
  // Inlinability is a test for non-zero, so the answer 3 leaves bit 14 clear, as 1 would.
  EXPECT_EQ(b.record().flags & kBit14, 0u);
  EXPECT_EQ(b.record().inputs[2].attributes, 0x2u);
}

TEST_F(CodegenSettings, RtwcgIsAskedWithOrWithoutACallbackAndTheGatewayPropertyOnlyWithOne) {
  const char kNoRtwcg[] =
      "Stateflow Internal Error: \nThe optimization information of block 'Vornak/chart5' has no "
      "'RTWCG' for "
      "chart 5.\n";
  const char kNoGateway[] =
      "Stateflow Internal Error: \nThe optimization information of block 'Vornak/chart5' has no "
      "'gatewayCannotBeInlinedMultipleTimes' for chart 5.\n";
  struct Case {
    bool callback;
    const char* missing;
    const char* message;  // "" when set work widths goes through
    Requests requests;
  };
  // The requests sent before each failure show the order of the steps: 31 goes out first, then
  // RTWCG is read, then 92 and 93 go out, and the gateway property is read last, for 98. Without a
  // callback the gateway property is not looked up, so its absence does no harm, while RTWCG is
  // still needed for bit 8.
  const Case cases[] = {
      {true, "RTWCG", kNoRtwcg, {{31, 1}}},
      {false, "RTWCG", kNoRtwcg, {}},
      {true, "gatewayCannotBeInlinedMultipleTimes", kNoGateway, {{31, 1}, {92, 1}, {93, 1}}},
      {false, "gatewayCannotBeInlinedMultipleTimes", "", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.callback ? "with" : "without") + " a callback, no " + k.missing);
    host::Model& model = fresh("Vornak");
    model.set_simulation_mode(kSimCodeGeneration, 1);
    // Set for each case because fresh() makes a new model with the callback switched on.
    model.set_generic_callback(k.callback);
    ChartInfo c{5};
    c.expressionable = {1.0, 1.0, 1.0};
    c.missing = {k.missing};
    model.set_optimization_info(information({c}));
    host::Block& b = chart(5, 3);
    EXPECT_EQ(matlab_error([&] { b.call(kFlagSetWorkWidths); }), k.message);
    EXPECT_EQ(requests_of(model), k.requests);
    // Bit 29 is among the settings that come after all the queries, so it is set just in the case
    // that goes through.
    EXPECT_EQ((b.record().options & kBit29) != 0, k.message[0] == '\0');
  }
}

TEST_F(CodegenSettings, OnlyBitZeroOfRtwcgSetsBit8) {
  struct Case {
    double rtwcg;
    bool bit8;
  };
  // Bit 8 is stored in the record itself and not sent as a request, so the result must be the same
  // with and without a callback.
  for (bool callback : {false, true}) {
    for (const Case& k :
         {Case{0.0, false}, Case{1.0, true}, Case{2.0, false}, Case{3.0, true}, Case{6.0, false}}) {
      SCOPED_TRACE(std::string(callback ? "with" : "without") + " a callback, RTWCG " +
                   std::to_string(k.rtwcg));
      host::Model& model = fresh("Quenby");
      model.set_simulation_mode(kSimCodeGeneration, 3);
      model.set_generic_callback(callback);
      ChartInfo c{4};
      c.rtwcg = {k.rtwcg};
      // The marks themselves do not matter here, but three must be listed, or the call would fail
      // on the input count.
      c.expressionable = {0.0, 0.0, 0.0};
      model.set_optimization_info(information({c}));
      host::Block& b = chart(4, 3);
      // The bit starts as the opposite of what the answer gives; the other
      // bits of the word stay.
      b.record().flags = (k.bit8 ? 0u : kBit8) | 0x10000u;
      b.call(kFlagSetWorkWidths);
      ASSERT_EQ(b.error_status(), nullptr) << b.error_status();
      EXPECT_EQ((b.record().flags & kBit8) != 0, k.bit8);
      // A bit outside those that set work widths changes: it shows that bit 8 is altered in place
      // and the word not rewritten.
      EXPECT_EQ(b.record().flags & 0x10000u, 0x10000u);
    }
  }
}

// --------------------------------------------------------- port settings

TEST_F(CodegenSettings,
       AnInlinableChartMarksItsPortsFromTheInformationAndANonInlinableOneLeavesThem) {
  struct Case {
    double inlinable;
    // The expected state of bit 14 afterwards: clear for an inlinable chart, set for one that is
    // not.
    uint32_t flags_bit14;
    // An inlinable chart gets 0x2 in bits 1 and 2 and keeps the rest: 0x6 becomes 0x2, 0xFFFFFFFF
    // loses bit 2 and becomes 0xFFFFFFFB, and 0x8 becomes 0xA.
    std::vector<uint32_t> attributes;  // of input ports 0..2 afterwards
    std::vector<int> expressionable;
    int reusable;
  };
  // Before: attributes 0x6, 0xFFFFFFFF, 0x8; expressionable 1, 0, 1; output 1 reusable.
  const Case cases[] = {
      {1.0, 0u, {0x2u, 0xFFFFFFFBu, 0xAu}, {0, 1, 0}, 0},
      {0.0, kBit14, {0x6u, 0xFFFFFFFFu, 0x8u}, {1, 0, 1}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.inlinable != 0.0 ? "inlinable" : "not inlinable");
    host::Model& model = fresh("Tarvel");
    model.set_simulation_mode(kSimCodeGeneration, 1);
    ChartInfo c{5};
    c.inlinable = {k.inlinable};
    // The opposite of the marks seeded below, like the reusable answer 0 against a seeded 1. Every
    // port mark therefore has to flip for the inlinable chart, and any flip is an error for the
    // other.
    c.expressionable = {0.0, 1.0, 0.0};
    c.reusable = {0.0};
    c.dwork = {"dw"};
    model.set_optimization_info(information({c}));
    host::Block& b = chart(5, 3);
    BlockRecord& r = b.record();
    // Starts bit 14 as the opposite of the expected state: expected 0 gives a set bit, expected
    // kBit14 gives 0. Both cases then prove a write.
    r.flags = k.flags_bit14 ^ kBit14;
    const uint32_t before[] = {0x6u, 0xFFFFFFFFu, 0x8u};
    const int marked[] = {1, 0, 1};
    for (int p = 0; p < 3; ++p) {
      r.inputs[p].attributes = before[p];
      r.inputs[p].expressionable = marked[p];
    }
    r.outputs[1].reusable = 1;
    b.call(kFlagSetWorkWidths);
    ASSERT_EQ(b.error_status(), nullptr) << b.error_status();
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(r.inputs[p].attributes, k.attributes[static_cast<size_t>(p)]) << "input " << p;
      EXPECT_EQ(r.inputs[p].expressionable, k.expressionable[static_cast<size_t>(p)])
          << "input " << p;
    }
    EXPECT_EQ(r.outputs[1].reusable, k.reusable);
    EXPECT_EQ(r.flags & kBit14, k.flags_bit14);
    EXPECT_EQ(sfr_inspect::chart_dwork(&b.record()), std::vector<std::string>{"dw"})
        << "registered either way";
  }
}

TEST_F(CodegenSettings, AMagnitudeFloorSetsInputPortZeroOnlyAndCountsOneInput) {
  host::Model& model = fresh("Tovrin");
  model.set_simulation_mode(kSimCodeGeneration, 1);
  ChartInfo c{7};
  // One value, although the block below has two input ports: the count is checked against the
  // chart's own single input.
  c.expressionable = {1.0};
  model.set_optimization_info(information({c}));
  // A floor block with a second input port: the chart leaves it alone.
  host::Block& b = chart(7, 2);
  // If the chart treated this port as its own, 0x4 would become 0x2.
  b.record().inputs[1].attributes = 0x4u;
  b.call(kFlagSetWorkWidths);
  ASSERT_EQ(b.error_status(), nullptr) << b.error_status();
  EXPECT_EQ(b.record().inputs[0].attributes, 0x2u);
  EXPECT_EQ(b.record().inputs[0].expressionable, 1);
  EXPECT_EQ(b.record().inputs[1].attributes, 0x4u);
  EXPECT_EQ(b.record().inputs[1].expressionable, 0);

  // Information that lists the three inputs of a vector limiter does not fit.
  host::Model& again = fresh("Tovrin");
  // fresh() has destroyed the first model and its block, so `model` and `b` above must not be used
  // from here on.
  again.set_simulation_mode(kSimCodeGeneration, 1);
  // The same entry for chart 7, now with three marks where its single input allows one.
  c.expressionable = {1.0, 1.0, 1.0};
  again.set_optimization_info(information({c}));
  host::Block& floor = chart(7, 1);
  EXPECT_EQ(
      matlab_error([&] { floor.call(kFlagSetWorkWidths); }),
      "Stateflow Internal Error: \nThe optimization information lists 3 inputs of chart 7, block "
      "'Tovrin/chart7' has 1.\n");
}

// --------------------------------------------------------- failing queries

TEST_F(CodegenSettings, AFailingOptimisationQueryIsAMatlabErrorBeforeTheAlwaysSettings) {
  // Where the failure comes from: the content of the information, a MATLAB function that reports
  // an error, or one that reports success without an answer.
  enum class Source { info, failing_call, silent_call };
  struct Case {
    const char* what;
    Source source;
    ChartInfo info;
    const char* message;
    size_t requests;  // sent before the failure
  };
  // An entry that fits chart 4. The entries below are copies with one property changed, so each
  // failure has a single cause.
  ChartInfo good{4};
  good.expressionable = {1.0, 1.0, 1.0};
  ChartInfo other_chart = good;
  // The information then describes chart 5 alone. The look-up for chart 4 fails at the first
  // property it needs, which is why the message names 'chart_inlinable'.
  other_chart.chart = 5;
  ChartInfo empty_inlinable = good;
  // The property exists but is an empty array, and the error is the same as for a property that is
  // not there.
  empty_inlinable.inlinable = {};
  ChartInfo two_inputs = good;
  two_inputs.expressionable = {1.0, 1.0};
  ChartInfo two_outputs = good;
  two_outputs.reusable = {1.0, 1.0};
  // The request count places each failure: without an inlinable answer nothing has been sent,
  // while the input and output lists are checked after all four requests have gone out.
  const Case cases[] = {
      {"the MATLAB call fails", Source::failing_call, good,
       "Stateflow Internal Error: \nError calling 'sf_optimization_info' for machine 'Tovrin'.\n",
       0},
      {"the MATLAB call answers nothing", Source::silent_call, good,
       "Stateflow Internal Error: \nError calling 'sf_optimization_info' for machine 'Tovrin'.\n",
       0},
      {"no entry for the chart", Source::info, other_chart,
       "Stateflow Internal Error: \nThe optimization information of block 'Tovrin/chart4' has no "
       "'chart_inlinable' for chart 4.\n",
       0},
      {"an empty answer", Source::info, empty_inlinable,
       "Stateflow Internal Error: \nThe optimization information of block 'Tovrin/chart4' has no "
       "'chart_inlinable' for chart 4.\n",
       0},
      {"another number of inputs", Source::info, two_inputs,
       "Stateflow Internal Error: \nThe optimization information lists 2 inputs of chart 4, block "
       "'Tovrin/chart4' has 3.\n",
       4},
      {"another number of outputs", Source::info, two_outputs,
       "Stateflow Internal Error: \nThe optimization information lists 2 outputs of chart 4, block "
       "'Tovrin/chart4' has 1.\n",
       4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    host::Model& model = fresh("Tovrin");
    model.set_simulation_mode(kSimCodeGeneration, 1);
    // Set for the failing functions as well. Those cases carry the fitting entry, so their error
    // can come from the replaced function alone.
    model.set_optimization_info(information({k.info}));
    // Declared inside the loop, so the replacement lasts over the call below and ends with the
    // round; the later cases need the regular function again.
    std::unique_ptr<host::ScopedMatlabFunction> replaced;
    if (k.source == Source::failing_call)
      replaced =
          std::make_unique<host::ScopedMatlabFunction>("sf_optimization_info", &failing_function);
    if (k.source == Source::silent_call)
      replaced =
          std::make_unique<host::ScopedMatlabFunction>("sf_optimization_info", &silent_function);
    host::Block& b = chart(4, 3);
    BlockRecord& r = b.record();
    // Known zeros, so that a bit 10 or bit 29 found afterwards could come from the failed call
    // alone.
    r.flags = 0;
    r.options = 0;
    EXPECT_EQ(matlab_error([&] { b.call(kFlagSetWorkWidths); }), k.message);
    EXPECT_EQ(b.error_status(), nullptr) << "set work widths has no method guard";
    // Requests sent before the failure are not taken back.
    EXPECT_EQ(model.callback_requests().size(), k.requests);
    // None of the four settings that every set work widths makes.
    EXPECT_EQ(r.options & kBit29, 0u);
    EXPECT_EQ(r.flags & kBit10, 0u);
    EXPECT_EQ(checksum_words(r), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_NE(r.methods.derivatives, nullptr)
        << "the shell's derivatives method is still installed";
  }
}

// -------------------------------------------------- the shared information

TEST_F(CodegenSettings,
       EveryChartTerminateDropsTheSharedInformationAndTheNextSetWorkWidthsLoadsItAnew) {
  host::Model& model = fresh("Tovrin");
  model.set_simulation_mode(kSimCodeGeneration, 1);
  host::Block& first = chart(4, 3);
  host::Block& second = chart(7, 1);
  // Set up but left out of the run, so the test decides when it calls set work widths and can use
  // it to probe the cache.
  host::Block& later = chart(5, 3);
  run_of({&first, &second}).start();
  EXPECT_EQ(model.optimization_info_requests(), 1) << "one load for both blocks";

  // Terminated by hand, outside the run. The user-data slot is null afterwards, and the fixture's
  // teardown uses that slot to skip blocks that have already ended.
  first.call(kFlagTerminate);
  EXPECT_EQ(first.record().user_data, nullptr);
  later.call(kFlagSetWorkWidths);
  ASSERT_EQ(later.error_status(), nullptr);
  EXPECT_EQ(model.optimization_info_requests(), 2)
      << "the first terminate dropped it, while chart 7 still runs";
  later.call(kFlagSetWorkWidths);
  EXPECT_EQ(model.optimization_info_requests(), 2) << "kept until the next terminate";

  // The information that chart 5 loaded is dropped by another chart's terminate: the cache belongs
  // to the model's library, not to the block that filled it.
  second.call(kFlagTerminate);
  later.call(kFlagSetWorkWidths);
  EXPECT_EQ(model.optimization_info_requests(), 3);
  // Chart 5 has been through set work widths but was not started, and the terminate of such a
  // block leaves the cache alone. Starting it first lets its terminate drop the third load.
  later.call(kFlagInitializeSampleTimes);
  later.call(kFlagStart);
  later.call(kFlagTerminate);
}

// ------------------------------------------------------------------- RTW

TEST_F(CodegenSettings, EveryKindOfCodeGenerationWritesTheChartType) {
  // The kinds that make mode 2 count as code generation; 0, 2 and 5 are treated as plain
  // simulation.
  for (int kind : {1, 3, 4}) {
    // Chart number and input count: the magnitude floor with one input and the current limiter
    // with three, so both shapes of chart are covered.
    for (auto [number, inputs] : {std::pair{3u, 1}, std::pair{6u, 3}}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + ", chart " + std::to_string(number));
      host::Model& model = fresh("Tovrin");
      model.set_simulation_mode(kSimCodeGeneration, kind);
      host::Block& b = chart(number, inputs);
      run_of({&b}).start();
      b.call(kFlagRtw);
      // A second call on the same block adds a second pair: the model's log gathers them and an
      // earlier pair does not hold back a later one.
      b.call(kFlagRtw);
      ASSERT_EQ(b.error_status(), nullptr);
      ASSERT_EQ(model.rtw_pairs().size(), 2u) << "one pair per RTW call";
      for (const host::RtwPair& p : model.rtw_pairs()) {
        EXPECT_EQ(p.block_path, "Tovrin/chart" + std::to_string(number));
        EXPECT_EQ(p.value_type, 1);
        EXPECT_EQ(p.name, "StateflowChartType");
        EXPECT_EQ(p.value, "Embedded MATLAB");
      }
    }
  }
}

}  // namespace
