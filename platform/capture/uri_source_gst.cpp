// A source filter over the GStreamer source element for a URI (filesrc for file://, and so on).
// User-interface thread.

#include "platform/capture/capture_extras_gst.h"
#include "platform/capture/gst_filter.h"
#include "platform/capture/gst_include.h"
#include "platform/capture/gst_ptr.h"

namespace {

class GstUriSourceFilter final : public ComObject<IGstFilter> {
public:
    explicit GstUriSourceFilter(GstPtr<GstElement> element) : m_element(std::move(element)) {}
    GstFilterRole Role() const override { return GstFilterRole::Source; }
    GstElement* Element() const override { return m_element.get(); }

private:
    GstPtr<GstElement> m_element;
};

// A text that is no URI is taken for a file path, relative ones from the working folder.
std::string UriOf(const std::string& text) {
    if (gst_uri_is_valid(text.c_str())) return text;
    GError* error = nullptr;
    GCharPtr uri(gst_filename_to_uri(text.c_str(), &error));
    g_clear_error(&error);
    return uri ? uri.get() : "";
}

}  // namespace

HRESULT CreateGstUriSource(const std::string& uriOrPath, IBaseFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
    if (!gst_is_initialized()) return E_UNEXPECTED;
    const std::string uri = UriOf(uriOrPath);
    if (uri.empty()) return E_INVALIDARG;
    GError* error = nullptr;
    GstPtr<GstElement> element =
        SinkGst(gst_element_make_from_uri(GST_URI_SRC, uri.c_str(), nullptr, &error));
    g_clear_error(&error);
    if (!element) return E_INVALIDARG;
    return CreateAndQuery<GstUriSourceFilter>(IID_IBaseFilter, reinterpret_cast<void**>(ppFilter),
                                              std::move(element));
}
