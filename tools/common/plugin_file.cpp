/*
 * Decides whether a file can serve as the plug-in by reading it in steps, from the cheapest test
 * to the deepest, and turns the first thing wrong into one line of text. The path's kind and size
 * are settled before the file is opened; then the first 64 bytes go to the platform's
 * formatProblem, which follows the header to the section or program header table and compares each
 * row's end with the file size. An empty string from formatProblem means nothing was found, and
 * checkPluginFileKind turns any other into a Failure. Loading is a separate step that does not
 * repeat these checks.
 */
#include "tools/common/plugin_file.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "host/plugin_library.h"
#include "tools/common/files.h"

namespace yptool {

namespace {

// `count` bytes at `offset`, or fewer where the file ends.
std::vector<unsigned char> bytesAt(std::FILE* file, uint64_t offset, size_t count) {
    // The buffer shrinks to what fread delivered, so callers learn of a short file by comparing
    // size() with the count they asked for.
    std::vector<unsigned char> bytes(count);
    // The limit is tested before the cast because long has 32 bits on Windows; an offset taken
    // from a damaged header could otherwise turn negative. Such an offset gives no bytes, just as
    // one past the end does.
    if (offset > kMaxPluginFileBytes || std::fseek(file, long(offset), SEEK_SET) != 0) return {};
    bytes.resize(std::fread(bytes.data(), 1, count, file));
    return bytes;
}

// Reads an unsigned number stored lowest byte first: the bytes 4C 01 give 0x4C + (0x01 << 8) =
// 0x014C. Nothing is checked here, so the caller must already know that `at + size` lies within
// `bytes`, and `size` is at most 8. The cast comes before the shift because a byte would otherwise
// be shifted as an int.
uint64_t little(const std::vector<unsigned char>& bytes, size_t at, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) value |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
    return value;
}

// What to do about a file that is no plug-in, or a damaged one.
std::string useTheRightFile() {
#if defined(_WIN32)
    return "; use Yolta Pellora.sem from the release archive";
#else
    return "; use Yolta Pellora.so as the build makes it";
#endif
}

// `wanted` is the offset just past the last byte needed, so a file of exactly that size is whole.
std::string endsEarly(uint64_t fileSize, uint64_t wanted) {
    return "damaged: the file ends at byte " + std::to_string(fileSize) + ", where its contents run to byte " +
           std::to_string(wanted) + " (a copy or download cut short?)" + useTheRightFile();
}

// The size is tested first, so a head of fewer than four bytes is simply no ELF file.
bool isElf(const std::vector<unsigned char>& head) {
    return head.size() >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}
bool isMz(const std::vector<unsigned char>& head) { return head.size() >= 2 && head[0] == 'M' && head[1] == 'Z'; }

#if defined(_WIN32)
// At least four digits, so 0x14C reads as 0x014C in the messages.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

// The host loads 32-bit x86 DLLs: PE header machine 0x014C, PE32 optional header, the DLL flag.
std::string formatProblem(std::FILE* file, uint64_t fileSize, const std::vector<unsigned char>& head) {
    if (!isMz(head))
        return (isElf(head) ? "a Linux library, not a Windows DLL" : "not a DLL: it does not begin as a Windows DLL does") +
               useTheRightFile();
    // The offset of the PE header is stored in the four bytes at 0x3C, which end at 0x40.
    if (head.size() < 0x40) return "damaged: the file ends inside its header, at byte " + std::to_string(head.size()) + useTheRightFile();
    const uint64_t peOffset = little(head, 0x3C, 4);
    // 26 bytes are the 4-byte signature, the 20-byte file header and the 2-byte magic that opens
    // the optional header. An offset that leads past the end gives fewer and is answered like a
    // missing signature.
    const std::vector<unsigned char> pe = bytesAt(file, peOffset, 26);
    if (pe.size() < 26 || pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0)
        return "not a DLL: an MS-DOS program without a Windows header" + useTheRightFile();
    const auto machine = static_cast<uint32_t>(little(pe, 4, 2));
    const uint64_t sections = little(pe, 6, 2);
    const uint64_t optionalSize = little(pe, 20, 2);
    const uint64_t characteristics = little(pe, 22, 2);
    const uint64_t optionalMagic = little(pe, 24, 2);
    // Comes before the general machine test so that x64 (0x8664), ARM64 (0xAA64) and the PE32+
    // magic (0x20B) are reported as 64-bit rather than as another processor.
    if (machine == 0x8664 || machine == 0xAA64 || optionalMagic == 0x20B)
        return "a 64-bit DLL (machine " + hex(machine) + "), where the host loads 32-bit x86 DLLs only" + useTheRightFile();
    if (machine != 0x014C)
        return "a DLL for another processor (machine " + hex(machine) + "), not a 32-bit x86 one" + useTheRightFile();
    // 0x2000 is the flag that marks a DLL; an ordinary .exe lacks it.
    if ((characteristics & 0x2000) == 0) return "a Windows program, not a DLL" + useTheRightFile();
    // Each section's bytes: size at +16 and offset at +20 of its 40-byte row.
    const uint64_t table = peOffset + 24 + optionalSize;
    const std::vector<unsigned char> rows = bytesAt(file, table, static_cast<size_t>(40 * sections));
    if (rows.size() < 40 * sections) return endsEarly(fileSize, table + 40 * sections);
    for (uint64_t i = 0; i < sections; ++i) {
        // Both fields have 32 bits and are added in 64, so the sum cannot wrap. A section at
        // offset 1024 with 512 bytes ends at 1536, which a file of 1500 bytes does not reach.
        const uint64_t end = little(rows, 40 * i + 20, 4) + little(rows, 40 * i + 16, 4);
        if (end > fileSize) return endsEarly(fileSize, end);
    }
    return {};
}
#else
// This program loads shared objects of its own kind: 64-bit little-endian ELF, type ET_DYN, this machine.
std::string formatProblem(std::FILE* file, uint64_t fileSize, const std::vector<unsigned char>& head) {
    if (!isElf(head))
        return (isMz(head) ? "a Windows file, not a shared object" : "not a shared object: it does not begin as an ELF file does") +
               useTheRightFile();
    // Type and machine are the two-byte fields at 16 and 18, so 20 bytes are needed before either
    // is read.
    if (head.size() < 20) return "damaged: the file ends inside its header, at byte " + std::to_string(head.size()) + useTheRightFile();
    // Byte 4 is the ELF class, 1 for 32-bit and 2 for 64-bit; it has to match the pointer size of
    // this build.
    if (head[4] != (sizeof(void*) == 8 ? 2 : 1))
        return std::string("a ") + (head[4] == 1 ? "32" : "64") + "-bit ELF file, where this program loads " +
               (sizeof(void*) == 8 ? "64" : "32") + "-bit shared objects only" + useTheRightFile();
    // Byte 5 gives the byte order. It is tested before the fields below because little() would
    // read big-endian ones wrongly.
    if (head[5] != 1) return "a shared object for another machine (big-endian ELF)" + useTheRightFile();
    const uint64_t type = little(head, 16, 2);
    if (type != 3) return "an ELF file of type " + std::to_string(type) + ", not a shared object" + useTheRightFile();
#if defined(__x86_64__)
    // 62 is the ELF number for x86-64. Builds for other processors do not compare the machine
    // here.
    const uint64_t machine = little(head, 18, 2);
    if (machine != 62)
        return "a shared object for another processor (ELF machine " + std::to_string(machine) + ")" + useTheRightFile();
#endif
    // The offsets below are those of the 64-bit header, so a 32-bit file is accepted without a
    // look at its segments.
    if (head[4] != 2) return {};
    if (head.size() < 64) return endsEarly(fileSize, 64);
    // Every segment the loader maps: offset at +8 and file size at +32 of each 64-bit program header.
    const uint64_t table = little(head, 32, 8), rowSize = little(head, 54, 2), count = little(head, 56, 2);
    // A 64-bit program header has 56 bytes; a shorter row would not hold the fields read from it
    // below. With no rows there is nothing to read, and the row size does not matter.
    if (rowSize < 56 && count > 0) return "damaged: program headers of " + std::to_string(rowSize) + " bytes" + useTheRightFile();
    const std::vector<unsigned char> rows = bytesAt(file, table, static_cast<size_t>(rowSize * count));
    if (rows.size() < rowSize * count) return endsEarly(fileSize, table + rowSize * count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t end = little(rows, rowSize * i + 8, 8) + little(rows, rowSize * i + 32, 8);
        if (end > fileSize) return endsEarly(fileSize, end);
    }
    return {};
}
#endif

}  // namespace

Expected<void> checkPluginFileKind(const std::string& path) {
    const PathFacts facts = inspectPath(path);
    switch (facts.kind) {
        case PathKind::missing: return Failure{"no such file"};
        case PathKind::symlinkLoop: return Failure{"a loop of symbolic links, not a file"};
        case PathKind::folder: return Failure{"a folder, not a plug-in file"};
        case PathKind::notRegular: return Failure{"a device or a pipe, not a plug-in file"};
        case PathKind::unreadable: return Failure{"cannot be read"};
        case PathKind::file: break;
    }
    // Refused on the size alone, before the file is opened.
    if (facts.size > kMaxPluginFileBytes)
        return Failure{"too large for a plug-in file: " + std::to_string(facts.size) + " bytes, where a plug-in file has at most " +
                       std::to_string(kMaxPluginFileBytes) + " bytes (" + std::to_string(kMaxPluginFileBytes >> 20) + " MiB)" +
                       useTheRightFile()};
    if (facts.size == 0) return Failure{"an empty file (0 bytes), not a plug-in file" + useTheRightFile()};
    std::FILE* file = openFile(path, "rb");
    if (file == nullptr) return Failure{"cannot be read"};
    // 64 bytes cover the fixed header of either format: the MS-DOS header up to 0x40, and the
    // whole 64-bit ELF header.
    std::string problem = formatProblem(file, facts.size, bytesAt(file, 0, 64));
    std::fclose(file);
    if (!problem.empty()) return Failure{std::move(problem)};
    return {};
}

// Hands the file straight to the loader without calling checkPluginFileKind, so a caller that
// wants the wrong kind refused first must call that itself. The library object is local, and the
// caller gets only the outcome.
Expected<void> checkPluginLoads(const std::string& path) {
    yphost::PluginLibrary library;
    std::string error;
    if (!library.load(path, error)) return Failure{std::move(error)};
    return {};
}

// Only the last part of platformFileName is used, whatever folder it may carry. When the program's
// own path is not known, the bare name is returned, which is then relative to the current folder.
std::string pluginFileBesideProgram() {
    const std::filesystem::path fileName = std::filesystem::path(yphost::PluginLibrary::platformFileName()).filename();
    const std::string self = programFile();
    if (self.empty()) return utf8Name(fileName);
    return utf8Name(pathFromUtf8(self).parent_path() / fileName);
}

}  // namespace yptool
