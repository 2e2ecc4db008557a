/*
 * Creates objects by class id through a process-wide table of factories guarded by one mutex.
 * Registration replaces or removes a class's entry, and creation copies the matching factory out
 * under the lock, then calls it. A class must therefore be registered before it is first asked
 * for, or creation answers REGDB_E_CLASSNOTREG.
 */
#include "platform/com/com_runtime.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Registration {
    CLSID clsid;
    ClassFactory factory;
};

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<Registration>& Registry() {
    static std::vector<Registration> registry;
    return registry;
}

}  // namespace

HRESULT CoInitialize(void*) { return S_OK; }

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* outer, DWORD, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // A copy, so the call below stays valid even if the class is registered anew meanwhile.
    ClassFactory factory;
    {
        std::lock_guard lock(RegistryMutex());
        for (const Registration& r : Registry())
            if (IsEqualGUID(r.clsid, rclsid)) factory = r.factory;
    }
    // The factory runs outside the lock: it may itself create objects.
    if (!factory) return REGDB_E_CLASSNOTREG;
    return factory(riid, ppv);
}

void RegisterClassFactory(REFCLSID rclsid, ClassFactory factory) {
    std::lock_guard lock(RegistryMutex());
    auto& registry = Registry();
    // Erasing first keeps at most one entry per class, so the lookup needs no rule for duplicates.
    std::erase_if(registry, [&](const Registration& r) { return IsEqualGUID(r.clsid, rclsid); });
    if (factory) registry.push_back({rclsid, std::move(factory)});
}

void UnregisterAllClassFactories() {
    std::lock_guard lock(RegistryMutex());
    Registry().clear();
}

// Zero bytes still ask for one, so a null result means only that memory ran out.
void* CoTaskMemAlloc(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void CoTaskMemFree(void* block) { std::free(block); }
