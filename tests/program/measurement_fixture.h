// The main dialog with its measurement object on the in-memory window backend and the in-memory
// capture services. The body runs while the dialog is shown, on the test's (user-interface)
// thread; frames come from FakeCaptureSystem::DeliverFrame.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/capture/capture_fake.h"
#include "platform/window/window_backend_fake.h"
#include "tests/support/frame_builder.h"
#include "ui/quorvel_dlg.h"
#include "ui/resource.h"
#include "ui/video_capture.h"

class MeasurementTest : public ::testing::Test {
protected:
    void SetUp() override { SetWindowBackend(&window); }
    void TearDown() override { SetWindowBackend(nullptr); }

    void Run(const std::function<void(CQuorvelDlg&, VideoCapture&)>& body) {
        CQuorvelDlg dialog;
        window.WhileModal([&](HWND) {
            body(dialog, *dialog.m_capture);
            // Ended as the program ends it, without the question a Close may ask.
            if (!window.Ended()) dialog.EndDialog(IDCANCEL);
        });
        dialog.DoModal();
    }

    // For tables of cases that each need a clean start: a fresh dialog on backends of its own,
    // with the given devices. Returns the texts of the message boxes shown.
    std::vector<std::wstring> RunFresh(
        const std::vector<FakeDevice>& devices,
        const std::function<void(CQuorvelDlg&, FakeWindowBackend&, FakeCaptureSystem&)>& body) {
        FakeCaptureSystem system;
        for (const FakeDevice& device : devices) system.AddDevice(device);
        FakeWindowBackend backend;
        SetWindowBackend(&backend);
        {
            CQuorvelDlg dialog;
            backend.WhileModal([&](HWND) {
                body(dialog, backend, system);
                if (!backend.Ended()) dialog.EndDialog(IDCANCEL);
            });
            dialog.DoModal();
        }
        SetWindowBackend(&window);
        std::vector<std::wstring> texts;
        for (const auto& box : backend.MessageBoxes()) texts.push_back(box.text);
        return texts;
    }

    FakeDevice Device(const wchar_t* name, LONG width = 16, LONG height = 8) {
        FakeDevice device;
        device.name = name;
        device.width = width;
        device.height = height;
        return device;
    }

    std::vector<std::wstring> BoxTexts() const {
        std::vector<std::wstring> texts;
        for (const auto& box : window.MessageBoxes()) texts.push_back(box.text);
        return texts;
    }

    // Sets the duration and presses Start.
    void Start(const wchar_t* duration = L"0") {
        window.SetWindowText(window.Control(IDC_DURATION), duration);
        window.Click(IDC_START);
    }

    static std::vector<BYTE> Bytes(const TestFrame& frame) { return frame.bytes; }

    // Non-zero counters of a map as (x, y, count).
    static std::vector<std::tuple<int, int, int>> NonZero(const std::int32_t* map, int w, int h) {
        std::vector<std::tuple<int, int, int>> out;
        for (int i = 0; map != nullptr && i < w * h; ++i)
            if (map[i] != 0) out.emplace_back(i % w, i / w, map[i]);
        return out;
    }

    FakeWindowBackend window;
    FakeCaptureSystem capture;
};

inline const wchar_t* const kNoDevices = L"There aren't any video input devices connected.";
inline const wchar_t* const kNoEnumerator = L"The system device enumerator couldn't be found.";
inline const wchar_t* const kNotAccessible = L"The requested device couldn't be accessed!";
inline const wchar_t* const kNoBind = L"Unable to bind the device moniker to a filter!";
