// What the host does for chart blocks: the registries of models and chart
// blocks, and the MATLAB functions that the chart runtime and the chart
// blocks call by name.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/block.h"
#include "host/matlab_functions.h"
#include "host/model.h"
#include "host/sfprivate.h"
#include "mex/mex.h"
#include "registry.h"
#include "sf_runtime/sf_runtime.h"

namespace host {

namespace {

// Both registries hold plain pointers and own nothing. A Model or chart Block enters itself in its
// constructor and leaves in its destructor, so an entry never outlives its object.
std::vector<Model*> g_models;
std::vector<Block*> g_chart_blocks;
double g_next_handle = 1.0;

// Takes ownership of a freshly created array and turns a null result into a raise, so the code
// after it needs no null test of its own.
mx::ArrayPtr checked(mxArray* a) {
  if (!a) mex::raise("Out of memory.");
  return mx::ArrayPtr(a);
}

// Adds the field when the struct lacks it. Ownership of the value passes to the struct at the
// release; if adding the field fails, the value is still held here and is freed as the raise
// unwinds.
void set_field(mxArray* s, size_t index, const char* name, mx::ArrayPtr value) {
  if (mxGetFieldNumber(s, name) < 0 && mxAddField(s, name) < 0)
    mex::raise(std::string("cannot add the field ") + name);
  mxSetField_730(s, index, name, value.release());
}

// A registered MATLAB function: runs the body, a raise becomes the pending
// error and a non-zero status.
template <class F>
int matlab_function(F&& body) noexcept {
  // The registered functions are noexcept and are called through a C interface, so no exception
  // may leave them. A body that ends normally gives status 0.
  return mex::contain(std::forward<F>(body)) ? 0 : 1;
}

// When the caller takes no output, the array is not released and is freed with the smart pointer
// on return.
void give(int nlhs, mxArray* plhs[], mx::ArrayPtr result) {
  if (nlhs > 0 && plhs) plhs[0] = result.release();
}

// "sf_block_chart_info"(handle)
int chart_info_function(void*, int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) noexcept {
  return matlab_function([&] {
    if (nrhs < 1 || !mxIsDouble(prhs[0]) || mxIsEmpty(prhs[0]))
      mex::raise("sf_block_chart_info: the argument must be a block handle.");
    const double handle = mxGetScalar(prhs[0]);
    const Block* block = find_chart_block(handle);
    if (!block) {
      char text[128];
      std::snprintf(text, sizeof text, "sf_block_chart_info: no chart block has the handle %.17g.",
                    handle);
      mex::raise(text);
    }
    // The chart identity can be dereferenced without a test because a Block registers itself only
    // when its configuration has one.
    const ChartIdentity& id = *block->chart();
    mx::ArrayPtr info = checked(mxCreateStructMatrix_730(1, 1, 0, nullptr));
    // An empty machine name stands for the model's own name; chart_block_config leaves it empty
    // and so relies on this.
    const std::string machine = id.machine.empty() ? block->model().name() : id.machine;
    set_field(info.get(), 0, "machine", checked(mxCreateString(machine.c_str())));
    set_field(info.get(), 0, "chart", checked(mxCreateDoubleScalar(id.chart_number)));
    set_field(info.get(), 0, "specialization", checked(mxCreateString(id.specialization.c_str())));
    set_field(info.get(), 0, "sampleTime", checked(mxCreateDoubleScalar(block->sample_time())));
    set_field(info.get(), 0, "offsetTime", checked(mxCreateDoubleScalar(block->offset_time())));
    give(nlhs, plhs, std::move(info));
  });
}

// "double"(x)
int double_function(void*, int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) noexcept {
  return matlab_function([&] {
    if (nrhs < 1 || !prhs[0]) mex::raise("double: not enough input arguments.");
    const mxArray* x = prhs[0];
    if (mxGetClassID(x) == mxOBJECT_CLASS) {
      if (std::strncmp(mxGetClassName(x), "embedded.", 9) != 0 || !mx_object_content(x))
        mex::raise(std::string("Undefined function 'double' for input arguments of type '") +
                   mxGetClassName(x) + "'.");
      x = mx_object_content(x);
    }
    if (!mxIsNumeric(x) && !mxIsLogical(x) && !mxIsChar(x))
      mex::raise(std::string("Undefined function 'double' for input arguments of type '") +
                 mxGetClassName(x) + "'.");
    const bool complex = mxIsComplex(x);
    mx::ArrayPtr d =
        checked(mxCreateNumericArray_730(mxGetNumberOfDimensions_730(x), mxGetDimensions_730(x),
                                         mxDOUBLE_CLASS, complex ? mxCOMPLEX : mxREAL));
    const size_t n = mxGetNumberOfElements(x);
    const auto* re = static_cast<const unsigned char*>(mxGetData(x));
    const auto* im = static_cast<const unsigned char*>(mxGetImagData(x));
    for (size_t k = 0; k < n; ++k) {
      mxGetPr(d.get())[k] = mx_element_as_double(re, mxGetClassID(x), k);
      if (complex && im) mxGetPi(d.get())[k] = mx_element_as_double(im, mxGetClassID(x), k);
    }
    mx_set_sparse(d.get(), mxIsSparse(x));
    give(nlhs, plhs, std::move(d));
  });
}

// "sf_optimization_info"(model name, machine name)
int optimization_info_function(void*, int nlhs, mxArray* plhs[], int nrhs,
                               mxArray* prhs[]) noexcept {
  return matlab_function([&] {
    if (nrhs < 1 || !mxIsChar(prhs[0]))
      mex::raise("sf_optimization_info: the first argument must be a model name.");
    const std::string name = mx::string_of(prhs[0]);
    Model* model = find_model(name);
    if (!model) mex::raise("sf_optimization_info: the host has no model '" + name + "'.");
    model->count_optimization_info_request();
    mx::ArrayPtr info = model->optimization_info()
                            ? checked(mxDuplicateArray(model->optimization_info()))
                            : default_optimization_info(*model);
    give(nlhs, plhs, std::move(info));
  });
}

// A 1-by-n row of ones; n = 0 gives an empty 1-by-0 array.
mx::ArrayPtr ones(size_t n) {
  mx::ArrayPtr a = checked(mxCreateDoubleMatrix_730(1, n, mxREAL));
  for (size_t k = 0; k < n; ++k) mxGetPr(a.get())[k] = 1.0;
  return a;
}

}  // namespace

// ------------------------------------------------------------ registries

void register_model(Model* model) { g_models.push_back(model); }

// Removes the pointer wherever it stands and keeps the order of the rest, on which the
// newest-first search depends. A model that is not registered changes nothing.
void unregister_model(Model* model) {
  g_models.erase(std::remove(g_models.begin(), g_models.end(), model), g_models.end());
}

// Searches from the newest entry back. Of two live models with the same name the later one is
// found, and the earlier one becomes visible again once the later is destroyed.
Model* find_model(const std::string& name) {
  for (auto it = g_models.rbegin(); it != g_models.rend(); ++it)
    if ((*it)->name() == name) return *it;
  return nullptr;
}

void register_chart_block(Block* block) { g_chart_blocks.push_back(block); }

void unregister_chart_block(Block* block) {
  g_chart_blocks.erase(std::remove(g_chart_blocks.begin(), g_chart_blocks.end(), block),
                       g_chart_blocks.end());
}

// Exact comparison of doubles works because a handle is copied about and never recomputed; a
// rounded handle would not be found.
Block* find_chart_block(double handle) {
  for (auto it = g_chart_blocks.rbegin(); it != g_chart_blocks.rend(); ++it)
    if ((*it)->record().handle == handle) return *it;
  return nullptr;
}

// Compares models by address, not by name, so models sharing a name keep their blocks apart. The
// blocks come in order of registration.
std::vector<Block*> chart_blocks_of(const Model& model) {
  std::vector<Block*> blocks;
  for (Block* b : g_chart_blocks)
    if (&b->model() == &model) blocks.push_back(b);
  return blocks;
}

// Successive calls give 1.0001, 2.0001, 3.0001. The result is never 0, which the Block constructor
// takes to mean that no handle was configured.
double new_chart_handle() {
  // Handles as the simulator gives them: a whole part and a fraction.
  const double h = g_next_handle + 0.0001;
  g_next_handle += 1.0;
  return h;
}

// ---------------------------------------------------------- chart blocks

BlockConfig chart_block_config(const std::string& path, uint32_t chart_number, int inputs,
                               double sample_time) {
  BlockConfig c;
  c.path = path;
  c.setup = SetupCall::kSimulator;
  // All ports are scalar: inputs = 3 gives the widths {1, 1, 1}, and a negative count gives no
  // input ports instead of a huge size after the cast.
  c.input_widths.assign(static_cast<size_t>(std::max(inputs, 0)), 1);
  c.output_widths = {1, 1};
  c.chart = ChartIdentity{std::string(), chart_number, std::string()};
  c.sample_time = sample_time;
  return c;
}

// Takes ownership. Passing null brings back the default description, since the request handler
// tests this pointer.
void Model::set_optimization_info(mx::ArrayPtr info) { optimization_info_ = std::move(info); }

mx::ArrayPtr default_optimization_info(const Model& model) {
  const char* fields[] = {"chart",
                          "chart_inlinable",
                          "RTWCG",
                          "gatewayCannotBeInlinedMultipleTimes",
                          "inputExpressionable",
                          "outputReusable",
                          "dwork"};
  std::vector<const Block*> charts;
  for (const Block* b : chart_blocks_of(model)) {
    const bool seen = std::any_of(charts.begin(), charts.end(), [&](const Block* c) {
      return c->chart()->chart_number == b->chart()->chart_number;
    });
    if (!seen) charts.push_back(b);
  }
  mx::ArrayPtr list = checked(mxCreateStructMatrix_730(1, charts.size(), 7, fields));
  for (size_t e = 0; e < charts.size(); ++e) {
    const BlockRecord& r = charts[e]->record();
    mxSetField_730(list.get(), e, "chart",
                   checked(mxCreateDoubleScalar(charts[e]->chart()->chart_number)).release());
    mxSetField_730(list.get(), e, "chart_inlinable", mx::scalar(1.0).release());
    mxSetField_730(list.get(), e, "RTWCG", mx::scalar(1.0).release());
    mxSetField_730(list.get(), e, "gatewayCannotBeInlinedMultipleTimes", mx::scalar(0.0).release());
    mxSetField_730(list.get(), e, "inputExpressionable",
                   ones(static_cast<size_t>(std::max(r.num_inputs, 0))).release());
    mxSetField_730(list.get(), e, "outputReusable",
                   ones(static_cast<size_t>(std::max(r.num_outputs - 1, 0))).release());
    mxSetField_730(list.get(), e, "dwork", checked(mxCreateCellMatrix_730(1, 0)).release());
  }
  const char* top[] = {"charts"};
  mx::ArrayPtr info = checked(mxCreateStructMatrix_730(1, 1, 1, top));
  mxSetField_730(info.get(), 0, "charts", list.release());
  return info;
}

// ---------------------------------------------------------------- MATLAB

void install_matlab_functions() {
  // The work is done once per process. Chart blocks call this from their constructors, and
  // registering again would overwrite a replacement that a ScopedMatlabFunction has in place.
  static bool installed = false;
  if (installed) return;
  installed = true;
  mex_register_function(kSfrChartInfoFunction, &chart_info_function, nullptr, nullptr, nullptr);
  mex_register_function(kSfrDoubleFunction, &double_function, nullptr, nullptr, nullptr);
  mex_register_function(kSfrOptimizationInfoFunction, &optimization_info_function, nullptr, nullptr,
                        nullptr);
  mex_register_function("sfprivate", &sfprivate_function, nullptr, nullptr, nullptr);
}

ScopedMatlabFunction::ScopedMatlabFunction(const std::string& name, mex_matlab_function fn,
                                           void* context)
    : name_(name) {
  // The host's own functions go in first. That way previous_ receives the built-in function of
  // this name, and a chart block made later cannot install over the replacement.
  install_matlab_functions();
  mex_register_function(name_.c_str(), fn, context, &previous_, &previous_context_);
}

ScopedMatlabFunction::~ScopedMatlabFunction() {
  // Puts back what was registered at construction. Nested replacements of one name must therefore
  // end in reverse order, as scopes do; otherwise an ended one would be restored.
  mex_register_function(name_.c_str(), previous_, previous_context_, nullptr, nullptr);
}

}  // namespace host
