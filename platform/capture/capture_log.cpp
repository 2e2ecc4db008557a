/*
 * Passes each line to one atomic function pointer, which starts as the plain printer.
 */
#include "platform/capture/capture_log.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace {

void PrintPlainly(CaptureLogLevel level, std::string_view text) {
    // One write per line, so that lines of several threads don't mix.
    std::string line =
        level == CaptureLogLevel::Error ? "quorvel capture error: " : "quorvel capture warning: ";
    // A string_view needn't end in a zero, but fputs needs one; the string supplies it.
    line.append(text);
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

// Never null, since SetCaptureLogSink swaps null for the printer; the callers needn't check.
std::atomic<CaptureLogSink> g_sink{&PrintPlainly};

}  // namespace

void LogCaptureError(std::string_view text) { g_sink.load()(CaptureLogLevel::Error, text); }

void LogCaptureWarning(std::string_view text) { g_sink.load()(CaptureLogLevel::Warning, text); }

void SetCaptureLogSink(CaptureLogSink sink) {
    g_sink.store(sink != nullptr ? sink : &PrintPlainly);
}
