// What the benchmark programs share: a console reporter that keeps the
// fastest repetition of every benchmark (on a shared machine the other
// repetitions carry other programs' load), and the "min" statistic that
// makes it available with --benchmark_report_aggregates_only.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench {

// The console reporter, keeping every run's time per call for the ratios.
class FastestReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // Each repetition, or (with --benchmark_report_aggregates_only) the
    // "min" statistic over them.
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool repetition = r.run_type == Run::RT_Iteration;
      if (repetition || r.aggregate_name == "min")
        times_[r.run_name.function_name].push_back(r.GetAdjustedRealTime() * to_ns(r.time_unit));
      if (!repetition && r.aggregate_name == "min")
        counts_[r.run_name.function_name] = r.repetitions;
    }
  }

  // The fastest repetition, in ns (0 when the benchmark did not run): on a
  // shared machine the other repetitions carry other programs' load.
  double fastest(const std::string& name) const {
    auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return 0.0;
    return *std::min_element(it->second.begin(), it->second.end());
  }
  int repetitions(const std::string& name) const {
    auto c = counts_.find(name);
    if (c != counts_.end()) return static_cast<int>(c->second);
    auto it = times_.find(name);
    return it == times_.end() ? 0 : static_cast<int>(it->second.size());
  }

 private:
  static double to_ns(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kNanosecond: return 1.0;
      case benchmark::kMicrosecond: return 1e3;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kSecond: return 1e9;
    }
    return 1.0;
  }
  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, int64_t> counts_;
};

double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace bench
