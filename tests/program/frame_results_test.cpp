// Frames through the running graph into the maps, the count, the elapsed time and the repaint.
#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/program/measurement_fixture.h"

namespace {

using Hits = std::vector<std::tuple<int, int, int>>;

TEST_F(MeasurementTest, FramesFillBothMapsAndTheCount) {
    capture.AddDevice(Device(L"Camera", 16, 8));
    Run([&](CQuorvelDlg& dlg, VideoCapture& vc) {
        Start();
        ASSERT_TRUE(vc.IsRunning());
        ASSERT_EQ(vc.Width(), 16);
        ASSERT_EQ(vc.Height(), 8);
        const HWND display = dlg.m_impactDisplay.m_hWnd;
        window.TakeInvalidations(display);

        TestFrame first(16, 8);
        first.SetWhite({{2, 1}, {3, 1}, {4, 1}});
        first.SetWhite(10, 5);
        ASSERT_TRUE(capture.DeliverFrame(1.25, Bytes(first)));
        EXPECT_EQ(NonZero(vc.FrameMap(), 16, 8), (Hits{{3, 1, 1}, {10, 5, 1}}));
        EXPECT_EQ(vc.ImpactCount(), 2);
        EXPECT_EQ(vc.ElapsedSeconds(), 1.25f);
        EXPECT_EQ(window.TakeInvalidations(display), 1);

        // The same area again is counted again; the last-frame map holds only this frame.
        TestFrame second(16, 8);
        second.SetWhite(10, 5);
        ASSERT_TRUE(capture.DeliverFrame(0.1, Bytes(second)));
        EXPECT_EQ(NonZero(vc.FrameMap(), 16, 8), (Hits{{10, 5, 1}}));
        EXPECT_EQ(NonZero(vc.TotalMap(), 16, 8), (Hits{{3, 1, 1}, {10, 5, 2}}));
        EXPECT_EQ(vc.ImpactCount(), 3);
        EXPECT_EQ(vc.ElapsedSeconds(), 0.1f);

        // A dark frame clears the last-frame map and only moves the time on.
        ASSERT_TRUE(capture.DeliverFrame(2.5, Bytes(TestFrame(16, 8))));
        EXPECT_EQ(NonZero(vc.FrameMap(), 16, 8), Hits{});
        EXPECT_EQ(vc.ImpactCount(), 3);
        EXPECT_EQ(vc.ElapsedSeconds(), 2.5f);
        EXPECT_EQ(window.TakeInvalidations(display), 2);

        window.Click(IDC_START);  // Stop: results stay
        EXPECT_FALSE(vc.IsRunning());
        EXPECT_EQ(vc.ImpactCount(), 3);
        EXPECT_EQ(vc.ElapsedSeconds(), 2.5f);
        EXPECT_EQ(NonZero(vc.TotalMap(), 16, 8), (Hits{{3, 1, 1}, {10, 5, 2}}));
    });
}

TEST_F(MeasurementTest, FramesThatCannotBeAnalysedChangeNothing) {
    capture.AddDevice(Device(L"Camera", 5, 3));
    Run([&](CQuorvelDlg& dlg, VideoCapture& vc) {
        Start();
        TestFrame frame(5, 3);
        frame.SetWhite(4, 2);
        ASSERT_TRUE(capture.DeliverFrame(1.0, Bytes(frame)));
        const HWND display = dlg.m_impactDisplay.m_hWnd;
        window.TakeInvalidations(display);

        struct {
            const char* name;
            std::vector<BYTE> bytes;
            LONG reported;
        } const cases[] = {
            {"empty", {}, 0},
            {"length 0 reported", frame.bytes, 0},
            {"one byte short", std::vector<BYTE>(frame.bytes.begin(), frame.bytes.end() - 1), 44},
            {"a smaller frame", std::vector<BYTE>(3 * 4 * 3, 255), 36},
            {"negative length", frame.bytes, -45},
            // A frame of another size is never analysed at the measurement's geometry.
            {"a larger frame", std::vector<BYTE>(3 * 6 * 3, 255), 54},
        };
        for (const auto& c : cases) {
            ASSERT_TRUE(capture.DeliverFrame(7.0, c.bytes, c.reported)) << c.name;
            EXPECT_EQ(vc.ImpactCount(), 1) << c.name;
            EXPECT_EQ(vc.ElapsedSeconds(), 1.0f) << c.name;
            EXPECT_EQ(NonZero(vc.FrameMap(), 5, 3), (Hits{{4, 2, 1}})) << c.name;
        }
        EXPECT_EQ(window.TakeInvalidations(display), 0);
    });
}

// The grabber's frames as views: padded rows count as their packed bytes do, and a view of another
// size than the measurement's is dropped like a buffer of another length.
TEST_F(MeasurementTest, FrameViewsCountAsTheirPackedRowsDo) {
    capture.AddDevice(Device(L"Camera", 5, 3));
    Run([&](CQuorvelDlg& dlg, VideoCapture& vc) {
        Start();
        TestFrame frame(5, 3);
        frame.SetWhite({{1, 0}, {2, 0}, {4, 2}});
        constexpr std::size_t kStride = 16;  // 15 bytes of pixels, then one of padding
        std::vector<BYTE> padded(kStride * 3, 255);
        for (int y = 0; y < 3; ++y)
            std::copy_n(frame.bytes.begin() + 15 * y, 15, padded.begin() + kStride * y);
        const HWND display = dlg.m_impactDisplay.m_hWnd;
        window.TakeInvalidations(display);

        vc.FrameArrived(0.5, *FrameView::Of(padded.data(), padded.size(), 5, 3, kStride));
        EXPECT_EQ(NonZero(vc.FrameMap(), 5, 3), (Hits{{1, 0, 1}, {4, 2, 1}}));
        EXPECT_EQ(vc.ImpactCount(), 2);
        EXPECT_EQ(vc.ElapsedSeconds(), 0.5f);
        EXPECT_EQ(window.TakeInvalidations(display), 1);

        vc.FrameArrived(0.75, *FrameView::Of(padded.data(), padded.size(), 4, 3, kStride));
        EXPECT_EQ(vc.ImpactCount(), 2);
        EXPECT_EQ(vc.ElapsedSeconds(), 0.5f);
        EXPECT_EQ(window.TakeInvalidations(display), 0);
    });
}

// BufferCB on a thread of its own while the user-interface thread reads the readout and the maps
// under the results guard, as the paint does. Run under ThreadSanitizer.
TEST_F(MeasurementTest, PublicationAndReadingDoNotOverlap) {
    capture.AddDevice(Device(L"Camera", 32, 16));
    Run([&](CQuorvelDlg&, VideoCapture& vc) {
        Start();
        std::atomic<bool> done{false};
        constexpr int kFrames = 400;
        std::thread streaming([&] {
            for (int n = 0; n < kFrames; ++n) {
                TestFrame frame(32, 16);
                frame.SetWhite(n % 32, (n / 32) % 16);
                frame.SetWhite((n + 7) % 32, (n / 7) % 16);
                capture.DeliverFrame(n / 30.0, Bytes(frame));
            }
            done = true;
        });
        while (!done) {
            auto lock = vc.LockResults();
            const Readout readout = vc.MakeReadout();
            long long frameHits = 0;
            long long totalHits = 0;
            for (int i = 0; i < 32 * 16; ++i) {
                frameHits += vc.FrameMap()[i];
                totalHits += vc.TotalMap()[i];
            }
            // A frame's results are seen whole: the maps agree with the count.
            EXPECT_EQ(totalHits, vc.ImpactCount());
            EXPECT_LE(frameHits, 2);
            EXPECT_FALSE(readout.time.empty());
        }
        streaming.join();
        window.Click(IDC_START);
        EXPECT_EQ(vc.ElapsedSeconds(), static_cast<float>((kFrames - 1) / 30.0));
        EXPECT_GE(vc.ImpactCount(), kFrames);
    });
}

}  // namespace
