// The device list and the choice of device. User-interface thread.
#include <string>

#include "capture/video_devices.h"
#include "measure/video_capture.h"
#include "ui/quorvel_dlg.h"

// Hands the caller a reference it must release. An empty category comes back as S_FALSE with a
// null list, which FAILED lets through, so callers have to look at the pointer as well as the
// result. *ppEnum is not written when the enumerator can't be made.
HRESULT VideoCapture::EnumerateVideoDevices(IEnumMoniker** ppEnum) {
    VideoDeviceCategory category = OpenVideoDeviceCategory();
    if (!category.enumerator) {
        ShowError(L"The system device enumerator couldn't be found.");
        return category.hr;
    }
    *ppEnum = category.list.Detach();
    if (*ppEnum == nullptr) ShowError(L"There aren't any video input devices connected.");
    return category.hr;
}

void VideoCapture::FillDeviceList() {
    IEnumMoniker* deviceList = nullptr;
    // Leaving before CB_RESETCONTENT keeps the entries of the last successful listing in the box.
    if (FAILED(EnumerateVideoDevices(&deviceList))) return;
    const std::vector<VideoDevice> devices = ListVideoDevices(deviceList);
    if (deviceList != nullptr) deviceList->Release();

    CComboBox& combo = m_dialog->m_deviceCombo;
    combo.SendMessageW(CB_RESETCONTENT);
    for (const VideoDevice& device : devices)
        combo.SendMessageW(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(device.name.c_str()));
    // With no devices there is no entry 0 to select, so a later CB_GETCURSEL gives CB_ERR and
    // BindSelectedDevice stops there.
    combo.SendMessageW(CB_SETCURSEL, 0, 0);
}

// A device whose name can't be read has no entry in the list, so the walk passes over it without
// counting it: entry n stays the n-th device with a readable name.
HRESULT VideoCapture::BindSelectedDevice(IBaseFilter** ppFilter) {
    IEnumMoniker* deviceList = nullptr;
    HRESULT hr = EnumerateVideoDevices(&deviceList);
    if (FAILED(hr)) return hr;

    const LRESULT selected = m_dialog->m_deviceCombo.SendMessageW(CB_GETCURSEL);
    if (selected == CB_ERR) {
        if (deviceList != nullptr) deviceList->Release();
        ShowError(L"The requested device couldn't be accessed!");
        return E_FAIL;
    }

    HRESULT last = S_FALSE;
    ComPtr<IMoniker> found = VideoDeviceAt(deviceList, static_cast<long>(selected), last);
    if (deviceList != nullptr) deviceList->Release();
    IMoniker* moniker = found.Detach();

    if (moniker == nullptr) {
        ShowError(L"The requested device couldn't be accessed!");
        // S_FALSE, the plain end of the list, is a success code; returned as it is, it would let
        // StartMeasurement go on with a null source. A real failure in `last` is passed on.
        return (last == S_FALSE || SUCCEEDED(last)) ? E_FAIL : last;
    }

    IBaseFilter* filter = nullptr;
    hr =
        moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    // Detach ended the smart pointer's ownership, so the moniker is released by hand, whether or
    // not the bind worked.
    moniker->Release();
    if (FAILED(hr) || filter == nullptr) {
        ShowError(L"Unable to bind the device moniker to a filter!");
        return FAILED(hr) ? hr : E_FAIL;
    }
    *ppFilter = filter;
    return hr;
}
