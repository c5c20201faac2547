// The host: loads MEX files, keeps models and blocks, and drives blocks
// through their mexFunction as the simulator does.
//
// The host is the process that the deliverables are loaded into (the
// stand-in for MATLAB and the simulator). It is a library of the programs
// that drive blocks, the CLI and the tests, so its own errors are ordinary
// exceptions of those programs: host::Error for what the host refuses,
// host::MatlabError for an error that a MEX file raised.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/loader.h"
#include "mex/mex.h"
#include "mx/array_ptr.h"
#include "simulink/block_record.h"

namespace host {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error raised inside a MEX file and handed back to its caller.
class MatlabError : public Error {
 public:
  using Error::Error;
};

typedef mex_function MexFunction;

// A loaded MEX file.
class MexFile {
 public:
  // Loads the file; throws Error when it does not load or has no mexFunction.
  explicit MexFile(const std::string& path);
  ~MexFile();
  MexFile(const MexFile&) = delete;
  MexFile& operator=(const MexFile&) = delete;

  const std::string& path() const { return path_; }
  // The file name without folder and extension: the S-function name.
  const std::string& name() const { return name_; }

  // Calls mexFunction with this file as the current MEX file; an error that it
  // raised is thrown as MatlabError. (Inline: every block method of a
  // simulation step comes this way.)
  void call(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) const {
    mex_call_file(this, function_, nlhs, plhs, nrhs, const_cast<const mxArray**>(prhs));
    if (mex_error_pending) throw_pending();
  }
  // A MATLAB command-line call: returns plhs[0] (may be null).
  mx::ArrayPtr call_command_line(const std::vector<const mxArray*>& args, int nlhs = 1) const;

  bool locked() const;
  int lock_count() const;

 private:
  std::string path_;
  std::string name_;
  // Throws the error that mexFunction left pending as MatlabError.
  [[noreturn]] static void throw_pending();

  SharedLibrary library_;
  MexFunction function_ = nullptr;
};

// The MEX files of one process, by path; "clear mex" unloads those that are
// not locked.
class MexRegistry {
 public:
  std::shared_ptr<MexFile> load(const std::string& path);
  // Unloads every file that is not locked; returns the paths kept loaded.
  std::vector<std::string> clear_mex();
  bool is_loaded(const std::string& path) const;

 private:
  std::map<std::string, std::shared_ptr<MexFile>> files_;
};

// One generic-callback request as the host received it.
struct CallbackRequest {
  std::string block_path;
  int request;
  int32_t value;
};

// One name/value pair written for code generation.
struct RtwPair {
  std::string block_path;
  int value_type;
  std::string name;
  std::string value;
};

class Model {
 public:
  explicit Model(std::string name);
  ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  const std::string& name() const { return name_; }
  ModelInfo& info() { return info_; }
  const ModelInfo& info() const { return info_; }
  BlockRecord& root() { return root_; }

  void set_time(double t, bool major_step);
  void set_simulation_mode(int mode, int codegen_kind = 0);
  // With a generic callback the model records every request; without one
  // the blocks see none.
  void set_generic_callback(bool present);
  const std::vector<CallbackRequest>& callback_requests() const { return callback_requests_; }
  const std::vector<RtwPair>& rtw_pairs() const { return rtw_pairs_; }
  void clear_records();

  // The optimisation information that "sf_optimization_info" answers for
  // this model (by its name): a copy of the array set here, or, while none
  // is set (null), one made from the model's chart blocks (every chart
  // inlinable, "RTWCG" 1, "gatewayCannotBeInlinedMultipleTimes" 0, every
  // input expressionable, every output port from 1 on reusable, no DWork).
  void set_optimization_info(mx::ArrayPtr info);
  const mxArray* optimization_info() const { return optimization_info_.get(); }
  // How often "sf_optimization_info" was asked for this model.
  int optimization_info_requests() const { return optimization_info_requests_; }
  void count_optimization_info_request() { ++optimization_info_requests_; }

 private:
  static int generic_callback(BlockRecord* block, int request, int32_t value, void* data) noexcept;
  static int write_rtw_pair(void* context, BlockRecord* block, int value_type, const char* name,
                            const char* value) noexcept;

  std::string name_;
  ModelInfo info_{};
  BlockRecord root_{};
  std::vector<CallbackRequest> callback_requests_;
  std::vector<RtwPair> rtw_pairs_;
  mx::ArrayPtr optimization_info_;
  int optimization_info_requests_ = 0;
};

// The optimisation information that the host makes for a model that has none
// set: see Model::set_optimization_info. A test may change it and set it.
mx::ArrayPtr default_optimization_info(const Model& model);

// How the host sets a block up.
enum class SetupCall {
  kMatlab,     // nlhs 0, flag 0: a plain S-function block
  kSimulator,  // nlhs -1, flag 0: a chart block
};

// What makes a block a chart block: the identity that the chart runtime asks
// the host for ("sf_block_chart_info", host::install_matlab_functions).
struct ChartIdentity {
  std::string machine;         // the model name handed to the machine layer; empty: the Model's name
  uint32_t chart_number = 0;   // the chart's number within its model
  std::string specialization;  // handed on unchanged
};

struct BlockConfig {
  std::string path;                         // "model/block"
  std::vector<mx::ArrayPtr> params;         // dialog parameters, owned by the block
  std::vector<uint32_t> param_attributes;   // one word per parameter (default 0)
  int num_runtime_params = 0;
  int max_ports = kMaxPorts;                // the host refuses more ports than this
  SetupCall setup = SetupCall::kMatlab;
  // Ports that the host declares itself, for blocks whose set-up declares
  // none (chart blocks): widths of the input and of the output ports.
  std::vector<int> input_widths;
  std::vector<int> output_widths;
  // The block's handle; a chart block given 0 gets a handle of its own.
  double handle = 0.0;
  // Chart blocks only: the chart identity, and the block's sample time and
  // offset as the model declares them (-1 inherited, 0 continuous, > 0
  // discrete), which the runtime declares at initialize sample times.
  std::optional<ChartIdentity> chart;
  double sample_time = -1.0;
  double offset_time = 0.0;
};

// The configuration of a chart block: set-up as a simulator call, `inputs`
// scalar input ports, two scalar output ports (the chart writes port 1).
BlockConfig chart_block_config(const std::string& path, uint32_t chart_number, int inputs,
                               double sample_time = -1.0);

// A block of a model, with everything the simulator owns for it.
//
// The host ends what it started: a block that was sent start (117) and has
// not been sent terminate (107) since is terminated when it is destroyed, as
// the simulator terminates the blocks of a model that closes, so that the
// block frees what it holds and unlocks its MEX file. The errors of that
// terminate are dropped; the destructor never throws. The block must be
// destroyed before its Model.
class Block {
 public:
  Block(std::shared_ptr<MexFile> file, Model& model, BlockConfig config);
  ~Block();
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  // The set-up call, then room for the declared states and ports. Throws
  // MatlabError when the MEX file raised; the block's own refusal stays in
  // its error status.
  void setup();
  // A simulator call with a method flag; the optional argument goes in prhs[2].
  void call(int flag, const mxArray* argument = nullptr);
  // Whether the block has the method of an optional flag, as the simulator
  // decides before it sends one: set work widths, start, initialize
  // conditions and update go only to a block whose slot for that method in
  // its record is set (what its set-up registered, or its runtime installed
  // since). The other flags (sample times, outputs, terminate, ...) go to
  // every block, and one that lacks the method answers with its glue's error
  // status: true for them.
  bool has_method(int flag) const {
    switch (flag) {
      case kFlagSetWorkWidths: return record_.methods.set_work_widths != nullptr;
      case kFlagStart: return record_.methods.start != nullptr;
      case kFlagInitializeConditions: return record_.methods.initialize_conditions != nullptr;
      case kFlagUpdate: return record_.methods.update != nullptr;
      default: return true;
    }
  }
  // True from a start call until the next terminate call.
  bool started() const { return started_; }
  // Get and set simulation state (flags 144 and 145).
  mx::ArrayPtr get_sim_state();
  void set_sim_state(const mxArray* state);

  BlockRecord& record() { return record_; }
  const BlockRecord& record() const { return record_; }
  Model& model() { return model_; }
  const Model& model() const { return model_; }
  MexFile& file() { return *file_; }
  const std::string& path() const { return config_.path; }

  double* input(int port);
  double* output(int port);
  int input_width(int port) const;
  int output_width(int port) const;
  double* states() { return record_.disc_states; }
  int num_states() const { return record_.num_disc_states; }
  // True while the guard cells around the state vector are untouched.
  bool state_guards_intact() const;

  // Replaces dialog parameter i (takes ownership).
  void set_param(int i, mx::ArrayPtr value);

  // Chart blocks: the identity (null for other blocks).
  const ChartIdentity* chart() const { return config_.chart ? &*config_.chart : nullptr; }
  double sample_time() const { return config_.sample_time; }
  double offset_time() const { return config_.offset_time; }

  const char* error_status() const { return ssGetErrorStatus(&record_); }
  void clear_error_status() { record_.error_status[0] = '\0'; }
  // Throws Error with the block's path when the block set an error status.
  void check_error_status() const;

 private:
  void refresh_params();
  void allocate_storage();
  // The one flag array of every call, holding `flag`.
  mxArray* flag_argument(int flag) {
    *flag_value_ = flag;
    return flag_arg_.get();
  }

  std::shared_ptr<MexFile> file_;
  Model& model_;
  BlockConfig config_;
  BlockRecord record_{};
  std::string sfunction_name_;
  std::vector<const mxArray*> param_ptrs_;
  std::vector<std::vector<double>> input_buffers_;
  std::vector<std::vector<double>> output_buffers_;
  std::vector<double> state_buffer_;
  mx::ArrayPtr flag_arg_;
  double* flag_value_ = nullptr;  // the flag array's one element
  bool started_ = false;
};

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

// ---------------------------------------------------------------- MATLAB

// Registers the MATLAB functions that the chart runtime and the chart blocks
// call by name; only the first call registers, so a test may replace one
// afterwards (mex_register_function, ScopedMatlabFunction):
//   "sf_block_chart_info"(handle) -> struct: "machine", "chart",
//       "specialization", "sampleTime", "offsetTime" of the chart block with
//       that handle (an error for any other handle);
//   "double"(x) -> x as a double array; a fixed-point object ("embedded.*")
//       gives its content as double (an error for cells, structs and other
//       objects);
//   "sf_optimization_info"(model name, machine name) -> the optimisation
//       information of the Model of that name (Model::set_optimization_info;
//       an error when the host has no such model);
//   "sfprivate"(command, handle, state, description) -> the simulation-state
//       conversions of host/sfprivate.h.
// Making a chart block calls it.
void install_matlab_functions();

// Replaces a registered MATLAB function for the life of the object, then
// puts the previous registration back.
class ScopedMatlabFunction {
 public:
  ScopedMatlabFunction(const std::string& name, mex_matlab_function fn, void* context = nullptr);
  ~ScopedMatlabFunction();
  ScopedMatlabFunction(const ScopedMatlabFunction&) = delete;
  ScopedMatlabFunction& operator=(const ScopedMatlabFunction&) = delete;

 private:
  std::string name_;
  mex_matlab_function previous_ = nullptr;
  void* previous_context_ = nullptr;
};

// ------------------------------------------------------------ simulation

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
