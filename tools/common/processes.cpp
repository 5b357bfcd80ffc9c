/*
 * Asks the system about a process id without disturbing that process, and gives this program's own
 * id.
 */
#include "tools/common/processes.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace yptool {

#if defined(_WIN32)
bool processAlive(unsigned long pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;  // denied: it exists
    // A process handle is signalled once its process ends, so a timeout after waiting zero
    // milliseconds means it still runs.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}
unsigned long currentProcessId() { return GetCurrentProcessId(); }
#else
// Signal 0 delivers nothing and only tests the id.
bool processAlive(unsigned long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }
unsigned long currentProcessId() { return static_cast<unsigned long>(getpid()); }
#endif

}  // namespace yptool
