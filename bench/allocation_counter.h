// Counts the calls of the global operator new in the benchmark program, so that a benchmark can
// show how often, and how much, the code it times allocates.
#pragma once

#include <cstdint>

std::uint64_t AllocationsSoFar();
// The bytes those calls asked for.
std::uint64_t AllocatedBytesSoFar();
