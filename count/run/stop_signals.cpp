#include "count/run/stop_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include "count/files/atomic_file.h"

namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// What a stop signal does depends on where the program is; the watch's thread and the main
// thread (a StopWait made or gone) keep it under the lock. Never freed: the watch outlives main.
struct StopState {
    std::mutex mutex;
    StopWait* measuring = nullptr;  // the measurement's wait, while it runs
    bool measured = false;          // a measurement has run (its files are being written)
    bool signalled = false;         // a stop signal has come
};
StopState& State() {
    static StopState* const state = new StopState;
    return *state;
}

// The write in progress leaves no temporary file, then the signal ends the process the usual
// way (its action the default again, delivered to this thread once it is unblocked here).
[[noreturn]] void EndAtOnce(int signal) {
    RemoveTemporaryFilesInProgress();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

// The watch's own thread.
void Watch() {
    const sigset_t set = StopSet();
    for (;;) {
        const int signal = ::sigwaitinfo(&set, nullptr);
        if (signal < 0) continue;  // EINTR
        StopState& state = State();
        std::unique_lock lock(state.mutex);
        const bool first = !state.signalled;
        state.signalled = true;
        if (first && state.measuring != nullptr) {
            state.measuring->Stop();
        } else if (first && state.measured) {
            lock.unlock();
            std::fputs(
                "quorvel-count: the measurement has ended and its files are being written; "
                "a second signal ends the program at once\n",
                stderr);
        } else {
            EndAtOnce(signal);
        }
    }
}

}  // namespace

void WatchStopSignals() {
    // A reader that has gone fails the write (EPIPE) instead of ending the program.
    ::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Returns once the watch runs: a program that ends at once (a refused option) then never
    // exits while its thread is still being set up, which the leak check at exit would take
    // for memory lost.
    std::promise<void> started;
    std::future<void> running = started.get_future();
    std::thread([started = std::move(started)]() mutable {
        started.set_value();
        Watch();
    }).detach();
    running.wait();
}

StopWait::StopWait() {
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    StopState& state = State();
    std::lock_guard lock(state.mutex);
    state.measuring = this;
}

StopWait::~StopWait() {
    {
        StopState& state = State();
        std::lock_guard lock(state.mutex);
        if (state.measuring == this) state.measuring = nullptr;
        state.measured = true;
    }
    if (m_wake >= 0) ::close(m_wake);
}

void StopWait::Wake() const {
    const std::uint64_t one = 1;
    // A full counter (never in practice) still wakes the reader.
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
}

void StopWait::Stop() {
    m_stopped.store(true);
    Wake();
}

bool StopWait::Wait(int milliseconds) {
    if (m_stopped.load()) return true;
    pollfd fd{m_wake, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&fd, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready > 0 && (fd.revents & POLLIN)) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(m_wake, &count, sizeof count);
    }
    return m_stopped.load();
}
