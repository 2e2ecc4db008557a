// The Null Renderer: the grabber's appsink already ends the stream, so this filter has no element
// of its own; it only has to be a filter that the graph and RenderStream accept.
#include "platform/capture/gst_filter.h"

namespace {

class GstNullRenderer final : public ComObject<IGstFilter> {
public:
    GstFilterRole Role() const override { return GstFilterRole::Renderer; }
    GstElement* Element() const override { return nullptr; }
};

}  // namespace

HRESULT CreateGstNullRenderer(REFIID riid, void** ppv) {
    return CreateAndQuery<GstNullRenderer>(riid, ppv);
}
