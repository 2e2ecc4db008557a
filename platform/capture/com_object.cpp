/*
 * Holds the one count that ComObject's constructor and destructor change.
 */
#include "platform/capture/com_object.h"

namespace capture_detail {
std::atomic<long>& LiveObjectCounter() {
    // Made on first use, so static initialisers can count too.
    static std::atomic<long> counter{0};
    return counter;
}
}  // namespace capture_detail

long LiveCaptureObjects() {
    return capture_detail::LiveObjectCounter().load(std::memory_order_relaxed);
}
