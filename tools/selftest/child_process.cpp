/*
 * Starts a program with its output sent to files or shared, waits for it against a time limit and
 * a stop request, and turns its end into a ChildEnd. The same functions are written twice, for
 * Windows around a job object and for POSIX systems around process groups and, on Linux, a
 * subreaper. The parent calls adoptOrphans before runChild, so that the sweep after each child
 * also reaches processes that left its group. endWithParent and endAtOnceOnCrash act on the
 * process that calls them and so belong in the child.
 */
#include "tools/selftest/child_process.h"

#include "tools/common/error_words.h"
#include "tools/common/interrupt.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "host/unicode.h"
#else
#include <fcntl.h>
#include <signal.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

// POSIX leaves this declaration to the program. runChild passes it on, so the child gets this
// process's environment unchanged.
extern char** environ;
#endif

namespace ypselftest {

std::string timedOutAfter(int timeoutSeconds) { return "timed out after " + std::to_string(timeoutSeconds) + " s"; }

#if defined(_WIN32)

namespace {

// One argument as the C runtime's command line parser reads it back.
std::string quoted(const std::string& arg) {
    // An empty argument must be quoted or it would vanish from the command line. Backslashes alone
    // need no quoting, since the parser takes them literally unless a double quote follows.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // A run of backslashes before a double quote is doubled, and one more escapes the quote
        // itself: one backslash and a quote become three backslashes and a quote. Before any other
        // character the run is copied as it is.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows this last run, so it is doubled too; otherwise an argument ending
    // in a backslash would escape that quote and swallow the next argument.
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

// Duplicates the handle with inheritance switched on. The caller owns the copy and can close it
// without closing this process's own stream; null means there is no stream to share.
HANDLE inheritable(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

std::wstring wide(const std::string& text) {
    const std::u16string utf16 = yphost::utf16FromUtf8(text);
    return std::wstring(utf16.begin(), utf16.end());
}

HANDLE createOutput(const std::string& name, HANDLE shared) {
    if (name.empty()) return inheritable(shared);
    // The TRUE makes the new file's handle inheritable, which the child needs in order to use it
    // as a standard stream.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    HANDLE file = CreateFileW(wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              &attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

const char* exceptionName(DWORD code) {
    switch (code) {
        case 0xC0000005: return ", access violation";
        case 0xC000001D: return ", illegal instruction";
        case 0xC0000094: return ", integer division by zero";
        case 0xC00000FD: return ", stack overflow";
        case 0xC0000409: return ", stack buffer overrun";
        default: return "";
    }
}

// Every child goes into this job, which the system closes when this process ends in any way: the
// children end with it.
HANDLE childJob() {
    // Made on first use and kept in a static. The handle is never closed here, because closing the
    // last one would kill the children at once. It may be null, which runChild checks.
    static HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (made != nullptr) SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return made;
    }();
    return job;
}

HANDLE stopEvent() { return static_cast<HANDLE>(yptool::stopEvent()); }

LONG WINAPI endWithExceptionCode(EXCEPTION_POINTERS* info) {
    // Ending the process with the exception's code as its exit code is what lets runChild in the
    // parent tell a crash from an ordinary exit.
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

ChildEnd runChild(const std::string& program, const std::vector<std::string>& args, const std::string& outputFile,
                  const std::string& errorFile, int timeoutSeconds) {
    ChildEnd end;
    std::string commandLine = quoted(program);
    for (const std::string& arg : args) commandLine += " " + quoted(arg);
    HANDLE output = createOutput(outputFile, GetStdHandle(STD_OUTPUT_HANDLE));
    HANDLE error = createOutput(errorFile, GetStdHandle(STD_ERROR_HANDLE));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line it is given, so it needs a modifiable buffer
    // of its own.
    std::wstring wideCommandLine = wide(commandLine);
    // The child starts suspended, so that none of its code runs before it is in the job. Handle
    // inheritance is on for the sake of the two output handles.
    const BOOL started = CreateProcessW(wide(program).c_str(), wideCommandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
    // Read before the CloseHandle calls, which could overwrite the last error.
    const DWORD startError = GetLastError();
    // The child holds its own inherited handles by now; these copies are closed whether or not it
    // started.
    if (output != nullptr) CloseHandle(output);
    if (error != nullptr) CloseHandle(error);
    if (!started) {
        end.what = "cannot start " + program + ": " + yptool::windowsErrorWords(startError);
        return end;
    }
    // A process started by the child before this point would be outside the job, hence the order:
    // assign first, then resume.
    if (childJob() != nullptr) AssignProcessToJobObject(childJob(), process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    // The process comes first because the lowest signalled index is returned: a child that has
    // ended counts as ended even if a stop is asked at the same moment. Without a stop event the
    // count of 1 leaves the null handle out.
    const HANDLE waitFor[] = {process.hProcess, stopEvent()};
    const DWORD waited = WaitForMultipleObjects(stopEvent() != nullptr ? 2 : 1, waitFor, FALSE,
                                                static_cast<DWORD>(timeoutSeconds) * 1000u);
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        // TerminateProcess only begins the ending. Waiting here means that the child is gone when
        // runChild returns.
        WaitForSingleObject(process.hProcess, INFINITE);
        end.how = waited == WAIT_OBJECT_0 + 1 ? ChildEnd::How::Interrupted : ChildEnd::How::TimedOut;
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        // Exception codes have both top bits set; a program's own exit codes are small.
        if ((code & 0xC0000000u) == 0xC0000000u) {
            // The longest text, "exception 0xC0000094, integer division by zero", has 46
            // characters and fits.
            char text[64];
            std::snprintf(text, sizeof text, "exception 0x%08lX%s", static_cast<unsigned long>(code), exceptionName(code));
            end.how = ChildEnd::How::Crashed;
            end.what = text;
        } else {
            end.how = ChildEnd::How::Exited;
            end.exitCode = static_cast<int>(code);
        }
    }
    CloseHandle(process.hProcess);
    return end;
}

void adoptOrphans() {}  // the job holds every process a child starts

void endWithParent(unsigned long) {}  // the parent's job does it

void endAtOnceOnCrash() {
    // An error dialog would keep a crashed child alive until someone answered it or the timeout
    // came.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endWithExceptionCode);
}

#else

namespace {

// The processes whose parent is this one, as /proc lists them.
std::vector<pid_t> childrenOfThisProcess() {
    std::vector<pid_t> found;
    const pid_t self = getpid();
    DIR* processes = opendir("/proc");
    // Where there is no /proc the list is empty, and endDescendants stops after killing the group
    // and reaping what has ended.
    if (processes == nullptr) return found;
    while (const dirent* entry = readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Skips entries that are not wholly a number, such as "self" or "meminfo".
        if (pid <= 0 || *end != '\0') continue;
        char path[64], line[512];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        std::FILE* stat = std::fopen(path, "r");
        // A process can end between the listing and this open; it is then simply left out.
        if (stat == nullptr) continue;
        const size_t got = std::fread(line, 1, sizeof line - 1, stat);
        std::fclose(stat);
        line[got] = '\0';
        // "pid (name) state ppid ...": the name may hold anything, so the fields after it are read from its last ')'.
        const char* fields = std::strrchr(line, ')');
        // For "42 (a) b) S 7 ..." the last ')' leaves " S 7 ...", which gives state 'S' and parent
        // 7.
        char state = 0;
        long parent = 0;
        if (fields != nullptr && std::sscanf(fields + 1, " %c %ld", &state, &parent) == 2 && parent == self)
            found.push_back(pid_t(pid));
    }
    closedir(processes);
    return found;
}

// Ends every process that the child whose process group is `group` started, and every process those
// started: the group first, then each process that this one adopted (see adoptOrphans) as its parent
// ended, until none is left. The caller has no other children.
void endDescendants(pid_t group) {
    kill(-group, SIGKILL);
    // SIGKILL cannot end a process at once while it is stuck in the kernel, so the sweep gives up
    // after five seconds rather than hang the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        // Reaps whatever has ended. A zombie still shows in /proc as a child of this process and
        // would keep the list below from becoming empty.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        const std::vector<pid_t> left = childrenOfThisProcess();
        if (left.empty() || std::chrono::steady_clock::now() >= deadline) return;
        for (const pid_t pid : left) kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

void adoptOrphans() {
#if defined(__linux__)
    // The setting belongs to the calling process and is not inherited by its children, so it must
    // be made in the parent itself. On other systems this function does nothing.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
}

ChildEnd runChild(const std::string& program, const std::vector<std::string>& args, const std::string& outputFile,
                  const std::string& errorFile, int timeoutSeconds) {
    ChildEnd end;
    std::vector<char*> argv;
    // posix_spawn wants pointers to non-const characters but does not change them. They point into
    // `program` and `args`, which outlive the call.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its standard input meets the end of file at once instead of waiting on
    // the user's terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!outputFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);  // a process group of its own, which everything it starts joins
    pid_t pid = 0;
    // The error comes back as the return value, not in errno, so `failed` itself is put into words
    // below.
    const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        end.what = "cannot start " + program + ": " + yptool::errnoWords(failed);
        return end;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    for (;;) {
        // Returns 0 while the child runs. Asking before looking at the deadline means that a child
        // which ended just in time is judged by its own end.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        // An interrupted call is tried again. After any other error the status is out of reach, so
        // `how` stays NotStarted and `what` carries the reason.
        if (done < 0 && errno != EINTR) {
            end.what = "lost the child process: " + yptool::errnoWords(errno);
            endDescendants(pid);
            return end;
        }
        if (std::chrono::steady_clock::now() >= deadline || yptool::stopAsked()) {
            // The negative number addresses the child's whole group. The child is then reaped by
            // name before endDescendants reaps the rest.
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            endDescendants(pid);
            // When a stop and the deadline coincide, the stop wins.
            end.how = yptool::stopAsked() ? ChildEnd::How::Interrupted : ChildEnd::How::TimedOut;
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Even a child that exited normally may leave processes behind. This must follow the wait that
    // filled `status`: endDescendants reaps any child and throws its status away.
    endDescendants(pid);
    if (WIFSIGNALED(status)) {
        end.how = ChildEnd::How::Crashed;
        // On Linux a segmentation fault reads "signal 11, Segmentation fault".
        end.what = "signal " + std::to_string(WTERMSIG(status)) + ", " + strsignal(WTERMSIG(status));
    } else {
        end.how = ChildEnd::How::Exited;
        end.exitCode = WEXITSTATUS(status);
    }
    return end;
}

void endWithParent(unsigned long parentPid) {
#if defined(__linux__)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Checked after the signal is set up, so there is no gap: a parent that ends later triggers
    // the signal, and one that ended earlier shows as a different parent id here.
    if (static_cast<unsigned long>(getppid()) != parentPid) _exit(1);  // the parent ended before that
#else
    (void)parentPid;
#endif
}

void endAtOnceOnCrash() {
    // Both the soft and the hard limit become zero, so the process cannot raise it again without
    // privileges.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
}

#endif

}  // namespace ypselftest
