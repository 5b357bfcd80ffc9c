/*
 * Tries out what the checks will need from the system: file handles, address space, file size and
 * a writable folder. Each helper takes the resource briefly, gives it back and returns either
 * success or one line for the user; checkEnvironment returns the first failure in a fixed order.
 * The limit names in the messages are empty on Windows, so the same text serves both systems.
 */
#include "tools/selftest/environment.h"

#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/files.h"
#include "tools/common/output_files.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/mman.h>
#include <sys/resource.h>
#endif

namespace ypselftest {
namespace {

// What a group of checks needs at most, with room to spare: a child has about six files open, a churn
// check copies the plug-in file, and the threads and long-block checks take about 120 MiB of address
// space natively.
constexpr int kFileHandles = 16;
// 256 shifted left by 20 bits is 268,435,456 bytes; mib shifts back by the same 20 bits to print
// "256 MiB".
constexpr uint64_t kAddressSpace = 256ull << 20;
constexpr uint64_t kFileRoom = 4ull << 20;  // beside the plug-in file's copy: the results files

#if defined(_WIN32)
constexpr const char* kNullDevice = "NUL";
constexpr const char* kHandleLimit = "";
constexpr const char* kMemoryLimit = "";
#else
constexpr const char* kNullDevice = "/dev/null";
constexpr const char* kHandleLimit = " (ulimit -n)";
constexpr const char* kMemoryLimit = " (ulimit -v)";
#endif

std::string mib(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

yptool::Expected<void> enoughFileHandles() {
    std::vector<std::FILE*> opened;
    opened.reserve(kFileHandles);  // so that nothing can fail while the files are open
    for (int i = 0; i < kFileHandles; ++i) {
        std::FILE* file = yptool::openFile(kNullDevice, "rb");
        // Stops at the first refusal. If ten files opened before it, the message says that 16 are
        // needed and 10 more could be opened.
        if (file == nullptr) break;
        opened.push_back(file);
    }
    const size_t count = opened.size();
    // Closed before the verdict, so the handles are free again for whatever follows, whichever way
    // it goes.
    for (std::FILE* file : opened) std::fclose(file);
    if (count == size_t(kFileHandles)) return {};
    return yptool::Failure{"too few file handles for the checks: they need " + std::to_string(kFileHandles) + ", and " +
                           std::to_string(count) + " more could be opened" + kHandleLimit};
}

yptool::Expected<void> enoughMemory() {
#if defined(_WIN32)
    // Reserves addresses without committing memory, so this tests the size of the address space
    // and uses up nothing.
    void* reserved = VirtualAlloc(nullptr, kAddressSpace, MEM_RESERVE, PAGE_NOACCESS);
    const bool reservable = reserved != nullptr;
    if (reservable) VirtualFree(reserved, 0, MEM_RELEASE);
#else
    // With no access rights and no swap reserved, the mapping costs address space alone, which is
    // what "ulimit -v" restricts.
    void* reserved = mmap(nullptr, kAddressSpace, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    const bool reservable = reserved != MAP_FAILED;
    if (reservable) munmap(reserved, kAddressSpace);
#endif
    if (reservable) return {};
    return yptool::Failure{"too little memory for the checks: " + mib(kAddressSpace) + " of address space cannot be reserved" +
                           kMemoryLimit};
}

yptool::Expected<void> roomInFiles(uint64_t pluginFileBytes) {
#if !defined(_WIN32)
    // A plug-in file of 6 MiB needs 10 MiB here. The soft limit is compared, since that is the one
    // the system enforces on writes.
    const uint64_t needed = pluginFileBytes + kFileRoom;
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed)
        return yptool::Failure{"files may be at most " + std::to_string(limit.rlim_cur) + " bytes long (ulimit -f); the checks write " +
                               std::to_string(needed)};
#else
    (void)pluginFileBytes;
#endif
    return {};
}

yptool::Expected<void> writableFolder(const std::filesystem::path& runFolder) {
    const std::string probe = yptool::utf8Name(runFolder / "room");
    // Writes 65,536 zero bytes, not an empty file, so that a folder that can create files but has
    // no space left is noticed too.
    if (const yptool::Expected<void> written = yptool::writeFilesReplacing({{probe, std::string(64 << 10, '\0')}}); !written)
        return yptool::Failure{"the temporary folder takes no file: " + written.error()};
    // The folder has already proved writable, so a failure to remove the probe file does not
    // change the answer.
    std::error_code ignored;
    std::filesystem::remove(runFolder / "room", ignored);
    return {};
}

}  // namespace

yptool::Expected<void> checkEnvironment(const std::filesystem::path& runFolder, uint64_t pluginFileBytes) {
    // The braced list is built before the loop starts, so all four checks run even if the first
    // fails. The order decides which failure is reported.
    for (const yptool::Expected<void>& found :
         {enoughFileHandles(), enoughMemory(), roomInFiles(pluginFileBytes), writableFolder(runFolder)})
        if (!found) return found;
    return {};
}

}  // namespace ypselftest
