#include "measure/frame_publication.h"

#include <limits>

void PublishCentres(const std::vector<std::int32_t>& previousCentres,
                    const std::vector<std::int32_t>& centres, std::int32_t* totalMap,
                    std::int32_t* frameMap, std::int32_t& impactCount) {
    // The last-frame map only ever holds the previous frame's centres, so clearing those is the
    // same as a fresh zeroed map, without an allocation per frame.
    for (std::int32_t index : previousCentres) frameMap[index] = 0;
    for (std::int32_t index : centres) {
        ++totalMap[index];
        // Saturates instead of overflowing: noise on a bright frame can make a million centres
        // per frame, which would pass the counter's range within minutes.
        if (impactCount < std::numeric_limits<std::int32_t>::max()) ++impactCount;
        ++frameMap[index];
    }
}
