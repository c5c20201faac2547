// The host: loads MEX files, keeps models and blocks, and drives blocks
// through their mexFunction as the simulator does.
//
// The host is the process that the deliverables are loaded into (the
// stand-in for MATLAB and the simulator). It is a library of the programs
// that drive blocks, the CLI and the tests, so its own errors are ordinary
// exceptions of those programs: host::Error for what the host refuses,
// host::MatlabError for an error that a MEX file raised.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/loader.h"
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

typedef void (*MexFunction)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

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
  // raised is thrown as MatlabError.
  void call(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) const;
  // A MATLAB command-line call: returns plhs[0] (may be null).
  mx::ArrayPtr call_command_line(const std::vector<const mxArray*>& args, int nlhs = 1) const;

  bool locked() const;
  int lock_count() const;

 private:
  std::string path_;
  std::string name_;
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

 private:
  static int generic_callback(BlockRecord* block, int request, int32_t value, void* data) noexcept;
  static int write_rtw_pair(void* context, BlockRecord* block, int value_type, const char* name,
                            const char* value) noexcept;

  std::string name_;
  ModelInfo info_{};
  BlockRecord root_{};
  std::vector<CallbackRequest> callback_requests_;
  std::vector<RtwPair> rtw_pairs_;
};

// How the host sets a block up.
enum class SetupCall {
  kMatlab,     // nlhs 0, flag 0: a plain S-function block
  kSimulator,  // nlhs -1, flag 0: a chart block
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
  double handle = 0.0;
};

// A block of a model, with everything the simulator owns for it.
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
  // Get and set simulation state (flags 144 and 145).
  mx::ArrayPtr get_sim_state();
  void set_sim_state(const mxArray* state);

  BlockRecord& record() { return record_; }
  const BlockRecord& record() const { return record_; }
  Model& model() { return model_; }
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

  const char* error_status() const { return ssGetErrorStatus(&record_); }
  void clear_error_status() { record_.error_status[0] = '\0'; }
  // Throws Error with the block's path when the block set an error status.
  void check_error_status() const;

 private:
  void refresh_params();
  void allocate_storage();
  mxArray* flag_argument(int flag);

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

}  // namespace host
