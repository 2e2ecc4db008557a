// The real capture services on GStreamer.
#pragma once

// Initialises GStreamer if nobody has yet and registers the factories of the system device
// enumerator, the capture graph builder, the filter graph, the Sample Grabber, the Null
// Renderer and the URI source, replacing any registered before. User-interface thread, at start-up.
void RegisterGstCaptureClasses();
