// The counts of the counting operator new and delete (allocation_counter.cpp),
// for test programs that link it.
#pragma once

namespace testsupport {

// Allocations and releases through operator new and delete so far.
long allocation_count();
long release_count();

}  // namespace testsupport
