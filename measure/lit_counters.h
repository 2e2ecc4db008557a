// Finding the non-zero counters of an impact map row, for the display's paint.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes to `columns`, in ascending order, the indices k < count with counters[k] != 0, offset
// by `first`, and returns how many it wrote. `columns` must have room for count + 8 entries (the
// vector form writes whole groups of 8). Chooses the widest vector unit on first use; any thread.
std::size_t FindLitCounters(const std::int32_t* counters, std::size_t count, std::int32_t first,
                            std::int32_t* columns);

// The same without vector units, for comparison in tests.
std::size_t FindLitCountersPortable(const std::int32_t* counters, std::size_t count,
                                    std::int32_t first, std::int32_t* columns);
