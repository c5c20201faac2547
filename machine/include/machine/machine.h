// The machine layer of a chart S-function: the model-wide data that all chart
// blocks of the deliverable share, the hook that mexFunction calls first, the
// routing of block methods to the chart blocks by chart number, the model's
// initialisation and termination once per simulation run, and the cache of
// the model's optimisation information.
//
// The layer is written once over the deliverable's ModelConfig. Each
// deliverable compiles it with exactly one model file and defines
// deliverable_model() to name that model (machine/deliverable.cpp).
//
// Functions that another module calls through a pointer (the runtime shell,
// the S-function glue) are handed over boundary-wrapped: see
// kMachineEntryPoints and the deliverable's kSFunction.
#pragma once

#include <cstdint>

#include "models/config.h"
#include "mx/mx.h"
#include "sf_runtime/sf_runtime.h"
#include "simulink/block_record.h"

namespace sfb::machine {

// The model that this deliverable serves.
const ModelConfig& deliverable_model();

// ---- model-wide data: plain variables, valid while the library is loaded.

// The debugger's number of the model, from the last registration.
extern std::uint32_t machine_number;
// The simulation time last copied by a chart block of the model.
extern double current_time;
// (1, 0): the model is not initialised; (0, 1): it is.
extern std::int32_t initializer_callable;
extern std::int32_t terminator_callable;

// ---- called by mexFunction

// First thing on every call: installs the runtime shell's methods at set work
// widths (install_shell_methods). Always 0.
int every_call_hook(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);
// A call from the MATLAB command line (nlhs >= 0): 1 when a command processor
// took it; otherwise raises "Unsuccessful command.".
int process_command_line_call(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);

// ---- the command processors, in the order the chain offers a call to them
// (after the runtime's sf_debug_api_handler). Each returns 1 when it took the
// call, 0 otherwise.

// ("sf_get_check_sum" [, selector ...]): a 1x4 double of the selected set.
int process_checksum_command(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);
// ("sf_mex_unlock", ...): unlocks the library completely; no answer.
int process_unlock_command(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);
// ("get_autoinheritance_info", model name, chart number, chart checksum
// string, ...): the chart's autoinheritance record or an empty 0x0 double.
int process_autoinheritance_command(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);
// ("get_eml_resolved_functions_info", model name, chart number, ...): a copy
// of the chart's resolved-functions record or an empty 0x0 double.
int process_resolved_functions_command(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);

// ---- called by the runtime shell

int machine_method_dispatcher(BlockRecord* block, const char* machine_name,
                              std::uint32_t chart_number, const char* specialization, int method,
                              void* data);
// Routes a method to the chart with that number: 1 when the model has it.
int chart_dispatcher(BlockRecord* block, std::uint32_t chart_number, const char* specialization,
                     int method, void* data);
void machine_initialize(BlockRecord* block);
void machine_terminate();
int machine_intercept_hook(int is_start);

// ---- called by the chart blocks

int machine_is_initialized();
// The model's optimisation information, fetched from MATLAB on first use and
// kept (persistent) until unload_optimization_info. Never null.
mxArray* load_optimization_info();
void unload_optimization_info();

// ---- the model's own routines (once per model)

void debug_register();
void machine_register_exports(BlockRecord* block);
void register_exports(BlockRecord* block);
void model_initialize();
void model_terminate();

// The model's command-line queries behind the processors. The two record
// queries take the processor's re-packed arguments: (command, chart number,
// chart checksum string) and (command, chart number).
int checksum_query(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);
int autoinheritance_query(int nlhs, mxArray* plhs[], int n, mxArray* args[]);
int resolved_functions_query(int nlhs, mxArray* plhs[], int n, mxArray* args[]);

}  // namespace sfb::machine

// The machine layer's entry points as the runtime shell calls them, every one
// boundary-safe. The chart S-function entry binds them around each call.
extern const MachineEntryPoints kMachineEntryPoints;
