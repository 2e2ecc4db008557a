// The pixels of a frame's impacts, copied out of the frame for the live view: each impact's
// bright pixels and the dimmer ones joined to them, with their colours. Only these leave the
// frame, so that the streaming thread's share stays in proportion to the impacts. Streaming
// thread; not thread-safe (one object per thread, which keeps its work area).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/capture/frame_view.h"

struct ImpactPixel {
    std::int32_t index;  // y × width + x
    std::uint32_t rgb;   // 0x00RRGGBB as the frame showed it
    float time;          // the frame's sample time, in seconds
};

class ImpactPixelCopier {
public:
    // The bright pixels (grey above `threshold`) within kSeek pixels of a centre, and every pixel
    // 8-connected to them whose grey exceeds kDim, within kReach of the centre: an impact drawn as
    // it struck, halo and all. A pixel lies in at most one impact's copy; at most kMostPerFrame
    // pixels of the first kMostImpacts impacts a frame are copied (a frame flooded with light gives
    // no more). Appends to `out`.
    void Copy(const FrameView& frame, const std::vector<std::int32_t>& centres, int threshold,
              float time, std::vector<ImpactPixel>& out);

    static constexpr int kSeek = 12;
    static constexpr int kReach = 32;
    static constexpr int kDim = 48;
    static constexpr std::size_t kMostPerFrame = 1 << 16;
    static constexpr std::size_t kMostImpacts = 512;

private:
    static constexpr int kSide = 2 * kReach + 1;
    std::vector<std::uint8_t> m_seen;     // kSide × kSide around the centre being copied
    std::vector<std::int32_t> m_pending;  // offsets in that box still to look at
    std::vector<std::int32_t> m_copied;   // frame indices copied in this frame
};
