// A lossless recording of the frames a measurement analysed, so that it can be analysed again
// later, with other settings, and give exactly the same impacts: 24-bit frames (blue, green, red,
// row 0 first) compressed with FFV1 into Matroska, each with its sample time to the
// microsecond and the clock at sample time 0 as the file's date. The GStreamer backend
// (frame_recorder_gst.cpp) makes it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/capture/frame_view.h"

using RecordingClock = std::chrono::sys_time<std::chrono::microseconds>;

class FrameRecorder {
public:
    virtual ~FrameRecorder() = default;

    // The clock at sample time 0; before the first frame.
    virtual void SetClockStart(RecordingClock start) = 0;
    // For a live source, whose frames don't wait (a camera drops them while Record waits):
    // Record never waits for the encoder, and a frame that finds its bounded queue full is not
    // recorded (but the first), counted by FramesNotRecorded. Before the first frame.
    virtual void KeepUpWithALiveSource() = 0;
    virtual std::int64_t FramesNotRecorded() const = 0;
    // One frame of the size the recorder was opened for, its rows packed or padded, at
    // `sampleMicros`; frames in order, on
    // one thread at a time. Waits while the encoder is behind, so that no frame is lost (unless
    // KeepUpWithALiveSource). False
    // once the recording has failed (Finish tells why). GStreamer's Matroska reader refuses a
    // file at its first packed frame of 15 MiB or more: a frame of more than kLargestPartBytes
    // goes in parts of whole rows (RecordingOrigin::parts), each packing to less; a part that
    // packs to 15 MiB all the same is left out, which standard error says.
    virtual bool Record(const FrameView& frame, std::int64_t sampleMicros) = 0;
    // Once no Record can run any more: ends the file and syncs it to disk. The file is written
    // where it goes as the frames come, so that a run that is killed leaves what it recorded.
    // False with `error` set when anything failed; the frames recorded before it stay readable.
    virtual bool Finish(std::string& error) = 0;
};

// A recorder into `path` for frames of width × height at `framePeriod` seconds (0: not told).
// Null with `error` set when the file or the encoder can't be set up.
std::unique_ptr<FrameRecorder> OpenFrameRecorder(const std::string& path, std::int32_t width,
                                                 std::int32_t height, double framePeriod,
                                                 std::string& error);

// What a recording says of its run: the date it carries (Matroska's DateUTC, which a
// FrameRecorder sets to the clock at sample time 0) and, for a FrameRecorder's file, the sample
// time of its first frame. A reader of the file sees that frame at time 0 (its running time), so
// adding `firstSampleMicros` gives back the times of the run. Empty for a file that can't be read.
struct RecordingOrigin {
    std::optional<RecordingClock> start;
    std::int64_t firstSampleMicros = 0;
    // A FrameRecorder's frames too large for one block each: each frame of the run is `parts`
    // frames of the recording, its rows cut evenly from the top, part k at the frame's sample
    // time + k µs; 1: whole frames.
    int parts = 1;
};

// The raw bytes of one recorded part at most: FFV1 packs even random bytes to little more, well
// below the Matroska reader's 15 MiB.
inline constexpr std::size_t kLargestPartBytes = std::size_t{12} << 20;

// The parts a frame of width × height is recorded in: the fewest that divide its rows evenly and
// hold at most kLargestPartBytes each (every row apart, if none does).
int RecordingParts(std::int32_t width, std::int32_t height);
RecordingOrigin ReadRecordingOrigin(const std::string& uriOrPath);
