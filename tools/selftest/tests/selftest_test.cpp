// yolta-selftest as a user runs it: on files that are no plug-in, on plug-in files that crash or hang in
// creation or in one group and fail in another, with GoogleTest's filter, with a group that runs too long,
// with names in any script, and what it leaves in the temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/in_words.h"
#include "tools/common/files.h"
#include "host/unicode.h"
#include "tools/common/processes.h"
#include "tools/common/version.h"
#include "tools/selftest/child_process.h"
#include "tools/selftest/run_folder.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>

#include <cerrno>
#endif

namespace {

namespace fs = std::filesystem;
using yptool::pathFromUtf8;
using yptool::utf8Name;

// What one run of the program leaves behind. exitCode stays -1 unless the process ended by itself,
// so a run that was stopped or crashed cannot be mistaken for one of the program's own codes 0, 1
// and 2.
struct Outcome {
    int exitCode = -1;
    std::vector<std::string> out, err;  // lines
};

// Binary mode keeps every byte as stored, which the byte-for-byte comparison of a plug-in file
// needs. A file that cannot be opened gives an empty string, not an error.
std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Opened as binary and stripped of one trailing carriage return per line, so the same expectations
// hold on Windows and Linux. "a\r\n\nb" gives "a", "" and "b"; an empty or missing file gives no
// lines at all, which the tests compare with an empty vector.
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
    // Two random numbers in the name keep test programs running at the same time out of each
    // other's folders.
    Scratch() {
        std::random_device entropy;
        dir = fs::temp_directory_path() / ("yp_selftest_" + std::to_string(entropy()) + std::to_string(entropy()));
        fs::create_directories(dir);
    }
    // The overload with an error code does not throw, as a destructor must not; a folder that
    // cannot be removed simply stays.
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // The stream is a temporary, so it is closed at the end of its statement and the file is
    // complete before its path is returned. An existing file of that name is replaced.
    fs::path write(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir / pathFromUtf8(name), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return dir / pathFromUtf8(name);
    }
    // Only builds the UTF-8 name and creates nothing, so it also serves for files that must be
    // missing or that the child is to write.
    std::string name(const std::string& file) const { return utf8Name(dir / pathFromUtf8(file)); }
    fs::path dir;
};

// The temporary folder of the programs this process starts, while it lives.
class TemporaryFolderOfChildren {
public:
    // Works through this process's own environment, which children inherit. The Scratch inside
    // selftest() therefore lands in this folder too; it is gone again when selftest() returns, so
    // a listing of the folder afterwards shows only what the runs left.
    explicit TemporaryFolderOfChildren(const fs::path& folder) {
        fs::create_directories(folder);
#if defined(_WIN32)
        SetEnvironmentVariableW(L"TMP", folder.c_str());
#else
        const char* before = std::getenv("TMPDIR");
        // Copied before setenv, which may invalidate the pointer that getenv returned. hadOne
        // tells a variable that was set but empty from one that was not set, so the destructor can
        // put back either state.
        if (before != nullptr) saved = before, hadOne = true;
        setenv("TMPDIR", folder.c_str(), 1);
#endif
    }
    ~TemporaryFolderOfChildren() {
#if defined(_WIN32)
        SetEnvironmentVariableW(L"TMP", nullptr);
#else
        if (hadOne) {
            setenv("TMPDIR", saved.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
#endif
    }

private:
    std::string saved;
    bool hadOne = false;
};

// Runs the program to its end with both output streams sent to files in a scratch folder, then
// reads them back as lines. The folder is removed on return, so the Outcome holds copies of all
// that a test may look at.
Outcome selftest(const std::vector<std::string>& args, int stopAfterSeconds = 300) {
    const Scratch scratch;
    const ypselftest::ChildEnd end = ypselftest::runChild(YP_FILE_YOLTA_SELFTEST, args, scratch.name("out"),
                                                          scratch.name("err"), stopAfterSeconds);
    Outcome run;
    // With the default limit a run has to end by itself, and anything else fails the calling test
    // here. A caller that passes another limit means to have the run stopped, so nothing is
    // expected of its end.
    if (stopAfterSeconds == 300) {
        EXPECT_EQ(end.how, ypselftest::ChildEnd::How::Exited) << end.what;
    }
    run.exitCode = end.how == ypselftest::ChildEnd::How::Exited ? end.exitCode : -1;
    run.out = linesOf(scratch.dir / "out");
    run.err = linesOf(scratch.dir / "err");
    return run;
}

// A PASS or FAIL line without the group's time at its end, which it must have; other lines as they are.
std::string timeless(const std::string& line) {
    // Matches the time only at the very end of a line and only with two decimals: "PASS decoder
    // (0.42 s)" becomes "PASS decoder".
    static const std::regex time(" \\([0-9]+\\.[0-9][0-9] s\\)$");
    const bool timed = line.rfind("PASS ", 0) == 0 || line.rfind("FAIL ", 0) == 0;
    // Checks both directions: a PASS or FAIL line without a time fails the test, and so does a
    // SKIP or totals line that has one.
    EXPECT_EQ(std::regex_search(line, time), timed) << line;
    return timed ? std::regex_replace(line, time, "") : line;
}
std::vector<std::string> timeless(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) out.push_back(timeless(line));
    return out;
}

// Sorted because a directory iterator gives its entries in no particular order, and the tests
// compare whole lists. Subfolders are named but not entered.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(utf8Name(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// Header bytes of the kinds of file that are no plug-in of the other system, each 512 bytes long.
std::string peHeader(uint16_t machine, uint16_t optionalMagic) {
    std::string bytes(512, '\0');
    bytes[0] = 'M', bytes[1] = 'Z';
    bytes[0x3C] = 0x40;  // where the PE header starts
    // Two-byte values are stored low byte first, so machine 0x8664 becomes 0x64, 0x86. The
    // elements are unsigned because values such as 0xF0 do not fit a signed char in a braced list.
    const unsigned char pe[] = {'P', 'E', 0, 0, static_cast<unsigned char>(machine), static_cast<unsigned char>(machine >> 8),
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0, 0x22, 0x20,  // a DLL
                                static_cast<unsigned char>(optionalMagic), static_cast<unsigned char>(optionalMagic >> 8)};
    // Replaces exactly as many bytes as it inserts, so the header stays 512 bytes long with zeros
    // around the fields.
    bytes.replace(0x40, sizeof pe, reinterpret_cast<const char*>(pe), sizeof pe);
    return bytes;
}
// Only the class and the machine vary. The tests use class 1 for the 32-bit refusal and class 2
// for the rest, so each file is refused for the one field that differs. The machine is stored low
// byte first.
std::string elfHeader(unsigned char elfClass, uint16_t machine) {
    std::string bytes(512, '\0');
    const unsigned char elf[] = {0x7F, 'E', 'L', 'F', elfClass, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 3, 0, static_cast<unsigned char>(machine), static_cast<unsigned char>(machine >> 8)};
    bytes.replace(0, sizeof elf, reinterpret_cast<const char*>(elf), sizeof elf);
    return bytes;
}

// Exit code 2 and one line naming the file and the problem; no check runs.
TEST(BadInput, OneLineNamesTheFileAndTheProblem) {
    const Scratch scratch;
#if defined(_WIN32)
    const std::string use = "; use Yolta Pellora.sem from the release archive";
    const std::string otherSystems = "a Linux library, not a Windows DLL" + use;
    const std::string noHeader = "not a DLL: it does not begin as a Windows DLL does" + use;
    const std::string unloadable = "cannot load as a plug-in: ";
    // The loader itself catches the fault of the load notice.
    const std::string loadCrash = "cannot load as a plug-in: it crashed as it loaded (Windows error 998)";
#else
    const std::string use = "; use Yolta Pellora.so as the build makes it";
    const std::string otherSystems = "a Windows file, not a shared object" + use;
    const std::string noHeader = "not a shared object: it does not begin as an ELF file does" + use;
    const std::string unloadable = "cannot load as a plug-in: ";
    const std::string loadCrash = "loading it crashed (";
#endif
    const fs::path huge = scratch.write("huge.sem", "MZ");
    fs::resize_file(huge, (64u << 20) + 1);
    struct Case {
        std::string path, problem;  // the line is "yolta-selftest: PATH: PROBLEM..."
        bool afterDoubleDash = false;
    };
    std::vector<Case> cases = {
        {scratch.name("missing.sem"), "no such file"},
        {utf8Name(scratch.dir), "a folder, not a plug-in file"},
        {scratch.name("text.sem"), noHeader},
        {scratch.name("empty.sem"), "an empty file (0 bytes), not a plug-in file" + use},
        {scratch.name("damaged.sem"), "damaged: the file ends at byte 1024, where its contents run to byte "},
        {utf8Name(huge), "too large for a plug-in file: 67108865 bytes, where a plug-in file has at most 67108864 bytes (64 MiB)" + use},
        {YP_FILE_SELFTEST_NO_EXPORTS, "not a plug-in: it has no export getModuleProperties, which the host needs"},
        {YP_FILE_SELFTEST_CRASH_AT_LOAD, loadCrash},
        // A path that begins with "/" is a path, and after "--" so is one that begins with "-".
        {"/no/such/folder/Yolta Pellora.sem", "no such file"},
        {"--list", "no such file", true},
        {"-x.sem", "no such file", true},
    };
    scratch.write("text.sem", "Yolta Pellora\r\nnot a plug-in\r\n");
    scratch.write("empty.sem", "");
    scratch.write("damaged.sem", contentsOf(YP_FILE_YP_PLUGIN).substr(0, 1024));
#if defined(_WIN32)
    cases.push_back({scratch.write("x64.sem", peHeader(0x8664, 0x20B)).string(),
                     "a 64-bit DLL (machine 0x8664), where the host loads 32-bit x86 DLLs only" + use});
    cases.push_back({scratch.write("arm64.sem", peHeader(0xAA64, 0x20B)).string(), "a 64-bit DLL (machine 0xAA64)"});
    cases.push_back({scratch.write("arm.sem", peHeader(0x01C4, 0x10B)).string(),
                     "a DLL for another processor (machine 0x01C4), not a 32-bit x86 one" + use});
    cases.push_back({yptool::programFile(), "a Windows program, not a DLL" + use});
    cases.push_back({scratch.write("linux.so", elfHeader(2, 62)).string(), otherSystems});
#else
    cases.push_back({scratch.write("win32.sem", peHeader(0x014C, 0x10B)).string(), otherSystems});
    cases.push_back({scratch.write("x64.dll", peHeader(0x8664, 0x20B)).string(), otherSystems});
    cases.push_back({scratch.write("elf32.so", elfHeader(1, 3)).string(),
                     "a 32-bit ELF file, where this program loads 64-bit shared objects only" + use});
    cases.push_back({scratch.write("arm64.so", elfHeader(2, 183)).string(), "a shared object for another processor (ELF machine 183)" + use});
    cases.push_back({scratch.write("bare.so", elfHeader(2, 62)).string(), unloadable});
    cases.push_back({yptool::programFile(), unloadable});
#endif
    for (const Case& c : cases) {
        const Outcome run = selftest(c.afterDoubleDash ? std::vector<std::string>{"--", c.path} : std::vector<std::string>{c.path});
        EXPECT_EQ(run.exitCode, 2) << c.path;
        EXPECT_EQ(run.out, std::vector<std::string>{}) << c.path;
        ASSERT_EQ(run.err.size(), 1u) << c.path;
        const std::string start = "yolta-selftest: " + c.path + ": " + c.problem;
        EXPECT_EQ(run.err[0].substr(0, start.size()), start);
    }
}

TEST(BadInput, ACommandLineItCannotReadEndsTheRunWithOneLine) {
    // The first list spells out its type, and the type of the bare lists after it is deduced from
    // that. The cases cover unknown options, values that are zero, no number or absent, a real
    // GoogleTest flag that the program does not take, and two plug-in files at once.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--no-such-option"},
                                                 {"--timeout", "0"},
                                                 {"--timeout", "x"},
                                                 {"--timeout"},
                                                 {"--junit"},
                                                 {"--gtest_no_such_flag"},
                                                 {"--gtest_output=xml:report.xml"},
                                                 {YP_FILE_YP_PLUGIN, YP_FILE_YP_PLUGIN}}) {
        const Outcome run = selftest(args);
        EXPECT_EQ(run.exitCode, 2) << args[0];
        EXPECT_EQ(run.out, std::vector<std::string>{}) << args[0];
        ASSERT_EQ(run.err.size(), 1u) << args[0];
        EXPECT_EQ(run.err[0].rfind("yolta-selftest: ", 0), 0u) << run.err[0];
    }
}

TEST(Options, VersionAndHelpPrintAndRunNothing) {
    // The plug-in named here never returns from makeModule, so a program that went on to the
    // checks after printing its version could not end this quickly and cleanly with a single line.
    const Outcome version = selftest({"--version", YP_FILE_SELFTEST_HANG_IN_MAKE});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::vector<std::string>{std::string("yolta-selftest ") + yptool::programVersion()});
    const Outcome help = selftest({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    ASSERT_FALSE(help.out.empty());
    // The lines are joined into one text so that an option is found wherever the help mentions it,
    // and the search for "--child" covers the whole help at once.
    const std::string all = [&] {
        std::string text;
        for (const std::string& line : help.out) text += line + "\n";
        return text;
    }();
    for (const char* option : {"--timeout", "--list", "--junit", "--details", "--version", "--gtest_filter"})
        EXPECT_NE(all.find(option), std::string::npos) << option;
    EXPECT_EQ(all.find("--child"), std::string::npos) << "the children's options are the program's own";
}

// A filter that chooses no check is a command line that does nothing: exit code 2 and one line.
TEST(Options, AFilterThatChoosesNoCheckIsRefused) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--gtest_filter=Nothing.*", YP_FILE_YP_PLUGIN},
                                                 {"--list", "--gtest_filter=Nothing.*:Neither.*"}}) {
        const Outcome run = selftest(args);
        EXPECT_EQ(run.exitCode, 2) << args[0];
        EXPECT_EQ(run.out, std::vector<std::string>{}) << args[0];
        ASSERT_EQ(run.err.size(), 1u) << args[0];
        EXPECT_EQ(run.err[0].rfind("yolta-selftest: --gtest_filter=N", 0), 0u) << run.err[0];
        EXPECT_NE(run.err[0].find(" matches no check"), std::string::npos) << run.err[0];
    }
}

// The groups, each with what it checks in a user's words, as GoogleTest's filter selects them; with
// --details their checks too. No plug-in file is needed.
TEST(Options, ListPrintsTheGroupsWithWhatEachChecks) {
    const std::string filter = "--gtest_filter=Decoder.*:ModuleCreation.Works*-Decoder.EveryNote*";
    const Outcome run = selftest({"--list", filter, "missing.sem"});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.out.size(), 2u);
    EXPECT_EQ(run.out[0], "creation: the host makes instances of the module, and none of a type it does not offer (1 check)");
    const std::string decoder = "decoder: MIDI notes turn the twelve outputs on and off, and every message goes on to MIDI Out (";
    EXPECT_EQ(run.out[1].rfind(decoder, 0), 0u) << run.out[1];
    EXPECT_EQ(run.err, std::vector<std::string>{});

    const Outcome detailed = selftest({"--list", "--details", filter});
    ASSERT_GE(detailed.out.size(), 4u);
    EXPECT_EQ(detailed.out[0], run.out[0]);
    EXPECT_EQ(detailed.out[1], "  ModuleCreation.WorksWithoutAHostCallback");
    EXPECT_EQ(detailed.out[2], run.out[1]);
    const size_t checks = detailed.out.size() - 3;
    EXPECT_EQ(run.out[1], decoder + std::to_string(checks) + " checks)");
    for (size_t i = 3; i < detailed.out.size(); ++i) {
        EXPECT_EQ(detailed.out[i].rfind("  Decoder.", 0), 0u) << detailed.out[i];
        EXPECT_EQ(detailed.out[i].find("EveryNote"), std::string::npos) << detailed.out[i];
    }
}

// A failed check's line is its own sentence with its name after it; --details gives the whole record,
// naming the source file from the project's top.
TEST(GroupRuns, AFailureSaysWhatThePluginDidInOneSentence) {
    const Outcome run = selftest({"--details", "--gtest_filter=ModuleCreation.Rejects*", YP_FILE_SELFTEST_FAULTY_PLUGIN});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(timeless(run.out), (std::vector<std::string>{"FAIL creation: makeModule(-1, 1, ...) made an instance, though the module "
                                                           "offers only index 0, type 1 [ModuleCreation.RejectsOtherIndicesAndTypes]",
                                                           "0 passed, 1 failed, 0 skipped"}));
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err[0].rfind("ModuleCreation.RejectsOtherIndicesAndTypes, tests/description_test.cpp:", 0), 0u) << run.err[0];
    EXPECT_NE(std::find(run.err.begin(), run.err.end(),
                        "in words: makeModule(-1, 1, ...) made an instance, though the module offers only index 0, type 1"),
              run.err.end());
}

// The sentence of a failure's text, where GoogleTest's text, its traces and other lines stand around it.
TEST(FailLine, TakesTheChecksSentenceFromTheFailure) {
    struct Case {
        std::string failure, sentence;
    };
    const Case cases[] = {
        {"Value of: x\n  Actual: true\nExpected: false\nin words: output C stayed at 0.0", "output C stayed at 0.0"},
        {"Expected equality of these values:\n  a\nin words: a block wrote sample 3\nGoogle Test trace:\ntests/x.cpp:9: case 2",
         "a block wrote sample 3"},
        {"in words: Open answered 1", "Open answered 1"},
        {"Expected equality of these values:\n  a\n    Which is: 1\n  b\n    Which is: 2", ""},
        {"Value of: text\n  Actual: \"an in words: inside\"\nExpected: empty", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(yptest::sentenceOf(c.failure), c.sentence) << c.failure;
}

// The faulty plug-in file crashes in the description checks and fails one creation check; the other
// groups run all the same and pass.
TEST(GroupRuns, ACrashIsTheFailureOfItsGroupAndTheRunGoesOn) {
    const Outcome run = selftest({"--gtest_filter=ModuleDescription.*:ModuleCreation.*:Record.*:Decoder.*", YP_FILE_SELFTEST_FAULTY_PLUGIN});
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<std::string> lines = timeless(run.out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("FAIL module description: crashed (", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(") [ModuleDescription."), std::string::npos) << "names the check that crashed: " << lines[0];
    EXPECT_EQ(lines[1], "FAIL creation: makeModule(-1, 1, ...) made an instance, though the module offers only index 0, type 1 "
                        "[ModuleCreation.RejectsOtherIndicesAndTypes]");
    EXPECT_EQ(lines[2], "PASS record and dispatcher");
    EXPECT_EQ(lines[3], "PASS decoder");
    EXPECT_EQ(lines[4], "2 passed, 2 failed, 0 skipped");
}

TEST(GroupRuns, TheFilterChoosesChecksAndGroups) {
    // The renderer pattern may pick only some of that group's checks, yet the group gets one
    // ordinary PASS line. The totals count groups, not checks, hence 3.
    const Outcome run = selftest({"--gtest_filter=ModuleDescription.*:Decoder.*:Renderer.Writes*-Decoder.EveryNote*", YP_FILE_YP_PLUGIN});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(timeless(run.out),
              (std::vector<std::string>{"PASS module description", "PASS decoder", "PASS renderer", "3 passed, 0 failed, 0 skipped"}));
    EXPECT_EQ(run.err, std::vector<std::string>{});
}

TEST(GroupRuns, AGroupThatRunsTooLongIsStopped) {
#if defined(_WIN32)
    _putenv_s("YP_SOAK_MESSAGES", "1000000000");
#else
    setenv("YP_SOAK_MESSAGES", "1000000000", 1);
#endif
    const Outcome run = selftest({"--timeout", "1", "--gtest_filter=Soak.*:ModuleCreation.*", YP_FILE_YP_PLUGIN});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(timeless(run.out),
              (std::vector<std::string>{"PASS creation",
                                        "FAIL soak: timed out after 1 s (while running Soak.GeneratedMessagesMatchTheModel)",
                                        "1 passed, 1 failed, 0 skipped"}));
}

#if !defined(_WIN32)
// Every process that a check starts, and every process those start, ends with the check's process:
// here makeModule starts a child, and the child a grandchild in a session of its own.
TEST(GroupRuns, EveryProcessThePluginStartsEndsWithItsGroup) {
    const Scratch scratch;
    const std::string record = scratch.name("started");
    setenv("YP_FORKED_PIDS", record.c_str(), 1);
    const Outcome run = selftest({"--gtest_filter=ModuleCreation.*:Decoder.*", YP_FILE_SELFTEST_FORK_IN_MAKE});
    unsetenv("YP_FORKED_PIDS");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(timeless(run.out), (std::vector<std::string>{"PASS creation", "PASS decoder", "2 passed, 0 failed, 0 skipped"}));
    std::vector<pid_t> started;
    for (const std::string& line : linesOf(record)) started.push_back(pid_t(std::stol(line)));
    EXPECT_EQ(started.size(), 6u) << "a child and a grandchild of each of the probe and the two groups";
    for (const pid_t pid : started) EXPECT_TRUE(pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) << "process " << pid << " still runs";
}
#endif

// When no instance can be made, creation fails once and every group that needs an instance is not run;
// a hang costs one timeout and ends the run.
TEST(GroupRuns, ACreationThatCrashesOrHangsSkipsTheGroupsThatNeedAnInstance) {
    struct Case {
        const char* plugin;
        std::string creation;    // the creation line, less its time
        bool hangs;
    };
    const Case cases[] = {
        {YP_FILE_SELFTEST_CRASH_IN_MAKE, "FAIL creation: makeModule crashed (", false},
        {YP_FILE_SELFTEST_HANG_IN_MAKE, "FAIL creation: timed out after 2 s (while in makeModule)", true},
    };
    for (const Case& c : cases) {
        // Not its version resource: these files have none.
        const Outcome run = selftest({"--timeout", "2", "--gtest_filter=-VersionResource.*", c.plugin});
        EXPECT_EQ(run.exitCode, 1) << c.plugin;
        ASSERT_GE(run.out.size(), 4u) << c.plugin;
        int passed = 0, skipped = 0, creations = 0;
        for (size_t i = 0; i + 1 < run.out.size(); ++i) {
            const std::string line = timeless(run.out[i]);
            const bool describesOnly = line.find(" module description") != std::string::npos;
            if (line.rfind("FAIL creation: ", 0) == 0) {
                ++creations;
                EXPECT_EQ(line.substr(0, c.creation.size()), c.creation);
            } else if (c.hangs) {
                EXPECT_EQ(line.rfind("SKIP ", 0), 0u) << line;
                EXPECT_EQ(line.substr(line.size() - 29), ": not run: creation timed out") << line;
                ++skipped;
            } else if (describesOnly) {
                EXPECT_EQ(line.rfind("PASS ", 0), 0u) << "the module can still be described: " << line;
                ++passed;
            } else {
                EXPECT_EQ(line.rfind("SKIP ", 0), 0u) << line;
                EXPECT_EQ(line.substr(line.size() - 26), ": not run: creation failed") << line;
                ++skipped;
            }
        }
        EXPECT_EQ(creations, 1) << c.plugin;
        EXPECT_GE(skipped, 8) << c.plugin;
        EXPECT_EQ(run.out.back(), std::to_string(passed) + " passed, 1 failed, " + std::to_string(skipped) + " skipped");
    }
}

// One test suite per group and one test case per check, each check as it ended; as --list names them.
TEST(JunitReport, HoldsEveryCheckOfTheRun) {
    const Scratch scratch;
    const std::string filter = "--gtest_filter=ModuleDescription.*:ModuleCreation.*:Decoder.*";
    const std::string report = scratch.name("report.xml");
    scratch.write("report.xml", "an older report");
    const Outcome run = selftest({"--junit", report, filter, YP_FILE_SELFTEST_FAULTY_PLUGIN});
    EXPECT_EQ(run.exitCode, 1);
    const std::string xml = contentsOf(pathFromUtf8(report));
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"yolta-selftest\"", 0), 0u) << xml;
    EXPECT_NE(xml.find("<testsuite name=\"module description\" tests=\"2\" failures=\"1\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<testsuite name=\"decoder\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<testcase name=\"RejectsOtherIndicesAndTypes\" classname=\"ModuleCreation\""), std::string::npos) << xml;
    const size_t failed = xml.find("\n", xml.find("<testcase name=\"RejectsOtherIndicesAndTypes\""));
    EXPECT_EQ(xml.substr(failed - 2, 23), "\">\n      <failure messa") << "the failed check's case holds its failure: " << xml;
    EXPECT_NE(xml.find("crashed (", xml.find("<testsuite name=\"module description\"")), std::string::npos) << xml;

    const Outcome listed = selftest({"--list", "--details", filter});
    size_t checks = 0, cases = 0;
    for (const std::string& line : listed.out) checks += line.rfind("  ", 0) == 0;
    for (size_t at = xml.find("<testcase "); at != std::string::npos; at = xml.find("<testcase ", at + 1)) ++cases;
    EXPECT_EQ(cases, checks);
    EXPECT_EQ(entriesOf(scratch.dir), std::vector<std::string>{"report.xml"}) << "no temporary file stays beside it";
}

TEST(JunitReport, NeverGoesOverThePluginFileOrIntoAMissingFolder) {
    const Scratch scratch;
    // Works on a copy, since a program that failed this test would overwrite the file it is given.
    const std::string plugin = scratch.name("Yolta Pellora" + fs::path(YP_FILE_YP_PLUGIN).extension().string());
    fs::copy_file(YP_FILE_YP_PLUGIN, pathFromUtf8(plugin));
    const std::string bytes = contentsOf(pathFromUtf8(plugin));
    // The extra "." makes a different string for the same file, so comparing the two names as text
    // would not be enough to protect the plug-in.
    const std::string otherSpelling = utf8Name(scratch.dir / "." / pathFromUtf8(plugin).filename());
    for (const std::string& report : {plugin, otherSpelling, scratch.name("missing/report.xml"), utf8Name(scratch.dir)}) {
        const Outcome run = selftest({"--junit", report, "--gtest_filter=Decoder.*", plugin});
        EXPECT_EQ(run.exitCode, 2) << report;
        // No PASS line either: the report's path must be refused before any group has run, not
        // when the report is due to be written.
        EXPECT_EQ(run.out, std::vector<std::string>{}) << report;
        ASSERT_EQ(run.err.size(), 1u) << report;
        EXPECT_EQ(run.err[0].rfind("yolta-selftest: " + report + ": ", 0), 0u) << run.err[0];
    }
    EXPECT_EQ(contentsOf(pathFromUtf8(plugin)), bytes);
}

// Every file of a run goes into a folder of its own in the temporary folder, and goes with the run: the
// churn group's copy of the plug-in file too, here from a group stopped while it has the copy loaded.
// A run that is killed leaves its folder, and the next run removes it, but never the folder of a run
// that is alive.
TEST(TemporaryFiles, NoneStaysAndAKilledRunsFolderGoesAtTheNextRun) {
    const Scratch scratch;
    const fs::path temporary = scratch.dir / pathFromUtf8("temp 日本 ü \xF0\x9D\x84\x9E");  // U+1D11E, outside the BMP
    const TemporaryFolderOfChildren children(temporary);
    const std::string alive = std::string(ypselftest::RunFolder::kPrefix) + std::to_string(yptool::currentProcessId()) + "-1";
    const std::string dead = std::string(ypselftest::RunFolder::kPrefix) + "99999999-1";  // no system gives this id
    for (const std::string& run : {alive, dead}) {
        fs::create_directories(temporary / run);
        std::ofstream(temporary / run / "file") << "left by a run";
    }

    const Outcome run = selftest({"--timeout", "2", "--gtest_filter=Churn.LoadedAndUnloaded*:ModuleCreation.*", YP_FILE_SELFTEST_HANG_IN_COPY});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(timeless(run.out),
              (std::vector<std::string>{"PASS creation",
                                        "FAIL churn: timed out after 2 s (while running Churn.LoadedAndUnloadedTwoHundredTimes)",
                                        "1 passed, 1 failed, 0 skipped"}));
    EXPECT_EQ(entriesOf(temporary), std::vector<std::string>{alive});

    // Killed while its probe hangs: its folder stays until the next run.
    const Outcome killed = selftest({"--timeout", "100", YP_FILE_SELFTEST_HANG_IN_MAKE}, 2);
    EXPECT_EQ(killed.exitCode, -1);
    std::vector<std::string> left = entriesOf(temporary);
    EXPECT_EQ(left.size(), 2u);
    EXPECT_EQ(selftest({"--list"}).exitCode, 0);
    EXPECT_EQ(entriesOf(temporary), std::vector<std::string>{alive});
}

// Names in any script, outside the Basic Multilingual Plane too, for the plug-in file and the folders
// around it: taken, loaded, copied and printed as they are.
TEST(Names, AnyScriptInThePluginFileAndItsFolders) {
    const Scratch scratch;
    const fs::path folder = scratch.dir / pathFromUtf8("Módulos 日本 \xF0\x9F\x8E\xB9");  // U+1F3B9
    fs::create_directories(folder);
    const std::string plugin = utf8Name(folder / pathFromUtf8("Yolta Pellora \xF0\x9D\x84\x9E" + fs::path(YP_FILE_YP_PLUGIN).extension().string()));
    fs::copy_file(YP_FILE_YP_PLUGIN, pathFromUtf8(plugin));
    const TemporaryFolderOfChildren children(folder / pathFromUtf8("temp ü"));

    const std::string report = utf8Name(folder / pathFromUtf8("報告 \xF0\x9D\x84\x9E.xml"));
    const Outcome run = selftest({"--junit", report, "--gtest_filter=ModuleDescription.*:Decoder.*:Churn.*", plugin});
    EXPECT_EQ(run.exitCode, 0) << (run.err.empty() ? "" : run.err[0]);
    EXPECT_EQ(timeless(run.out),
              (std::vector<std::string>{"PASS module description", "PASS decoder", "PASS churn", "3 passed, 0 failed, 0 skipped"}));
    EXPECT_NE(contentsOf(pathFromUtf8(report)).find("<property name=\"plug-in file\" value=\"" + plugin + "\"/>"), std::string::npos);

    const std::string missing = utf8Name(folder / pathFromUtf8("\xF0\x9D\x84\x9E missing.sem"));
    const Outcome notThere = selftest({missing});
    EXPECT_EQ(notThere.exitCode, 2);
    EXPECT_EQ(notThere.err, std::vector<std::string>{"yolta-selftest: " + missing + ": no such file"});
}

// A machine that lacks what the checks need is told so in one line, exit code 2, and no group runs:
// natively too few file handles, too little memory, a limit on the size of files; everywhere a
// temporary folder that is not one.
TEST(Environment, WhatTheChecksNeedIsCheckedBeforeAnyGroup) {
    struct Case {
        std::string limit;  // natively, a shell's limit on the run; empty: none
        std::string says;
    };
    std::vector<Case> cases;
#if !defined(_WIN32)
    cases.push_back({"ulimit -n 8", "too few file handles for the checks: they need 16, and "});
#if !defined(YP_SANITIZED)  // a sanitizer reserves far more itself
    cases.push_back({"ulimit -v 200000", "too little memory for the checks: 256 MiB of address space cannot be reserved"});
#endif
    cases.push_back({"ulimit -f 50", "files may be at most "});  // 50 blocks of the shell's own size
#endif
    cases.push_back({"", "cannot make the run's folder: no temporary folder"});
    const Scratch scratch;
    const std::string notAFolder = utf8Name(scratch.write("not a folder", "a file"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::string program = YP_FILE_YOLTA_SELFTEST;
        std::vector<std::string> args = {YP_FILE_YP_PLUGIN};
        if (!c.limit.empty()) {
            args.insert(args.begin(), {"-c", c.limit + " && exec \"$0\" \"$@\"", program});
            program = "/bin/sh";
        } else {
#if defined(_WIN32)
            SetEnvironmentVariableW(L"TMP", pathFromUtf8(notAFolder).c_str());
#else
            setenv("TMPDIR", notAFolder.c_str(), 1);
#endif
        }
        const ypselftest::ChildEnd end = ypselftest::runChild(program, args, scratch.name("out"), scratch.name("err"), 300);
        if (c.limit.empty()) {
#if defined(_WIN32)
            SetEnvironmentVariableW(L"TMP", nullptr);
#else
            unsetenv("TMPDIR");
#endif
        }
        Outcome run;
        run.exitCode = end.how == ypselftest::ChildEnd::How::Exited ? end.exitCode : -1;
        run.out = linesOf(scratch.dir / "out");
        run.err = linesOf(scratch.dir / "err");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, std::vector<std::string>{}) << "no group runs";
        ASSERT_EQ(run.err.size(), 1u);
        EXPECT_EQ(run.err[0].rfind("yolta-selftest: " + c.says, 0), 0u) << run.err[0];
    }
}

#if defined(_WIN32)
// A plug-in file that its user renamed passes its version resource, which names the file as it ships.
TEST(GroupRuns, ARenamedPluginFilePassesItsVersionResource) {
    const Scratch scratch;
    const fs::path renamed = scratch.dir / "Yolta Pellora (1).sem";
    fs::copy_file(YP_FILE_YP_PLUGIN, renamed);
    const Outcome run = selftest({"--gtest_filter=VersionResource.*", utf8Name(renamed)});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(timeless(run.out), (std::vector<std::string>{"PASS version resource", "1 passed, 0 failed, 0 skipped"}));
}

// Windows shows the program's version in its properties, as it does the plug-in file's.
TEST(Options, TheProgramCarriesAVersionResource) {
    const std::wstring program = [] {
        const std::u16string wide = yphost::utf16FromUtf8(YP_FILE_YOLTA_SELFTEST);
        return std::wstring(wide.begin(), wide.end());
    }();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource (error " << GetLastError() << ")";
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, data.data()));
    void* block = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", &block, &length));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
    char version[32];
    std::snprintf(version, sizeof version, "%lu.%lu.%lu", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
                  fixed->dwFileVersionLS >> 16);
    EXPECT_EQ(std::string(version), yptool::programVersion());
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    const auto text = [&](const wchar_t* name) {
        std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (!VerQueryValueW(data.data(), query.c_str(), &block, &length) || length == 0) return std::string();
        const std::wstring value(static_cast<const wchar_t*>(block));
        return yphost::utf8FromUtf16(std::u16string(value.begin(), value.end()));
    };
    EXPECT_EQ(text(L"OriginalFilename"), "yolta-selftest.exe");
    EXPECT_EQ(text(L"ProductVersion"), yptool::programVersion());
    EXPECT_EQ(text(L"ProductName"), "Yolta Pellora");
}
#endif

}  // namespace
