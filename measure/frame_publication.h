// Publication of one analysed frame into the impact maps and the count.
#pragma once

#include <cstdint>
#include <vector>

// Clears the previous frame's centres from the last-frame map, which then holds no other non-zero
// counter, and adds each new centre to the accumulated map, the count (saturating at its
// maximum) and the last-frame map. The centres are indices below the maps' size. The caller holds
// whatever guards the maps; BufferCB calls it on the streaming thread.
void PublishCentres(const std::vector<std::int32_t>& previousCentres,
                    const std::vector<std::int32_t>& centres, std::int32_t* totalMap,
                    std::int32_t* frameMap, std::int32_t& impactCount);
