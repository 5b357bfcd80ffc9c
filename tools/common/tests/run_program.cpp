/*
 * Starts a program as a child process with its output and error sent to two temporary files, and
 * returns its exit code with what the files caught. runProgram does this in one blocking call: it
 * picks a random stem, lets the system's own run() start the child and wait, then reads the files
 * and deletes them. ProgramInOwnConsole spreads the same steps over its lifetime, so a test can
 * act while the child runs; its destructor ends the child and deletes the files. On Linux, faults
 * are applied between fork and execv, so they never touch the test's own process.
 */
#include "tools/common/tests/run_program.h"

#include <filesystem>
#include <random>

#include "tools/common/files.h"
#include "host/unicode.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#endif

namespace yptooltest {
namespace {

// A program's text output; a Windows program's lines end in CR LF, read here as LF.
std::string slurp(const std::string& name) {
    // A file that cannot be read gives an empty string, so a program that never started shows as
    // one that printed nothing.
    const yptool::Expected<std::string> read = yptool::readFile(name);
    std::string bytes = read ? *read : std::string();
#if defined(_WIN32)
    // Erases just the CR and searches on from the same place, now the LF. A CR CR LF therefore
    // keeps one CR.
    for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at)) bytes.erase(at, 1);
#endif
    return bytes;
}

#if defined(_WIN32)
// wchar_t has 16 bits on Windows, so the units are copied one for one and surrogate pairs stay
// intact.
std::wstring wide(const std::string& text) {
    const std::u16string utf16 = yphost::utf16FromUtf8(text);
    return std::wstring(utf16.begin(), utf16.end());
}

// One argument as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& arg) {
    // An empty argument needs its quotes, or it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are special only before a quote: one backslash and a quote become three and
        // a quote, while the one in a\b c stays single.
        out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(2 * slashes, L'\\');
    return out + L"\"";
}

// The command line that gives `args` back to the program, its name first.
std::wstring commandLine(const std::string& program, const std::vector<std::string>& args) {
    std::wstring line = quoted(wide(program));
    for (const std::string& arg : args) line += L" " + quoted(wide(arg));
    return line;
}

// A file that a child process inherits as its output.
HANDLE outputFile(const std::string& name) {
    // Without TRUE here the child could not use the handle as its output.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
}

// The faults are left unnamed because they have no effect on Windows.
int run(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
        const std::string& outName, const std::string& errName, const ProgramFaults&) {
    std::wstring line = commandLine(program, args);
    HANDLE out = outputFile(outName), err = outputFile(errName);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, hence a buffer of its own and not a constant
    // string.
    const BOOL started = CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        wide(folder).c_str(), &startup, &process);
    // The child has its own copies by now; closing before the check of `started` releases these on
    // both paths.
    CloseHandle(out);
    CloseHandle(err);
    if (!started) return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(code);
}
#else
// A filter of system calls that makes each call named in `rules` on a descriptor above standard error
// fail with the rule's error number.
std::vector<sock_filter> failingCalls(const std::vector<std::pair<long, int>>& rules) {
    // Call numbers differ between architectures, so any but x86-64 is allowed through before the
    // number is loaded.
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (const auto& [call, error] : rules) {
        // Each rule is five instructions. When the number does not match, the jump skips the other
        // four and lands on the next rule with the number still loaded.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(call), 0, 4));
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
        // Descriptor 3 goes on to the error; descriptor 2 skips it.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (__u32(error) & SECCOMP_RET_DATA)));
        // The descriptor has replaced the call number in the accumulator, so the number is loaded
        // again for the next rule.
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return program;
}

// In the child, before it starts the program.
bool applyFaults(const ProgramFaults& faults) {
    if (faults.fileSizeLimit > 0) {
        // The limit lasts through execv. Passing it raises SIGXFSZ, which ends a program that does
        // not handle or ignore it.
        const rlimit limit{faults.fileSizeLimit, faults.fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    }
    std::vector<std::pair<long, int>> rules;
    if (faults.failWrites != 0)
        for (long call : {SYS_write, SYS_pwrite64, SYS_writev, SYS_pwritev, SYS_pwritev2}) rules.push_back({call, faults.failWrites});
    if (faults.failSyncs != 0)
        for (long call : {SYS_fsync, SYS_fdatasync}) rules.push_back({call, faults.failSyncs});
    if (rules.empty()) return true;
    std::vector<sock_filter> filter = failingCalls(rules);
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    // An unprivileged process may install a filter only after giving up new privileges, so the
    // order is fixed. The filter, too, lasts through execv.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

int run(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
        const std::string& outName, const std::string& errName, const ProgramFaults& faults) {
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        const int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit skips the exit handlers and stdio buffers copied from the test process, which
        // would otherwise run or be written twice.
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(folder.c_str()) != 0) _exit(127);
        close(out);
        close(err);
        if (!applyFaults(faults)) _exit(126);
        // The folder has already changed, so a relative program name is looked up from `folder`.
        // execv returns only on failure, which the caller sees as code 127.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    // Death by a signal is reported as a shell does: signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

std::string temporaryStem() {
    std::random_device random;
    return yptool::utf8Name(std::filesystem::temp_directory_path()) + "/yp-run-" + std::to_string(random()) + std::to_string(random());
}

void removeCaught(const std::string& stem) {
    for (const char* end : {".out", ".err"}) {
        // The error code keeps a file that was never made from throwing.
        std::error_code ignored;
        std::filesystem::remove(yptool::pathFromUtf8(stem + end), ignored);
    }
}

}  // namespace

#if defined(_WIN32)
ProgramInOwnConsole::ProgramInOwnConsole(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                                         const std::vector<std::pair<std::string, std::string>>& environment)
    : stem(temporaryStem()) {
    std::wstring line = commandLine(program, args);
    HANDLE out = outputFile(stem + ".out"), err = outputFile(stem + ".err");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE input = nullptr, writer = nullptr;
    CreatePipe(&input, &writer, &inherit, 0);
    // If the child inherited the writing end as well, its input would never reach an end, even
    // after this side closed its own.
    SetHandleInformation(writer, HANDLE_FLAG_INHERIT, 0);
    // The child gets a copy of this process's environment, so the variables are set here just for
    // the start and removed afterwards.
    for (const auto& [name, value] : environment) SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION started{};
    if (CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr, wide(folder).c_str(),
                       &startup, &started)) {
        CloseHandle(started.hThread);
        // Both members stay null after a failed start, which is what the other methods test for.
        process = started.hProcess;
        keys = writer;
    } else {
        CloseHandle(writer);
    }
    for (const auto& [name, value] : environment) SetEnvironmentVariableW(wide(name).c_str(), nullptr);
    CloseHandle(input);
    CloseHandle(out);
    CloseHandle(err);
}

ProgramInOwnConsole::~ProgramInOwnConsole() {
    if (process != nullptr) {
        if (running()) TerminateProcess(process, 1);
        // TerminateProcess returns before the process is gone, and the caught files may stay
        // locked until then, so this wait precedes their removal.
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
    }
    if (keys != nullptr) CloseHandle(keys);
    removeCaught(stem);
}

bool ProgramInOwnConsole::running() const { return process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

void ProgramInOwnConsole::pressKey() {
    DWORD written = 0;
    if (keys != nullptr) WriteFile(keys, "\r", 1, &written, nullptr);
}

// On a timeout the code stays -1 and the files are still read, so a test can look at the output so
// far and wait again.
ProgramRun ProgramInOwnConsole::wait(int seconds) {
    ProgramRun run;
    if (process != nullptr && WaitForSingleObject(process, DWORD(seconds) * 1000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        run.code = int(code);
    }
    run.out = slurp(stem + ".out");
    run.err = slurp(stem + ".err");
    return run;
}
#endif

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                      const ProgramFaults& faults) {
    const std::string stem = temporaryStem();
    ProgramRun result;
    result.code = run(program, args, folder, stem + ".out", stem + ".err", faults);
    // Read separately because slurp turns CR LF into LF on Windows, and outBytes must keep the
    // bytes as written.
    const yptool::Expected<std::string> raw = yptool::readFile(stem + ".out");
    result.outBytes = raw ? *raw : std::string();
    result.out = slurp(stem + ".out");
    result.err = slurp(stem + ".err");
    removeCaught(stem);
    return result;
}

}  // namespace yptooltest
