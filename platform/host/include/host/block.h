// A block of a model, with everything the simulator owns for it, and how
// the host configures it; the block is driven through its MEX file's
// mexFunction as the simulator drives it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/error.h"
#include "host/mex_file.h"
#include "host/model.h"
#include "mx/array_ptr.h"
#include "simulink/block_record.h"

namespace host {

// How the host sets a block up.
enum class SetupCall {
  kMatlab,     // nlhs 0, flag 0: a plain S-function block
  kSimulator,  // nlhs -1, flag 0: a chart block
};

// What makes a block a chart block: the identity that the chart runtime asks
// the host for ("sf_block_chart_info", host::install_matlab_functions).
struct ChartIdentity {
  std::string machine;        // the model name handed to the machine layer; empty: the Model's name
  uint32_t chart_number = 0;  // the chart's number within its model
  std::string specialization;  // handed on unchanged
};

struct BlockConfig {
  std::string path;                        // "model/block"
  std::vector<mx::ArrayPtr> params;        // dialog parameters, owned by the block
  std::vector<uint32_t> param_attributes;  // one word per parameter (default 0)
  int num_runtime_params = 0;
  int max_ports = kMaxPorts;  // the host refuses more ports than this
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

}  // namespace host
