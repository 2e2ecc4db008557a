// The measurement object's state after construction and its callback surface.
#include "tests/program/measurement_fixture.h"

namespace {

// Looks at the measurement object from outside while no measurement runs: first the values the
// dialog and the object hold once Run has built them, then the COM interface through which the
// sample grabber would call back. The second test makes those calls itself on an ISampleGrabberCB
// pointer, so neither a device nor Start is needed. What Run builds is gone when it returns, which
// is why the checks for leftovers stand after it.
TEST_F(MeasurementTest, StateAfterConstruction) {
    capture.AddDevice(Device(L"Camera"));
    // Taken before Run so that the test compares differences: one GDI+ session more while the
    // dialog lives, and the same number as before once it is gone.
    const int sessionsBefore = Gdiplus::GdiplusOpenSessions();
    Run([&](CQuorvelDlg& dlg, VideoCapture& vc) {
        EXPECT_EQ(window.Text(IDC_DURATION), L"0");
        EXPECT_EQ(window.Text(IDC_REFRESH_INTERVAL), L"1");
        EXPECT_EQ(vc.Mode(), DisplayMode::Frame);
        EXPECT_EQ(vc.ImpactCount(), 0);
        EXPECT_EQ(vc.ElapsedSeconds(), 0.0f);
        EXPECT_EQ(vc.DurationSeconds(), 0.0f);
        EXPECT_FALSE(vc.IsRunning());
        EXPECT_EQ(vc.Width(), 0);
        EXPECT_EQ(vc.Height(), 0);
        EXPECT_EQ(vc.TotalMap(), nullptr);
        EXPECT_EQ(vc.FrameMap(), nullptr);
        EXPECT_FALSE(vc.HoldsGraph());
        EXPECT_EQ(vc.m_dialog, &dlg);
        EXPECT_EQ(vc.m_display, &dlg.m_impactDisplay);
        EXPECT_EQ(dlg.m_impactDisplay.m_capture, &vc);
        EXPECT_EQ(Gdiplus::GdiplusOpenSessions(), sessionsBefore + 1);
        EXPECT_EQ(vc.m_gdiplusInput.GdiplusVersion, 1u);
    });
    EXPECT_EQ(Gdiplus::GdiplusOpenSessions(), sessionsBefore);
    EXPECT_EQ(FakeCaptureSystem::LiveObjects(), 0);
}

TEST_F(MeasurementTest, CallbackSurface) {
    Run([&](CQuorvelDlg&, VideoCapture& vc) {
        ISampleGrabberCB* callback = &vc;
        const IID other = IID_IMediaControl;
        struct {
            const IID* iid;
            HRESULT result;
            bool self;
        } const cases[] = {{&IID_IUnknown, S_OK, true},
                           {&IID_ISampleGrabberCB, S_OK, true},
                           {&other, E_NOINTERFACE, false}};
        for (const auto& c : cases) {
            // A non-null start value, so that the E_NOINTERFACE case proves the pointer was set to
            // null and not just left alone.
            void* out = reinterpret_cast<void*>(1);
            EXPECT_EQ(callback->QueryInterface(*c.iid, &out), c.result);
            EXPECT_EQ(out, c.self ? static_cast<void*>(callback) : nullptr);
        }
        EXPECT_EQ(callback->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
        // The returned counts are constants: each round releases twice for one AddRef, five
        // releases too many in all, and the object still answers. Its lifetime therefore belongs
        // to its owner, and a COM client cannot end it by releasing.
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(callback->AddRef(), 1u);
            EXPECT_EQ(callback->Release(), 2u);
            EXPECT_EQ(callback->Release(), 2u);
        }
        EXPECT_EQ(callback->SampleCB(1.0, nullptr), E_NOTIMPL);
    });
}

}  // namespace
