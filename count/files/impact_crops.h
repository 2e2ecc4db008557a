// Small pictures of the counted impacts, their pixels as the camera gave them, so that a person
// can check what was counted: written to a folder one file each (CropWriter), and a few of them
// kept for the plots page (CropGallery).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "measure/impact_records.h"
#include "platform/capture/frame_view.h"

// A crop's side in pixels: the size of the crops real sensors' hits are labelled on.
constexpr std::int32_t kCropSide = 60;

struct ImpactCrop {
    std::int64_t frame = 0;     // the frame's index among those delivered
    std::int32_t x = 0, y = 0;  // the impact's centre in the frame
    ImpactShape shape = ImpactShape::Spot;
    std::int64_t pixels = 0;
    std::int32_t left = 0, top = 0;      // the crop's place in the frame
    std::int32_t width = 0, height = 0;  // kCropSide, less where the frame ends
    std::vector<std::uint8_t> rgb;       // red, green, blue per pixel, row by row
};

// The kCropSide square around the record's centre, clipped to the frame (blue, green, red per
// pixel, its rows packed or padded).
ImpactCrop CutCrop(const FrameView& frame, std::int64_t index, const ImpactRecord& record);

// "frame00000123-x0045-y0301.png": by frame and position, in the order of the run.
std::string CropFileName(const ImpactCrop& crop);

// Writes crops into a folder on a thread of its own, each file whole or not at all (atomic_file.h),
// so that a camera's frames never wait for the disk. Bounded: a run writes at most kMostCrops
// (about 11 KB each: some 110 MB) and says so once when it stops there. A crop that finds kQueue
// crops waiting waits for room where the frames come from a file (WaitForDisk), and is left out
// where they come from a camera, which can't wait (counted and reported at the end). After a
// write fails no more are written. Add and the queries on any thread.
class CropWriter {
public:
    static constexpr std::int64_t kMostCrops = 10000;
    static constexpr std::size_t kQueue = 256;

    // A run writes `most` crops at most.
    explicit CropWriter(std::int64_t most = kMostCrops) : m_most(most) {}
    ~CropWriter();  // Finish
    CropWriter(const CropWriter&) = delete;
    CropWriter& operator=(const CropWriter&) = delete;

    // Makes the folder (and its parents) and starts the writer. False with `error` set when the
    // folder can't be made or written into.
    bool Open(const std::string& dir, std::string& error);

    // A crop waits for room in the queue rather than being left out. Before the first Add.
    void WaitForDisk() { m_wait = true; }

    // False once the run has its kMostCrops or a write failed: a crop need not be cut.
    bool Wants() const;
    void Add(ImpactCrop crop);

    // Writes the crops waiting and ends the writer thread.
    void Finish();

    std::int64_t Written() const;
    bool Failed() const;
    // Lines for standard error not yet handed out (the cap reached, a write that failed, crops
    // left out), each once.
    std::vector<std::string> TakeMessages();

private:
    void Write();  // the writer thread

    const std::int64_t m_most;
    std::string m_dir;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_room;
    bool m_wait = false;
    std::deque<ImpactCrop> m_queue;
    bool m_ending = false;
    bool m_failed = false;
    std::int64_t m_accepted = 0;
    std::int64_t m_written = 0;
    std::int64_t m_leftOut = 0;
    std::vector<std::string> m_messages;
    std::thread m_thread;
};

// The crops the plots page shows: the kLargest largest impacts, and kPerClass of each class
// drawn evenly from the whole run (a reservoir sample with a fixed seed, so that one run gives one
// page). Holds kLargest + 4 kPerClass crops at most, whatever the run's length. One thread.
class CropGallery {
public:
    static constexpr std::size_t kLargest = 12;
    static constexpr std::size_t kPerClass = 8;

    // One counted impact; `cut` makes its crop, called only when the crop is kept.
    void Offer(const ImpactRecord& record, const std::function<ImpactCrop()>& cut);

    // The largest, largest first, and the sample, by class then frame.
    std::vector<ImpactCrop> TakeLargest();
    std::vector<ImpactCrop> TakeSample();

private:
    std::vector<ImpactCrop> m_largest;
    std::vector<ImpactCrop> m_sample[4];
    std::int64_t m_seen[4] = {};
    std::uint64_t m_random = 0x9e3779b97f4a7c15ULL;
};
