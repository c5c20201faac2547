// Fuzzes the restore of a chart block's simulation state in the middle of a
// simulation run: arbitrary arrays handed to a started chart block, either as
// the high-level state that the host's "sfprivate" turns into the raw chart
// state, or, with "sfprivate" standing in, as the raw chart state itself.
// Every restore must be taken or refused with a MATLAB error, never crash,
// leave the state it was given unchanged and no array alive, and leave the
// block able to save its state again.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "array_decoder.h"
#include "host/block.h"
#include "host/matlab_functions.h"
#include "host/mex_file.h"
#include "host/model.h"
#include "host/run.h"
#include "host/sfprivate.h"

namespace {

const char* const kWords[] = {"Uq_out",
                              "output",
                              "is_active_c4_Tovrin",
                              "is_active_c3_Tovrin",
                              "chartChecksum",
                              "varInfo",
                              "chart_simctx_high2raw",
                              "embedded.fi",
                              "y",
                              ""};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_restore: %s\n", what);
  std::abort();
}

// Two arrays of the same class, shape and content, all the way down.
bool same_array(const mxArray* a, const mxArray* b) {
  if (!a || !b) return a == b;
  if (mxGetClassID(a) != mxGetClassID(b) || std::strcmp(mxGetClassName(a), mxGetClassName(b)) != 0)
    return false;
  const size_t nd = mxGetNumberOfDimensions_730(a);
  if (nd != mxGetNumberOfDimensions_730(b) ||
      std::memcmp(mxGetDimensions_730(a), mxGetDimensions_730(b), nd * sizeof(size_t)) != 0)
    return false;
  if (mxIsComplex(a) != mxIsComplex(b) || mxIsSparse(a) != mxIsSparse(b)) return false;
  const size_t n = mxGetNumberOfElements(a);
  if (mxGetClassID(a) == mxOBJECT_CLASS)
    return same_array(mx_object_content(a), mx_object_content(b));
  if (mxIsCell(a)) {
    for (size_t k = 0; k < n; ++k)
      if (!same_array(mxGetCell_730(a, k), mxGetCell_730(b, k))) return false;
    return true;
  }
  if (mxIsStruct(a)) {
    const int fields = mxGetNumberOfFields(a);
    if (fields != mxGetNumberOfFields(b)) return false;
    for (int f = 0; f < fields; ++f) {
      const char* name = mxGetFieldNameByNumber(a, f);
      if (std::strcmp(name, mxGetFieldNameByNumber(b, f)) != 0) return false;
      for (size_t e = 0; e < n; ++e)
        if (!same_array(mxGetField_730(a, e, name), mxGetField_730(b, e, name))) return false;
    }
    return true;
  }
  const size_t bytes = n * mxGetElementSize(a);
  if (bytes && std::memcmp(mxGetData(a), mxGetData(b), bytes) != 0) return false;
  if (bytes && mxIsComplex(a) && std::memcmp(mxGetImagData(a), mxGetImagData(b), bytes) != 0)
    return false;
  return true;
}

// What the stand-in "sfprivate" answers "chart_simctx_high2raw" with; while
// it is null, every call goes to the host's function.
const mxArray* g_raw_answer = nullptr;

int sfprivate(void*, int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) noexcept {
  if (!g_raw_answer) return host::sfprivate_function(nullptr, nlhs, plhs, nrhs, prhs);
  if (nlhs > 0) plhs[0] = mxDuplicateArray(g_raw_answer);
  return 0;
}

// One chart block of Tovrin per kind, started once in a simulation run that
// has made a step, with the state each saved then. Kept for the process.
struct Chart {
  std::unique_ptr<host::Block> block;
  mx::ArrayPtr saved;
  const char* output_name;
  const char* flag_name;
};

struct Setup {
  std::shared_ptr<host::MexFile> file;
  std::unique_ptr<host::Model> model;
  Chart charts[2];
  std::unique_ptr<host::SimulationRun> run;
  std::unique_ptr<host::ScopedMatlabFunction> replaced;
};

Setup& setup() {
  static Setup* s = [] {
    auto* s = new Setup;
    host::install_matlab_functions();
    s->file =
        std::make_shared<host::MexFile>(std::string(SFB_MEX_DIR) + "/Tovrin_sfun" SFB_MEX_SUFFIX);
    s->model = std::make_unique<host::Model>("Tovrin");
    s->model->set_generic_callback(true);
    s->charts[0] = {std::make_unique<host::Block>(s->file, *s->model,
                                                  host::chart_block_config("Tovrin/chart4", 4, 3)),
                    nullptr, "Uq_out", "is_active_c4_Tovrin"};
    s->charts[1] = {std::make_unique<host::Block>(s->file, *s->model,
                                                  host::chart_block_config("Tovrin/chart3", 3, 1)),
                    nullptr, "output", "is_active_c3_Tovrin"};
    std::vector<host::Block*> blocks;
    for (Chart& c : s->charts) {
      c.block->setup();
      blocks.push_back(c.block.get());
    }
    s->run = std::make_unique<host::SimulationRun>(*s->model, blocks);
    s->run->start();
    s->charts[0].block->input(0)[0] = 6.0;
    s->charts[0].block->input(2)[0] = 5.0;
    s->charts[1].block->input(0)[0] = -2.5;
    s->run->step();
    for (Chart& c : s->charts) {
      c.saved = c.block->get_sim_state();
      if (!c.saved) fail("the started block saves no state");
    }
    s->replaced = std::make_unique<host::ScopedMatlabFunction>("sfprivate", &sfprivate);
    return s;
  }();
  return *s;
}

// A cell array of the given shape with arbitrary elements, some left empty.
mx::ArrayPtr raw_cells(fuzz::ByteReader& in) {
  const size_t rows = in.byte() % 4;
  const size_t columns = in.byte() % 3;
  mx::ArrayPtr cell(mxCreateCellMatrix_730(rows, columns));
  for (size_t k = 0; k < mxGetNumberOfElements(cell.get()); ++k)
    if (in.byte() % 4 != 0)
      mxSetCell_730(cell.get(), k, fuzz::decode_array(in, kWords, kWordCount, 1).release());
  return cell;
}

}  // namespace

// The run starts before the fuzzing does, so that the chart S-function is
// loaded (and its coverage counted) from the first input on.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup& s = setup();
  const long live = mx_live_array_count();
  {
    fuzz::ByteReader in(data, size);
    const uint8_t mode = in.byte();
    Chart& chart = s.charts[mode & 1];
    mx::ArrayPtr given;  // the state handed to the block
    mx::ArrayPtr raw;    // what "sfprivate" answers, when it stands in
    switch ((mode >> 1) % 4) {
      case 0:  // any array as the high-level state
        given = fuzz::decode_array(in, kWords, kWordCount);
        break;
      case 1: {  // the block's own saved state with fields replaced or added
        given.reset(mxDuplicateArray(chart.saved.get()));
        const char* fields[] = {chart.output_name, chart.flag_name, "chartChecksum", "extra"};
        for (int k = 1 + in.byte() % 3; k > 0; --k) {
          const char* field = fields[in.byte() % 4];
          if (mxGetFieldNumber(given.get(), field) < 0) mxAddField(given.get(), field);
          mxSetField_730(given.get(), 0, field,
                         fuzz::decode_array(in, kWords, kWordCount, 1).release());
        }
        break;
      }
      case 2:  // any array as the raw chart state
        raw = fuzz::decode_array(in, kWords, kWordCount);
        given.reset(mxDuplicateArray(chart.saved.get()));
        break;
      default:  // a cell array of any shape as the raw chart state
        raw = raw_cells(in);
        given.reset(mxDuplicateArray(chart.saved.get()));
        break;
    }
    const mx::ArrayPtr copy(mxDuplicateArray(given.get()));
    g_raw_answer = raw.get();
    try {
      chart.block->set_sim_state(given.get());
    } catch (const host::Error&) {
      // A refusal is a valid answer.
    }
    g_raw_answer = nullptr;
    if (chart.block->error_status()) fail("a restore set the block's error status");
    if (!same_array(given.get(), copy.get())) fail("a restore changed the state it was given");
    // The block is still whole: it saves its state.
    mx::ArrayPtr again;
    try {
      again = chart.block->get_sim_state();
    } catch (const host::Error& e) {
      std::fprintf(stderr, "%s\n", e.what());
      fail("the block no longer saves its state after a restore");
    }
    if (!again) fail("the block no longer saves its state after a restore");
  }
  if (mx_live_array_count() != live) {
    std::fprintf(stderr, "fuzz_restore: live arrays changed: %ld -> %ld\n", live,
                 mx_live_array_count());
    std::abort();
  }
  return 0;
}
