// The S-function glue library: operations that blocks call on the simulator.
#include "simulink/block_record.h"

extern "C" int ssWriteRTWNameValuePair(BlockRecord* block, int value_type, const char* name,
                                       const char* value) {
  if (!block || !block->model || !block->model->rtw.write_pair) return 0;
  return block->model->rtw.write_pair(block->model->rtw.context, block, value_type, name, value);
}
