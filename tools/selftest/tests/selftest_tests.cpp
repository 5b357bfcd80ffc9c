// yolta-selftest as a user runs it: on files that are no plug-in, on a plug-in file that crashes in one
// group and fails in another, with GoogleTest's filter, and with a group that runs too long.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tools/selftest/child_process.h"

namespace {

namespace fs = std::filesystem;

// What one run left behind. The -1 stays in place until selftest() copies the child's code, so it
// cannot be mistaken for the 0, 1 or 2 that the tests expect.
struct Outcome {
    int exitCode = -1;
    std::vector<std::string> out, err;  // lines
};

// Binary mode plus the manual removal of one trailing '\r' gives the same lines on both systems,
// so the expected texts need no line endings. A last line without a newline still counts; an empty
// or unopenable file gives an empty vector.
std::vector<std::string> linesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A folder of its own for the files that one test writes.
class Scratch {
public:
    Scratch() {
        std::random_device entropy;
        // Two random numbers in the name keep tests that run at the same time out of each other's
        // folders.
        dir = fs::temp_directory_path() / ("yp_selftest_" + std::to_string(entropy()) + std::to_string(entropy()));
        fs::create_directories(dir);
    }
    ~Scratch() {
        // The overload with an error code does not throw on a file system error, such as a file
        // still in use, which would end the process if it left a destructor.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is returned. Binary mode keeps bytes such as "\r\n"
        // and zeros as given.
        std::ofstream(dir / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return dir / name;
    }
    fs::path dir;
};

// Runs the program as a child with both output streams sent to files, then reads them back. The
// folder is local to the call, so the lines must be copied into the result before it returns.
Outcome selftest(const std::vector<std::string>& args) {
    const Scratch scratch;
    const ypselftest::ChildEnd end = ypselftest::runChild(YP_FILE_YOLTA_SELFTEST, args, (scratch.dir / "out").string(),
                                                          (scratch.dir / "err").string(), 300);
    Outcome run;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns an Outcome.
    EXPECT_EQ(end.how, ypselftest::ChildEnd::How::Exited) << end.what;
    run.exitCode = end.exitCode;
    run.out = linesOf(scratch.dir / "out");
    run.err = linesOf(scratch.dir / "err");
    return run;
}

// Header bytes of the kinds of file that are no plug-in of the other system, each 512 bytes long.
std::string peHeader(uint16_t machine, uint16_t optionalMagic) {
    std::string bytes(512, '\0');
    bytes[0] = 'M', bytes[1] = 'Z';
    bytes[0x3C] = 0x40;  // where the PE header starts
    // Numbers are stored low byte first: machine 0x8664 becomes 0x64, 0x86. The signature and file
    // header take 24 bytes, so the optional header's magic lands at 0x40 + 24 = 0x58; 0x20B marks
    // a 64-bit image and 0x10B a 32-bit one.
    const unsigned char pe[] = {'P', 'E', 0, 0, static_cast<unsigned char>(machine), static_cast<unsigned char>(machine >> 8),
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0, 0x22, 0x20,  // a DLL
                                static_cast<unsigned char>(optionalMagic), static_cast<unsigned char>(optionalMagic >> 8)};
    // The length is passed explicitly because the array contains zero bytes; as many bytes are
    // replaced as are written, so the string stays 512 long.
    bytes.replace(0x40, sizeof pe, reinterpret_cast<const char*>(pe), sizeof pe);
    return bytes;
}
std::string elfHeader(unsigned char elfClass, uint16_t machine) {
    std::string bytes(512, '\0');
    // elfClass is 1 for 32-bit and 2 for 64-bit. The 3 after the 16 identification bytes is the
    // type "shared object", and the machine follows low byte first: 183 becomes 0xB7, 0x00.
    const unsigned char elf[] = {0x7F, 'E', 'L', 'F', elfClass, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 3, 0, static_cast<unsigned char>(machine), static_cast<unsigned char>(machine >> 8)};
    bytes.replace(0, sizeof elf, reinterpret_cast<const char*>(elf), sizeof elf);
    return bytes;
}

// The result has count bytes even if the file is shorter; the rest then stays zero.
std::string firstBytesOf(const char* file, size_t count) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    return bytes;
}

// Exit code 2 and one line naming the file and the problem; no check runs.
TEST(BadInput, OneLineNamesTheFileAndTheProblem) {
    const Scratch scratch;
#if defined(_WIN32)
    const std::string otherSystems = "not a DLL (a Linux ELF file)";
    const std::string noHeader = "not a DLL (no Windows executable header)";
    const std::string unloadable = "cannot load as a plug-in (Windows error ";
    // The loader itself catches the fault of the load notice.
    const std::string loadCrash = "cannot load as a plug-in (Windows error 998)";
#else
    const std::string otherSystems = "not a shared object (a Windows file)";
    const std::string noHeader = "not a shared object (no ELF header)";
    const std::string unloadable = "cannot load as a plug-in: ";
    const std::string loadCrash = "loading it crashed (";
#endif
    struct Case {
        // The problem is only the start of the expected text, so details that vary, such as a
        // system's error text or a file size, can be left off the end.
        std::string path, problem;  // the line is "yolta-selftest: PATH: PROBLEM..."
    };
    std::vector<Case> cases = {
        {(scratch.dir / "missing.sem").string(), "no such file"},
        {scratch.dir.string(), "a folder, not a plug-in file"},
        {scratch.write("text.sem", "Yolta Pellora\r\nnot a plug-in\r\n").string(), noHeader},
        {scratch.write("empty.sem", "").string(), noHeader},
        {scratch.write("damaged.sem", firstBytesOf(YP_FILE_YP_PLUGIN, 1024)).string(), "damaged: the file ends at byte 1024, its contents at byte "},
        {YP_FILE_SELFTEST_NO_EXPORTS, "not a plug-in: no export getModuleProperties"},
        {YP_FILE_SELFTEST_CRASH_AT_LOAD, loadCrash},
    };
#if defined(_WIN32)
    cases.push_back({scratch.write("x64.sem", peHeader(0x8664, 0x20B)).string(),
                     "a 64-bit DLL (machine 0x8664); the host loads 32-bit x86 DLLs only"});
    cases.push_back({scratch.write("arm64.sem", peHeader(0xAA64, 0x20B)).string(), "a 64-bit DLL (machine 0xAA64)"});
    cases.push_back({scratch.write("arm.sem", peHeader(0x01C4, 0x10B)).string(),
                     "a DLL for another processor (machine 0x01C4), not a 32-bit x86 one"});
    cases.push_back({ypselftest::programFile(), "a Windows program, not a DLL"});
    cases.push_back({scratch.write("linux.so", elfHeader(2, 62)).string(), otherSystems});
#else
    cases.push_back({scratch.write("win32.sem", peHeader(0x014C, 0x10B)).string(), otherSystems});
    cases.push_back({scratch.write("x64.dll", peHeader(0x8664, 0x20B)).string(), otherSystems});
    cases.push_back({scratch.write("elf32.so", elfHeader(1, 3)).string(),
                     "a 32-bit ELF file; this program loads 64-bit shared objects only"});
    cases.push_back({scratch.write("arm64.so", elfHeader(2, 183)).string(), "a shared object for another processor (ELF machine 183)"});
    // Class and machine match a 64-bit x86 host here, but nothing usable follows the header, so
    // the refusal is expected from the load itself.
    cases.push_back({scratch.write("bare.so", elfHeader(2, 62)).string(), unloadable});
    cases.push_back({ypselftest::programFile(), unloadable});
#endif
    for (const Case& c : cases) {
        const Outcome run = selftest({c.path});
        EXPECT_EQ(run.exitCode, 2) << c.path;
        EXPECT_EQ(run.out, std::vector<std::string>{}) << c.path;
        // ASSERT, since err[0] is read below and must exist.
        ASSERT_EQ(run.err.size(), 1u) << c.path;
        const std::string start = "yolta-selftest: " + c.path + ": " + c.problem;
        EXPECT_EQ(run.err[0].substr(0, start.size()), start);
    }
}

TEST(BadInput, ACommandLineItCannotReadEndsTheRunWithOneLine) {
    // Naming the type of the first element lets the compiler deduce the list; the bare braces
    // after it could not do so alone. The cases are an unknown option, a zero limit, a missing
    // value and two files.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--no-such-option"},
                                                 {"--timeout", "0"},
                                                 {"--timeout"},
                                                 {YP_FILE_YP_PLUGIN, YP_FILE_YP_PLUGIN}}) {
        const Outcome run = selftest(args);
        EXPECT_EQ(run.exitCode, 2) << args[0];
        EXPECT_EQ(run.out, std::vector<std::string>{}) << args[0];
        ASSERT_EQ(run.err.size(), 1u) << args[0];
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(run.err[0].rfind("yolta-selftest: ", 0), 0u) << run.err[0];
    }
}

// The faulty plug-in file crashes in the description checks and fails one creation check; the other
// groups run all the same and pass.
TEST(GroupRuns, ACrashIsTheFailureOfItsGroupAndTheRunGoesOn) {
    const Outcome run = selftest({"--gtest_filter=ModuleDescription.*:ModuleCreation.*:Record.*:Decoder.*", YP_FILE_SELFTEST_FAULTY_PLUGIN});
    EXPECT_EQ(run.exitCode, 1);
    // One line for each of the four chosen groups plus the totals; the indices below depend on it.
    ASSERT_EQ(run.out.size(), 5u);
    EXPECT_EQ(run.out[0].rfind("FAIL module description: crashed (", 0), 0u) << run.out[0];
    EXPECT_EQ(run.out[1].rfind("FAIL creation: ModuleCreation.RejectsOtherIndicesAndTypes: ", 0), 0u) << run.out[1];
    EXPECT_NE(run.out[1].find("-1,1"), std::string::npos) << "the check's own message: " << run.out[1];
    EXPECT_EQ(run.out[2], "PASS record and dispatcher");
    EXPECT_EQ(run.out[3], "PASS decoder");
    EXPECT_EQ(run.out[4], "2 passed, 2 failed");
}

TEST(GroupRuns, TheFilterChoosesChecksAndGroups) {
    // Patterns after the '-' exclude: Decoder runs without its EveryNote checks and still passes
    // as a group. Groups with no chosen check print no line, and the totals count groups, hence 3.
    const Outcome run = selftest({"--gtest_filter=ModuleDescription.*:Decoder.*:Renderer.Writes*-Decoder.EveryNote*", YP_FILE_YP_PLUGIN});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, (std::vector<std::string>{"PASS module description", "PASS decoder", "PASS renderer", "3 passed, 0 failed"}));
    EXPECT_EQ(run.err, std::vector<std::string>{});
}

TEST(GroupRuns, AGroupThatRunsTooLongIsStopped) {
#if defined(_WIN32)
    // Must be set before the run, as the child can only pick it up from this process's
    // environment.
    _putenv_s("YP_SOAK_MESSAGES", "1000000000");
#else
    setenv("YP_SOAK_MESSAGES", "1000000000", 1);
#endif
    // The limit of one second stops the soak group but not the run, so creation still passes. The
    // lines come in the program's own group order: creation is first although the filter names
    // Soak first.
    const Outcome run = selftest({"--timeout", "1", "--gtest_filter=Soak.*:ModuleCreation.*", YP_FILE_YP_PLUGIN});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, (std::vector<std::string>{"PASS creation", "FAIL soak: did not end within 1 seconds (stopped)",
                                                 "1 passed, 1 failed"}));
}

}  // namespace
