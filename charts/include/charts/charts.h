// The chart blocks of a chart S-function, as the machine layer reaches them:
// the whole of what the rest of the deliverable sees of charts/.
#pragma once

#include "models/config.h"
#include "mx/mx.h"
#include "simulink/block_record.h"

namespace sfb::charts {

// The chart's method dispatcher: set work widths (111), start (117) and
// process parameters (118); any other method raises the dispatcher's
// internal error. `data` is not read.
void method_dispatcher(const ChartConfig& chart, BlockRecord* block, int method, void* data);

// ---- the records behind the command-line queries
// Writes the chart's four checksum words into the 1x4 double array that
// *slot holds (nothing when it holds no double data).
void chart_checksum(const ChartConfig& chart, mxArray** slot);
// The chart's autoinheritance record and its resolved-functions record, each
// a new array that belongs to the caller.
mxArray* autoinheritance_info(const ChartConfig& chart);
mxArray* resolved_functions_info(const ChartConfig& chart);

}  // namespace sfb::charts
