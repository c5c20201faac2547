// The per-block record of a chart block and the roles of the two chart kinds.
//
// Every chart function is written once, over the chart's ChartConfig (its
// number, place and variant) and the deliverable's ModelConfig. A started
// block's ChartInstance knows its chart, so the hooks that receive the
// instance need nothing else; the few functions that are handed to another
// module without the instance (start, set work widths, the simulation-state
// description, the marshalling callbacks) come per chart from
// chart_callbacks().
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "charts/charts.h"
#include "models/config.h"
#include "mx/mx.h"
#include "sf_runtime/sf_runtime.h"
#include "simulink/block_record.h"

namespace sfb::charts {

// One per started chart block, on the runtime's heap from start to
// terminate. Start fills it with zero bytes before it stores anything.
struct ChartInstance {
  BlockRecord* block;             // the block served; not owned
  std::int32_t event;             // the chart's current event; -1 between steps
  std::uint32_t chart_number;     // the debugger's number of the chart
  std::uint32_t instance_number;  // the debugger's number of this instance
  std::uint8_t state_loaded;      // 1 once a saved state was restored
  std::uint8_t is_active;         // the chart-active flag
  ChartHooks hooks;               // the block's user-data slot points here
  // The chart of the deliverable's model that this block is.
  const ChartConfig* chart;
};
static_assert(std::is_standard_layout_v<ChartInstance> && std::is_trivial_v<ChartInstance>,
              "a chart instance is plain data, zero-filled at start");

// The instance that the hook record in the block's user-data slot belongs
// to, or null while the slot is empty.
ChartInstance* instance_of_block(const BlockRecord* block);
inline ChartInstance* as_instance(void* instance) { return static_cast<ChartInstance*>(instance); }

// The 0-based index of a chart among the deliverable's charts.
std::uint32_t chart_index(const ChartConfig& chart);

// Names formed from the chart's number and the model's name.
// "c4_Tovrin_" + role.
std::string chart_function_name(const ChartConfig& chart, const char* role);
// "is_active_c4_Tovrin".
std::string is_active_name(const ChartConfig& chart);

// The name of data item n: 0 is input 0, 1 the output, n >= 2 input n - 1.
const char* data_name(const ChartConfig& chart, std::uint32_t n);

// ---- the functions handed over without the instance, one set per chart,
// every one boundary-safe.
struct ChartCallbacks {
  MarshalOut marshal_out_double;
  MarshalIn marshal_in_double;
  BlockMethod start;
  BlockMethod set_work_widths;
  mxArray* (*sim_state_info)() noexcept;
};
const ChartCallbacks& chart_callbacks(const ChartConfig& chart);

// ---- lifecycle
void start(const ChartConfig& chart, BlockRecord* block);
void process_parameters(const ChartConfig& chart, BlockRecord* block);

// ---- steps
void gateway(ChartInstance& instance);
void vector_limiter_step(ChartInstance& instance);
void magnitude_floor_step(ChartInstance& instance);

// ---- debugger and coverage registration; full = 1 at start, 0 at
// initialize conditions.
void debug_register(BlockRecord* block, int full);

// ---- code generation
void set_work_widths(const ChartConfig& chart, BlockRecord* block);
std::int32_t write_rtw(BlockRecord* block);

// ---- simulation state
mxArray* get_raw_state(ChartInstance& instance);
void set_raw_state(ChartInstance& instance, mxArray* state);
mxArray* sim_state_info(const ChartConfig& chart);
mxArray* get_sim_state(BlockRecord* block);
void set_sim_state(BlockRecord* block, const mxArray* state);

// ---- data conversion (the instance is passed as every chart function takes
// it, and not used)
mxArray* marshal_out_double(void* instance, const void* value);
void marshal_in_double(void* instance, mxArray* array, const char* name, void* destination);
double read_double(void* instance, mxArray* array, const char* name);
double import_double(void* instance, mxArray* array, const EmlIdentifier* id);
std::uint8_t read_uint8(void* instance, mxArray* array, const char* name);
std::uint8_t import_uint8(void* instance, mxArray* array, const EmlIdentifier* id);

// ---- extension points that these charts leave empty
inline void initialize_params(ChartInstance&) {}
inline void refresh_debugger_state(ChartInstance&) {}
inline void finalize(ChartInstance&) {}
inline void init_child_structs(ChartInstance&) {}
inline void init_data_store_addresses(ChartInstance&) {}
inline void init_script_numbers(std::uint32_t /*machine*/, std::uint32_t /*chart*/) {}

}  // namespace sfb::charts
