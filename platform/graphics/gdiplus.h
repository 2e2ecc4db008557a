// The graphics service's start-up and shut-down. The program starts it with the measurement object
// and shuts it down with it; nothing is drawn through it.
#pragma once

#include "platform/base_types.h"

namespace Gdiplus {

enum Status { Ok = 0, GenericError = 1, InvalidParameter = 2, UnsupportedGdiplusVersion = 17 };

using DebugEventProc = void (*)(int level, char* message);

struct GdiplusStartupInput {
    UINT GdiplusVersion = 1;
    DebugEventProc DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};

struct GdiplusStartupOutput;

// Gives a token that GdiplusShutdown takes back. Only version 1 is known.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output);
// Unknown or repeated tokens are ignored.
void GdiplusShutdown(ULONG_PTR token);

// Sessions started and not yet shut down; lets tests check the pairing.
int GdiplusOpenSessions();

}  // namespace Gdiplus
