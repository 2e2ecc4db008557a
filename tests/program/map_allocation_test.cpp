// Memory running out while a start allocates its maps: the array allocations of this executable
// go through a replacement that can be told to refuse the next large ones, as an exhausted heap
// would. Built on its own so that no other test runs on the replacement.
#include <cstdlib>
#include <new>

#include "tests/program/measurement_fixture.h"

namespace {

// While armed, lets g_allowed large allocations through, then refuses one and disarms.
bool g_armed = false;
int g_allowed = 0;
constexpr std::size_t kLarge = 1 << 20;  // the 640 × 480 maps are 1.2 MB each

void* Allocate(std::size_t size) {
    if (g_armed && size >= kLarge && g_allowed-- == 0) {
        g_armed = false;
        return nullptr;
    }
    return std::malloc(size != 0 ? size : 1);
}

}  // namespace

void* operator new[](std::size_t size) {
    if (void* block = Allocate(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

// The first map, or the second one after the first was made: either way the start ends before
// the callback is registered, holds no map and no graph, and the next start works.
TEST_F(MeasurementTest, MemoryRunningOutForTheMapsEndsTheStart) {
    capture.AddDevice(Device(L"Camera", 640, 480));
    Run([&](CQuorvelDlg&, VideoCapture& vc) {
        for (int allowed : {0, 1}) {
            SCOPED_TRACE(allowed);
            Start();
            window.Click(IDC_START);  // a measurement before: its maps are released
            g_allowed = allowed;
            g_armed = true;
            Start();
            EXPECT_FALSE(g_armed);  // the refusal came
            g_armed = false;
            EXPECT_FALSE(vc.IsRunning());
            EXPECT_FALSE(capture.IsStreaming());
            EXPECT_EQ(vc.TotalMap(), nullptr);
            EXPECT_EQ(vc.FrameMap(), nullptr);
            EXPECT_EQ(window.Text(IDC_START), L"Start");
            EXPECT_FALSE(window.ReadOnly(IDC_DURATION));
            EXPECT_EQ(FakeCaptureSystem::LiveObjects(), 0);
            EXPECT_FALSE(capture.DeliverFrame(0.5, Bytes(TestFrame(640, 480))));

            Start();
            EXPECT_TRUE(vc.IsRunning());
            ASSERT_NE(vc.TotalMap(), nullptr);
            EXPECT_TRUE(NonZero(vc.TotalMap(), 640, 480).empty());
            window.Click(IDC_START);
        }
    });
    EXPECT_TRUE(BoxTexts().empty());
}

}  // namespace
