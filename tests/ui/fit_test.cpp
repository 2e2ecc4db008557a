// Fitting the dialog to the frame size when a measurement starts.
#include <set>

#include "tests/ui/dialog_fixture.h"

namespace {

struct Placed {
    int id;
    int dx;  // x = client width - dx
    int y;
};
// The units stay at fixed offsets from the right edge.
constexpr Placed kUnits[] = {{IDC_TIME_UNIT, 45, 21}, {IDC_ACTIVITY_UNIT, 45, 54}};
// The values end 49 pixels left of the right edge whatever their width (wide enough for ten
// digits); each label stands at a fixed distance left of its value.
struct Value {
    int label, value;
    // Counted from the label's left edge to the value's left edge, so it takes in the label's own
    // width and is not the space between the two.
    int labelGap;
    int y;
};
constexpr Value kValues[] = {{IDC_TIME_LABEL, IDC_TIME, 22, 21},
                             {IDC_IMPACTS_LABEL, IDC_IMPACTS, 56, 37},
                             {IDC_ACTIVITY_LABEL, IDC_ACTIVITY, 45, 54}};
constexpr int kReadoutIds[] = {IDC_TIME_LABEL,    IDC_TIME,         IDC_TIME_UNIT,
                               IDC_IMPACTS_LABEL, IDC_IMPACTS,      IDC_ACTIVITY_LABEL,
                               IDC_ACTIVITY,      IDC_ACTIVITY_UNIT};

// Moves a rectangle to the origin, so that two can be compared by size alone.
RECT Sized(const RECT& r) { return RECT{0, 0, r.right - r.left, r.bottom - r.top}; }

void Fit(CQuorvelDlg& dlg, int w, int h) {
    dlg.m_capture->SetFrameSize(w, h);
    dlg.m_capture->FitWindowToVideo();
}

TEST_F(QuorvelDialogTest, FitsTheLayoutToTheFrameSize) {
    struct Case {
        int w, h;
        int dialogW, dialogH;
    };
    // The display's client area is the frame, its 2-pixel sunken edge outside it. A window too
    // narrow for its controls is as wide as they need (457: the readout clears "Start").
    for (const Case c : {Case{640, 480, 696, 670}, Case{0, 0, 457, 190}}) {
        SCOPED_TRACE(c.w);
        Run([&](CQuorvelDlg& dlg) {
            RECT before;
            dlg.GetWindowRect(&before);
            std::vector<RECT> readoutSizes;
            for (int id : kReadoutIds) readoutSizes.push_back(fake.ClientRect(id));
            const RECT comboSize = fake.ClientRect(IDC_DEVICE);
            const RECT refreshSize = fake.ClientRect(IDC_REFRESH);

            Fit(dlg, c.w, c.h);

            EXPECT_EQ(Sized(fake.Rect(IDC_DISPLAY)), Size(c.w + 4, c.h + 4));
            EXPECT_EQ(fake.ClientRect(IDC_DISPLAY), Size(c.w, c.h));
            EXPECT_EQ(Sized(fake.Rect(IDC_MEASUREMENT_GROUP)), Size(c.dialogW - 27, c.h + 93));
            RECT after;
            dlg.GetWindowRect(&after);
            EXPECT_EQ(after, (RECT{before.left, before.top, before.left + c.dialogW,
                                   before.top + c.dialogH}));
            RECT client;
            dlg.GetClientRect(&client);
            EXPECT_EQ(client.right, c.dialogW - 6);  // the 3-pixel side frames
            for (std::size_t i = 0; i < std::size(kReadoutIds); ++i)
                EXPECT_EQ(fake.ClientRect(kReadoutIds[i]), readoutSizes[i]) << kReadoutIds[i];
            for (const Placed& p : kUnits) {
                EXPECT_EQ(fake.Rect(p.id).left, client.right - p.dx) << p.id;
                EXPECT_EQ(fake.Rect(p.id).top, p.y) << p.id;
            }
            for (const Value& v : kValues) {
                const RECT value = fake.Rect(v.value);
                EXPECT_EQ(value.right, client.right - 49) << v.value;
                EXPECT_GE(value.right - value.left, 90) << v.value;  // 60 dialog units
                EXPECT_EQ(value.top, v.y) << v.value;
                EXPECT_EQ(fake.Rect(v.label).left, value.left - v.labelGap) << v.label;
                EXPECT_EQ(fake.Rect(v.label).top, v.y) << v.label;
            }
            EXPECT_EQ(fake.Rect(IDC_DEVICE).left, 23);
            EXPECT_EQ(fake.Rect(IDC_DEVICE).top, c.h + 4 + 110);
            EXPECT_EQ(fake.ClientRect(IDC_DEVICE), comboSize);
            EXPECT_EQ(fake.Rect(IDC_REFRESH).left, 203);
            EXPECT_EQ(fake.Rect(IDC_REFRESH).top, c.h + 4 + 108);
            EXPECT_EQ(fake.ClientRect(IDC_REFRESH), refreshSize);
        });
    }
}

TEST_F(QuorvelDialogTest, RepeatedStartsMoveNothingOnAnyFrame) {
    struct Frame {
        int left, top, right, bottom;
    };
    for (const Frame f : {Frame{3, 29, 3, 3}, Frame{8, 31, 8, 8}, Frame{0, 0, 0, 0}}) {
        SCOPED_TRACE(f.top);
        // Set before Run, so that the dialog opens with this frame. A fit that mixed up window and
        // client coordinates would be off by the frame's size, which a frame of zero alone would
        // not show.
        fake.SetFrame(f.left, f.top, f.right, f.bottom);
        Run([&](CQuorvelDlg& dlg) {
            const RECT display = fake.Rect(IDC_DISPLAY);
            const RECT group = fake.Rect(IDC_MEASUREMENT_GROUP);
            std::vector<RECT> first;
            for (int start = 0; start < 4; ++start) {
                // Odd rounds pass through the smaller size before returning to 640 × 480. Four
                // rounds make eight fits, so an offset left by each would add up and show below.
                Fit(dlg, start % 2 ? 320 : 640, start % 2 ? 240 : 480);
                Fit(dlg, 640, 480);
                EXPECT_EQ(fake.Rect(IDC_DISPLAY).left, display.left);
                EXPECT_EQ(fake.Rect(IDC_DISPLAY).top, display.top);
                EXPECT_EQ(fake.Rect(IDC_MEASUREMENT_GROUP).left, group.left);
                EXPECT_EQ(fake.Rect(IDC_MEASUREMENT_GROUP).top, group.top);
                std::vector<RECT> placed;
                for (int id : kReadoutIds) placed.push_back(fake.Rect(id));
                placed.push_back(fake.Rect(IDC_DEVICE));
                placed.push_back(fake.Rect(IDC_REFRESH));
                // The first round is the reference and compares equal to itself; the three rounds
                // after it do the testing.
                if (start == 0) first = placed;
                EXPECT_EQ(placed, first);
            }
        });
    }
}

TEST_F(QuorvelDialogTest, FittingLeavesTheOtherControlsAlone) {
    Run([&](CQuorvelDlg& dlg) {
        const int untouched[] = {IDC_START, IDC_DURATION, IDC_MODE_FRAME, IDC_MODE_ALL,
                                 IDC_REFRESH_INTERVAL};
        // Whole rectangles are kept, so a change of place is caught as well as one of size.
        std::vector<RECT> before;
        for (int id : untouched) before.push_back(fake.Rect(id));
        Fit(dlg, 640, 480);
        for (std::size_t i = 0; i < std::size(untouched); ++i)
            EXPECT_EQ(fake.Rect(untouched[i]), before[i]) << untouched[i];
    });
}

// The window never grows past its screen's work area: a frame too large for it is shown scaled
// down in its proportions, and the controls keep their places relative to the display's edges.
TEST_F(QuorvelDialogTest, FitsTheFrameToTheScreensWorkArea) {
    struct Case {
        const char* name;
        int w, h;
        RECT work;
        int pictureW, pictureH;  // the display's client area
    };
    const Case cases[] = {
        {"320x240 on 1366x768", 320, 240, {0, 0, 1366, 768}, 320, 240},
        {"160x120, narrower than the controls", 160, 120, {0, 0, 1366, 768}, 160, 120},
        {"640x480 on 1366x768", 640, 480, {0, 0, 1366, 768}, 640, 480},
        {"1280x720 on 1366x768", 1280, 720, {0, 0, 1366, 768}, 1027, 578},
        {"1920x1080 on 1920x1080", 1920, 1080, {0, 0, 1920, 1080}, 1582, 890},
        {"4K on 1366x768", 3840, 2160, {0, 0, 1366, 768}, 1027, 578},
        {"4K on 1920x1080", 3840, 2160, {0, 0, 1920, 1080}, 1582, 890},
        {"4K on 1920x1080 with a top panel", 3840, 2160, {0, 27, 1920, 1080}, 1534, 863},
        {"a tall frame on a wide screen", 480, 1920, {0, 0, 1920, 1080}, 222, 890},
        {"a second screen to the right", 1920, 1080, {1366, 0, 3286, 1080}, 1582, 890},
        {"a screen smaller than the controls", 640, 480, {0, 0, 200, 150}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.SetScreens({{c.work, c.work}});
        Run([&](CQuorvelDlg& dlg) {
            Fit(dlg, c.w, c.h);
            EXPECT_EQ(fake.ClientRect(IDC_DISPLAY), Size(c.pictureW, c.pictureH));
            RECT d;
            dlg.GetWindowRect(&d);
            EXPECT_GE(d.left, c.work.left);
            EXPECT_GE(d.top, c.work.top);
            EXPECT_LE(d.right, c.work.right);
            EXPECT_LE(d.bottom, c.work.bottom);
            if (c.pictureW == 0) return;
            // Where it fits, today's layout around the display; never narrower than the controls.
            const RECT display = fake.Rect(IDC_DISPLAY);
            EXPECT_EQ(d.right - d.left, std::max<LONG>(display.right - display.left + 52, 457));
            EXPECT_EQ(d.bottom - d.top, display.bottom - display.top + 186);
            RECT client;
            dlg.GetClientRect(&client);
            for (const Value& v : kValues)
                EXPECT_EQ(fake.Rect(v.value).right, client.right - 49) << v.value;
            EXPECT_EQ(fake.Rect(IDC_DEVICE).top, display.bottom - display.top + 110);
            EXPECT_EQ(fake.Rect(IDC_REFRESH).top, display.bottom - display.top + 108);
            // Every control of the readout, the first row and the device row on the screen.
            for (int id : {IDC_TIME_LABEL, IDC_TIME, IDC_TIME_UNIT, IDC_IMPACTS_LABEL, IDC_IMPACTS,
                           IDC_ACTIVITY_LABEL, IDC_ACTIVITY, IDC_ACTIVITY_UNIT, IDC_START,
                           IDC_DURATION, IDC_DEVICE, IDC_REFRESH}) {
                const RECT r = fake.Rect(id);
                EXPECT_GE(r.left, 0) << id;
                EXPECT_LE(r.right, client.right) << id;
                // The double's drop-down list is as high as the template's, its list included.
                if (id != IDC_DEVICE) {
                    EXPECT_LE(r.bottom, client.bottom) << id;
                }
            }
            EXPECT_GE(fake.Rect(IDC_IMPACTS_LABEL).left, fake.Rect(IDC_START).right);
        });
    }
}

// A display pixel of a scaled-down frame is lit when any camera pixel it covers is: no impact
// is lost, the last row and column neither; the maps keep the camera's size.
TEST_F(QuorvelDialogTest, AScaledDownDisplayShowsEveryImpact) {
    fake.SetScreens({{RECT{0, 0, 1366, 768}, RECT{0, 0, 1366, 768}}});
    Run([&](CQuorvelDlg& dlg) {
        VideoCapture& c = *dlg.m_capture;
        Fit(dlg, 3840, 2160);
        ASSERT_TRUE(c.ReplaceMaps());
        const std::pair<int, int> struck[] = {{0, 0}, {1, 1}, {2, 0}, {1919, 1080}, {3839, 2159}};
        for (const auto& [x, y] : struck) c.TotalMap()[y * 3840 + x] = 1;
        c.SetMode(DisplayMode::All);
        const FakeWindowBackend::Paint& p = fake.RunPaint(IDC_DISPLAY);
        ASSERT_EQ(p.width, 1027);
        ASSERT_EQ(p.height, 578);
        std::set<std::pair<int, int>> lit, expected;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (p.At(x, y) == 0x00FFFFFF) lit.emplace(x, y);
        for (const auto& [x, y] : struck) expected.emplace(x * 1027 / 3840, y * 578 / 2160);
        EXPECT_EQ(lit, expected);  // the first three share one pixel
        EXPECT_TRUE(lit.count({1026, 577}));
        EXPECT_EQ(c.Width(), 3840);
    });
}

// Another screen or another work area fits the window again; so does a smaller camera after a
// larger one, which is shown at its own size.
TEST_F(QuorvelDialogTest, FitsAgainOnAnotherScreenAndAfterASmallerCamera) {
    fake.SetScreens({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}}});
    Run([&](CQuorvelDlg& dlg) {
        VideoCapture& c = *dlg.m_capture;
        Fit(dlg, 1920, 1080);
        ASSERT_TRUE(c.ReplaceMaps());
        EXPECT_EQ(fake.ClientRect(IDC_DISPLAY), Size(1582, 890));
        fake.SetScreens({{RECT{0, 0, 1366, 768}, RECT{0, 0, 1366, 768}}});
        EXPECT_EQ(fake.ClientRect(IDC_DISPLAY), Size(1027, 578));
        RECT d;
        dlg.GetWindowRect(&d);
        EXPECT_LE(d.bottom, 768);
        Fit(dlg, 640, 480);
        EXPECT_EQ(fake.ClientRect(IDC_DISPLAY), Size(640, 480));
    });
}

}  // namespace
