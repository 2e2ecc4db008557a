// The video input devices by name, as the program's list shows them and the counter finds them.
// User-interface thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/capture/capture_interfaces.h"
#include "platform/capture/com_ptr.h"

// The system enumerator's list of the video input category. `enumerator` is false when the
// enumerator itself couldn't be made; `hr` is the failure of either call, and `list` is null when
// the category is empty (S_FALSE) or couldn't be listed.
struct VideoDeviceCategory {
    bool enumerator = false;
    HRESULT hr = S_OK;
    ComPtr<IEnumMoniker> list;
};
VideoDeviceCategory OpenVideoDeviceCategory();

// A device's "FriendlyName" through its property bag; false when either can't be read.
bool ReadFriendlyName(IMoniker* moniker, std::wstring& name);

struct VideoDevice {
    std::wstring name;
    ComPtr<IMoniker> moniker;
};

// The devices with a readable name in enumeration order. A device whose name can't be read is
// left out and takes no position; the walk ends at the first answer that is not a device.
std::vector<VideoDevice> ListVideoDevices(IEnumMoniker* list);

// The device of the program's list entry named `name`, the `occurrence`-th (from 0) of the devices
// of that name in a fresh enumeration, so that an entry keeps to its device while cameras listed
// before it come and go. Only devices with a readable name count; a failed answer passes over
// one device, and a few of them in a row end the walk. Null when there is none; `last` gets the
// last failed answer, else the last answer of Next (S_FALSE at the end of the list).
ComPtr<IMoniker> VideoDeviceNamed(IEnumMoniker* list, const std::wstring& name,
                                  std::size_t occurrence, HRESULT& last);

// A device of `devices` by exact name, or by position when the text is a number no device is
// named, or else the one device whose name contains the text ignoring case. `device` is null when
// none is found; `matches` then lists the devices that contain the text when there are several.
struct VideoDeviceMatch {
    const VideoDevice* device = nullptr;
    std::vector<const VideoDevice*> matches;
};
VideoDeviceMatch FindVideoDevice(const std::vector<VideoDevice>& devices,
                                 const std::wstring& nameOrPosition);
