// The cost of one outputs call of each vector-control block, two ways:
//
//   road/NAME    Block::call(104) on the loaded MEX file: the host's call,
//                mexFunction, the glue's dispatch, the parameter reads
//                through mxGetPr, the control step and the observer;
//   kernel/NAME  vc::control_step with the same observer on a plain state
//                array and a parameter array: no platform at all.
//
// Both run the same input sequence from the same states, so they do the
// same arithmetic: the inputs are the measured currents and the speed
// reference of a closed-loop run of that block (start-up and steady speed),
// and the states go back to zero whenever the sequence starts again. The
// difference is what the road adds to the control step: the host's call,
// the glue, and the block's own method around the step (its reads of every
// dialog parameter above all). After the runs one line per block gives both
// times and their ratio, against the target of 1.25: the fastest repetition
// of each, since on a shared machine the others carry other programs' load.
// Many short interleaved repetitions give the steadiest figures:
//   bench_step --benchmark_repetitions=100 --benchmark_min_time=0.01
//              --benchmark_enable_random_interleaving=true
//              --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fastest_reporter.h"
#include "host/block.h"
#include "host/closed_loop.h"
#include "host/mex_file.h"
#include "host/model.h"
#include "host/run.h"
#include "vector_control/block_descriptors.h"
#include "vector_control/control_step.h"

namespace {

const std::string kMexDir = SFB_MEX_DIR;
const std::string kExamples = SFB_EXAMPLES_DIR;
constexpr double kTarget = 1.25;
constexpr int kSequenceLength = 8000;  // 0.4 s at the shipped 50 us

struct Kind;
template <class Block>
void kernel(benchmark::State& state, const Kind* kind);

// A block of one kind: its name, its state count and its kernel run from its
// descriptor, and the file of its shipped parameters.
struct Kind {
  const char* name;
  const char* params_file;
  int num_states;
  void (*kernel)(benchmark::State&, const Kind*);
};
template <class Block>
constexpr Kind kind_of(const char* params_file) {
  return Kind{Block::name, params_file, Block::num_states, &kernel<Block>};
}
const Kind kKinds[] = {
    kind_of<vc::Jastel>("jastel.params"),
    kind_of<vc::Zentor>("zentor.params"),
    kind_of<vc::Kolvar>("kolvar.params"),
};

// A block of one kind, set up and started, with its own model.
struct LoadedBlock {
  std::shared_ptr<host::MexFile> file;
  std::unique_ptr<host::Model> model;
  std::unique_ptr<host::Block> block;

  LoadedBlock(const Kind& kind, const std::vector<double>& params) {
    file = std::make_shared<host::MexFile>(kMexDir + "/" + kind.name + SFB_MEX_SUFFIX);
    model = std::make_unique<host::Model>("bench");
    host::BlockConfig c;
    c.path = std::string("bench/") + kind.name;
    for (double v : params) c.params.push_back(mx::scalar(v));
    block = std::make_unique<host::Block>(file, *model, std::move(c));
    block->setup();
    host::BlockRun(*block).start();
  }
};

// Inputs of one call, as the closed loop gave them.
struct Inputs {
  double w_ref, i_a, i_b, i_c;
};

struct Setup {
  std::vector<double> params;
  std::vector<Inputs> sequence;
};

// The shipped parameters and the input sequence of a closed-loop run.
const Setup& setup_of(const Kind& kind) {
  static std::map<std::string, Setup> setups;
  auto it = setups.find(kind.name);
  if (it != setups.end()) return it->second;
  Setup s;
  s.params = host::read_block_parameters(kExamples + "/" + kind.params_file);
  LoadedBlock b(kind, s.params);
  host::SpeedRamp ramp;
  ramp.speed = 200.0;
  ramp.ramp_time = 0.2;
  host::ClosedLoop loop(*b.block, host::read_motor_parameters(kExamples + "/motor.params"), ramp,
                        host::LoadStep{});
  loop.start();
  for (int k = 0; k < kSequenceLength; ++k) {
    const double* i = b.block->input(5);
    loop.step();
    // step() put this hit's inputs into the block before calling it.
    s.sequence.push_back({b.block->input(0)[0], i[0], i[1], i[2]});
  }
  return setups.emplace(kind.name, std::move(s)).first->second;
}

void road(benchmark::State& state, const Kind* kind) {
  const Setup& s = setup_of(*kind);
  LoadedBlock b(*kind, s.params);
  host::Block& block = *b.block;
  double* w_ref = block.input(0);
  double* i_abc = block.input(5);
  const double* u_abc = block.output(0);
  double* x = block.states();
  size_t k = 0;
  for (auto _ : state) {
    if (k == s.sequence.size()) {
      k = 0;
      std::fill(x, x + kind->num_states, 0.0);
    }
    const Inputs& in = s.sequence[k++];
    w_ref[0] = in.w_ref;
    i_abc[0] = in.i_a;
    i_abc[1] = in.i_b;
    i_abc[2] = in.i_c;
    block.call(kFlagOutputs);
    benchmark::DoNotOptimize(u_abc[0]);
  }
  if (block.error_status()) state.SkipWithError(block.error_status());
}

template <class Block>
void kernel(benchmark::State& state, const Kind* kind) {
  const Setup& s = setup_of(*kind);
  std::vector<double> p = s.params;
  double x[Block::num_states] = {};
  vc::StepOutputs out{};
  size_t k = 0;
  for (auto _ : state) {
    if (k == s.sequence.size()) {
      k = 0;
      std::fill(x, x + kind->num_states, 0.0);
    }
    const Inputs& in = s.sequence[k++];
    vc::StepInputs step_in{in.w_ref, in.i_a, in.i_b, in.i_c};
    benchmark::DoNotOptimize(p.data());
    vc::control_step(p.data(), x, step_in, out, &Block::observe);
    benchmark::DoNotOptimize(out);
  }
}

using bench::FastestReporter;
using bench::min_of;

}  // namespace

int main(int argc, char** argv) {
  for (const Kind& k : kKinds) {
    benchmark::RegisterBenchmark((std::string("road/") + k.name).c_str(), road, &k)
        ->ComputeStatistics("min", min_of);
    benchmark::RegisterBenchmark((std::string("kernel/") + k.name).c_str(), k.kernel, &k)
        ->ComputeStatistics("min", min_of);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FastestReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Kind& k : kKinds) {
    const std::string road_name = std::string("road/") + k.name;
    const double r = reporter.fastest(road_name);
    const double c = reporter.fastest(std::string("kernel/") + k.name);
    if (r <= 0.0 || c <= 0.0) continue;
    std::printf(
        "ratio %s: road %.1f ns, kernel %.1f ns, road/kernel %.3f (target <= %.2f; fastest of "
        "%d)%s\n",
        k.name, r, c, r / c, kTarget, reporter.repetitions(road_name),
        r / c <= kTarget ? "" : "  OVER TARGET");
  }
  benchmark::Shutdown();
  return 0;
}
