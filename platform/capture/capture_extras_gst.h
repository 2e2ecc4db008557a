// Two internal extensions of the GStreamer capture classes for the headless counter, which reads
// recordings as well as cameras. The program does not use them; its interfaces stay as they are.
#pragma once

#include <functional>
#include <string>

#include "platform/capture/capture_interfaces.h"

// Makes a source filter that reads a URI (file://, http://, ...) or a local file path. Its element
// offers undecoded data, so RenderStream links it through decodebin and the converter to the
// grabber. Fails (E_INVALIDARG) when no GStreamer source handles the URI's scheme; a file that
// can't be read fails later, in RenderStream. User-interface thread.
HRESULT CreateGstUriSource(const std::string& uriOrPath, IBaseFilter** ppFilter);

// {6B1E3C90-8A24-4D7F-B5E1-2C9F04A7D318}
inline constexpr IID IID_IGraphStreamEnd = {
    0x6b1e3c90, 0x8a24, 0x4d7f, {0xb5, 0xe1, 0x2c, 0x9f, 0x04, 0xa7, 0xd3, 0x18}};

enum class GraphStreamState { Running, EndOfStream, Error };

// Answered by the GStreamer filter graph: whether its stream has ended, from the messages its
// pipeline posted. A finite source (a file) ends with EndOfStream once the grabber has had its
// last frame; a failing element ends it with Error. Any thread.
struct IGraphStreamEnd : IUnknown {
    // `error` gets the first error's text (empty unless the state is Error).
    virtual GraphStreamState StreamState(std::string* error) const = 0;
    // `listener` (empty: none) is called, on the thread that posted, when the state leaves
    // Running; at once when it has left already. It must not block. Once this returns, a listener
    // set before is not called any more.
    virtual void SetStateListener(std::function<void()> listener) = 0;
    // The stream's duration as its container declares it, in seconds; 0 when it declares none
    // (a camera, a stream of unknown length).
    virtual double DeclaredSeconds() const = 0;

protected:
    ~IGraphStreamEnd() = default;
};
