#include "ui/impact_display.h"

#include "ui/video_capture.h"

IMPLEMENT_DYNAMIC(CImpactDisplay, CStatic)

BEGIN_MESSAGE_MAP(CImpactDisplay, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

CImpactDisplay::~CImpactDisplay() = default;

void CImpactDisplay::OnPaint() {
    // The measurement object exists from before the dialog is first shown.
    if (m_capture) m_capture->PaintDisplay();
}
