// Every chart of every model, in one simulation run of its model through the
// host: each deliverable serves exactly its model's charts, and each chart
// computes its kind's rule with its own position reported to the debugger.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using charttest::CallRecording;
using charttest::ChartTest;
using charttest::format;
using charttest::instance_of;

enum Kind { kLimiter, kFloor };

struct ChartOfModel {
  uint32_t number;
  Kind kind;
};

struct ModelCharts {
  const char* model;
  // Results are looked up by this position, so an entry out of chart-number order would make the
  // position check fail.
  std::vector<ChartOfModel> charts;  // in chart-number order: the position is the index
};

// Defined before kModels, whose initializers copy it; within one source file, namespace-scope
// objects are initialized in order of definition.
const std::vector<ChartOfModel> kFourToSix = {{4, kLimiter}, {5, kLimiter}, {6, kLimiter}};

const std::vector<ModelCharts> kModels = {
    {"Tovrin", {{3, kFloor}, {4, kLimiter}, {5, kLimiter}, {6, kLimiter}, {7, kFloor}}},
    {"Palvek", kFourToSix},
    {"Quenby", kFourToSix},
    {"Dolvane", kFourToSix},
    {"Selmik", kFourToSix},
    {"Tarvel", kFourToSix},
    {"Ulmind", kFourToSix},
    {"Vornak", kFourToSix},
    {"Wembra", kFourToSix},
    {"Yarlun", {{1, kLimiter}, {2, kLimiter}, {3, kLimiter}}},
};

// googletest finds this through argument-dependent lookup, so it must stay in the namespace of
// ModelCharts; a failure then shows the model's name instead of raw bytes.
void PrintTo(const ModelCharts& mc, std::ostream* os) { *os << mc.model; }

class EveryModel : public ChartTest, public ::testing::WithParamInterface<ModelCharts> {};

TEST_P(EveryModel, EveryChartRunsASimulation) {
  const ModelCharts& mc = GetParam();
  load(mc.model);
  std::vector<host::Block*> blocks;
  // Blocks are pushed in the order of mc.charts, so one index n serves both lists below. A limiter
  // takes three inputs and a floor one.
  for (const ChartOfModel& c : mc.charts)
    blocks.push_back(&chart(c.number, c.kind == kLimiter ? 3 : 1));
  host::SimulationRun& run = run_of(blocks);
  CallRecording rec;
  run.start();
  // Read before the first rec.clear(), which drops the calls of the start that carry the number.
  const uint32_t m = charttest::machine_number_of(rec.calls());
  // Four steps visit both input sets twice, so a value kept from the step before would show up.
  for (int k = 0; k < 4; ++k) {
    // Limiters: (6, 0, 5) and (-3, 4, 4.9) alternately; floors: 0 and -2.
    for (size_t n = 0; n < blocks.size(); ++n) {
      host::Block& b = *blocks[n];
      if (mc.charts[n].kind == kLimiter) {
        b.input(0)[0] = k % 2 == 0 ? 6.0 : -3.0;
        b.input(1)[0] = k % 2 == 0 ? 0.0 : 4.0;
        b.input(2)[0] = k % 2 == 0 ? 5.0 : 4.9;
      } else {
        b.input(0)[0] = k % 2 == 0 ? 0.0 : -2.0;
      }
    }
    // Without this the count of debug_event calls below would grow with k instead of staying at 1.
    rec.clear();
    run.step();
    for (size_t n = 0; n < blocks.size(); ++n) {
      host::Block& b = *blocks[n];
      // Limiter, even k: 6 exceeds 5 with the second input 0, giving 5. Odd k: sqrt(4.9 * 4.9 - 4
      // * 4) = sqrt(8.01) = 2.8301..., with the sign of -3 kept. Floor: 0 is raised to 1e-08,
      // while -2 passes unchanged.
      const double expected = mc.charts[n].kind == kLimiter
                                  ? (k % 2 == 0 ? 5.0 : -2.830194339616982)
                                  : (k % 2 == 0 ? 1e-08 : -2.0);
      EXPECT_EQ(b.output(1)[0], expected)
          << mc.model << " chart " << mc.charts[n].number << " step " << k;
      const auto* inst = instance_of(b);
      ASSERT_NE(inst, nullptr);
      // For Tovrin, chart 5 sits at n = 2 and must report 2, not its chart number. The comma after
      // the position keeps 1 from matching 10.
      EXPECT_EQ(rec.count(format("debug_event(%u, %u, %u, 1, 1, 0, %zu,", m, inst->chart_number,
                                 inst->instance_number, n)),
                1)
          << mc.model << " chart " << mc.charts[n].number << " reports position " << n;
    }
  }
  run.terminate();
  for (const host::Block* b : blocks) EXPECT_EQ(b->record().user_data, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Models, EveryModel, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<ModelCharts>& info) {
                           // googletest accepts only letters, digits and underscores here, and the
                           // names must differ between models.
                           return std::string(info.param.model);
                         });

TEST_F(ChartTest, TheTenChartSFunctionsAreBuilt) {
  // The file object lives for one expectation only, and a throw is recorded for that model while
  // the loop goes on to the next.
  for (const ModelCharts& mc : kModels) {
    // Loading checks that the file is there and exports mexFunction.
    EXPECT_NO_THROW(host::MexFile file(charttest::mex_path(mc.model))) << mc.model;
  }
}

}  // namespace
