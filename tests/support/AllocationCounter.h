// AllocationCounter.h - counts the allocations a stretch of code makes. The
// test executable that links k3_allocation_counter has malloc and its kin
// interposed for the whole process; only calls made between start and stop
// are counted, from any thread.
#ifndef K3_TESTS_SUPPORT_ALLOCATION_COUNTER_H
#define K3_TESTS_SUPPORT_ALLOCATION_COUNTER_H

namespace k3test {

void startCountingAllocations();
// The number of allocations since startCountingAllocations.
long stopCountingAllocations();

} // namespace k3test

#endif // K3_TESTS_SUPPORT_ALLOCATION_COUNTER_H
