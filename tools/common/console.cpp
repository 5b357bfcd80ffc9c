/*
 * Gives the programs output streams for UTF-8 text, tells what kind of console they run in, and
 * waits for a key. On Windows both streams write into a buffer of their own, which holds text back
 * until a line ends or a flush comes and then sends it to the console or the C stream. Elsewhere
 * the standard streams are used directly.
 */
#include "tools/common/console.h"

#include <iostream>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <streambuf>
#include <string>

#include "host/unicode.h"
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace yptool {

#if defined(_WIN32)
namespace {

// Collects UTF-8 text and hands each complete part to the console as UTF-16, or to the C stream
// as bytes when the stream is not a console.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(std::FILE* stream) : stream(stream) {
        const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
        DWORD mode = 0;
        // GetConsoleMode succeeds only on a console, so for a file or a pipe the handle stays
        // null, and sync takes the byte path.
        if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) console = handle;
    }
    ~ConsoleBuffer() override { sync(); }

protected:
    // No put area is ever set, so each single character arrives here. Being asked with eof adds
    // nothing and is no failure.
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            pending += traits_type::to_char_type(c);
            if (c == '\n') sync();
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        pending.append(text, size_t(count));
        // One line end anywhere sends everything pending, including the text after it.
        if (pending.find('\n') != std::string::npos) sync();
        return count;
    }
    int sync() override {
        // A character may be split between two writes. On a console its first bytes wait in
        // pending for the rest, since half a character cannot be converted; a file takes the bytes
        // as they come.
        const size_t complete = console != nullptr ? yphost::completeUtf8Prefix(pending) : pending.size();
        if (complete == 0) return 0;
        if (console != nullptr) {
            const std::u16string wide = yphost::utf16FromUtf8(std::string_view(pending).substr(0, complete));
            DWORD written = 0;
            // The console may take fewer units than offered, so the loop goes on from where it
            // stopped. A write of 0 ends it, as it would otherwise never finish.
            for (size_t at = 0; at < wide.size(); at += written)
                if (!WriteConsoleW(console, wide.data() + at, DWORD(wide.size() - at), &written, nullptr) || written == 0)
                    break;
        } else {
            std::fwrite(pending.data(), 1, complete, stream);
            std::fflush(stream);
        }
        pending.erase(0, complete);
        return 0;
    }

private:
    std::FILE* stream;
    HANDLE console = nullptr;
    std::string pending;
};

}  // namespace

std::ostream& consoleOut() {
    // The buffer is made before the stream and so is destroyed after it, sending what is still
    // pending at the program's end.
    static ConsoleBuffer buffer(stdout);
    static std::ostream stream(&buffer);
    return stream;
}

std::ostream& consoleErr() {
    static ConsoleBuffer buffer(stderr);
    static std::ostream stream(&buffer);
    // With unitbuf the stream flushes after each output, so an error message without a line end
    // still appears at once.
    stream.setf(std::ios::unitbuf);
    return stream;
}
ConsoleKind consoleKind() {
    DWORD processes[2];
    // The count is the true number of processes even when the array is too small: three sharing a
    // console give 3. One means this program alone, and 0 that there is no console.
    const DWORD count = GetConsoleProcessList(processes, 2);
    return count == 0 ? ConsoleKind::none : count == 1 ? ConsoleKind::ownWindow : ConsoleKind::shared;
}

void waitForKey() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode)) {
        FlushConsoleInputBuffer(input);  // a key pressed before the prompt does not count
        INPUT_RECORD record;
        DWORD got = 0;
        // Key releases, mouse moves and window events are skipped, so letting go of the key that
        // started the program does not end the wait.
        while (ReadConsoleInputW(input, &record, 1, &got) && got == 1)
            if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
        return;
    }
    char byte = 0;
    DWORD got = 0;
    ReadFile(input, &byte, 1, &got, nullptr);
}

void binaryStandardOutput() {
    // Text written earlier must leave under the old mode, so both layers are emptied before the
    // switch, the stream's own buffer first because it feeds the C stream.
    consoleOut().flush();
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}
#else
std::ostream& consoleOut() { return std::cout; }
std::ostream& consoleErr() { return std::cerr; }

// One terminal among input and output is enough. ownWindow is never given here.
ConsoleKind consoleKind() { return isatty(STDIN_FILENO) || isatty(STDOUT_FILENO) ? ConsoleKind::shared : ConsoleKind::none; }

void waitForKey() {
    char byte = 0;
    // Only a wait broken off by a signal starts again; a byte, the end of input or another error
    // ends it.
    while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
    }
}

void binaryStandardOutput() {}
#endif

}  // namespace yptool
