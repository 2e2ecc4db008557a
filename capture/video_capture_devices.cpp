// The device list and the choice of device. User-interface thread.
#include <string>

#include "measure/video_capture.h"
#include "ui/quorvel_dlg.h"

namespace {

// Reads a device's "FriendlyName" through its property bag; false when either can't be read.
bool ReadFriendlyName(IMoniker* moniker, std::wstring& name) {
    IPropertyBag* bag = nullptr;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                      reinterpret_cast<void**>(&bag))) ||
        bag == nullptr)
        return false;
    VARIANT value;
    VariantInit(&value);
    const bool read = SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) &&
                      value.vt == VT_BSTR && value.bstrVal != nullptr;
    if (read) name = value.bstrVal;
    VariantClear(&value);
    bag->Release();
    return read;
}

}  // namespace

HRESULT VideoCapture::EnumerateVideoDevices(IEnumMoniker** ppEnum) {
    ICreateDevEnum* deviceEnum = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICreateDevEnum, reinterpret_cast<void**>(&deviceEnum));
    if (FAILED(hr) || deviceEnum == nullptr) {
        ShowError(L"The system device enumerator couldn't be found.");
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = deviceEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, ppEnum, 0);
    if (FAILED(hr) && *ppEnum != nullptr) {
        (*ppEnum)->Release();
        *ppEnum = nullptr;
    }
    if (*ppEnum == nullptr) ShowError(L"There aren't any video input devices connected.");
    deviceEnum->Release();
    return hr;
}

void VideoCapture::FillDeviceList() {
    IEnumMoniker* deviceList = nullptr;
    if (FAILED(EnumerateVideoDevices(&deviceList))) return;

    CComboBox& combo = m_dialog->m_deviceCombo;
    combo.SendMessageW(CB_RESETCONTENT);
    if (deviceList != nullptr) {
        IMoniker* moniker = nullptr;
        while (deviceList->Next(1, &moniker, nullptr) == S_OK && moniker != nullptr) {
            std::wstring name;
            if (ReadFriendlyName(moniker, name))
                combo.SendMessageW(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
            moniker->Release();
            moniker = nullptr;
        }
        deviceList->Release();
    }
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

    IMoniker* moniker = nullptr;
    HRESULT last = S_FALSE;
    for (LRESULT step = 0; step <= selected;) {
        last = deviceList != nullptr ? deviceList->Next(1, &moniker, nullptr) : S_FALSE;
        if (last == S_FALSE) break;
        if (FAILED(last) || moniker == nullptr) {
            // A failed answer counts as a step; only the answer at the selected position decides.
            moniker = nullptr;
            ++step;
            continue;
        }
        std::wstring name;
        if (ReadFriendlyName(moniker, name) && step++ == selected) break;
        moniker->Release();
        moniker = nullptr;
    }
    if (deviceList != nullptr) deviceList->Release();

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
    return hr;
}
