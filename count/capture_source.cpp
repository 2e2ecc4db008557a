/*
 * Turns a camera or a recording into RGB24 frames for a CountRun. OpenDevice and OpenUri each find
 * a source filter and pass it to Build, which joins it to a Sample Grabber and a Null Renderer and
 * reads the frame size and period from the connection. Run registers a callback that feeds the run
 * on the streaming thread, while its own loop watches for a reason to end. It finishes with Stop,
 * which releases the graph, so a source has to be opened again before another Run.
 */
#include "count/capture_source.h"

#include <cstring>

#include "count/progress.h"
#include "count/stop_signals.h"

namespace {

// Takes each wchar_t as a whole code point, so characters above U+FFFF need a 32-bit wchar_t. For
// 0xE9 the two-byte branch gives 0xc0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string Utf8FromWide(const std::wstring& wide) {
    std::string out;
    for (wchar_t w : wide) {
        const auto c = static_cast<std::uint32_t>(w);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// The program's rule: a device is listed by its "FriendlyName"; one whose name can't be read is
// left out and takes no position.
bool ReadFriendlyName(IMoniker* moniker, std::string& name) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid())) || !bag)
        return false;
    VARIANT value;
    VariantInit(&value);
    // The type tag is checked before bstrVal because the VARIANT's union holds a string only under
    // VT_BSTR. The name is copied out before VariantClear frees that string.
    const bool read = SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) &&
                      value.vt == VT_BSTR && value.bstrVal != nullptr;
    if (read) name = Utf8FromWide(value.bstrVal);
    VariantClear(&value);
    return read;
}

struct ListedDevice {
    std::string name;
    ComPtr<IMoniker> moniker;
};

// False only when the enumerator itself can't be made; an empty category, which answers with a
// null list, is a success with nothing added. The index in `devices` is the position OpenDevice
// accepts.
bool EnumerateDevices(std::vector<ListedDevice>& devices, std::string& error) {
    ComPtr<ICreateDevEnum> deviceEnum;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, deviceEnum.PutVoid())) ||
        !deviceEnum) {
        error = "the system device enumerator couldn't be found";
        return false;
    }
    ComPtr<IEnumMoniker> list;
    if (FAILED(deviceEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.Put(), 0)) ||
        !list)
        return true;  // no devices
    // Like the program's list, the walk ends at the first answer that is not a device.
    ComPtr<IMoniker> moniker;
    while (list->Next(1, moniker.Put(), nullptr) == S_OK && moniker) {
        std::string name;
        if (ReadFriendlyName(moniker.Get(), name)) devices.push_back({name, std::move(moniker)});
    }
    return true;
}

// Nine digits at most, so the largest value, 999999999, fits a 32-bit unsigned long and std::stoul
// can't throw. A longer run of digits is tried only as a name.
bool IsNumber(const std::string& text) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// Hands the grabber's frames to the run. Counts no references: the source owns it and outlives
// its registration.
class CaptureSource::FrameCallback final : public ISampleGrabberCB {
public:
    explicit FrameCallback(CountRun& run) : m_run(run) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_ISampleGrabberCB))
            return E_NOINTERFACE;
        *ppv = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    // The object is a local of Run, so its lifetime ends with that scope and Release must never
    // delete it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }
    // Streaming thread.
    HRESULT BufferCB(double sampleTime, BYTE* buffer, LONG length) override {
        // Every buffer takes an index, from 0, whatever AddFrame makes of it. A negative length
        // becomes 0, since the cast alone would turn -1 into the largest size_t.
        m_run.AddFrame(m_index++, sampleTime, buffer,
                       length > 0 ? static_cast<std::size_t>(length) : 0);
        return S_OK;
    }

private:
    CountRun& m_run;
    std::int64_t m_index = 0;
};

bool ListVideoDevices(std::vector<std::string>& names, std::string& error) {
    std::vector<ListedDevice> devices;
    if (!EnumerateDevices(devices, error)) return false;
    for (const ListedDevice& device : devices) names.push_back(device.name);
    return true;
}

bool CaptureSource::OpenDevice(const std::string& nameOrPosition, std::string& error) {
    std::vector<ListedDevice> devices;
    if (!EnumerateDevices(devices, error)) return false;
    // An exact name goes before a position, so a device named "1" is opened by that text even when
    // it stands at 0. Of two devices with the same name the first is taken; the other can be
    // reached by its position.
    const ListedDevice* chosen = nullptr;
    for (const ListedDevice& device : devices)
        if (device.name == nameOrPosition) {
            chosen = &device;
            break;
        }
    if (chosen == nullptr && IsNumber(nameOrPosition)) {
        const std::size_t position = std::stoul(nameOrPosition);
        if (position < devices.size()) chosen = &devices[position];
    }
    if (chosen == nullptr) {
        error = "no video input device '" + nameOrPosition + "'";
        error += devices.empty() ? " (there are none)" : "; the devices are:";
        for (std::size_t i = 0; i < devices.size(); ++i)
            error += "\n  " + std::to_string(i) + ": " + devices[i].name;
        return false;
    }
    ComPtr<IBaseFilter> filter;
    if (FAILED(
            chosen->moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid())) ||
        !filter) {
        error = "the device '" + chosen->name + "' couldn't be opened";
        return false;
    }
    m_description = chosen->name;
    return Build(std::move(filter), error);
}

bool CaptureSource::OpenUri(const std::string& uriOrPath, std::string& error) {
    ComPtr<IBaseFilter> filter;
    if (FAILED(CreateGstUriSource(uriOrPath, filter.Put())) || !filter) {
        error = "no source can read '" + uriOrPath + "'";
        return false;
    }
    m_description = uriOrPath;
    return Build(std::move(filter), error);
}

bool CaptureSource::Build(ComPtr<IBaseFilter> source, std::string& error) {
    if (FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICaptureGraphBuilder2, m_builder.PutVoid())) ||
        FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                m_graph.PutVoid())) ||
        FAILED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                m_grabberFilter.PutVoid())) ||
        !m_builder || !m_graph || !m_grabberFilter) {
        error = "the capture graph couldn't be made";
        return false;
    }
    m_builder->SetFiltergraph(m_graph.Get());
    m_grabber = QueryAs<ISampleGrabber>(m_grabberFilter.Get(), IID_ISampleGrabber);
    ComPtr<IBaseFilter> renderer;
    if (!m_grabber || FAILED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IBaseFilter, renderer.PutVoid()))) {
        error = "the capture graph couldn't be made";
        return false;
    }
    // Only the major type and subtype are filled in, leaving size and frame rate to the source.
    // This has to precede RenderStream, which settles the format when it connects the pins.
    AM_MEDIA_TYPE requested{};
    requested.majortype = MEDIATYPE_Video;
    requested.subtype = MEDIASUBTYPE_RGB24;
    m_grabber->SetMediaType(&requested);
    m_grabber->SetOneShot(FALSE);
    m_grabber->SetBufferSamples(FALSE);
    m_graph->AddFilter(m_grabberFilter.Get(), L"Sample Grabber");
    m_graph->AddFilter(source.Get(), L"Video Capture");
    m_graph->AddFilter(renderer.Get(), L"Null Renderer");

    const HRESULT rendered =
        m_builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.Get(),
                                m_grabberFilter.Get(), renderer.Get());
    AM_MEDIA_TYPE connected{};
    const bool haveType =
        SUCCEEDED(rendered) && SUCCEEDED(m_grabber->GetConnectedMediaType(&connected));
    if (haveType) {
        if (connected.pbFormat != nullptr && connected.cbFormat >= sizeof(VIDEOINFOHEADER)) {
            VIDEOINFOHEADER header;
            std::memcpy(&header, connected.pbFormat, sizeof header);
            m_width = header.bmiHeader.biWidth;
            m_height = header.bmiHeader.biHeight;
            // AvgTimePerFrame counts units of 100 ns: 400000 / 1e7 = 0.04 s, which is 25 frames a
            // second.
            m_framePeriod = static_cast<double>(header.AvgTimePerFrame) / 1e7;
        }
        // The format block was allocated for the caller, so it is freed here even when it was too
        // small to read.
        FreeMediaType(connected);
    }
    // A negative biHeight, the mark of a bitmap stored top row first, is turned down here too.
    if (!haveType || m_width <= 0 || m_height <= 0) {
        std::string why;
        // The reason is asked for before Stop, which releases the graph that knows it.
        if (auto end = QueryAs<IGraphStreamEnd>(m_graph.Get(), IID_IGraphStreamEnd))
            end->StreamState(&why);
        error = "no video from " + m_description + (why.empty() ? "" : ": " + why);
        Stop();
        return false;
    }
    return true;
}

// Returns 0 when a signal, the duration or the end of the stream ended the run and at least one
// frame was counted, else 1. `end` is set on each path and keeps its value when only the lack of
// frames makes the status 1. Needs a successful OpenDevice or OpenUri first, since m_grabber is
// used at once.
int CaptureSource::Run(CountRun& run, ProgressReport& progress, std::string& end) {
    FrameCallback callback(run);
    // Registered before the graph runs, so that the first frames already reach the run.
    m_grabber->SetCallback(&callback, 1);
    m_control = QueryAs<IMediaControl>(m_graph.Get(), IID_IMediaControl);
    auto streamEnd = QueryAs<IGraphStreamEnd>(m_graph.Get(), IID_IGraphStreamEnd);
    int status = 0;
    if (!m_control || FAILED(m_control->Run())) {
        std::fprintf(stderr, "quorvel-count: %s couldn't be started\n", m_description.c_str());
        end = "error";
        status = 1;
    } else {
        for (;;) {
            if (StopSignalArrived(100)) {
                end = "signal";
                break;
            }
            // Tested before the stream's state, so a recording that ends just as the duration is
            // reached reports "duration".
            if (run.Done()) {
                end = "duration";
                break;
            }
            std::string why;
            // A graph without IGraphStreamEnd counts as running; then only a signal or the
            // duration ends the loop.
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
            progress.Update(run.Progress());
        }
    }
    Stop();  // before `callback` goes
    // After Stop no callback adds frames, so the count is final. The status test keeps a source
    // that has already reported an error from printing a second message.
    if (status == 0 && run.Frames() == 0) {
        std::fprintf(stderr, "quorvel-count: %s gave no frame that could be analysed\n",
                     m_description.c_str());
        status = 1;
    }
    return status;
}

// The callback goes first, because SetCallback(nullptr) waits for a frame in progress and none may
// reach the callback once Run has returned. Each pointer is tested, so this also serves Build,
// where m_control has not been fetched yet, and a second call does nothing.
void CaptureSource::Stop() {
    if (m_grabber) m_grabber->SetCallback(nullptr, 1);
    if (m_control) m_control->StopWhenReady();
    m_control.Reset();
    m_grabber.Reset();
    m_grabberFilter.Reset();
    m_graph.Reset();
    m_builder.Reset();
}
