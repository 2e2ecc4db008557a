// Object creation of the capture layer: CoCreateInstance resolves a class through a registry of
// class factories. The program's start-up registers the GStreamer-backed classes; a test registers
// doubles or failing factories per class. User-interface thread only.
#pragma once

#include <functional>

#include "platform/com/unknown.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// Makes a new object of one class and answers the asked interface with one reference held.
using ClassFactory = std::function<HRESULT(REFIID riid, void** ppv)>;

HRESULT CoInitialize(void* reserved);
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);

// Replaces the factory of a class; an empty factory removes it.
void RegisterClassFactory(REFCLSID rclsid, ClassFactory factory);
void UnregisterAllClassFactories();

// Memory handed across the layer (format blocks of media types).
void* CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void* block);
