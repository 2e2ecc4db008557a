/*
 * Ties the six capture class identifiers to their GStreamer factories, once the library and the
 * log are ready.
 */
#include "platform/capture/capture_gst.h"
#include "platform/capture/gst_include.h"

#include "platform/capture/gst_filter.h"

void RegisterGstCaptureClasses() {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    // Comes before the factories, so that failures in the objects they make already reach
    // GStreamer's log.
    InstallGstCaptureLog();
    RegisterClassFactory(CLSID_SystemDeviceEnum, &CreateGstSystemDeviceEnum);
    RegisterClassFactory(CLSID_CaptureGraphBuilder2, &CreateGstCaptureGraphBuilder);
    RegisterClassFactory(CLSID_FilterGraph, &CreateGstFilterGraph);
    RegisterClassFactory(CLSID_SampleGrabber, &CreateGstSampleGrabber);
    RegisterClassFactory(CLSID_NullRenderer, &CreateGstNullRenderer);
    RegisterClassFactory(CLSID_UriSource, &CreateGstUriSource);
}
