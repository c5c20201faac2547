// Runs of blocks: one block by itself, and a fixed-step simulation run over
// blocks of one model.
#include "host/run.h"

#include <cmath>
#include <string>

namespace host {

// --------------------------------------------------------------- BlockRun

void BlockRun::start() {
  // A block reports failure through its error status, so the status is checked after each call,
  // before the next method builds on the result.
  block_.call(kFlagInitializeSampleTimes);
  block_.check_error_status();
  block_.call(kFlagStart);
  block_.check_error_status();
  block_.call(kFlagInitializeConditions);
  block_.check_error_status();
}

void BlockRun::hit(double t) {
  // The time is set first because the block's methods read it from the model. Outputs come before
  // the update, so they are computed from the state the previous hit left.
  block_.model().set_time(t, true);
  block_.call(kFlagOutputs);
  block_.check_error_status();
  block_.call(kFlagUpdate);
  block_.check_error_status();
}

void BlockRun::terminate() {
  block_.call(kFlagTerminate);
  block_.check_error_status();
}

// ---------------------------------------------------------- SimulationRun

SimulationRun::SimulationRun(Model& model, std::vector<Block*> blocks, SimulationOptions options)
    : model_(model), blocks_(std::move(blocks)), options_(std::move(options)) {
  for (Block* b : blocks_)
    if (!b || &b->model() != &model_) throw Error("a simulation run takes blocks of its own model");
  // Written as a negation so that NaN is refused too, as in the check of the fractions below.
  if (!(options_.step_size > 0.0)) throw Error("a simulation run needs a positive step size");
  for (double f : options_.minor_fractions)
    if (!(f >= 0.0 && f < 1.0)) throw Error("minor steps lie within a step (0 <= f < 1)");
}

SimulationRun::~SimulationRun() {
  if (!started_) return;
  // An exception must not leave a destructor, so errors from the blocks are dropped here.
  try {
    terminate();
  } catch (...) {
    // A run given up: its blocks are terminated all the same.
  }
}

void SimulationRun::call(Block& block, int flag) {
  block.call(flag);
  block.check_error_status();
}

bool SimulationRun::sample_hit(const Block& block, double t) const {
  const double st = block.record().sample_time[0];
  if (st <= 0.0) return true;  // inherited (-1) and continuous (0): every step
  const double n = (t - block.record().offset_time[0]) / st;
  // The tolerance absorbs rounding: with st = 0.1, t = 0.05 gives n = 0.5 and no hit, while t = 3
  // * 0.1 gives almost exactly 3 and a hit. The first condition rules out times before the offset.
  return n > -1e-9 && std::fabs(n - std::round(n)) < 1e-9;
}

void SimulationRun::start() {
  if (started_) throw Error("the simulation run has started already");
  // Set before the blocks are called, so that terminate() still works after a start that failed
  // halfway.
  started_ = true;
  steps_ = 0;
  model_.set_time(0.0, true);
  // Each method runs for all blocks before the next method begins.
  for (int flag :
       {kFlagSetWorkWidths, kFlagInitializeSampleTimes, kFlagStart, kFlagInitializeConditions})
    for (Block* b : blocks_)
      if (b->has_method(flag)) call(*b, flag);
}

void SimulationRun::step() {
  if (!started_) throw Error("the simulation run has not started");
  const double h = options_.step_size;
  const double t = steps_ * h;
  model_.set_time(t, true);
  // A block is output and updated before the next one is called, so the order of blocks_ matters.
  for (Block* b : blocks_) {
    if (!sample_hit(*b, t)) continue;
    call(*b, kFlagOutputs);
    if (b->has_method(kFlagUpdate)) call(*b, kFlagUpdate);
  }
  // Minor steps call only the outputs of blocks that are continuous or inherit their sample time.
  // With h = 0.1 and f = 0.5, the step at 0.3 has a minor step at 0.35.
  for (double f : options_.minor_fractions) {
    model_.set_time(t + f * h, false);
    for (Block* b : blocks_)
      if (b->record().sample_time[0] <= 0.0) call(*b, kFlagOutputs);
  }
  ++steps_;
}

void SimulationRun::terminate() {
  if (!started_) return;
  // Cleared first, so a second call, or the destructor after a throw from here, does not terminate
  // the blocks again.
  started_ = false;
  std::string first_error;
  bool matlab_error = false;
  // A failing block does not keep the rest from being terminated. The first error is held back and
  // thrown after the loop, with its kind preserved.
  for (Block* b : blocks_) {
    try {
      call(*b, kFlagTerminate);
    } catch (const MatlabError& e) {
      if (first_error.empty()) first_error = e.what(), matlab_error = true;
    } catch (const Error& e) {
      if (first_error.empty()) first_error = e.what();
    }
  }
  if (!first_error.empty()) {
    if (matlab_error) throw MatlabError(first_error);
    throw Error(first_error);
  }
}

void SimulationRun::run(int steps, const std::function<void(int k, double t)>& before_step) {
  try {
    start();
    for (int k = 0; k < steps; ++k) {
      if (before_step) before_step(k, time());
      step();
    }
  } catch (...) {
    try {
      terminate();
    } catch (...) {
      // The first error is the one that ended the run.
    }
    throw;
  }
  terminate();
}

}  // namespace host
