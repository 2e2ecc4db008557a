// The capture layer's one logging place. Every failure in the capture path (a bus error or
// warning, a failed link, a negotiation that timed out, a failed step of the capture recipe)
// becomes one line on standard error with the reason. With the GStreamer backend the lines go
// through its debug category "quorvel-capture", so GST_DEBUG selects them
// (GST_DEBUG=quorvel-capture:0 silences them); without GStreamer they are printed plainly.
// Any thread.
#pragma once

#include <string_view>

enum class CaptureLogLevel { Error, Warning };

void LogCaptureError(std::string_view text);
void LogCaptureWarning(std::string_view text);

// Where the lines go; null restores the plain standard-error output. The GStreamer backend sets
// its own at start-up (RegisterGstCaptureClasses); a test may set one to see the lines. Not while
// another thread logs.
using CaptureLogSink = void (*)(CaptureLogLevel level, std::string_view text);
void SetCaptureLogSink(CaptureLogSink sink);
