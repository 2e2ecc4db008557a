#include "count/stop_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "count/atomic_file.h"

namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// The second stop signal: the writes in progress leave no temporary file, then the signal ends
// the process the usual way (its action is the default again, and it is delivered once this
// handler returns).
void EndAfterRemovingTemporaries(int signal) {
    RemoveTemporaryFilesInProgress();
    ::raise(signal);
}

}  // namespace

void BlockStopSignals() {
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopWait::StopWait() {
    const sigset_t set = StopSet();
    m_signals = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

StopWait::~StopWait() {
    if (m_signals >= 0) ::close(m_signals);
    if (m_wake >= 0) ::close(m_wake);
}

void StopWait::Wake() const {
    const std::uint64_t one = 1;
    // A full counter (never in practice) still wakes the reader.
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
}

bool StopWait::Wait(int milliseconds) {
    pollfd fds[2] = {{m_signals, POLLIN, 0}, {m_wake, POLLIN, 0}};
    int ready = 0;
    do {
        ready = ::poll(fds, 2, milliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(m_wake, &count, sizeof count);
    }
    if (!(fds[0].revents & POLLIN)) return false;
    signalfd_siginfo info;
    if (::read(m_signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return false;
    // Only this thread unblocks them; the others keep them blocked, so a second one comes here
    // and ends the process.
    struct sigaction action {};
    action.sa_handler = &EndAfterRemovingTemporaries;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return true;
}
