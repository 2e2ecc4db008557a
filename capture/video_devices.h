// The video input devices by name, as the program's list shows them and the counter finds them.
// User-interface thread.
#pragma once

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

// The device at `position` of the program's list, walking a fresh enumeration: only devices with
// a readable name take a position, but a failed answer counts as a step too, so that only the
// answer at the selected position decides. Null when there is none there; `last` gets the last
// answer of Next (S_FALSE at the end of the list).
ComPtr<IMoniker> VideoDeviceAt(IEnumMoniker* list, long position, HRESULT& last);

// A device of `devices` by exact name, or by position when the text is a number no device is
// named, or else the one device whose name contains the text ignoring case. `device` is null when
// none is found; `matches` then lists the devices that contain the text when there are several.
struct VideoDeviceMatch {
    const VideoDevice* device = nullptr;
    std::vector<const VideoDevice*> matches;
};
VideoDeviceMatch FindVideoDevice(const std::vector<VideoDevice>& devices,
                                 const std::wstring& nameOrPosition);
