// The cost of one outputs call of a vector-limiter chart block (chart 4 of
// Palvek, started through the host as the simulator starts it), beside
// Jastel's outputs call and the limit rule alone:
//
//   limiter/debugger_inactive   Block::call(104): host, mexFunction, the
//                               runtime shell's outputs, the gateway and the
//                               chart step, with the debugger switched off;
//   limiter/debugger_active     the same with the debugger active and
//                               coverage recorded;
//   limit_rule                  the rule on three doubles, nothing else;
//   jastel                      one outputs call of Jastel through the host.
//
// After the runs one line gives the inactive limiter's cost against
// Jastel's, with the target of 0.3 (fastest repetition of each).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fastest_reporter.h"
#include "host/block.h"
#include "host/matlab_functions.h"
#include "host/mex_file.h"
#include "host/model.h"
#include "host/run.h"
#include "sf_runtime/inspection.h"
#include "vector_control/control_step.h"

namespace {

const std::string kMexDir = SFB_MEX_DIR;
constexpr double kTarget = 0.3;

struct Limiter {
  std::shared_ptr<host::MexFile> file;
  std::unique_ptr<host::Model> model;
  std::unique_ptr<host::Block> block;
  std::unique_ptr<host::SimulationRun> run;
  Limiter() {
    host::install_matlab_functions();
    file = std::make_shared<host::MexFile>(kMexDir + "/Palvek_sfun" SFB_MEX_SUFFIX);
    model = std::make_unique<host::Model>("Palvek");
    block = std::make_unique<host::Block>(file, *model,
                                          host::chart_block_config("Palvek/Limiter", 4, 3));
    block->setup();
    run = std::make_unique<host::SimulationRun>(*model, std::vector<host::Block*>{block.get()});
    run->start();
    block->input(0)[0] = 3.0;
    block->input(1)[0] = 4.0;
    block->input(2)[0] = 4.9;  // the limit acts
  }
  ~Limiter() { run->terminate(); }
};

struct Jastel {
  std::shared_ptr<host::MexFile> file;
  std::unique_ptr<host::Model> model;
  std::unique_ptr<host::Block> block;
  Jastel() {
    file = std::make_shared<host::MexFile>(kMexDir + "/Jastel" SFB_MEX_SUFFIX);
    model = std::make_unique<host::Model>("bench");
    host::BlockConfig c;
    c.path = "bench/Jastel";
    const double p[] = {1e-4, 0.05, 0.05, 0.05, 5e-4, 10.0, 2.0,    2e-3, 2e-3, 2.0,  2e-3,
                        2e-3, 12.0, 10.0, 0.2,  2e-4, 2e-4, 0.0124, 2e-4, 400., 0.01, 1e-3};
    for (double v : p) c.params.push_back(mx::scalar(v));
    block = std::make_unique<host::Block>(file, *model, std::move(c));
    block->setup();
    host::BlockRun(*block).start();
    block->input(0)[0] = 100.0;
  }
};

void BM_LimiterInactive(benchmark::State& state) {
  Limiter l;
  sfr_debug_set_active(0);
  for (auto _ : state) {
    l.block->call(kFlagOutputs);
    benchmark::DoNotOptimize(l.block->output(1)[0]);
  }
  sfr_debug_set_active(1);
}

void BM_LimiterActive(benchmark::State& state) {
  Limiter l;
  sfr_debug_set_active(1);
  sfr_coverage_set_recording(1);
  for (auto _ : state) {
    l.block->call(kFlagOutputs);
    benchmark::DoNotOptimize(l.block->output(1)[0]);
  }
  sfr_coverage_set_recording(0);
}

void BM_LimitRule(benchmark::State& state) {
  double a = 3.0, b = 4.0, L = 4.9;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(L);
    double y = vc::limit_vector(a, b, L);
    benchmark::DoNotOptimize(y);
  }
}

void BM_Jastel(benchmark::State& state) {
  Jastel j;
  int k = 0;
  for (auto _ : state) {
    double* i = j.block->input(5);
    const double th = 0.01 * (k++ % 628);
    i[0] = std::sin(th);
    i[1] = std::sin(th - 2.0943951023931953);
    i[2] = -(i[0] + i[1]);
    j.block->call(kFlagOutputs);
    benchmark::DoNotOptimize(j.block->output(0)[0]);
  }
}

BENCHMARK(BM_LimiterInactive)
    ->Name("limiter/debugger_inactive")
    ->ComputeStatistics("min", bench::min_of);
BENCHMARK(BM_LimiterActive)
    ->Name("limiter/debugger_active")
    ->ComputeStatistics("min", bench::min_of);
BENCHMARK(BM_LimitRule)->Name("limit_rule")->ComputeStatistics("min", bench::min_of);
BENCHMARK(BM_Jastel)->Name("jastel")->ComputeStatistics("min", bench::min_of);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::FastestReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double limiter = reporter.fastest("limiter/debugger_inactive");
  const double active = reporter.fastest("limiter/debugger_active");
  const double rule = reporter.fastest("limit_rule");
  const double jastel = reporter.fastest("jastel");
  if (limiter > 0 && jastel > 0) {
    std::printf(
        "limiter outputs call: %.1f ns inactive, %.1f ns active with coverage; limit rule %.2f ns; "
        "Jastel outputs call %.1f ns; inactive limiter / Jastel = %.3f (target %.2f): %s\n",
        limiter, active, rule, jastel, limiter / jastel, kTarget,
        limiter / jastel <= kTarget ? "met" : "NOT met");
  }
  benchmark::Shutdown();
  return 0;
}
