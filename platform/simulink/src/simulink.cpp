// The S-function glue library: operations that blocks call on the simulator,
// and the end of a block record.
#include "simulink/block_record.h"

namespace {

// The handlers of a record's end: a plain table, ready before any library's
// own initialisation registers one.
constexpr int kMaxRecordEndHandlers = 8;
BlockRecordEndHandler g_record_end_handlers[kMaxRecordEndHandlers];

}  // namespace

extern "C" int ssWriteRTWNameValuePair(BlockRecord* block, int value_type, const char* name,
                                       const char* value) noexcept {
  if (!block || !block->model || !block->model->rtw.write_pair) return 0;
  return block->model->rtw.write_pair(block->model->rtw.context, block, value_type, name, value);
}

extern "C" int simulink_on_record_end(BlockRecordEndHandler handler, int on) noexcept {
  if (!handler) return 1;
  int free_slot = -1;
  for (int k = 0; k < kMaxRecordEndHandlers; ++k) {
    if (g_record_end_handlers[k] == handler) {
      if (!on) g_record_end_handlers[k] = nullptr;
      return 1;
    }
    if (!g_record_end_handlers[k] && free_slot < 0) free_slot = k;
  }
  if (!on) return 1;
  if (free_slot < 0) return 0;
  g_record_end_handlers[free_slot] = handler;
  return 1;
}

extern "C" void simulink_end_record(const BlockRecord* block) noexcept {
  for (BlockRecordEndHandler handler : g_record_end_handlers)
    if (handler) handler(block);
}
