// Whole raw frames read on a thread of their own, a few frames ahead of the analysis, so that a
// live pipe is drained while a frame is analysed and the main thread never blocks in a read: it
// can leave at any moment, a stalled input included.
// Threads: the reader's own thread reads; every member function is for one consumer thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "count/run/stop_signals.h"

class RawReader {
public:
    enum class End { None, Input, PartialFrame, Error };

    // Reads frames of `frameBytes` from `fd` (not owned; it stays open until the reader is gone)
    // and wakes `wake` whenever a frame is ready or the input ends. Throws std::bad_alloc when
    // the frame buffers don't fit in memory.
    RawReader(int fd, std::size_t frameBytes, const StopWait& wake);
    // Stops reading, a blocked read included, and waits for the thread.
    ~RawReader();
    RawReader(const RawReader&) = delete;
    RawReader& operator=(const RawReader&) = delete;

    // The oldest frame read and not yet released, or null when none is ready.
    const std::uint8_t* Next();
    // Gives the frame of Next back for reading.
    void Release();

    // Why the input ended, once every frame read before has been released: the end of the
    // input, a partial frame (`PartialBytes` long), or a read error (`ErrorNumber`).
    End Ended();
    std::size_t PartialBytes() const { return m_partial; }
    int ErrorNumber() const { return m_errno; }

private:
    void Read();
    // Fills one buffer; returns the bytes read (fewer than a frame at the end, or on an error
    // or cancellation).
    std::size_t Fill(std::uint8_t* buffer);

    const int m_fd;
    const std::size_t m_frameBytes;
    const StopWait& m_wake;
    int m_cancelFd = -1;  // eventfd: ends a wait for input
    std::vector<std::unique_ptr<std::uint8_t[]>> m_buffers;

    std::mutex m_mutex;
    std::condition_variable m_space;
    std::size_t m_head = 0;   // the oldest full buffer
    std::size_t m_ready = 0;  // full buffers
    bool m_cancel = false;
    End m_end = End::None;
    std::size_t m_partial = 0;  // written before m_end is set, read after
    int m_errno = 0;

    std::thread m_thread;  // last: starts once everything else is made
};
