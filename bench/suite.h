// Registration of the benchmark families, each for one frame. Names end in /<W>x<H>/<content>.
#pragma once

#include <string>

#include "bench/bench_frames.h"

std::string FrameSuffix(const BenchFrame& frame, FrameContent content);

void RegisterAnalyseFrame(const BenchFrame& frame, const std::string& suffix);
void RegisterAnalysePadded(const BenchFrame& frame, const std::string& suffix);
void RegisterAnalyseCentres(const BenchFrame& frame, const std::string& suffix);
void RegisterAnalyseRecords(const BenchFrame& frame, const std::string& suffix);
void RegisterAnalyseRecordsLow(const BenchFrame& frame, const std::string& suffix);
void RegisterAnalyseFaint(const BenchFrame& frame, const std::string& suffix);
void RegisterLiteralAnalysis(const BenchFrame& frame, const std::string& suffix);
void RegisterOpenCvComponents(const BenchFrame& frame, const std::string& suffix);
void RegisterMemcpy(const BenchFrame& frame, const std::string& suffix);
void RegisterReadBytes(const BenchFrame& frame, const std::string& suffix);
void RegisterPaintAllMap(int width, int height);
// The counter on a recording of `frames` black frames (CaptureSource, GStreamer).
void RegisterCountRecording(int width, int height, int frames);

// Runs every registered benchmark inside the program's dialog (a paint needs it up), after
// benchmark::Initialize. GUI thread.
int RunSuite(int argc, char** argv);
