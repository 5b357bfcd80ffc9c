/*
 * Turns error codes into short phrases. Windows codes and errno values have a table each, because
 * the same number means different things in the two. A code is looked up in its table first, and
 * only one that is not listed falls back on the system's text. The Windows table is compiled on
 * every system, which is why its codes are plain numbers and not the names from windows.h.
 */
#include "tools/common/error_words.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "host/unicode.h"
#endif

namespace yptool {
namespace {

// One row of either table. The order of rows is free as long as a code appears once, since the
// search stops at the first match; several codes may share the same words.
struct Words {
    unsigned long code;
    const char* words;
};

// The Windows errors a user meets when files are read, written, renamed or opened.
constexpr Words kWindows[] = {
    {2, "no such file"},
    {3, "no such folder"},
    {5, "access denied"},
    {15, "no such drive"},
    {19, "the disk is write-protected"},
    {21, "the drive is not ready (is a disk in it?)"},
    {23, "the disk cannot be read (a data error)"},
    {32, "the file is open in another program"},
    {33, "another program has locked a part of the file"},
    {39, "the disk is full"},
    {53, "the network path is not there"},
    {55, "the device is not there any more"},
    {59, "the network failed"},
    {64, "the network name is not there any more"},
    {65, "network access denied"},
    {66, "no such device: the name is a device of Windows, not a file"},
    {67, "the network name is not there"},
    {80, "a file of that name exists"},
    {82, "the folder cannot hold another file"},
    {112, "the disk is full"},
    {123, "the name holds characters that Windows does not allow in file names"},
    {145, "the folder is not empty"},
    {161, "the path is not valid"},
    {183, "a file of that name exists"},
    {206, "the name is too long"},
    {225, "the virus scanner refused the file"},
    {267, "not a folder"},
    {1117, "the device failed (an input/output error)"},
    {1224, "the file is open in another program"},
    {1392, "the file or the disk is damaged"},
    {1920, "the file cannot be reached"},
};

// Names are used here because the values of errno constants differ between systems. EDQUOT is not
// defined on all of them, hence the condition around it.
constexpr Words kErrno[] = {
    {ENOENT, "no such file or folder"},
    {EACCES, "access denied"},
    {EPERM, "not allowed"},
    {ENOSPC, "the disk is full"},
    {EROFS, "the disk is read-only"},
    {ENAMETOOLONG, "the name is too long"},
    {EISDIR, "it is a folder"},
    {ENOTDIR, "a part of the path is not a folder"},
    {EEXIST, "a file of that name exists"},
    {EIO, "the device failed (an input/output error)"},
    {EMFILE, "too many files are open"},
    {ENFILE, "too many files are open"},
    {EFBIG, "the file would be too large"},
    {EBUSY, "the file is in use"},
    {EXDEV, "the two names are on different disks"},
#if defined(EDQUOT)
    {EDQUOT, "the disk quota is used up"},
#endif
};

// The array's length comes from its type, so a new row needs no count changed. Null means the code
// is not listed; otherwise the result points to a literal and stays valid for the whole run.
template <size_t N>
const char* find(const Words (&table)[N], unsigned long code) {
    for (const Words& row : table)
        if (row.code == code) return row.words;
    return nullptr;
}

// The system's own text for a code, without its full stop; empty where it has none.
std::string systemText(unsigned long code) {
#if defined(_WIN32)
    // Windows allocates the buffer itself and stores its address here, which is why the address of
    // the pointer is passed, cast to the type of a buffer. IGNORE_INSERTS leaves marks such as %1
    // in the text, as there are no arguments to fill them with.
    wchar_t* message = nullptr;
    const DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    // wchar_t has 16 bits on Windows, so the message can be viewed as UTF-16. On failure size is 0
    // and the text stays empty.
    std::string text = size > 0 ? yphost::utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(message), size)) : "";
    // The text has been copied by now, so the buffer can go. After a failed call the pointer is
    // still null, which LocalFree accepts.
    LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
#else
    (void)code;
    return {};
#endif
}

}  // namespace

// Code 5 gives "access denied" with no number, while an unlisted code keeps its number in brackets
// so that it can be looked up. On other systems the system's text is always empty, so an unlisted
// code such as 4 gives "an error that Windows gives no words for (Windows error 4)".
std::string windowsErrorWords(unsigned long code) {
    if (const char* words = find(kWindows, code)) return words;
    const std::string text = systemText(code);
    return (text.empty() ? std::string("an error that Windows gives no words for") : text) + " (Windows error " +
           std::to_string(code) + ")";
}

std::string errnoWords(int code) {
    // A negative code becomes a very large number in the cast, matches no row and goes on to
    // strerror.
    if (const char* words = find(kErrno, static_cast<unsigned long>(code))) return words;
    // strerror may reuse its buffer on the next call; returning a std::string copies the text
    // first.
    return std::strerror(code);
}

}  // namespace yptool
