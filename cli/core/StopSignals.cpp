#include "cli/core/StopSignals.h"

#include "platform/base/TemporaryFiles.h"

#include <csignal>
#include <cstdlib>
#include <thread>

#include <pthread.h>
#include <unistd.h>

// The signals are blocked in every thread (they inherit the mask from here) and taken by one
// thread of their own, so the removal runs as ordinary code, under the lock that creating a
// temporary file takes. A signal the caller ignores stays ignored, as for a background job.
void removeTemporaryFilesOnSignals()
{
    sigset_t stopping;
    sigemptyset(&stopping);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaddset(&stopping, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    std::thread([stopping] {
        int signal = 0;
        if (::sigwait(&stopping, &signal) != 0)
            return;
        temporary_files::removeAllAndHold();
        std::signal(signal, SIG_DFL);
        sigset_t just;
        sigemptyset(&just);
        sigaddset(&just, signal);
        ::pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
        ::raise(signal);
        ::_exit(128 + signal);
    }).detach();
}
