/*
 * Holds the simulation state that blocks see of their model, and records what they report back
 * through two callbacks. The constructor wires the records and registers the model, and the
 * destructor removes it again.
 */
#include "host/model.h"

#include "host/block.h"
#include "mex/mex.h"
#include "registry.h"

namespace host {

Model::Model(std::string name) : name_(std::move(name)) {
  info_.simulation_mode = kSimNormal;
  info_.major_time_step = 1;
  info_.rtw.context = this;
  info_.rtw.write_pair = &Model::write_rtw_pair;
  // The records point into this object, so it must stay at its address and keep its name.
  root_.path = name_.c_str();
  root_.model = &info_;
  root_.root = &root_;
  register_model(this);
}

Model::~Model() { unregister_model(this); }

void Model::set_time(double t, bool major_step) {
  info_.current_time = t;
  info_.major_time_step = major_step ? 1 : 0;
  // A minor step leaves this at the last major time: after a major step at 0.1, a minor one at
  // 0.15 changes only current_time.
  if (major_step) info_.minor_step_time = t;
}

void Model::set_simulation_mode(int mode, int codegen_kind) {
  info_.simulation_mode = mode;
  info_.codegen_kind = codegen_kind;
}

void Model::set_generic_callback(bool present) {
  info_.generic_callback = present ? &Model::generic_callback : nullptr;
}

void Model::clear_records() {
  callback_requests_.clear();
  rtw_pairs_.clear();
}

int Model::generic_callback(BlockRecord* block, int request, int32_t value, void*) noexcept {
  auto* b = static_cast<Block*>(block->host_data);
  if (!b) return 0;
  // The caller may be another module, so a failed push_back becomes a pending error and the answer
  // 0. A block without host data also gives 0, but posts nothing.
  return mex::contain_value(0, [&] {
    b->model().callback_requests_.push_back({b->path(), request, value});
    return 1;
  });
}

int Model::write_rtw_pair(void* context, BlockRecord* block, int value_type, const char* name,
                          const char* value) noexcept {
  auto* model = static_cast<Model*>(context);
  return mex::contain_value(0, [&] {
    model->rtw_pairs_.push_back(
        {ssGetPath(block), value_type, name ? name : "", value ? value : ""});
    return 1;
  });
}

}  // namespace host
