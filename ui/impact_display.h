// The black field of the main dialog on which the impacts show; its paint is the measurement
// object's. User-interface thread, except InvalidateRect from the streaming thread.
#pragma once

#include "platform/window/window.h"

class VideoCapture;

class CImpactDisplay : public CStatic {
    DECLARE_DYNAMIC(CImpactDisplay)
public:
    CImpactDisplay() = default;
    ~CImpactDisplay() override;

    // Not owned; set by the measurement object while the dialog initialises.
    VideoCapture* m_capture = nullptr;

protected:
    void OnPaint();

    DECLARE_MESSAGE_MAP()
};
