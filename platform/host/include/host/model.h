// A model as the simulator keeps it for its blocks: its name, its model-wide
// record (time, simulation mode, the generic callback and the code
// generation's name/value writer) and the root of its blocks, and what its
// blocks sent it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mx/array_ptr.h"
#include "simulink/block_record.h"

namespace host {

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

}  // namespace host
