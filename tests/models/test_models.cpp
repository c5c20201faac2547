// Configuration data of the ten chart S-functions: the charts each model
// serves, the values each chart variant carries, and the equalities and
// differences between the checksum sets.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "models/models.h"

namespace sfb {
namespace {

// Checks the configuration of ten models against expected tables written out by hand. kModels
// pairs each ModelConfig with its setup and its charts, and the V value of a chart indexes
// kVariants for what that chart must carry. Most tests walk these pairs through for_each_chart,
// often gathering checksums in maps and sets so that sharing and distinctness can be tested
// without writing a checksum value down. kRows holds the function table once, with one time for
// each setup, and expected_row_indices picks the rows that belong to a variant.
enum V { kFloor, kVoltage, kLinear, kCurrent, kVariantCount };

// One chart a model must serve: number is matched against chart_file_number and passed to
// find_chart, while variant is an index into kVariants.
struct ExpectedChart {
  std::uint32_t number;
  V variant;
};

// The model pointer refers to the configuration under test. The name is compared with model_name
// and also labels the model in failure traces and in the groups of the checksum tests.
struct ExpectedModel {
  const ModelConfig* model;
  const char* name;
  BuildSetup setup;
  std::vector<ExpectedChart> charts;
};

// Shared by eight of the ten models. It stands before kModels because both are initialized at run
// time in order of definition, and kModels copies it.
const std::vector<ExpectedChart> kFourToSix = {{4, kVoltage}, {5, kLinear}, {6, kCurrent}};

// The order of charts matters: index i is also the expected chart_position. Tovrin lists the floor
// twice, at positions 0 and 4, around the same three limiters the others have.
const std::vector<ExpectedModel> kModels = {
    {&kTovrinModel,
     "Tovrin",
     BuildSetup::standard,
     {{3, kFloor}, {4, kVoltage}, {5, kLinear}, {6, kCurrent}, {7, kFloor}}},
    {&kPalvekModel, "Palvek", BuildSetup::standard, kFourToSix},
    {&kQuenbyModel, "Quenby", BuildSetup::standard, kFourToSix},
    {&kDolvaneModel, "Dolvane", BuildSetup::alternate, kFourToSix},
    {&kSelmikModel, "Selmik", BuildSetup::standard, kFourToSix},
    {&kTarvelModel, "Tarvel", BuildSetup::standard, kFourToSix},
    {&kUlmindModel, "Ulmind", BuildSetup::standard, kFourToSix},
    {&kVornakModel, "Vornak", BuildSetup::standard, kFourToSix},
    {&kWembraModel, "Wembra", BuildSetup::alternate, kFourToSix},
    {&kYarlunModel, "Yarlun", BuildSetup::standard, {{1, kVoltage}, {2, kLinear}, {3, kCurrent}}},
};

// What a chart must carry whatever model it sits in. The inputs leave out the output, so the
// expected data count is one more than their number. Each entry of ifs is one row of four offsets
// from the coverage layout.
struct ExpectedVariant {
  ChartKind kind;
  std::vector<std::string> inputs;
  std::string output;
  std::size_t checksum_string_length;
  std::uint32_t script_end;
  std::vector<std::array<std::uint32_t, 4>> ifs;
  std::uint32_t row_count;
};

// Entries follow the order of V, since tests index this array with the enum value; reordering one
// without the other would compare charts with the wrong variant. The three limiters share kind and
// row count but differ in signal names, script_end and if offsets.
const ExpectedVariant kVariants[kVariantCount] = {
    {ChartKind::magnitude_floor, {"input"}, "output", 22, 131, {{33, 57, 91, 127}}, 2},
    {ChartKind::vector_limiter,
     {"Uq_in", "Ud_in", "Us_max"},
     "Uq_out",
     22,
     336,
     {{125, 158, 308, 336}, {163, 177, 201, 231}},
     11},
    {ChartKind::vector_limiter,
     {"Uq_lin_in", "Ud_lin_in", "Us_max"},
     "Uq_lin_out",
     21,
     384,
     {{137, 178, 348, 384}, {183, 201, 225, 255}},
     11},
    {ChartKind::vector_limiter,
     {"i_q_in", "i_d_in", "Is_max"},
     "i_q",
     22,
     325,
     {{114, 149, 299, 325}, {154, 169, 193, 223}},
     11},
};

// A row with an empty context is a root; otherwise context repeats the resolved path of the row
// that leads to it. In each row alternate_time is standard_time plus 3600, for example 1286818842
// and 1286822442 for mpower.
struct ExpectedRow {
  const char* context;
  const char* name;
  const char* dominant_type;
  const char* resolved;
  std::uint32_t standard_time;
  std::uint32_t alternate_time;
};

// Expands to a string literal, so the compiler joins it with the literal after it into one path.
// It is undefined again right after the table.
#define EML "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/"
// Indices are zero-based, while failure messages count rows from 1: abs is index 5 here and row 6
// in a trace.
const ExpectedRow kRows[11] = {
    {"", "mpower", "double", EML "ops/mpower.m", 1286818842u, 1286822442u},
    {EML "ops/mpower.m", "power", "double", EML "ops/power.m", 1294067944u, 1294071544u},
    {EML "ops/power.m", "eml_scalar_eg", "double", EML "eml/eml_scalar_eg.m", 1286818796u,
     1286822396u},
    {EML "ops/power.m", "eml_scalexp_alloc", "double", EML "eml/eml_scalexp_alloc.m", 1286818796u,
     1286822396u},
    {EML "ops/power.m", "eml_scalar_floor", "double", EML "elfun/eml_scalar_floor.m", 1286818726u,
     1286822326u},
    {"", "abs", "double", EML "elfun/abs.m", 1286818694u, 1286822294u},
    {EML "elfun/abs.m", "eml_scalar_abs", "double", EML "elfun/eml_scalar_abs.m", 1286818712u,
     1286822312u},
    {"", "sqrt", "double", EML "elfun/sqrt.m", 1286818752u, 1286822352u},
    {EML "elfun/sqrt.m", "eml_error", "char", EML "eml/eml_error.m", 1305318000u, 1305321600u},
    {EML "elfun/sqrt.m", "eml_scalar_sqrt", "double", EML "elfun/eml_scalar_sqrt.m", 1286818738u,
     1286822338u},
    {"", "mtimes", "double", EML "ops/mtimes.m", 1289519692u, 1289523292u},
};
#undef EML

// The vector-limiter rows that a chart of the given variant answers.
std::vector<int> expected_row_indices(V variant) {
  // The floor uses only abs and eml_scalar_abs, which sit at indices 5 and 6.
  if (variant == kFloor) return {5, 6};
  return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
}

// Also true for an empty string, so the caller checks the length separately. The cast is needed
// because std::isalnum has undefined behaviour for negative values other than EOF, which a plain
// char can hold.
bool is_alphanumeric(const char* text) {
  for (const char* c = text; *c; ++c) {
    if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
  }
  return true;
}

std::vector<std::string> input_names_of(const ChartConfig& chart) {
  std::vector<std::string> names;
  for (std::uint32_t k = 0; k < input_count(chart); ++k)
    names.push_back(chart.variant->input_names[k]);
  return names;
}

// The two pointers select the iterator-range constructor of the vector, which copies if_count rows
// of four offsets.
std::vector<std::array<std::uint32_t, 4>> ifs_of(const ChartConfig& chart) {
  const CoverageLayout& layout = chart.variant->coverage_layout;
  return {layout.if_offsets, layout.if_offsets + layout.if_count};
}

// Calls f(expected model, expected chart, configured chart) for every chart of every model.
template <typename F>
void for_each_chart(F f) {
  for (const ExpectedModel& m : kModels) {
    // Stops at the shorter of the two counts, so a model with too few charts is not read past its
    // end. The count mismatch itself is reported by EveryModelServesItsChartsInChartNumberOrder.
    for (std::size_t i = 0; i < m.charts.size() && i < m.model->chart_count; ++i) {
      f(m, m.charts[i], m.model->charts[i]);
    }
  }
}

TEST(ModelConfig, EveryModelServesItsChartsInChartNumberOrder) {
  for (const ExpectedModel& m : kModels) {
    SCOPED_TRACE(m.name);
    const ModelConfig& model = *m.model;
    EXPECT_STREQ(model.model_name, m.name);
    // At most 63 characters, so the name and its terminator fit in 64 bytes.
    EXPECT_LT(std::strlen(model.model_name), 64u);
    EXPECT_STREQ(model.debug_target_name, "sfun");
    EXPECT_EQ(model.build_setup, m.setup);
    // Fatal on purpose: the loop below indexes model.charts by the expected count.
    ASSERT_EQ(model.chart_count, m.charts.size());
    EXPECT_EQ(model.debug_chart_count, static_cast<std::int32_t>(model.chart_count));
    for (std::size_t i = 0; i < m.charts.size(); ++i) {
      EXPECT_EQ(model.charts[i].chart_file_number, m.charts[i].number);
      // Positions count from 0 whatever the chart numbers are: chart 1 of Yarlun is at position 0,
      // chart 4 of Palvek too.
      EXPECT_EQ(model.charts[i].chart_position, static_cast<std::int32_t>(i));
      // Compares addresses, so the lookup must return the element inside the model and not an
      // equal chart elsewhere.
      EXPECT_EQ(find_chart(model, m.charts[i].number), &model.charts[i]);
    }
  }
}

TEST(ModelConfig, EveryChartCarriesTheValuesOfItsVariant) {
  for_each_chart([](const ExpectedModel& m, const ExpectedChart& c, const ChartConfig& chart) {
    SCOPED_TRACE(std::string(m.name) + " chart " + std::to_string(c.number));
    const ExpectedVariant& v = kVariants[c.variant];
    EXPECT_EQ(chart_kind(chart), v.kind);
    EXPECT_EQ(input_names_of(chart), v.inputs);
    // Inputs plus the one output: 2 for the floor, 4 for a limiter.
    EXPECT_EQ(data_count(chart), v.inputs.size() + 1);
    EXPECT_EQ(chart.variant->output_name, v.output);
    const char* text = chart.variant->chart_checksum_string;
    EXPECT_EQ(std::strlen(text), v.checksum_string_length);
    EXPECT_TRUE(is_alphanumeric(text)) << text;
    EXPECT_EQ(chart.variant->coverage_layout.script_end, v.script_end);
    EXPECT_EQ(ifs_of(chart), v.ifs);
    EXPECT_EQ(chart.variant->resolved_function_count, v.row_count);
  });
}

// Chart checksums and strings are one per variant, the same in every model,
// and the four variants differ from each other.
TEST(ModelConfig, ChartChecksumsAreOnePerVariant) {
  std::map<int, ChecksumWords> checksum;
  std::map<int, std::string> text;
  for_each_chart([&](const ExpectedModel& m, const ExpectedChart& c, const ChartConfig& chart) {
    SCOPED_TRACE(std::string(m.name) + " chart " + std::to_string(c.number));
    // emplace stores the checksum only for a variant not met before; otherwise it leaves the map
    // alone and returns the first one stored, which the current chart must then equal.
    auto [it, fresh] = checksum.emplace(c.variant, chart.variant->chart_checksum);
    if (!fresh) {
      EXPECT_EQ(chart.variant->chart_checksum, it->second);
    }
    auto [jt, fresh_text] = text.emplace(c.variant, chart.variant->chart_checksum_string);
    if (!fresh_text) {
      EXPECT_EQ(chart.variant->chart_checksum_string, jt->second);
    }
  });
  // Shows that all four variants were really visited; otherwise the size checks below would say
  // nothing about the missing one.
  ASSERT_EQ(checksum.size(), 4u);
  std::set<ChecksumWords> distinct_checksums;
  std::set<std::string> distinct_texts;
  for (const auto& [variant, words] : checksum) distinct_checksums.insert(words);
  for (const auto& [variant, t] : text) distinct_texts.insert(t);
  EXPECT_EQ(distinct_checksums.size(), 4u);
  EXPECT_EQ(distinct_texts.size(), 4u);
}

TEST(ModelConfig, TovrinFloorsAgreeInAllButNumberAndPosition) {
  const ChartConfig* c3 = find_chart(kTovrinModel, 3);
  const ChartConfig* c7 = find_chart(kTovrinModel, 7);
  // The lookups return null for an unknown number, so both results are checked before they are
  // dereferenced.
  ASSERT_NE(c3, nullptr);
  ASSERT_NE(c7, nullptr);
  EXPECT_EQ(c3->chart_position, 0);
  EXPECT_EQ(c7->chart_position, 4);
  EXPECT_EQ(c3->variant->chart_checksum, c7->variant->chart_checksum);
  EXPECT_STREQ(c3->variant->chart_checksum_string, c7->variant->chart_checksum_string);
  EXPECT_STREQ(c3->variant->input_names[0], c7->variant->input_names[0]);
  EXPECT_STREQ(c3->variant->output_name, c7->variant->output_name);
  EXPECT_EQ(ifs_of(*c3), ifs_of(*c7));
  EXPECT_EQ(block_checksum_words(kTovrinModel, *c3), block_checksum_words(kTovrinModel, *c7));
  // Compares addresses, not contents: both floors must point to the same row table.
  EXPECT_EQ(c3->variant->resolved_functions, c7->variant->resolved_functions);

  // Chart 3 of Yarlun is the current limiter: nothing of it is the floor's.
  const ChartConfig* y3 = find_chart(kYarlunModel, 3);
  ASSERT_NE(y3, nullptr);
  EXPECT_NE(y3->variant->chart_checksum, c3->variant->chart_checksum);
  EXPECT_STRNE(y3->variant->chart_checksum_string, c3->variant->chart_checksum_string);
  EXPECT_NE(y3->variant->resolved_function_count, c3->variant->resolved_function_count);
  EXPECT_NE(block_checksum_words(kYarlunModel, *y3), block_checksum_words(kTovrinModel, *c3));
}

// Covers numbers just below and just above a model's range, zero, and numbers that are valid only
// in other models, such as 4 for Yarlun and 1 for Wembra.
TEST(ModelConfig, UnservedChartNumbersSelectNothing) {
  const struct {
    const ModelConfig* model;
    std::uint32_t number;
  } cases[] = {
      {&kYarlunModel, 4}, {&kYarlunModel, 0}, {&kTovrinModel, 1}, {&kTovrinModel, 2},
      {&kTovrinModel, 8}, {&kPalvekModel, 3}, {&kPalvekModel, 7}, {&kWembraModel, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_chart(*c.model, c.number), nullptr) << c.model->model_name << " " << c.number;
  }
}

TEST(ModelChecksums, TargetIsTheSameInEveryModel) {
  for (const ExpectedModel& m : kModels) {
    EXPECT_EQ(m.model->target_checksum, kTovrinModel.target_checksum) << m.name;
  }
}

// Compares the partition of the models by makefile checksum. Names with equal checksums fall into
// one set, and a set of sets ignores order, so the expected grouping needs no checksum values.
TEST(ModelChecksums, MakefileChecksumsGroupTheModels) {
  std::map<ChecksumWords, std::set<std::string>> groups;
  for (const ExpectedModel& m : kModels) groups[m.model->makefile_checksum].insert(m.name);
  std::set<std::set<std::string>> actual;
  for (const auto& [words, names] : groups) actual.insert(names);
  const std::set<std::set<std::string>> expected = {
      {"Palvek", "Quenby", "Selmik", "Tarvel", "Ulmind", "Vornak"},
      {"Dolvane", "Wembra"},
      {"Tovrin"},
      {"Yarlun"},
  };
  EXPECT_EQ(actual, expected);
}

TEST(ModelChecksums, OverallAndMachineAreOwnedByOneModelEach) {
  std::set<ChecksumWords> overall, machine;
  for (const ExpectedModel& m : kModels) {
    overall.insert(m.model->overall_checksum);
    machine.insert(m.model->machine_checksum);
  }
  EXPECT_EQ(overall.size(), kModels.size());
  EXPECT_EQ(machine.size(), kModels.size());
}

// Equal sets are one set; apart from that no 32-bit word occurs twice in the
// whole configuration, so no value of one set can stand for another's.
TEST(ModelChecksums, NoWordIsSharedBetweenDifferentSets) {
  // Equal sets collapse on insertion, so charts and models that share a checksum count once.
  std::set<ChecksumWords> sets;
  for (const ExpectedModel& m : kModels) {
    for (const ChecksumWords* s : {&m.model->overall_checksum, &m.model->machine_checksum,
                                   &m.model->makefile_checksum, &m.model->target_checksum}) {
      sets.insert(*s);
    }
    for (std::uint32_t i = 0; i < m.model->chart_count; ++i) {
      sets.insert(m.model->charts[i].variant->chart_checksum);
      sets.insert(block_checksum_words(*m.model, m.model->charts[i]));
    }
  }
  // 10 overall, 10 machine, 4 makefile, 1 target, 4 chart checksums, 4 standard
  // and 3 alternate block checksum sets.
  EXPECT_EQ(sets.size(), 36u);
  std::set<std::uint32_t> words;
  for (const ChecksumWords& s : sets) words.insert(s.begin(), s.end());
  // 36 sets of four words need 144 distinct words. A repeat would make the count smaller, whether
  // it lies within one set or between two.
  EXPECT_EQ(words.size(), 4 * sets.size());
}

TEST(BlockChecksumWords, OneSetPerVariantAndSetupSharedAcrossModels) {
  std::map<std::pair<BuildSetup, int>, ChecksumWords> seen;
  std::map<std::pair<BuildSetup, int>, std::set<std::string>> users;
  for_each_chart([&](const ExpectedModel& m, const ExpectedChart& c, const ChartConfig& chart) {
    SCOPED_TRACE(std::string(m.name) + " chart " + std::to_string(c.number));
    // Setup and variant together are expected to determine the block checksum; the model's name
    // goes only into users.
    const auto key = std::make_pair(m.setup, static_cast<int>(c.variant));
    const ChecksumWords& words = block_checksum_words(*m.model, chart);
    auto [it, fresh] = seen.emplace(key, words);
    if (!fresh) {
      EXPECT_EQ(words, it->second);
    }
    users[key].insert(m.name);
  });
  // The floor never occurs in an alternate-setup model.
  EXPECT_EQ(seen.count(std::make_pair(BuildSetup::alternate, static_cast<int>(kFloor))), 0u);
  for (int v : {kVoltage, kLinear, kCurrent}) {
    SCOPED_TRACE(v);
    const auto standard = std::make_pair(BuildSetup::standard, v);
    const auto alternate = std::make_pair(BuildSetup::alternate, v);
    // These two checks must come first, because operator[] below would insert an empty entry for a
    // missing key and compare that.
    ASSERT_EQ(seen.count(standard), 1u);
    ASSERT_EQ(seen.count(alternate), 1u);
    EXPECT_NE(seen[standard], seen[alternate]);
    EXPECT_EQ(users[alternate], (std::set<std::string>{"Dolvane", "Wembra"}));
    // The ten models less Dolvane and Wembra; Tovrin and Yarlun count here because they also have
    // all three limiters.
    EXPECT_EQ(users[standard].size(), 8u);
  }
}

TEST(ResolvedFunctions, RowsAreTheTableWithTheFileTimesOfTheSetup) {
  for_each_chart([](const ExpectedModel& m, const ExpectedChart& c, const ChartConfig& chart) {
    SCOPED_TRACE(std::string(m.name) + " chart " + std::to_string(c.number));
    const std::vector<int> indices = expected_row_indices(c.variant);
    // Fatal, since the loop reads as many rows as are expected.
    ASSERT_EQ(chart.variant->resolved_function_count, indices.size());
    for (std::size_t r = 0; r < indices.size(); ++r) {
      SCOPED_TRACE("row " + std::to_string(r + 1));
      const ResolvedFunctionRow& row = chart.variant->resolved_functions[r];
      const ExpectedRow& want = kRows[indices[r]];
      EXPECT_STREQ(row.context, want.context);
      EXPECT_STREQ(row.name, want.name);
      EXPECT_STREQ(row.dominant_type, want.dominant_type);
      EXPECT_STREQ(row.resolved, want.resolved);
      // The time depends on the model as well as on the row: charts of one variant must yield the
      // alternate time in Dolvane and Wembra and the standard time elsewhere.
      EXPECT_EQ(file_time_lo(*m.model, row),
                m.setup == BuildSetup::alternate ? want.alternate_time : want.standard_time);
      EXPECT_EQ(row.file_time_hi, 0u);
      EXPECT_EQ(row.m_file_time_lo, 0u);
      EXPECT_EQ(row.m_file_time_hi, 0u);
    }
  });
}

// Checks the links between rows within the configured table itself, without kRows: a row's context
// must be the resolved path of the row that calls it.
TEST(ResolvedFunctions, RowsFormTheirCallTree) {
  const ChartConfig& limiter = *find_chart(kPalvekModel, 4);
  const ResolvedFunctionRow* rows = limiter.variant->resolved_functions;
  EXPECT_STREQ(rows[0].context, "");
  EXPECT_STREQ(rows[1].context, rows[0].resolved);
  for (int r : {2, 3, 4}) EXPECT_STREQ(rows[r].context, rows[1].resolved) << "row " << r + 1;
  EXPECT_STREQ(rows[6].context, rows[5].resolved);
  for (int r : {8, 9}) EXPECT_STREQ(rows[r].context, rows[7].resolved) << "row " << r + 1;
  for (int r = 0; r < 11; ++r) {
    // Compares two booleans, so it demands "char" at index 8, the eml_error row, and also rejects
    // it in the other ten.
    EXPECT_EQ(std::strcmp(rows[r].dominant_type, "char") == 0, r == 8) << "row " << r + 1;
  }
  // The floor's two rows are rows 6 and 7 of the limiter's record.
  const ChartConfig& floor = *find_chart(kTovrinModel, 7);
  for (int r = 0; r < 2; ++r) {
    const ResolvedFunctionRow& f = floor.variant->resolved_functions[r];
    const ResolvedFunctionRow& l = rows[5 + r];
    EXPECT_STREQ(f.context, l.context);
    EXPECT_STREQ(f.name, l.name);
    EXPECT_STREQ(f.dominant_type, l.dominant_type);
    EXPECT_STREQ(f.resolved, l.resolved);
    // Reads the stored field directly, without file_time_lo(), so no model setup enters the
    // comparison.
    EXPECT_EQ(f.file_time_lo, l.file_time_lo);
  }
}

}  // namespace
}  // namespace sfb
