// The callback interface through which the Sample Grabber hands every frame to its client, and
// the sample SampleCB hands over.
#pragma once

#include "platform/com/unknown.h"

// {2E5A9C14-7B3D-4F80-9A61-D4C8E07F3B25}
inline constexpr IID IID_IMediaSample = {
    0x2E5A9C14, 0x7B3D, 0x4F80, {0x9A, 0x61, 0xD4, 0xC8, 0xE0, 0x7F, 0x3B, 0x25}};

// One frame as the grabber delivers it: tightly packed B,G,R rows, top row first. Its bytes stay
// readable, and unchanged, as long as a reference is held; AddRef and Release on any thread.
struct IMediaSample : IUnknown {
    virtual HRESULT GetPointer(BYTE** ppBuffer) = 0;
    virtual LONG GetActualDataLength() = 0;

protected:
    ~IMediaSample() = default;
};

// {0579154A-2B53-4994-B0D0-E773148EFF85}
inline constexpr IID IID_ISampleGrabberCB = {
    0x0579154A, 0x2B53, 0x4994, {0xB0, 0xD0, 0xE7, 0x73, 0x14, 0x8E, 0xFF, 0x85}};

// Both methods run on the capture graph's streaming thread, one frame at a time. SampleCB may
// keep the sample beyond its return by taking a reference of its own: a frame then reaches
// another thread without a copy (the source makes the next frames into other buffers meanwhile).
struct ISampleGrabberCB : IUnknown {
    virtual HRESULT SampleCB(double SampleTime, IMediaSample* pSample) = 0;
    virtual HRESULT BufferCB(double SampleTime, BYTE* pBuffer, LONG BufferLen) = 0;

protected:
    ~ISampleGrabberCB() = default;
};
