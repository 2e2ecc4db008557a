// The device list and the choice of device. User-interface thread.
#include <algorithm>
#include <cstddef>
#include <string>

#include "capture/video_devices.h"
#include "session/measurement_session.h"

HRESULT MeasurementSession::EnumerateVideoDevices(IEnumMoniker** ppEnum) {
    VideoDeviceCategory category = OpenVideoDeviceCategory();
    if (!category.enumerator) {
        ShowError(L"The system device enumerator couldn't be found.");
        return category.hr;
    }
    *ppEnum = category.list.Detach();
    if (*ppEnum == nullptr) ShowError(L"There aren't any video input devices connected.");
    return category.hr;
}

void MeasurementSession::FillDeviceList() {
    IEnumMoniker* deviceList = nullptr;
    if (FAILED(EnumerateVideoDevices(&deviceList))) return;
    const std::vector<VideoDevice> devices = ListVideoDevices(deviceList);
    if (deviceList != nullptr) deviceList->Release();

    CComboBox& combo = *m_controls.devices;
    combo.SendMessageW(CB_RESETCONTENT);
    m_listedDevices.clear();
    for (const VideoDevice& device : devices)
        if (combo.SendMessageW(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(device.name.c_str())) !=
            CB_ERR)
            m_listedDevices.push_back(device.name);
    combo.SendMessageW(CB_SETCURSEL, 0, 0);
}

// The entry stands for its device by name, not by position: a camera plugged in or out after the
// list was filled moves the devices of a fresh enumeration, and the entry must not start another
// one. The k-th entry of a name is the k-th device of that name. A device whose name can't be
// read has no entry.
HRESULT MeasurementSession::BindSelectedDevice(IBaseFilter** ppFilter) {
    IEnumMoniker* deviceList = nullptr;
    HRESULT hr = EnumerateVideoDevices(&deviceList);
    if (FAILED(hr)) return hr;

    const LRESULT selected = m_controls.devices->SendMessageW(CB_GETCURSEL);
    if (selected < 0 || static_cast<std::size_t>(selected) >= m_listedDevices.size()) {
        if (deviceList != nullptr) deviceList->Release();
        ShowError(L"The requested device couldn't be accessed!");
        return E_FAIL;
    }
    const auto entry = m_listedDevices.begin() + selected;
    const std::wstring& name = *entry;
    const auto occurrence =
        static_cast<std::size_t>(std::count(m_listedDevices.begin(), entry, name));

    HRESULT last = S_FALSE;
    ComPtr<IMoniker> found = VideoDeviceNamed(deviceList, name, occurrence, last);
    if (deviceList != nullptr) deviceList->Release();
    IMoniker* moniker = found.Detach();

    if (moniker == nullptr) {
        ShowError(L"The requested device couldn't be accessed!");
        return (last == S_FALSE || SUCCEEDED(last)) ? E_FAIL : last;
    }

    IBaseFilter* filter = nullptr;
    hr =
        moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    moniker->Release();
    if (FAILED(hr) || filter == nullptr) {
        ShowError(L"Unable to bind the device moniker to a filter!");
        return FAILED(hr) ? hr : E_FAIL;
    }
    *ppFilter = filter;
    m_boundDevice = name;
    return hr;
}
