// The real plug-in file but for makeModule, which first starts two processes that would outlive it:
// a child, and from that child a grandchild in a session of its own (out of the child's process group).
// Each waits 20 s, then writes to standard error. Their process ids are added to the file that
// YP_FORKED_PIDS names before makeModule returns. Natively only: Windows has no fork.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tools/selftest/tests/real_plugin.h"
#include "tools/selftest/tests/test_library.h"

namespace {

[[noreturn]] void outlive() {
    sleep(20);
    const char text[] = "a process that the plug-in started is still running\n";
    (void)!write(STDERR_FILENO, text, sizeof text - 1);
    _exit(0);
}

// Once per process that loads this library.
void startProcesses() {
    static bool started = false;
    const char* record = std::getenv("YP_FORKED_PIDS");
    if (started || record == nullptr) return;
    started = true;
    int channel[2];
    if (pipe(channel) != 0) return;
    const pid_t child = fork();
    if (child == 0) {
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            setsid();
            outlive();
        }
        (void)!write(channel[1], &grandchild, sizeof grandchild);
        outlive();
    }
    pid_t grandchild = -1;
    if (child > 0) (void)!read(channel[0], &grandchild, sizeof grandchild);
    close(channel[0]);
    close(channel[1]);
    if (std::FILE* file = std::fopen(record, "a")) {
        std::fprintf(file, "%d\n%d\n", int(child), int(grandchild));
        std::fclose(file);
    }
}

}  // namespace

YP_TEST_EXPORT int32_t YP_CALL getModuleProperties(int32_t index, yp::ModuleProperties* props) {
    return realPlugin().getModuleProperties(index, props);
}

YP_TEST_EXPORT yp::PluginRecord* YP_CALL makeModule(int32_t index, int32_t type, yp::HostCallback hostCallback,
                                                    void* hostData) {
    startProcesses();
    return realPlugin().makeModule(index, type, hostCallback, hostData);
}
