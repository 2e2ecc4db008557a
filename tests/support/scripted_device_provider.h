// A GStreamer device provider registered from a test itself: the device monitor lists its
// devices like cameras, and each device makes the element the test gives it. One per process;
// the list is what the next enumeration shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;

struct ScriptedDevice {
    std::string name;  // UTF-8 display name
    std::string caps;  // what the device says it offers, as a caps string ("video/x-raw")
    // Makes the device's element (its source pad: "src") under the given name; null if it
    // can't. Called on whichever thread asks for the element.
    std::function<GstElement*(const char* name)> makeElement;
};

// After GStreamer is initialised; later calls do nothing.
void RegisterScriptedDeviceProvider();
void SetScriptedDevices(std::vector<ScriptedDevice> devices);
