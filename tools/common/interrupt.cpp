#include "tools/common/interrupt.h"

#include <atomic>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <signal.h>
#endif

namespace yptool {
namespace {

std::atomic<bool> stopping{false};

}  // namespace

bool stopAsked() { return stopping.load(); }

#if defined(_WIN32)

namespace {

HANDLE theStopEvent() {
    static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

BOOL WINAPI onConsoleEvent(DWORD type) {
    stopping = true;
    SetEvent(theStopEvent());
    // For a closing console, a logoff or a shutdown the process ends as soon as this returns: wait
    // here while the main thread cleans up and ends the process itself (the system allows 5 s).
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) Sleep(10000);
    return TRUE;
}

}  // namespace

void stopOnInterrupt() {
    theStopEvent();
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void* stopEvent() { return theStopEvent(); }

void failWritesBeyondFileSizeLimit() {}

#else

namespace {

void onStopSignal(int) { stopping = true; }

}  // namespace

void stopOnInterrupt() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

void* stopEvent() { return nullptr; }

void failWritesBeyondFileSizeLimit() { signal(SIGXFSZ, SIG_IGN); }

#endif

}  // namespace yptool
