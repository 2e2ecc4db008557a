/*
 * A ring of two or three buffers passes frames from the reading thread to the consumer. Read fills
 * the slot at its own tail and then raises m_ready; Next shows the slot at m_head, and Release
 * frees it and wakes a reader waiting for space. A short fill ends the thread, and its cause is
 * held back until the ring is empty. Cancelling needs both a flag, for the wait on m_space, and an
 * eventfd, for the wait in poll.
 */
#include "count/sources/raw_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace {

// A few frames of slack for an input that comes in bursts, fewer for huge frames.
std::size_t BufferCount(std::size_t frameBytes) { return frameBytes <= (64u << 20) ? 3 : 2; }

}  // namespace

RawReader::RawReader(int fd, std::size_t frameBytes, const StopWait& wake)
    : m_fd(fd), m_frameBytes(frameBytes), m_wake(wake) {
    for (std::size_t i = 0; i < BufferCount(frameBytes); ++i)
        m_buffers.emplace_back(new std::uint8_t[frameBytes]);
    m_cancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_cancelFd < 0) throw std::bad_alloc();
    m_thread = std::thread([this] { Read(); });
}

RawReader::~RawReader() {
    {
        std::lock_guard lock(m_mutex);
        m_cancel = true;
    }
    m_space.notify_all();
    const std::uint64_t one = 1;
    // Nothing reads this counter back, so the eventfd stays readable and also ends a poll that
    // starts later.
    [[maybe_unused]] const ssize_t written = ::write(m_cancelFd, &one, sizeof one);
    m_thread.join();
    ::close(m_cancelFd);
}

const std::uint8_t* RawReader::Next() {
    std::lock_guard lock(m_mutex);
    return m_ready > 0 ? m_buffers[m_head].get() : nullptr;
}

void RawReader::Release() {
    {
        std::lock_guard lock(m_mutex);
        // Without this check m_ready, being unsigned, would wrap below zero.
        if (m_ready == 0) return;
        --m_ready;
        m_head = (m_head + 1) % m_buffers.size();
    }
    m_space.notify_one();
}

RawReader::End RawReader::Ended() {
    std::lock_guard lock(m_mutex);
    return m_ready == 0 ? m_end : End::None;
}

void RawReader::Read() {
    for (std::size_t tail = 0;; tail = (tail + 1) % m_buffers.size()) {
        {
            std::unique_lock lock(m_mutex);
            m_space.wait(lock, [&] { return m_cancel || m_ready < m_buffers.size(); });
            if (m_cancel) return;
        }
        // Runs unlocked, so that Next and Release don't wait for input; the slot isn't counted in
        // m_ready yet, so the consumer can't see it.
        const std::size_t got = Fill(m_buffers[tail].get());
        {
            std::lock_guard lock(m_mutex);
            // A cancelled fill is short too and must not be recorded as a partial frame.
            if (m_cancel) return;
            if (got == m_frameBytes) {
                ++m_ready;
            } else {
                if (m_errno != 0)
                    m_end = End::Error;
                else
                    m_end = got > 0 ? End::PartialFrame : End::Input;
                // Frames of 6 bytes and an input of 15 give two frames and a partial one of 3.
                m_partial = got;
            }
        }
        m_wake.Wake();
        if (got != m_frameBytes) return;
    }
}

std::size_t RawReader::Fill(std::uint8_t* buffer) {
    std::size_t done = 0;
    while (done < m_frameBytes) {
        // Waits for input or for the cancellation; a regular file is always ready.
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_cancelFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            m_errno = errno;
            return done;
        }
        // Looked at before the input, which may be ready without a pause.
        if (fds[1].revents != 0) return done;
        const ssize_t got = ::read(m_fd, buffer + done, m_frameBytes - done);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got == 0) {
            return done;
        } else if (errno != EINTR && errno != EAGAIN) {
            m_errno = errno;
            return done;
        }
    }
    return done;
}
