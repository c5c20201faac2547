// The chart blocks of a chart S-function, as the machine layer reaches them.
#pragma once

#include "models/config.h"
#include "simulink/block_record.h"

namespace sfb::charts {

// The chart's method dispatcher: set work widths (111), start (117) and
// process parameters (118); any other method raises the dispatcher's
// internal error. `data` is not read.
void method_dispatcher(const ChartConfig& chart, BlockRecord* block, int method, void* data);

}  // namespace sfb::charts
