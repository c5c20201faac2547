// Code-generation settings of the chart blocks: what set work widths stores
// in the block record and asks of the platform, in plain simulation, code
// generation and external mode, and what RTW writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "models/models.h"

namespace {

using charttest::ChartTest;

// Runs chart blocks through set work widths and RTW and compares what they leave in the block
// record and in the model's request log with expected values. A test loads a chart library, picks
// the simulation mode and, where it matters, the optimisation information, and then calls the
// method, which acts on both. chart() has already run the set-up, so record fields can be seeded
// between chart() and the call to show which bits change and which stay. Loops that load again
// first clear the blocks, which use the model and library that load() replaces.
constexpr uint32_t kBit8 = 1u << 8;
constexpr uint32_t kBit10 = 1u << 10;
constexpr uint32_t kBit14 = 1u << 14;
constexpr uint32_t kBit29 = 1u << 29;

// The block checksum words that the model's configuration gives the chart.
sfb::ChecksumWords configured_words(const sfb::ModelConfig& model, uint32_t chart) {
  // An unknown chart fails the expectation but does not stop the test: value-initialised words
  // come back, so the null pointer is not dereferenced.
  const sfb::ChartConfig* c = sfb::find_chart(model, chart);
  EXPECT_NE(c, nullptr);
  return c ? sfb::block_checksum_words(model, *c) : sfb::ChecksumWords{};
}

// Both overloads produce the same vector type, so one EXPECT_EQ compares the record with the
// configuration and prints all four words on a mismatch.
std::vector<uint32_t> words_of(const BlockRecord& r) {
  return {r.checksums[0], r.checksums[1], r.checksums[2], r.checksums[3]};
}
std::vector<uint32_t> words_of(const sfb::ChecksumWords& w) { return {w[0], w[1], w[2], w[3]}; }

// Keeps the order of the model's log, so a comparison checks the sequence of requests as well as
// their values. The block path is dropped; a test that cares reads it from the log itself.
std::vector<std::pair<int, int32_t>> requests_of(const host::Model& model) {
  std::vector<std::pair<int, int32_t>> r;
  for (const host::CallbackRequest& q : model.callback_requests())
    r.emplace_back(q.request, q.value);
  return r;
}

// Optimisation information with one chart entry of the given properties.
mx::ArrayPtr info_for(double chart, double inlinable, double rtwcg, double gateway, int inputs) {
  const char* fields[] = {"chart",
                          "chart_inlinable",
                          "RTWCG",
                          "gatewayCannotBeInlinedMultipleTimes",
                          "inputExpressionable",
                          "outputReusable",
                          "dwork"};
  // The field count has to equal the number of names in the array above: MATLAB reads that many
  // pointers from it.
  mx::ArrayPtr list(mxCreateStructMatrix_730(1, 1, 7, fields));
  mxSetField_730(list.get(), 0, "chart", mxCreateDoubleScalar(chart));
  mxSetField_730(list.get(), 0, "chart_inlinable", mxCreateDoubleScalar(inlinable));
  mxSetField_730(list.get(), 0, "RTWCG", mxCreateDoubleScalar(rtwcg));
  mxSetField_730(list.get(), 0, "gatewayCannotBeInlinedMultipleTimes",
                 mxCreateDoubleScalar(gateway));
  // Input 0 is marked and the others are not: 3 inputs give {1, 0, 0}. The length matters too,
  // because a list that does not match the block's input count makes set work widths fail.
  mxArray* expressionable = mxCreateDoubleMatrix_730(1, static_cast<size_t>(inputs), mxREAL);
  for (int k = 0; k < inputs; ++k) mxGetPr(expressionable)[k] = k == 0 ? 1.0 : 0.0;
  mxSetField_730(list.get(), 0, "inputExpressionable", expressionable);
  mxSetField_730(list.get(), 0, "outputReusable", mxCreateDoubleScalar(1.0));
  mxArray* dwork = mxCreateCellMatrix_730(1, 1);
  mxSetCell_730(dwork, 0, mxCreateString("dw0"));
  // Setting a field or cell hands the value over to its container, so the raw pointers here need
  // no freeing of their own.
  mxSetField_730(list.get(), 0, "dwork", dwork);
  const char* top[] = {"charts"};
  mx::ArrayPtr info(mxCreateStructMatrix_730(1, 1, 1, top));
  // The outer struct now owns the list. Without release() the list would be destroyed twice, once
  // by its ArrayPtr and once with the struct.
  mxSetField_730(info.get(), 0, "charts", list.release());
  return info;
}

class SetWorkWidths : public ChartTest {};

// No simulation mode is chosen here, so the model's default applies.
TEST_F(SetWorkWidths, PlainSimulationMakesOnlyTheFourAlwaysSettings) {
  struct Case {
    const char* model;
    const sfb::ModelConfig* config;
    uint32_t chart;
    int inputs;
  };
  for (const Case& k :
       {Case{"Tovrin", &sfb::kTovrinModel, 3, 1}, Case{"Tovrin", &sfb::kTovrinModel, 5, 3},
        Case{"Dolvane", &sfb::kDolvaneModel, 4, 3}, Case{"Yarlun", &sfb::kYarlunModel, 3, 3}}) {
    host::Model& model = load(k.model);
    host::Block& b = chart(k.chart, k.inputs);
    // Bits outside the ones that set work widths sets. The exact comparisons below then prove that
    // it adds to the words instead of overwriting them: flags 0x3 become 0x403, options 0x5 become
    // 0x20000005.
    b.record().flags = 0x3u;
    b.record().options = 0x5u;
    b.call(kFlagSetWorkWidths);
    ASSERT_EQ(b.error_status(), nullptr) << b.error_status();
    const BlockRecord& r = b.record();
    EXPECT_EQ(r.options, 0x5u | kBit29) << k.model << " chart " << k.chart;
    EXPECT_EQ(r.flags, 0x3u | kBit10);
    EXPECT_EQ(words_of(r), words_of(configured_words(*k.config, k.chart)));
    EXPECT_EQ(r.methods.derivatives, nullptr) << "installed by the hook, removed by the chart";
    EXPECT_NE(r.methods.outputs, nullptr);
    for (int p = 0; p < k.inputs; ++p) EXPECT_EQ(r.inputs[p].attributes, 0u);
    // load() switched the generic callback on, so the empty log comes from the simulation mode and
    // not from a missing callback.
    EXPECT_TRUE(model.callback_requests().empty());
    EXPECT_EQ(model.optimization_info_requests(), 0);
    // The block goes before the next round's load() replaces the model that it was built on.
    blocks_.clear();
  }
}

TEST_F(SetWorkWidths, CodeGenerationAsksTheOptimisationInformationOncePerRun) {
  host::Model& model = load("Tovrin");
  model.set_simulation_mode(kSimCodeGeneration, 1);
  host::Block& limiter = chart(4, 3);
  host::Block& floor = chart(7, 1);
  // Bit 14 starts set on the limiter alone. The shared check below thus covers both ways: an
  // inlinable chart has the bit cleared where it was set and left clear where it was not.
  limiter.record().flags = kBit14;
  host::SimulationRun& run = run_of({&limiter, &floor});
  run.start();

  // The default information: every chart inlinable, RTWCG 1, the gateway
  // may be inlined more than once, every input expressionable, output 1
  // reusable.
  EXPECT_EQ(model.optimization_info_requests(), 1);
  // Request number and value, in sending order. Each block sends its four in one go and the blocks
  // follow the order of the run's list, so entry 0 belongs to chart 4 and entry 4 to chart 7.
  const std::vector<std::pair<int, int32_t>> per_block = {{31, 1}, {92, 1}, {93, 1}, {98, 0}};
  std::vector<std::pair<int, int32_t>> both = per_block;
  both.insert(both.end(), per_block.begin(), per_block.end());
  EXPECT_EQ(requests_of(model), both);
  EXPECT_EQ(model.callback_requests()[0].block_path, "Tovrin/chart4");
  EXPECT_EQ(model.callback_requests()[4].block_path, "Tovrin/chart7");
  for (const host::Block* b : {&limiter, &floor}) {
    const BlockRecord& r = b->record();
    EXPECT_EQ(r.flags & (kBit8 | kBit10 | kBit14), kBit8 | kBit10) << b->path();
    EXPECT_NE(r.options & kBit29, 0u);
    EXPECT_EQ(r.outputs[1].reusable, 1) << b->path();
  }
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(limiter.record().inputs[p].attributes, 2u) << p;
    EXPECT_EQ(limiter.record().inputs[p].expressionable, 1) << p;
  }
  EXPECT_EQ(floor.record().inputs[0].attributes, 2u);
  EXPECT_EQ(floor.record().inputs[0].expressionable, 1);

  // A terminate drops the information; the next run asks for it again.
  run.terminate();
  // The count rises by one and not by two: the first block of the second run loads the information
  // and the second block finds it.
  run.start();
  EXPECT_EQ(model.optimization_info_requests(), 2);
}

TEST_F(SetWorkWidths, TheInputOptimisationFieldKeepsTheOtherBits) {
  host::Model& model = load("Palvek");
  model.set_simulation_mode(kSimCodeGeneration, 1);
  host::Block& b = chart(6, 3);
  // The field is bits 1 and 2, and it is set to 0x2. 0xF1 gains bit 1 and keeps bits 0 and 4 to 7,
  // giving 0xF3; 0x4 loses bit 2 and gains bit 1, giving 0x2.
  b.record().inputs[0].attributes = 0xF1u;
  b.record().inputs[1].attributes = 0x4u;
  b.call(kFlagSetWorkWidths);
  ASSERT_EQ(b.error_status(), nullptr);
  EXPECT_EQ(b.record().inputs[0].attributes, 0xF3u);
  EXPECT_EQ(b.record().inputs[1].attributes, 0x2u);
  EXPECT_EQ(b.record().inputs[2].attributes, 0x2u);
}

// Only a chart block's terminate drops the cached information, and a block
// that never started has no terminate hook. The cache then lives as long as
// the library: a later set work widths finds it, and unloading the library
// frees it (the fixture checks that no array is left).
TEST_F(SetWorkWidths, ACacheThatNoChartTerminateDropsGoesWithTheLibrary) {
  host::Model& model = load("Palvek");
  model.set_simulation_mode(kSimCodeGeneration, 1);
  host::Block& b = chart(5, 3);
  b.call(kFlagSetWorkWidths);
  // No start came before, so this terminate leaves the cache in place and the next set work widths
  // sends no second query.
  b.call(kFlagTerminate);
  b.call(kFlagSetWorkWidths);
  EXPECT_EQ(model.optimization_info_requests(), 1);
  // A block shares ownership of the library file, so the blocks must go first; resetting file_
  // alone would not unload the library.
  blocks_.clear();
  file_.reset();
}

TEST_F(SetWorkWidths, ANonInlinableChartLeavesItsPortsAloneAndSetsBit14) {
  host::Model& model = load("Ulmind");
  model.set_simulation_mode(kSimExternal);
  // Chart 5, not inlinable, RTWCG 2, gateway property 1, three inputs.
  model.set_optimization_info(info_for(5, 0, 2, 1, 3));
  host::Block& b = chart(5, 3);
  // Bit 8 starts set and bit 14 clear, the reverse of the expected result, so both changes are
  // visible.
  b.record().flags = kBit8;
  b.call(kFlagSetWorkWidths);
  ASSERT_EQ(b.error_status(), nullptr) << b.error_status();
  const BlockRecord& r = b.record();
  // Request 31 carries the inlinable answer 0 and request 98 the gateway answer 1. Requests 92 and
  // 93 carry 1 even though the chart is not inlinable.
  EXPECT_EQ(requests_of(model),
            (std::vector<std::pair<int, int32_t>>{{31, 0}, {92, 1}, {93, 1}, {98, 1}}));
  // Only bit 0 of "RTWCG" (2) counts: bit 8 is cleared.
  EXPECT_EQ(r.flags & (kBit8 | kBit10 | kBit14), kBit10 | kBit14);
  // The information does mark input 0 expressionable and the output reusable; the marks stay 0
  // because the chart is not inlinable.
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(r.inputs[p].attributes, 0u);
    EXPECT_EQ(r.inputs[p].expressionable, 0);
  }
  EXPECT_EQ(r.outputs[1].reusable, 0);
  // The dwork names are registered whether or not the chart is inlinable.
  EXPECT_EQ(sfr_inspect::chart_dwork(&b.record()), std::vector<std::string>{"dw0"});
}

TEST_F(SetWorkWidths, WithoutAGenericCallbackNoRequestIsSentButRtwcgIsStillStored) {
  host::Model& model = load("Vornak");
  model.set_simulation_mode(kSimCodeGeneration, 4);
  // Has to follow load(), which switches the callback on.
  model.set_generic_callback(false);
  model.set_optimization_info(info_for(4, 1, 1, 1, 3));
  host::Block& b = chart(4, 3);
  b.call(kFlagSetWorkWidths);
  ASSERT_EQ(b.error_status(), nullptr) << b.error_status();
  EXPECT_TRUE(model.callback_requests().empty());
  EXPECT_EQ(b.record().flags & (kBit8 | kBit14), kBit8);
  // The information marks input 0 expressionable only.
  EXPECT_EQ(b.record().inputs[0].expressionable, 1);
  EXPECT_EQ(b.record().inputs[1].expressionable, 0);
}

TEST_F(SetWorkWidths, AFailingOptimisationQueryEndsSetWorkWidthsBeforeTheAlwaysSettings) {
  host::Model& model = load("Wembra");
  model.set_simulation_mode(kSimCodeGeneration, 1);
  // Information that lists two inputs for a chart with three.
  model.set_optimization_info(info_for(6, 1, 1, 0, 2));
  host::Block& b = chart(6, 3);
  // The failure arrives as a raised MATLAB error, not as an error status in the record.
  EXPECT_THROW(b.call(kFlagSetWorkWidths), host::MatlabError);
  // The bit 29 option and the checksums are written after the input lists are checked, so both
  // keep their initial zero.
  EXPECT_EQ(b.record().options & kBit29, 0u);
  EXPECT_EQ(b.record().checksums[0], 0u);
  EXPECT_EQ(b.record().inputs[0].attributes, 2u) << "what came before the failure stays";
}

class WriteRtw : public ChartTest {};

TEST_F(WriteRtw, OnlyCodeGenerationWritesTheChartType) {
  struct Case {
    int mode;
    int kind;
    bool writes;
  };
  // Code generation counts with kind 3 but not with kind 2, so the mode alone does not decide
  // whether a pair is written.
  for (const Case& k : {Case{kSimNormal, 0, false}, Case{kSimExternal, 0, false},
                        Case{kSimCodeGeneration, 3, true}, Case{kSimCodeGeneration, 2, false}}) {
    host::Model& model = load("Tovrin");
    model.set_simulation_mode(k.mode, k.kind);
    host::Block& b = chart(3, 1);
    host::SimulationRun& run = run_of({&b});
    run.start();
    b.call(kFlagRtw);
    EXPECT_EQ(b.error_status(), nullptr);
    if (k.writes) {
      // An assertion and not an expectation, because the lines below index entry 0.
      ASSERT_EQ(model.rtw_pairs().size(), 1u);
      EXPECT_EQ(model.rtw_pairs()[0].block_path, "Tovrin/chart3");
      EXPECT_EQ(model.rtw_pairs()[0].value_type, 1);
      EXPECT_EQ(model.rtw_pairs()[0].name, "StateflowChartType");
      EXPECT_EQ(model.rtw_pairs()[0].value, "Embedded MATLAB");
    } else {
      EXPECT_TRUE(model.rtw_pairs().empty()) << k.mode << "/" << k.kind;
    }
    // The run holds plain pointers to the blocks, so it is destroyed before them, and both before
    // the next load().
    runs_.clear();
    blocks_.clear();
  }
}

}  // namespace
