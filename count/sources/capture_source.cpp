#include "count/sources/capture_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "capture/video_devices.h"
#include "count/files/output_checks.h"
#include "count/run/progress.h"
#include "count/run/stop_signals.h"
#include "count/sources/avi_length.h"
#include "platform/capture/com_ptr.h"
#include "platform/com/wide_text.h"

namespace {

// The counter's rule for the list is the program's (capture/video_devices.h).
bool EnumerateDevices(std::vector<VideoDevice>& devices, std::string& error) {
    const VideoDeviceCategory category = OpenVideoDeviceCategory();
    if (!category.enumerator) {
        error = "the system device enumerator couldn't be found";
        return false;
    }
    devices = ListVideoDevices(category.list.Get());  // none when the category is empty
    return true;
}

}  // namespace

// Hands the grabber's frames to the run, each where the grabber holds it (its rows padded or not),
// and a buffer that fits no frame through SampleCB. Counts no references: the source owns it and
// outlives its registration.
class CaptureSource::FrameCallback final : public ISampleGrabberCB, public HeldFrameViewSink {
public:
    // `parts` > 1: the recording's frames are parts of `width` × `partRows` of a frame of
    // `parts` of them.
    FrameCallback(CountRun& run, int parts, std::int32_t width, std::int32_t partRows)
        : m_run(run),
          m_parts(parts),
          m_width(width),
          m_partRows(partRows),
          m_partBytes(3 * std::size_t(width) * std::size_t(partRows)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_ISampleGrabberCB))
            return E_NOINTERFACE;
        *ppv = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // Streaming thread. A frame that goes to a worker holds the sample until it is committed:
    // the worker reads the decoder's buffer itself, with no copy.
    HRESULT SampleCB(double sampleTime, IMediaSample* sample) override {
        BYTE* bytes = nullptr;
        if (sample == nullptr || FAILED(sample->GetPointer(&bytes))) bytes = nullptr;
        const LONG length = bytes != nullptr ? sample->GetActualDataLength() : 0;
        if (m_parts > 1) {
            const std::optional<FrameView> part =
                bytes != nullptr && length > 0 && static_cast<std::size_t>(length) == m_partBytes
                    ? FrameView::Packed(bytes, m_partBytes, m_width, m_partRows)
                    : std::nullopt;
            AddPart(sampleTime, part ? &*part : nullptr);
            return S_OK;
        }
        FrameHold hold;
        if (bytes != nullptr) {
            sample->AddRef();
            try {
                // Released on whichever thread commits the frame.
                hold = FrameHold(bytes, [sample](const void*) { sample->Release(); });
            } catch (const std::bad_alloc&) {
                // The hold let go of the sample as it failed: the frame is copied instead.
            }
        }
        m_run.AddFrame(m_index++, sampleTime, bytes,
                       length > 0 ? static_cast<std::size_t>(length) : 0, std::move(hold));
        return S_OK;
    }
    HRESULT BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }
    // Streaming thread. A frame that goes to a worker is held until it is committed, as a sample.
    void FrameHeld(double sampleTime, const FrameView& frame,
                   std::shared_ptr<const void> hold) override {
        if (m_parts > 1)
            AddPart(sampleTime, &frame);
        else
            m_run.AddFrame(m_index++, sampleTime, frame, std::move(hold));
    }

    // Once the stream has stopped: a frame whose last parts never came is rejected as it stands.
    void EndParts() {
        if (m_have > 0) AddJoined();
    }

private:
    // Streaming thread. Part k of a frame comes k µs after its first part; a part that does not
    // follow the one before (one lost on the way) starts a frame anew. `part` null: one that
    // doesn't fit. The parts are joined with their rows packed.
    void AddPart(double sampleTime, const FrameView* part) {
        const bool representable = std::isfinite(sampleTime) && std::fabs(sampleTime) < 9e12;
        const std::int64_t micros = representable ? std::llround(sampleTime * 1e6) : 0;
        if (m_have > 0 && micros != m_firstMicros + m_have) AddJoined();
        if (m_have == 0) {
            m_firstMicros = micros;
            m_firstTime = sampleTime;
            m_partsFit = true;
            try {
                m_frame.resize(m_partBytes * static_cast<std::size_t>(m_parts));
            } catch (const std::bad_alloc&) {
                m_frame.clear();
                m_partsFit = false;
            }
        }
        if (part != nullptr && part->Width() == m_width && part->Height() == m_partRows &&
            m_partsFit) {
            std::uint8_t* to = m_frame.data() + static_cast<std::size_t>(m_have) * m_partBytes;
            const std::size_t rowBytes = 3 * std::size_t(m_width);
            for (std::int32_t y = 0; y < m_partRows; ++y)
                std::memcpy(to + std::size_t(y) * rowBytes, part->Row(y), rowBytes);
        } else {
            m_partsFit = false;
        }
        if (++m_have == m_parts) AddJoined();
    }
    // The frame joined from its parts; with a part missing or of another size, of a length no
    // frame has, so that the run rejects it and says so.
    void AddJoined() {
        const std::size_t length = m_partsFit ? static_cast<std::size_t>(m_have) * m_partBytes : 0;
        m_run.AddFrame(m_index++, m_firstTime, m_frame.empty() ? nullptr : m_frame.data(), length);
        m_have = 0;
    }

    CountRun& m_run;
    std::int64_t m_index = 0;
    const int m_parts;
    const std::int32_t m_width;
    const std::int32_t m_partRows;
    const std::size_t m_partBytes;
    std::vector<std::uint8_t> m_frame;  // the parts so far
    int m_have = 0;                     // parts of the frame so far
    std::int64_t m_firstMicros = 0;
    double m_firstTime = 0.0;
    bool m_partsFit = true;
};

bool VideoDeviceNames(std::vector<std::string>& names, std::string& error) {
    std::vector<VideoDevice> devices;
    if (!EnumerateDevices(devices, error)) return false;
    for (const VideoDevice& device : devices) names.push_back(Utf8FromWide(device.name));
    return true;
}

bool CaptureSource::OpenDevice(const std::string& nameOrPosition, std::string& error) {
    std::vector<VideoDevice> devices;
    if (!EnumerateDevices(devices, error)) return false;
    const VideoDeviceMatch match = FindVideoDevice(devices, WideFromUtf8(nameOrPosition));
    const VideoDevice* chosen = match.device;
    m_ambiguous = !match.matches.empty();
    if (m_ambiguous) {
        error = "several video input devices match '" + nameOrPosition +
                "'; give more of the name or the position:";
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (std::find(match.matches.begin(), match.matches.end(), &devices[i]) !=
                match.matches.end())
                error += "\n  " + std::to_string(i) + ": " + Utf8FromWide(devices[i].name);
        return false;
    }
    if (chosen == nullptr) {
        error = "no video input device '" + nameOrPosition + "'";
        error += devices.empty() ? " (there are none)" : "; the devices are:";
        for (std::size_t i = 0; i < devices.size(); ++i)
            error += "\n  " + std::to_string(i) + ": " + Utf8FromWide(devices[i].name);
        return false;
    }
    const std::string name = Utf8FromWide(chosen->name);
    ComPtr<IBaseFilter> filter;
    if (FAILED(
            chosen->moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid())) ||
        !filter) {
        error = "the device '" + name + "' couldn't be opened";
        return false;
    }
    m_description = name;
    return Build(filter.Get(), error);
}

bool CaptureSource::OpenUri(const std::string& uriOrPath, std::string& error,
                            const std::string& name) {
    ComPtr<IFileSourceFilter> file;
    ComPtr<IBaseFilter> filter;
    if (FAILED(CoCreateInstance(CLSID_UriSource, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileSourceFilter, file.PutVoid())) ||
        !file || FAILED(file->Load(WideFromUtf8(uriOrPath).c_str(), nullptr)) ||
        !(filter = QueryAs<IBaseFilter>(file.Get(), IID_IBaseFilter))) {
        error = "no source can read '" + (name.empty() ? uriOrPath : name) + "'";
        return false;
    }
    m_description = name.empty() ? uriOrPath : name;
    if (!Build(filter.Get(), error)) return false;
    m_declaredSeconds = AviDeclaredSeconds(LocalFileOfUri(uriOrPath));
    return true;
}

bool CaptureSource::Build(IBaseFilter* source, std::string& error) {
    HRESULT rendered = S_OK;
    if (CreateCaptureGraph(Parts()) != GraphStep::Done ||
        ConnectCaptureSource(Parts(), source, rendered) != GraphStep::Done) {
        error = "the capture graph couldn't be made";
        Stop();
        return false;
    }
    VideoFormat format;
    const bool haveType = SUCCEEDED(rendered) && ReadConnectedFormat(m_grabber, format);
    m_width = format.width;
    m_height = format.height;
    m_framePeriod = format.framePeriod;
    if (!haveType || m_width <= 0 || m_height <= 0) {
        std::string why;
        if (auto end = QueryAs<IGraphStreamEnd>(m_graph, IID_IGraphStreamEnd))
            end->StreamState(&why);
        error = "no video from " + m_description + (why.empty() ? "" : ": " + why);
        Stop();
        return false;
    }
    return true;
}

int CaptureSource::Run(CountRun& run, ProgressReport& progress, StopWait& stops, std::string& end) {
    FrameCallback callback(run, m_parts, m_width, m_height / m_parts);
    run.WakeOnEnd(&stops);
    // A decoder makes the next frames while slow ones are analysed on the workers.
    run.AnalyseOnWorkers();
    auto streamEnd = QueryAs<IGraphStreamEnd>(m_graph, IID_IGraphStreamEnd);
    // The end of a stream wakes the wait at once.
    if (streamEnd) streamEnd->SetStateListener([&stops] { stops.Wake(); });
    HRESULT ran = E_FAIL;
    const bool started =
        m_grabber != nullptr &&
        RunCaptureGraph(Parts(), &callback, ran, FrameCallbackKind::Sample) == GraphStep::Done &&
        SUCCEEDED(ran);
    int status = 0;
    if (!started) {
        std::fprintf(stderr, "quorvel-count: %s couldn't be started\n", m_description.c_str());
        end = "error";
        status = 1;
    } else {
        for (;;) {
            if (run.Done()) {
                end = "duration";
                break;
            }
            if (run.Failed()) {
                end = "error";
                status = 1;
                break;
            }
            std::string why;
            const GraphStreamState state =
                streamEnd ? streamEnd->StreamState(&why) : GraphStreamState::Running;
            if (state == GraphStreamState::EndOfStream) {
                end = "end of stream";
                break;
            }
            if (state == GraphStreamState::Error) {
                std::fprintf(stderr, "quorvel-count: %s failed: %s\n", m_description.c_str(),
                             why.c_str());
                end = "error";
                status = 1;
                break;
            }
            if (stops.Wait(100)) {
                end = "signal";
                break;
            }
            run.Tick();
            progress.Update(run);
        }
    }
    // What an AVI's headers declare: GStreamer takes a cut AVI's length from what is left of it.
    const double declared =
        std::max(streamEnd ? streamEnd->DeclaredSeconds() : 0.0, m_declaredSeconds);
    if (streamEnd) streamEnd->SetStateListener({});
    Stop();  // before `callback` goes
    callback.EndParts();
    run.Drain();
    if (status == 0 && run.Frames() == 0) {
        std::fprintf(stderr, "quorvel-count: %s gave no frame that could be analysed\n",
                     m_description.c_str());
        status = 1;
    }
    // A recording whose frames stop well before its declared end was cut short (a copy broken
    // off, a recording that ended in a crash): say so, it is not the whole measurement.
    if (end == "end of stream" && run.Frames() > 0 && declared > 0.0) {
        const double last = static_cast<double>(run.Elapsed()) + m_framePeriod;
        if (declared - last > std::max(1.0, 0.05 * declared)) {
            std::fprintf(stderr,
                         "quorvel-count: warning: %s ends at %.3f s, but its container declares "
                         "%.3f s; it seems cut short\n",
                         m_description.c_str(), last, declared);
            end = "cut short";
        }
    }
    return status;
}

void CaptureSource::Stop() { ReleaseCaptureGraph(Parts()); }
