// What the chart S-function suites share: loading a deliverable as the
// simulator does, chart blocks of a model, the runtime's call recording, a
// debugger stop that runs test code, and reading a started block's instance.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chart_instance.h"
#include "host/block.h"
#include "host/matlab_functions.h"
#include "host/mex_file.h"
#include "host/model.h"
#include "host/run.h"
#include "mx/array_ptr.h"
#include "sf_runtime/inspection.h"
#include "support/live_arrays.h"

namespace charttest {

inline std::string mex_path(const std::string& model) {
  return std::string(SFB_MEX_DIR) + "/" + model + "_sfun" + SFB_MEX_SUFFIX;
}

inline std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

// A double as the call record writes it.
inline std::string num(double x) { return format("%.17g", x); }

// The runtime's call recording, on for the life of the object.
class CallRecording {
 public:
  CallRecording() {
    sfr_debug_clear_calls();
    sfr_debug_set_call_recording(1);
  }
  ~CallRecording() {
    sfr_debug_set_call_recording(0);
    sfr_debug_clear_calls();
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (size_t k = 0; k < sfr_debug_call_count(); ++k) out.emplace_back(sfr_debug_call(k));
    return out;
  }
  void clear() { sfr_debug_clear_calls(); }
  // How many recorded calls begin with `prefix`.
  int count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& c : calls()) n += c.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
  }
};

// The debugger's number of the model, as the machine layer passed it on
// after registering: the first argument of the model's event bounds.
inline uint32_t machine_number_of(const std::vector<std::string>& calls) {
  for (const std::string& c : calls) {
    unsigned m = 0;
    if (std::sscanf(c.c_str(), "debug_set_machine_event_bounds(%u,", &m) == 1) return m;
  }
  ADD_FAILURE() << "no registration of the model among the recorded calls";
  return 0;
}

// A debugger stop that runs `on_stop` (kind 0: event with its phase; kind 1:
// script line with its line) for the life of the object.
class DebuggerStop {
 public:
  using Handler = std::function<void(int kind, int phase_or_line)>;
  explicit DebuggerStop(Handler on_stop) : on_stop_(std::move(on_stop)) {
    sfr_debug_set_stop_callback(&DebuggerStop::stop, this);
  }
  ~DebuggerStop() { sfr_debug_set_stop_callback(nullptr, nullptr); }
  DebuggerStop(const DebuggerStop&) = delete;
  DebuggerStop& operator=(const DebuggerStop&) = delete;

 private:
  static void stop(void* context, int kind, int phase_or_line) noexcept {
    mex::contain([&] { static_cast<DebuggerStop*>(context)->on_stop_(kind, phase_or_line); });
  }
  Handler on_stop_;
};

// The started block's instance, through its user-data slot (null before start
// and after terminate).
inline const sfb::charts::ChartInstance* instance_of(const host::Block& block) {
  const auto* hooks = static_cast<const ChartHooks*>(block.record().user_data);
  return hooks ? static_cast<const sfb::charts::ChartInstance*>(hooks->instance) : nullptr;
}

// A test with one chart S-function loaded and one model of chart blocks. Every
// test ends with the live-array count where it began: the runs, blocks, model
// and file are gone before the count is taken.
class ChartTest : public testsupport::LiveArrayTest {
 protected:
  void TearDown() override {
    runs_.clear();
    // A block that a test started by hand is terminated here, so that every
    // test ends its model run and leaves the debugger without its records.
    for (auto& b : blocks_) {
      if (!b->record().user_data) continue;
      try {
        b->call(kFlagTerminate);
      } catch (const host::Error& e) {
        ADD_FAILURE() << "terminate of " << b->path() << ": " << e.what();
      }
    }
    blocks_.clear();
    model_.reset();
    file_.reset();
    sfr_debug_set_call_recording(0);
    sfr_debug_clear_calls();
    sfr_fail_next_allocations(0);
    testsupport::LiveArrayTest::TearDown();
  }

  // Loads <model>_sfun and makes the model `model_name` (by default the
  // model's own name).
  host::Model& load(const std::string& model, const std::string& model_name = "") {
    file_ = std::make_shared<host::MexFile>(mex_path(model));
    model_ = std::make_unique<host::Model>(model_name.empty() ? model : model_name);
    model_->set_generic_callback(true);
    return *model_;
  }

  // Loads the model anew, the library too (unload_library).
  host::Model& fresh(const std::string& model) {
    unload_library();
    model_.reset();
    return load(model);
  }

  // What "clear mex" does to a library that is not locked: the runs and
  // blocks that hold it go, then the library. A library loaded after it
  // starts with its model-wide data afresh, such as optimisation
  // information that a set work widths cached for a block that never
  // started (so no terminate dropped it).
  void unload_library() {
    runs_.clear();
    blocks_.clear();
    file_.reset();
  }

  // A chart block of the model, set up. Its path is "<model>/chart<number>",
  // unless a suffix makes another block of the same chart.
  host::Block& chart(uint32_t number, int inputs, const std::string& suffix = "",
                     double sample_time = -1.0) {
    const std::string path = model_->name() + "/chart" + std::to_string(number) + suffix;
    host::BlockConfig config = host::chart_block_config(path, number, inputs, sample_time);
    return add(std::move(config));
  }

  host::Block& add(host::BlockConfig config) {
    blocks_.push_back(std::make_unique<host::Block>(file_, *model_, std::move(config)));
    host::Block& b = *blocks_.back();
    b.setup();
    return b;
  }

  host::SimulationRun& run_of(std::vector<host::Block*> blocks,
                              host::SimulationOptions options = {}) {
    runs_.push_back(std::make_unique<host::SimulationRun>(*model_, std::move(blocks), options));
    return *runs_.back();
  }

  std::shared_ptr<host::MexFile> file_;
  std::unique_ptr<host::Model> model_;
  std::vector<std::unique_ptr<host::Block>> blocks_;
  std::vector<std::unique_ptr<host::SimulationRun>> runs_;
};

}  // namespace charttest
