#pragma once

#include <cstdint>

// Which impact map the display shows.
enum class DisplayMode : std::uint8_t {
    Frame = 0,  // the last analysed frame ("Bild")
    All = 1,    // everything since Start ("Alles")
    Live = 2,   // each impact's own pixels as the frame showed them, fading (the display's menu)
};
