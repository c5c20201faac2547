// Runs of blocks as the simulator makes them: one block by itself, or a
// fixed-step simulation over the blocks of one model.
#pragma once

#include <functional>
#include <vector>

#include "host/block.h"
#include "host/model.h"

namespace host {

// The run of one block by itself: sample times, start and initial
// conditions, then one outputs (and update) call per sample hit.
class BlockRun {
 public:
  explicit BlockRun(Block& block) : block_(block) {}
  // Sample times, start, initial conditions. Throws on an error status.
  void start();
  // One sample hit at time t: outputs, then update.
  void hit(double t);
  void terminate();

 private:
  Block& block_;
};

struct SimulationOptions {
  double step_size = 1e-3;  // fixed step: major step k is at t = k * step_size
  // Minor time steps after each major step k, one at t + f * step_size for
  // each f in order (0 <= f < 1; f = 0 repeats the major step's time). Only
  // blocks whose sample time is inherited (-1) or continuous (0) get minor
  // steps, as only those have outputs between their sample hits.
  std::vector<double> minor_fractions;
};

// A fixed-step simulation run over blocks of one model, as the simulator
// drives them (the blocks are set up already, Block::setup):
//   start():     set work widths (111), initialize sample times (101),
//                start (117), initialize conditions (102), each for every
//                block in the order given before the next;
//   step():      one major step: the model time, then outputs (104) and
//                update (105) of every block with a sample hit, then the
//                minor steps;
//   terminate(): terminate (107) of every block.
// Optional methods (Block::has_method: set work widths, start, initialize
// conditions, update) reach only the blocks that have them, so that blocks
// of both kinds, chart blocks and plain S-function blocks, run side by side.
// The model's simulation mode (Model::set_simulation_mode) decides between
// normal simulation, code generation and external mode. A method that sets
// an error status throws Error (block path: message); a MATLAB error of an
// unguarded method throws MatlabError; terminate calls every block even when
// one fails, then throws the first error. A run may start again after its
// terminate (several runs in a row); a run destroyed while started is
// terminated, its errors ignored.
class SimulationRun {
 public:
  SimulationRun(Model& model, std::vector<Block*> blocks, SimulationOptions options = {});
  ~SimulationRun();
  SimulationRun(const SimulationRun&) = delete;
  SimulationRun& operator=(const SimulationRun&) = delete;

  void start();
  void step();
  void terminate();
  // start, then `steps` major steps, each after before_step(k, t) (when
  // given), then terminate; after an error the blocks are terminated and the
  // error is thrown.
  void run(int steps, const std::function<void(int k, double t)>& before_step = nullptr);

  bool started() const { return started_; }
  int steps_done() const { return steps_; }
  // The time of the next major step.
  double time() const { return steps_ * options_.step_size; }

 private:
  void call(Block& block, int flag);
  bool sample_hit(const Block& block, double t) const;

  Model& model_;
  std::vector<Block*> blocks_;
  SimulationOptions options_;
  bool started_ = false;
  int steps_ = 0;
};

}  // namespace host
