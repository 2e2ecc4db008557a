// The source filter over a GStreamer source element: a device's own element (handed over by its
// moniker), or the element for a URI (filesrc for file://, and so on), made by Load. Such an
// element offers undecoded data, so RenderStream links it through decodebin and the converter to
// the grabber. User-interface thread.

#include <string>

#include "platform/capture/gst_filter.h"
#include "platform/capture/gst_include.h"
#include "platform/capture/gst_ptr.h"
#include "platform/com/wide_text.h"

namespace {

class GstSourceFilter final : public ComObject<IGstFilter, IFileSourceFilter> {
public:
    GstSourceFilter() = default;
    explicit GstSourceFilter(GstPtr<GstElement> element) : m_element(std::move(element)) {}

    GstFilterRole Role() const override { return GstFilterRole::Source; }
    GstElement* Element() const override { return m_element.get(); }

    HRESULT Load(LPCOLESTR name, const AM_MEDIA_TYPE*) override {
        if (name == nullptr) return E_POINTER;
        if (m_element) return E_UNEXPECTED;
        if (!gst_is_initialized()) return E_UNEXPECTED;
        const std::string uri = UriOf(Utf8FromWide(name));
        if (uri.empty()) return E_INVALIDARG;
        GError* error = nullptr;
        m_element = SinkGst(gst_element_make_from_uri(GST_URI_SRC, uri.c_str(), nullptr, &error));
        g_clear_error(&error);
        return m_element ? S_OK : E_INVALIDARG;
    }

private:
    // A text that is no URI is taken for a file path, relative ones from the working folder.
    static std::string UriOf(const std::string& text) {
        if (text.empty()) return "";
        if (gst_uri_is_valid(text.c_str())) return text;
        GError* error = nullptr;
        GCharPtr uri(gst_filename_to_uri(text.c_str(), &error));
        g_clear_error(&error);
        return uri ? uri.get() : "";
    }

    GstPtr<GstElement> m_element;
};

}  // namespace

HRESULT CreateGstSourceFilter(GstPtr<GstElement> element, REFIID riid, void** ppv) {
    return CreateAndQuery<GstSourceFilter>(riid, ppv, std::move(element));
}

HRESULT CreateGstUriSource(REFIID riid, void** ppv) {
    return CreateAndQuery<GstSourceFilter>(riid, ppv);
}
