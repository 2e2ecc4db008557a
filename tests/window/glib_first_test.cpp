// GLib (through GStreamer) included before the window layer: both define TRUE and FALSE, and
// this file must compile in this order, as the other files do in theirs.
#include <gst/gst.h>
// clang-format off
#include "platform/window/window.h"
// clang-format on

#include <gtest/gtest.h>

namespace {

TEST(GlibFirstTest, TrueAndFalseMeanTheSameToBoth) {
    const gboolean glibTrue = TRUE;
    const BOOL layerTrue = TRUE;
    EXPECT_EQ(glibTrue, layerTrue);
    EXPECT_EQ(FALSE, 0);
    EXPECT_EQ(TRUE, 1);
    RECT r{};
    EXPECT_EQ(GetClientRect(nullptr, &r), FALSE);
}

}  // namespace
