// The system device enumerator over GstDeviceMonitor ("Video/Source"): class enumerator, monikers,
// property bags with the device's display name, and the device's source element as a filter.
// User-interface thread.

#include <algorithm>
#include <cwchar>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/capture/gst_filter.h"
#include "platform/capture/gst_include.h"
#include "platform/capture/gst_ptr.h"
#include "platform/com/wide_text.h"

namespace {

// Turns one listing of the attached video sources into a chain of COM objects.
// CreateClassEnumerator takes a sorted snapshot of the devices, the enumerator hands out a moniker
// for each entry, and a moniker either makes the device's element and wraps it as a filter or
// gives a bag that answers for its name. The snapshot is never refreshed, so a device plugged in
// later shows up only in a new enumerator.
std::string PropertyOf(GstDevice* device, const char* key) {
    const GstStructurePtr props(gst_device_get_properties(device));
    const gchar* value = props ? gst_structure_get_string(props.get(), key) : nullptr;
    // The text belongs to the structure, so it is copied into the result before `props` goes; a
    // missing or non-string field gives "".
    return value != nullptr ? value : "";
}

struct DeviceEntry {
    GstPtr<GstDevice> device;
    std::string displayName;
    std::string path;  // device node where the provider tells it; keeps equal names in one order
};

// The devices of the video input category, in an order that stays the same while they do.
std::vector<DeviceEntry> ListVideoDevices() {
    // The monitor comes with its floating reference already sunk: sinking it again would keep
    // it, its bus and its filters alive for good, a few KiB per listing.
    GstPtr<GstDeviceMonitor> monitor = AdoptGst(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    std::vector<DeviceEntry> entries;
    // The monitor is never started, so this call probes for the devices present now.
    GList* devices = gst_device_monitor_get_devices(monitor.get());
    for (GList* item = devices; item != nullptr; item = item->next) {
        // Each list item carries a reference, taken over here; that is why g_list_free below frees
        // only the nodes.
        DeviceEntry entry{AdoptGst(GST_DEVICE(item->data)), {}, {}};
        GCharPtr name(gst_device_get_display_name(entry.device.get()));
        entry.displayName = name ? name.get() : "";
        entry.path = PropertyOf(entry.device.get(), "device.path");
        if (entry.path.empty()) entry.path = PropertyOf(entry.device.get(), "api.v4l2.path");
        entries.push_back(std::move(entry));
    }
    g_list_free(devices);
    // The path decides between equal names: two devices called "Cam" at /dev/video0 and
    // /dev/video2 keep that order however they were listed. Paths compare as text, so /dev/video10
    // comes before /dev/video2.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::tie(a.displayName, a.path) < std::tie(b.displayName, b.path);
    });
    return entries;
}

class GstPropertyBag final : public ComObject<IPropertyBag> {
public:
    explicit GstPropertyBag(std::wstring friendlyName) : m_friendlyName(std::move(friendlyName)) {}

    HRESULT Read(LPCOLESTR name, VARIANT* var, IErrorLog*) override {
        if (name == nullptr || var == nullptr) return E_POINTER;
        // The match is exact, case included, and a refused name leaves `var` untouched.
        if (std::wcscmp(name, L"FriendlyName") != 0) return E_INVALIDARG;
        BSTR value = SysAllocString(m_friendlyName.c_str());
        if (value == nullptr) return E_OUTOFMEMORY;
        var->vt = VT_BSTR;
        // The string now belongs to the caller, who frees it with the VARIANT.
        var->bstrVal = value;
        return S_OK;
    }

private:
    std::wstring m_friendlyName;
};

class GstDeviceMoniker final : public ComObject<IMoniker> {
public:
    GstDeviceMoniker(GstPtr<GstDevice> device, std::string displayName)
        : m_device(std::move(device)), m_displayName(std::move(displayName)) {}

    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        // Checked first, so that an interface it can't give costs no element.
        if (!InterfaceTraits<IGstFilter>::Matches(riid)) return E_NOINTERFACE;
        GstPtr<GstElement> element = SinkGst(gst_device_create_element(m_device.get(), nullptr));
        if (!element) return E_FAIL;
        return CreateGstSourceFilter(std::move(element), riid, ppv);
    }

    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualGUID(riid, IID_IPropertyBag)) return E_NOINTERFACE;
        return CreateAndQuery<GstPropertyBag>(riid, ppv, WideFromUtf8(m_displayName));
    }

private:
    GstPtr<GstDevice> m_device;
    std::string m_displayName;
};

class GstEnumMoniker final : public ComObject<IEnumMoniker> {
public:
    explicit GstEnumMoniker(std::vector<DeviceEntry> devices) : m_devices(std::move(devices)) {}

    HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override {
        if (fetched != nullptr) *fetched = 0;
        if (monikers == nullptr) return E_POINTER;
        // Without `fetched`, only a request for one can tell from the result alone how many came.
        if (count != 1 && fetched == nullptr) return E_INVALIDARG;
        ULONG got = 0;
        // With three devices, Next(2) gives two and S_OK; the following Next(2) gives one, a null
        // and S_FALSE.
        for (; got < count && m_position < m_devices.size(); ++got, ++m_position) {
            const DeviceEntry& entry = m_devices[m_position];
            monikers[got] = new GstDeviceMoniker(RefGst(entry.device.get()), entry.displayName);
        }
        for (ULONG i = got; i < count; ++i) monikers[i] = nullptr;
        if (fetched != nullptr) *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }

private:
    std::vector<DeviceEntry> m_devices;
    // Index of the next entry to hand out; it only moves forward.
    std::size_t m_position = 0;
};

class GstSystemDeviceEnum final : public ComObject<ICreateDevEnum> {
public:
    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** ppEnum, DWORD) override {
        if (ppEnum == nullptr) return E_POINTER;
        *ppEnum = nullptr;
        // S_FALSE passes SUCCEEDED, so a caller must test for S_OK or a non-null enumerator; the
        // same answer means no devices below.
        if (!IsEqualGUID(category, CLSID_VideoInputDeviceCategory)) return S_FALSE;
        std::vector<DeviceEntry> devices = ListVideoDevices();
        if (devices.empty()) return S_FALSE;
        *ppEnum = new GstEnumMoniker(std::move(devices));
        return S_OK;
    }
};

}  // namespace

HRESULT CreateGstSystemDeviceEnum(REFIID riid, void** ppv) {
    return CreateAndQuery<GstSystemDeviceEnum>(riid, ppv);
}
