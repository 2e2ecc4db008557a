// Memory running out on demand: the test executable's `operator new` can be told to refuse the
// next allocation of one exact size, as an exhausted heap would. Any thread.
#pragma once

#include <cstddef>

void RefuseNextAllocationOf(std::size_t bytes);
// The refusal asked for came (and nothing more is refused).
bool AllocationWasRefused();
