// Runs the main dialog on the in-memory backend; the body acts while the dialog is shown. No
// capture classes are registered, so the device list reports its error box (answered OK).
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/com/com_runtime.h"
#include "platform/window/window_backend_fake.h"
#include "ui/quorvel_dlg.h"
#include "ui/video_capture.h"

class QuorvelDialogTest : public ::testing::Test {
protected:
    void SetUp() override { SetWindowBackend(&fake); }
    void TearDown() override {
        SetWindowBackend(nullptr);
        UnregisterAllClassFactories();
    }

    void Run(const std::function<void(CQuorvelDlg&)>& body) {
        CQuorvelDlg dialog;
        fake.WhileModal([&](HWND) {
            body(dialog);
            // Ended as the program ends it, without the question a Close may ask.
            if (!fake.Ended()) dialog.EndDialog(IDCANCEL);
        });
        dialog.DoModal();
    }

    static RECT Size(int w, int h) { return RECT{0, 0, w, h}; }

    FakeWindowBackend fake;
};

inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& os, const RECT& r) {
    return os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
