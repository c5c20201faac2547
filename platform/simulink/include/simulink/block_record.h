// The simulator's per-block record and the model information it points at.
//
// The host owns every BlockRecord and everything it points at (dialog
// parameters, port buffers, discrete states, sample times); blocks read and
// write them through the accessors below. The record is plain data shared by
// the host, the platform's libraries and the deliverables, all built by one
// compiler for one target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mx/mx.h"
#include "platform/visibility.h"

#if defined(SFB_BUILDING_SIMULINK)
#define SIMULINK_API SFB_DLL_EXPORT
#else
#define SIMULINK_API SFB_DLL_IMPORT
#endif

struct BlockRecord;

// Method flags, as the simulator passes them to mexFunction.
enum MethodFlag : int {
  kFlagInitializeSizes = 0,
  kFlagInitializeSampleTimes = 101,
  kFlagInitializeConditions = 102,
  kFlagCheckParameters = 103,
  kFlagOutputs = 104,
  kFlagUpdate = 105,
  kFlagDerivatives = 106,
  kFlagTerminate = 107,
  kFlagZeroCrossings = 108,
  kFlagGetTimeOfNextVarHit = 109,
  kFlagSetWorkWidths = 111,
  kFlagStart = 117,
  kFlagProcessParameters = 118,
  kFlagRtw = 119,
  kFlagExtModeExec = 134,
  kFlagEnable = 139,
  kFlagDisable = 140,
  kFlagGetSimState = 144,
  kFlagSetSimState = 145,
};

// A block's methods, as the simulator calls them through the record. The
// simulator and the block are different modules: a method never throws (see
// mex/mex.h), which its type says.
typedef void (*BlockMethod)(BlockRecord* block) noexcept;
typedef void (*BlockTaskMethod)(BlockRecord* block, int tid) noexcept;
typedef mxArray* (*BlockGetSimStateMethod)(BlockRecord* block) noexcept;
typedef void (*BlockSetSimStateMethod)(BlockRecord* block, const mxArray* state) noexcept;

// The block's first method table. Every slot may be null.
struct MethodTable {
  BlockMethod initialize_sizes;
  BlockMethod initialize_sample_times;
  BlockMethod initialize_conditions;
  BlockMethod check_parameters;
  BlockTaskMethod outputs;
  BlockTaskMethod update;
  BlockMethod derivatives;
  BlockMethod terminate;
  BlockMethod zero_crossings;
  BlockMethod get_time_of_next_var_hit;
  BlockMethod set_work_widths;
  BlockMethod start;
  BlockMethod process_parameters;
  BlockMethod rtw;
};

// The block's second method table.
struct MethodTable2 {
  BlockMethod enable;
  BlockMethod disable;
  BlockMethod ext_mode_exec;
  BlockGetSimStateMethod get_sim_state;
  BlockSetSimStateMethod set_sim_state;
};

// The model's generic callback: (block, request code, value, data). It may
// be absent. Like every function of the model that a block calls, it never
// throws.
typedef int (*GenericCallback)(BlockRecord* block, int request, int32_t value, void* data) noexcept;

// Simulation modes of the model information.
enum SimulationMode : int {
  kSimNormal = 0,
  kSimAccelerator = 1,
  kSimCodeGeneration = 2,
  kSimExternal = 3,
};

// Where the host keeps what blocks write for code generation.
struct RtwSink {
  void* context;
  // Returns non-zero when written.
  int (*write_pair)(void* context, BlockRecord* block, int value_type, const char* name,
                    const char* value) noexcept;
};

struct ModelInfo {
  int simulation_mode;               // SimulationMode
  int codegen_kind;                  // kind of code generation while simulation_mode is 2
  double current_time;               // the model's current simulation time
  double minor_step_time;            // the time of the last major step, kept across minor steps
  int major_time_step;               // non-zero in a major time step
  uint32_t flags;                    // the model's flag word
  GenericCallback generic_callback;  // may be null
  RtwSink rtw;
};

struct InputPort {
  int width;
  int direct_feedthrough;
  int contiguous;
  uint32_t attributes;   // bits 1..2: optimisation options
  int expressionable;    // set by the code-generation settings
  const double* signal;  // width doubles; null when not connected
};

struct OutputPort {
  int width;
  int reusable;    // set by the code-generation settings
  double* signal;  // width doubles
};

enum { kMaxPorts = 16, kMaxSampleTimes = 4, kErrorStatusSize = 2048 };

struct BlockRecord {
  // Identity, as the host knows the block.
  const char* path;            // "model/subsystem/block"
  const char* sfunction_name;  // the name of the MEX file the block loaded
  double handle;               // the block's handle

  // Dialog parameters: the count the block declares and what it was given.
  int num_params_declared;
  int num_params;
  const mxArray* const* params;
  const uint32_t* param_attributes;  // one word per dialog parameter; bit 1 (value 2): tunable
  int num_runtime_params;

  // States.
  int num_cont_states;
  int num_disc_states;
  double* disc_states;  // host storage of num_disc_states doubles (after set-up)
  int max_disc_states;  // what the host has room for

  // Ports.
  int num_inputs;
  InputPort inputs[kMaxPorts];
  int num_outputs;
  OutputPort outputs[kMaxPorts];
  int max_ports;  // the host refuses more ports than this

  // Sample times.
  int num_sample_times;
  double sample_time[kMaxSampleTimes];
  double offset_time[kMaxSampleTimes];

  // Work vectors and the rest of the set-up declarations.
  int num_rwork, num_iwork, num_pwork, num_modes, num_nonsampled_zcs;
  uint32_t options;
  uint32_t flags;  // bits 0..3: simulation-state setting; others as the platform uses them
  uint32_t checksums[4];

  MethodTable methods;
  MethodTable2 methods2;

  void* user_data;
  char error_status[kErrorStatusSize];  // empty: no error

  ModelInfo* model;
  BlockRecord* root;  // the root block record of the model
  void* host_data;    // the host's own
};

// ---- accessors: what a block calls on its record ----

inline int ssGetNumSFcnParams(const BlockRecord* S) { return S->num_params_declared; }
inline void ssSetNumSFcnParams(BlockRecord* S, int n) { S->num_params_declared = n; }
inline int ssGetSFcnParamsCount(const BlockRecord* S) { return S->num_params; }
inline const mxArray* ssGetSFcnParam(const BlockRecord* S, int i) {
  return i >= 0 && i < S->num_params ? S->params[i] : nullptr;
}
inline uint32_t ssGetSFcnParamAttributes(const BlockRecord* S, int i) {
  return S->param_attributes && i >= 0 && i < S->num_params ? S->param_attributes[i] : 0u;
}
inline int ssGetNumRunTimeParams(const BlockRecord* S) { return S->num_runtime_params; }

inline void ssSetNumContStates(BlockRecord* S, int n) { S->num_cont_states = n; }
inline void ssSetNumDiscStates(BlockRecord* S, int n) { S->num_disc_states = n; }
inline int ssGetNumDiscStates(const BlockRecord* S) { return S->num_disc_states; }
inline double* ssGetRealDiscStates(const BlockRecord* S) { return S->disc_states; }

// Returns false (and declares nothing) when the host refuses the count.
inline bool ssSetNumInputPorts(BlockRecord* S, int n) {
  if (n < 0 || n > S->max_ports || n > kMaxPorts) return false;
  S->num_inputs = n;
  return true;
}
inline bool ssSetNumOutputPorts(BlockRecord* S, int n) {
  if (n < 0 || n > S->max_ports || n > kMaxPorts) return false;
  S->num_outputs = n;
  return true;
}
inline int ssGetNumInputPorts(const BlockRecord* S) { return S->num_inputs; }
inline int ssGetNumOutputPorts(const BlockRecord* S) { return S->num_outputs; }
inline void ssSetInputPortWidth(BlockRecord* S, int p, int w) { S->inputs[p].width = w; }
inline void ssSetInputPortDirectFeedThrough(BlockRecord* S, int p, int v) {
  S->inputs[p].direct_feedthrough = v;
}
inline void ssSetInputPortRequiredContiguous(BlockRecord* S, int p, int v) {
  S->inputs[p].contiguous = v;
}
inline void ssSetOutputPortWidth(BlockRecord* S, int p, int w) { S->outputs[p].width = w; }
inline const double* ssGetInputPortSignal(const BlockRecord* S, int p) {
  return S->inputs[p].signal;
}
inline double* ssGetOutputPortSignal(const BlockRecord* S, int p) { return S->outputs[p].signal; }
inline double* ssGetOutputPortRealSignal(const BlockRecord* S, int p) {
  return S->outputs[p].signal;
}

inline void ssSetNumSampleTimes(BlockRecord* S, int n) { S->num_sample_times = n; }
inline void ssSetSampleTime(BlockRecord* S, int i, double t) { S->sample_time[i] = t; }
inline void ssSetOffsetTime(BlockRecord* S, int i, double t) { S->offset_time[i] = t; }
inline double ssGetSampleTime(const BlockRecord* S, int i) { return S->sample_time[i]; }

inline void ssSetNumRWork(BlockRecord* S, int n) { S->num_rwork = n; }
inline void ssSetNumIWork(BlockRecord* S, int n) { S->num_iwork = n; }
inline void ssSetNumPWork(BlockRecord* S, int n) { S->num_pwork = n; }
inline void ssSetNumModes(BlockRecord* S, int n) { S->num_modes = n; }
inline void ssSetNumNonsampledZCs(BlockRecord* S, int n) { S->num_nonsampled_zcs = n; }
inline void ssSetOptions(BlockRecord* S, uint32_t options) { S->options = options; }
inline uint32_t ssGetOptions(const BlockRecord* S) { return S->options; }

// The simulation-state setting: a four-bit field in bits 0..3 of the flags word.
inline void ssSetSimStateCompliance(BlockRecord* S, uint32_t setting) {
  S->flags = (S->flags & ~0xFu) | (setting & 0xFu);
}
inline uint32_t ssGetSimStateCompliance(const BlockRecord* S) { return S->flags & 0xFu; }

inline void* ssGetUserData(const BlockRecord* S) { return S->user_data; }
inline void ssSetUserData(BlockRecord* S, void* p) { S->user_data = p; }
inline const char* ssGetPath(const BlockRecord* S) { return S->path ? S->path : ""; }
inline double ssGetT(const BlockRecord* S) { return S->model ? S->model->current_time : 0.0; }
inline bool ssIsMajorTimeStep(const BlockRecord* S) {
  return S->model && S->model->major_time_step;
}

inline void ssSetErrorStatus(BlockRecord* S, const char* message) {
  if (!message) {
    S->error_status[0] = '\0';
    return;
  }
  std::strncpy(S->error_status, message, kErrorStatusSize - 1);
  S->error_status[kErrorStatusSize - 1] = '\0';
}
inline const char* ssGetErrorStatus(const BlockRecord* S) {
  return S->error_status[0] ? S->error_status : nullptr;
}

// ---- operations of the S-function glue library ----
extern "C" {
// Writes one name/value pair into the model's code-generation record;
// returns non-zero when written.
SIMULINK_API int ssWriteRTWNameValuePair(BlockRecord* block, int value_type, const char* name,
                                         const char* value) noexcept;

// The end of a block record. A library that keeps something of its own for
// block records registers a handler (on 1) or removes it (on 0); the owner of
// a record announces its end just before the record goes, and every handler
// then drops what it kept for it, so that a new record at the same address
// starts clean. Returns 0 when there is no room for another handler.
typedef void (*BlockRecordEndHandler)(const BlockRecord* block) noexcept;
SIMULINK_API int simulink_on_record_end(BlockRecordEndHandler handler, int on) noexcept;
SIMULINK_API void simulink_end_record(const BlockRecord* block) noexcept;
}
