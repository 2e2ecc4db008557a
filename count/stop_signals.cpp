#include "count/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <ctime>

namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void BlockStopSignals() {
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool StopSignalArrived(int milliseconds) {
    const sigset_t set = StopSet();
    const timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    if (sigtimedwait(&set, nullptr, &wait) < 0) return false;
    // Only this thread unblocks them; the streaming threads keep them blocked, so a second one
    // comes here and ends the process the usual way.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return true;
}
