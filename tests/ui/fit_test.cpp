// Fitting the dialog to the frame size when a measurement starts.
#include "tests/ui/dialog_fixture.h"

namespace {

struct Placed {
    int id;
    int dx;  // x = client width - dx
    int y;
};
constexpr Placed kReadout[] = {
    {IDC_TIME_LABEL, 118, 21},    {IDC_TIME, 96, 21},          {IDC_TIME_UNIT, 45, 21},
    {IDC_IMPACTS_LABEL, 150, 37}, {IDC_IMPACTS, 94, 37},       {IDC_ACTIVITY_LABEL, 139, 54},
    {IDC_ACTIVITY, 94, 54},       {IDC_ACTIVITY_UNIT, 45, 54},
};

RECT Sized(const RECT& r) { return RECT{0, 0, r.right - r.left, r.bottom - r.top}; }

void Fit(CQuorvelDlg& dlg, int w, int h) {
    dlg.m_capture->m_width = w;
    dlg.m_capture->m_height = h;
    dlg.m_capture->FitWindowToVideo();
}

TEST_F(QuorvelDialogTest, FitsTheLayoutToTheFrameSize) {
    struct Case {
        int w, h;
        int dialogW, dialogH;
    };
    for (const Case c : {Case{640, 480, 692, 666}, Case{0, 0, 52, 186}}) {
        SCOPED_TRACE(c.w);
        Run([&](CQuorvelDlg& dlg) {
            RECT before;
            dlg.GetWindowRect(&before);
            std::vector<RECT> readoutSizes;
            for (const Placed& p : kReadout) readoutSizes.push_back(fake.ClientRect(p.id));
            const RECT comboSize = fake.ClientRect(IDC_DEVICE);
            const RECT refreshSize = fake.ClientRect(IDC_REFRESH);

            Fit(dlg, c.w, c.h);

            EXPECT_EQ(Sized(fake.Rect(IDC_DISPLAY)), Size(c.w, c.h));
            EXPECT_EQ(Sized(fake.Rect(IDC_MEASUREMENT_GROUP)), Size(c.w + 25, c.h + 89));
            RECT after;
            dlg.GetWindowRect(&after);
            EXPECT_EQ(after, (RECT{before.left, before.top, before.left + c.dialogW,
                                   before.top + c.dialogH}));
            RECT client;
            dlg.GetClientRect(&client);
            EXPECT_EQ(client.right, c.dialogW - 6);  // the 3-pixel side frames
            for (std::size_t i = 0; i < std::size(kReadout); ++i) {
                const Placed& p = kReadout[i];
                const RECT r = fake.Rect(p.id);
                EXPECT_EQ(r.left, client.right - p.dx) << p.id;
                EXPECT_EQ(r.top, p.y) << p.id;
                EXPECT_EQ(fake.ClientRect(p.id), readoutSizes[i]) << p.id;
            }
            EXPECT_EQ(fake.Rect(IDC_DEVICE).left, 23);
            EXPECT_EQ(fake.Rect(IDC_DEVICE).top, c.h + 110);
            EXPECT_EQ(fake.ClientRect(IDC_DEVICE), comboSize);
            EXPECT_EQ(fake.Rect(IDC_REFRESH).left, 203);
            EXPECT_EQ(fake.Rect(IDC_REFRESH).top, c.h + 108);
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
        fake.SetFrame(f.left, f.top, f.right, f.bottom);
        Run([&](CQuorvelDlg& dlg) {
            const RECT display = fake.Rect(IDC_DISPLAY);
            const RECT group = fake.Rect(IDC_MEASUREMENT_GROUP);
            std::vector<RECT> first;
            for (int start = 0; start < 4; ++start) {
                Fit(dlg, start % 2 ? 320 : 640, start % 2 ? 240 : 480);
                Fit(dlg, 640, 480);
                EXPECT_EQ(fake.Rect(IDC_DISPLAY).left, display.left);
                EXPECT_EQ(fake.Rect(IDC_DISPLAY).top, display.top);
                EXPECT_EQ(fake.Rect(IDC_MEASUREMENT_GROUP).left, group.left);
                EXPECT_EQ(fake.Rect(IDC_MEASUREMENT_GROUP).top, group.top);
                std::vector<RECT> placed;
                for (const Placed& p : kReadout) placed.push_back(fake.Rect(p.id));
                placed.push_back(fake.Rect(IDC_DEVICE));
                placed.push_back(fake.Rect(IDC_REFRESH));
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
        std::vector<RECT> before;
        for (int id : untouched) before.push_back(fake.Rect(id));
        Fit(dlg, 640, 480);
        for (std::size_t i = 0; i < std::size(untouched); ++i)
            EXPECT_EQ(fake.Rect(untouched[i]), before[i]) << untouched[i];
    });
}

}  // namespace
