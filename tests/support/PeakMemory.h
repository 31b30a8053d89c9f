#pragma once
// The test process's peak resident memory, for the checks that a large input is not held whole.

#include <cstddef>

namespace halvio::test {

// The peak of this process's resident memory (VmHWM), in bytes.
std::size_t peakResident();
// Starts the peak again from the present resident size.
void resetPeak();

} // namespace halvio::test
