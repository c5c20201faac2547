#include "host/block.h"

#include <algorithm>
#include <limits>

#include "host/matlab_functions.h"
#include "mex/mex.h"
#include "platform/cold.h"
#include "registry.h"

namespace host {

namespace {

constexpr int kGuardCells = 4;
constexpr double kGuardValue = -7.77e77;

}  // namespace

Block::Block(std::shared_ptr<MexFile> file, Model& model, BlockConfig config)
    : file_(std::move(file)), model_(model), config_(std::move(config)) {
  if (config_.chart) {
    install_matlab_functions();
    if (config_.handle == 0.0) config_.handle = new_chart_handle();
  }
  sfunction_name_ = file_->name();
  record_.path = config_.path.c_str();
  record_.sfunction_name = sfunction_name_.c_str();
  record_.handle = config_.handle;
  record_.model = &model_.info();
  record_.root = &model_.root();
  record_.host_data = this;
  record_.max_ports = config_.max_ports;
  record_.num_runtime_params = config_.num_runtime_params;
  config_.param_attributes.resize(config_.params.size(), 0u);
  refresh_params();
  // One flag array serves every call, so that a simulation step allocates
  // nothing; its value is written in place.
  flag_arg_ = mx::scalar(0.0);
  flag_value_ = flag_arg_ ? mxGetPr(flag_arg_.get()) : nullptr;
  if (!flag_value_) throw Error("out of memory for the method flag of '" + config_.path + "'");
  if (config_.chart) register_chart_block(this);
}

Block::~Block() {
  if (started_) {
    try {
      call(kFlagTerminate);
    } catch (...) {
      // The block is going: an error of its last terminate has no one to go to.
    }
  }
  if (config_.chart) unregister_chart_block(this);
  simulink_end_record(&record_);
}

void Block::refresh_params() {
  param_ptrs_.clear();
  for (const auto& p : config_.params) param_ptrs_.push_back(p.get());
  record_.num_params = static_cast<int>(param_ptrs_.size());
  record_.params = param_ptrs_.data();
  record_.param_attributes = config_.param_attributes.data();
}

void Block::set_param(int i, mx::ArrayPtr value) {
  if (i < 0 || static_cast<size_t>(i) >= config_.params.size())
    throw Error("no dialog parameter " + std::to_string(i));
  config_.params[static_cast<size_t>(i)] = std::move(value);
  refresh_params();
}

void Block::setup() {
  if (!config_.input_widths.empty() || !config_.output_widths.empty()) {
    record_.num_inputs = static_cast<int>(config_.input_widths.size());
    for (int p = 0; p < record_.num_inputs; ++p)
      record_.inputs[p].width = config_.input_widths[static_cast<size_t>(p)];
    record_.num_outputs = static_cast<int>(config_.output_widths.size());
    for (int p = 0; p < record_.num_outputs; ++p)
      record_.outputs[p].width = config_.output_widths[static_cast<size_t>(p)];
  }
  mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(&record_)};
  mxArray* prhs[4] = {nullptr, nullptr, nullptr, flag_argument(kFlagInitializeSizes)};
  file_->call(config_.setup == SetupCall::kMatlab ? 0 : -1, plhs, 4, prhs);
  mxDestroyArray(plhs[0]);
  allocate_storage();
}

void Block::allocate_storage() {
  const int n = std::max(record_.num_disc_states, 0);
  state_buffer_.assign(static_cast<size_t>(n + 2 * kGuardCells), kGuardValue);
  std::fill(state_buffer_.begin() + kGuardCells, state_buffer_.begin() + kGuardCells + n, 0.0);
  record_.disc_states = state_buffer_.data() + kGuardCells;
  record_.max_disc_states = n;
  input_buffers_.assign(static_cast<size_t>(std::max(record_.num_inputs, 0)), {});
  for (int p = 0; p < record_.num_inputs; ++p) {
    input_buffers_[static_cast<size_t>(p)].assign(
        static_cast<size_t>(std::max(record_.inputs[p].width, 0)), 0.0);
    record_.inputs[p].signal = input_buffers_[static_cast<size_t>(p)].data();
  }
  output_buffers_.assign(static_cast<size_t>(std::max(record_.num_outputs, 0)), {});
  for (int p = 0; p < record_.num_outputs; ++p) {
    output_buffers_[static_cast<size_t>(p)].assign(
        static_cast<size_t>(std::max(record_.outputs[p].width, 0)), 0.0);
    record_.outputs[p].signal = output_buffers_[static_cast<size_t>(p)].data();
  }
}

bool Block::state_guards_intact() const {
  const size_t n = state_buffer_.size();
  for (size_t i = 0; i < static_cast<size_t>(kGuardCells) && i < n; ++i)
    if (state_buffer_[i] != kGuardValue || state_buffer_[n - 1 - i] != kGuardValue) return false;
  return true;
}

void Block::call(int flag, const mxArray* argument) {
  if (flag == kFlagStart) started_ = true;
  if (flag == kFlagTerminate) started_ = false;
  mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(&record_)};
  mxArray* prhs[4] = {nullptr, nullptr, const_cast<mxArray*>(argument), flag_argument(flag)};
  file_->call(-1, plhs, 4, prhs);
  if (plhs[0]) mxDestroyArray(plhs[0]);
}

mx::ArrayPtr Block::get_sim_state() {
  mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(&record_)};
  mxArray* prhs[4] = {nullptr, nullptr, nullptr, flag_argument(kFlagGetSimState)};
  file_->call(-1, plhs, 4, prhs);
  return mx::ArrayPtr(plhs[0]);
}

void Block::set_sim_state(const mxArray* state) { call(kFlagSetSimState, state); }

double* Block::input(int port) {
  if (port < 0 || port >= record_.num_inputs) throw Error("no input port " + std::to_string(port));
  return input_buffers_[static_cast<size_t>(port)].data();
}

double* Block::output(int port) {
  if (port < 0 || port >= record_.num_outputs)
    throw Error("no output port " + std::to_string(port));
  return output_buffers_[static_cast<size_t>(port)].data();
}

int Block::input_width(int port) const {
  return port >= 0 && port < record_.num_inputs ? record_.inputs[port].width : 0;
}

int Block::output_width(int port) const {
  return port >= 0 && port < record_.num_outputs ? record_.outputs[port].width : 0;
}

void Block::check_error_status() const {
  if (const char* e = error_status()) throw Error(config_.path + ": " + e);
}

}  // namespace host
