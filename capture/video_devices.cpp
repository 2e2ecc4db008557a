/*
 * Opens the system's video input category, walks its monikers and picks one device out of them.
 * The list from OpenVideoDeviceCategory is an enumerator that each walk uses up from its current
 * position, so a second walk needs a fresh one. Both walks take names through ReadFriendlyName, so
 * they skip the same nameless devices. FindVideoDevice works on the finished vector alone and
 * makes no COM calls.
 */
#include "capture/video_devices.h"

#include <cwctype>

VideoDeviceCategory OpenVideoDeviceCategory() {
    VideoDeviceCategory category;
    ComPtr<ICreateDevEnum> deviceEnum;
    category.hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ICreateDevEnum, deviceEnum.PutVoid());
    if (FAILED(category.hr) || !deviceEnum) {
        // A success code without an object becomes a failure, so that a caller testing only `hr`
        // stops too.
        if (SUCCEEDED(category.hr)) category.hr = E_FAIL;
        return category;
    }
    category.enumerator = true;
    category.hr =
        deviceEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, category.list.Put(), 0);
    if (FAILED(category.hr)) category.list.Reset();
    return category;
}

bool ReadFriendlyName(IMoniker* moniker, std::wstring& name) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid())) || !bag)
        return false;
    VARIANT value;
    VariantInit(&value);
    const bool read = SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) &&
                      value.vt == VT_BSTR && value.bstrVal != nullptr;
    if (read) name = value.bstrVal;
    // Frees the BSTR, so the name is copied out first; it also runs when the read failed or gave
    // another type.
    VariantClear(&value);
    return read;
}

std::vector<VideoDevice> ListVideoDevices(IEnumMoniker* list) {
    std::vector<VideoDevice> devices;
    if (list == nullptr) return devices;
    ComPtr<IMoniker> moniker;
    while (list->Next(1, moniker.Put(), nullptr) == S_OK && moniker) {
        std::wstring name;
        if (ReadFriendlyName(moniker.Get(), name)) devices.push_back({name, std::move(moniker)});
    }
    return devices;
}

ComPtr<IMoniker> VideoDeviceNamed(IEnumMoniker* list, const std::wstring& name,
                                  std::size_t occurrence, HRESULT& last) {
    // An enumerator that only fails would keep the walk going for ever.
    constexpr int kFailuresInARow = 8;
    last = S_FALSE;
    HRESULT failed = S_OK;
    ComPtr<IMoniker> moniker;
    // Only failed answers in a row count: a device handed out sets the count back to 0.
    for (int failures = 0; list != nullptr && failures < kFailuresInARow;) {
        const HRESULT answer = list->Next(1, moniker.Put(), nullptr);
        if (answer == S_FALSE) break;
        if (FAILED(answer) || !moniker) {
            moniker.Detach();  // a failed answer hands out nothing
            failed = FAILED(answer) ? answer : E_POINTER;
            ++failures;
            continue;
        }
        failures = 0;
        std::wstring found;
        // The order of the tests matters: `occurrence` counts down only on a name that matches.
        // With 1 and the devices A, B, A, the first A lowers it to 0 and the second is returned.
        if (ReadFriendlyName(moniker.Get(), found) && found == name && occurrence-- == 0) {
            last = S_OK;
            return moniker;
        }
    }
    if (FAILED(failed)) last = failed;
    return {};
}

namespace {

bool IsNumber(const std::wstring& text) {
    // Nine digits at most keep std::stoul below from overflowing.
    if (text.empty() || text.size() > 9) return false;
    for (wchar_t c : text)
        if (c < L'0' || c > L'9') return false;
    return true;
}

// Case folded for comparing names; letters beyond ASCII as far as the C library's towlower knows
// them.
std::wstring Folded(const std::wstring& text) {
    std::wstring folded(text);
    for (wchar_t& c : folded) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return folded;
}

}  // namespace

VideoDeviceMatch FindVideoDevice(const std::vector<VideoDevice>& devices,
                                 const std::wstring& nameOrPosition) {
    VideoDeviceMatch match;
    for (const VideoDevice& device : devices)
        if (device.name == nameOrPosition) {
            match.device = &device;
            return match;
        }
    if (IsNumber(nameOrPosition)) {
        const std::size_t position = std::stoul(nameOrPosition);
        // A number past the end goes on to the search by part: with two devices, "1080" can still
        // find "Cam 1080p".
        if (position < devices.size()) {
            match.device = &devices[position];
            return match;
        }
    }
    // An empty text is contained in every name and would match them all.
    if (nameOrPosition.empty()) return match;
    const std::wstring part = Folded(nameOrPosition);
    // The pointers lead into `devices`, so the result is valid only while that vector stays
    // unchanged.
    for (const VideoDevice& device : devices)
        if (Folded(device.name).find(part) != std::wstring::npos) match.matches.push_back(&device);
    if (match.matches.size() == 1) {
        match.device = match.matches.front();
        match.matches.clear();
    }
    return match;
}
