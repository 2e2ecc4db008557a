// A frame's way through the measurement: the analysis of one frame and the publication of its
// results. Streaming thread.
#include "measure/measurement_results.h"

#include <cstdint>
#include <optional>

#include "measure/frame_publication.h"

// Frames that cannot be analysed are dropped whole, like an empty buffer: no member changes and no
// repaint is asked for. That covers a buffer of another length than width × height pixels (a
// frame of another size, which would be analysed at the wrong geometry, or a torn buffer), a frame
// arriving before maps exist, and memory running out for the work arrays.
HRESULT MeasurementResults::BufferCB(double SampleTime, BYTE* pBuffer, LONG BufferLen) {
    if (BufferLen <= 0 || pBuffer == nullptr) return S_OK;
    if (m_totalMap == nullptr || m_frameMap == nullptr) return S_OK;
    // The buffer's rows are packed; its length is all that tells its size.
    const auto expected = std::int64_t{3} * m_width * m_height;
    const std::optional<FrameView> frame =
        BufferLen == expected
            ? FrameView::Packed(pBuffer, static_cast<std::size_t>(BufferLen), m_width, m_height)
            : std::nullopt;
    AnalyseAndPublish(SampleTime, frame ? &*frame : nullptr);
    return S_OK;
}

// The grabber's frames, rows padded or not, where they lie; the grabber has checked the bytes
// against the geometry.
void MeasurementResults::FrameArrived(double sampleTime, const FrameView& frame) {
    if (m_totalMap == nullptr || m_frameMap == nullptr) return;
    const bool fits = frame.Width() == m_width && frame.Height() == m_height;
    AnalyseAndPublish(sampleTime, fits ? &frame : nullptr);
}

void MeasurementResults::AnalyseAndPublish(double sampleTime, const FrameView* frame) {
    if (frame == nullptr || !AnalyseFrame(*frame)) {
        auto lock = LockResults();
        ++m_framesRejected;
        return;
    }

    // The display's copy of the centres, and for the live view the impacts' pixels (only
    // theirs), made before the guard is taken.
    m_spareCentres.assign(m_newCentres.begin(), m_newCentres.end());
    m_newPixels.clear();
    // The faint analysis's impacts may lie wholly below the exact analysis's threshold.
    if (m_copyImpactPixels.load(std::memory_order_relaxed))
        m_pixelCopier.Copy(*frame, m_newCentres,
                           m_faint ? ImpactPixelCopier::kDim : FrameAnalysis::kThreshold,
                           static_cast<float>(sampleTime), m_newPixels);
    {
        auto lock = LockResults();
        PublishCentres(m_shownCentres, m_newCentres, m_totalMap, m_frameMap, m_impactCount);
        m_elapsedSeconds = static_cast<float>(sampleTime);
        ++m_framesAnalysed;
        m_displayFrame.swap(m_spareCentres);
        m_displayFrameNew = true;
        if (!m_newPixels.empty()) {
            if (m_displayPixels.size() + m_newPixels.size() > kMostLivePixels)
                m_displayPixels.clear();
            m_displayPixels.insert(m_displayPixels.end(), m_newPixels.begin(), m_newPixels.end());
        }
        const std::size_t pixels = static_cast<std::size_t>(m_width) * m_height;
        if (m_displayOverflow || m_displayAdded.size() + m_newCentres.size() > pixels) {
            m_displayOverflow = true;
            m_displayAdded.clear();
        } else {
            m_displayAdded.insert(m_displayAdded.end(), m_newCentres.begin(), m_newCentres.end());
        }
    }
    m_shownCentres.swap(m_newCentres);

    FramePublished();
}
