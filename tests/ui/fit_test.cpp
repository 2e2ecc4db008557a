// Fitting the dialog to the frame size when a measurement starts.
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
    int labelGap;
    int y;
};
constexpr Value kValues[] = {{IDC_TIME_LABEL, IDC_TIME, 22, 21},
                             {IDC_IMPACTS_LABEL, IDC_IMPACTS, 56, 37},
                             {IDC_ACTIVITY_LABEL, IDC_ACTIVITY, 45, 54}};
constexpr int kReadoutIds[] = {IDC_TIME_LABEL,    IDC_TIME,         IDC_TIME_UNIT,
                               IDC_IMPACTS_LABEL, IDC_IMPACTS,      IDC_ACTIVITY_LABEL,
                               IDC_ACTIVITY,      IDC_ACTIVITY_UNIT};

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
    for (const Case c : {Case{640, 480, 692, 666}, Case{0, 0, 52, 186}}) {
        SCOPED_TRACE(c.w);
        Run([&](CQuorvelDlg& dlg) {
            RECT before;
            dlg.GetWindowRect(&before);
            std::vector<RECT> readoutSizes;
            for (int id : kReadoutIds) readoutSizes.push_back(fake.ClientRect(id));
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
                for (int id : kReadoutIds) placed.push_back(fake.Rect(id));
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
