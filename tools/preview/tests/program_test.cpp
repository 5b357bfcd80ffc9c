// The programs as a user starts them: yolta-preview and yp_make_demo_midi run as processes (under
// wine for the Windows build) with names in several scripts, paths that begin with /, --, --help and
// --version; and on Windows the version resource of each.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>

#include "tests/plugin_fixture.h"
#include "tools/common/files.h"
#include "tools/common/tests/run_program.h"
#include "tools/midi/make_demo_midi.h"
#include "tools/midi/midi_writer.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using yptool::pathFromUtf8;
using yptooltest::ProgramRun;
using yptooltest::runProgram;

const std::string kPreview = YP_PREVIEW_PROGRAM;
const std::string kMakeDemo = YP_MAKE_DEMO_MIDI_PROGRAM;
const std::string kVersion = YP_PROGRAM_VERSION;

const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC";  // two CJK characters
const std::string kUmlaut = "\xC3\xBC";
const std::string kFace = "\xF0\x9F\x98\x80";             // outside the Basic Multilingual Plane

std::string bytesOf(const std::string& name) {
    const yptool::Expected<std::string> bytes = yptool::readFile(name);
    return bytes ? *bytes : std::string();
}

std::string demoBytes() {
    const std::vector<uint8_t> song = ypmidi::demoMidiBytes();
    return {song.begin(), song.end()};
}

// A fresh folder in the build tree (drive Z: under wine, so that a name beginning with / reaches it),
// removed at the end of the test.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        leaf = "run-" + std::to_string(random());
        folder = std::string(YP_PROGRAM_SCRATCH) + "/" + leaf;
        ASSERT_TRUE(fs::create_directories(pathFromUtf8(folder)));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(pathFromUtf8(folder), ignored);
    }
    std::string file(const std::string& name) const { return folder + "/" + name; }
    std::string makeFolder(const std::string& name) const {
        fs::create_directories(pathFromUtf8(file(name)));
        return file(name);
    }
    std::vector<std::string> names(const std::string& where) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(pathFromUtf8(where))) found.push_back(yptool::utf8Name(entry.path().filename()));
        return found;
    }
    // The plug-in file copied to `name`.
    std::string copyPlugin(const std::string& name) const {
        fs::copy_file(pathFromUtf8(yptest::pluginPath()), pathFromUtf8(name));
        return name;
    }

    std::string leaf, folder;
};

void expectOneErrorLine(const ProgramRun& run, const std::string& program) {
    EXPECT_EQ(run.out, "");
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_EQ(run.err.rfind(program + ": ", 0), 0u) << run.err;
}

TEST_F(ProgramTest, NamesInAnyScriptForTheSongTheModuleTheOutputsAndTheirFolders) {
    const std::string song = makeFolder(kJapanese + " " + kUmlaut + " " + kFace) + "/demo " + kFace + ".mid";
    const ProgramRun made = runProgram(kMakeDemo, {song}, folder);
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(made.out + made.err, "");
    EXPECT_EQ(bytesOf(song), demoBytes());

    const std::string module = copyPlugin(makeFolder(kFace + " module " + kUmlaut) + "/Yolta " + kJapanese + " " + kFace +
                                          fs::path(yptest::pluginPath()).extension().string());
    const std::string outputs = makeFolder(kJapanese + " " + kFace + " out");
    const std::string csv = outputs + "/gates " + kUmlaut + ".csv", png = outputs + "/roll " + kJapanese + ".png",
                      page = outputs + "/page " + kFace + ".html";
    const ProgramRun run =
        runProgram(kPreview, {song, "--module", module, "--octaves", "2-6", "--csv", csv, "--png", png, "--html", page}, folder);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("song: " + song + ", ", 0), 0u) << "the song's name is printed as given:\n" << run.out;
    EXPECT_NE(run.out.find("plug-in: " + module + "\n"), std::string::npos) << run.out;
    for (const std::string& name : {csv, png, page}) EXPECT_NE(run.out.find("wrote " + name + " ("), std::string::npos) << name;
    EXPECT_EQ(bytesOf(csv).rfind("sample,octave,key,level\n", 0), 0u);
    EXPECT_EQ(bytesOf(png).substr(1, 3), "PNG");
    EXPECT_NE(bytesOf(page).find("<title>demo " + kFace + ".mid - keyboard</title>"), std::string::npos);
    EXPECT_EQ(names(outputs).size(), 3u) << "no temporary file is left";

    // The same names relative to the folder the program runs in.
    const std::string where = file(kJapanese + " " + kUmlaut + " " + kFace);
    const ProgramRun relative = runProgram(kPreview, {"demo " + kFace + ".mid", "--module", module, "--csv", kUmlaut + ".csv"}, where);
    ASSERT_EQ(relative.code, 0) << relative.err;
    EXPECT_EQ(bytesOf(where + "/" + kUmlaut + ".csv").rfind("sample,key,level\n", 0), 0u);
}

TEST_F(ProgramTest, ProblemsNameTheFileAsGiven) {
    const std::string missing = file(kJapanese + " " + kFace + ".mid");
    ProgramRun run = runProgram(kPreview, {missing}, folder);
    EXPECT_EQ(run.code, 1);
    expectOneErrorLine(run, "yolta-preview");
    EXPECT_EQ(run.err, "yolta-preview: " + missing + ": no such file\n");

    const std::string nowhere = file(kUmlaut + " " + kFace + "/x.mid");
    run = runProgram(kMakeDemo, {nowhere}, folder);
    EXPECT_EQ(run.code, 1);
    expectOneErrorLine(run, "yp_make_demo_midi");
    EXPECT_EQ(run.err.rfind("yp_make_demo_midi: " + nowhere + ": cannot write: no folder " + file(kUmlaut + " " + kFace), 0), 0u)
        << run.err;
    EXPECT_TRUE(names(folder).empty());
}

// A name beginning with / is a path, never an option, on every system (under wine it is a path on the
// current drive, Z:, whose root is the build machine's).
TEST_F(ProgramTest, ANameThatBeginsWithSlashIsAPath) {
    const std::string slashed = std::string(YP_PROGRAM_SCRATCH_SLASHED) + "/" + leaf + "/slash " + kFace + ".mid";
    ASSERT_EQ(slashed.front(), '/');
    const ProgramRun made = runProgram(kMakeDemo, {slashed}, folder);
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(bytesOf(file("slash " + kFace + ".mid")), demoBytes());
    const ProgramRun run = runProgram(kPreview, {slashed, "--module", copyPlugin(file("module.bin"))}, folder);
    EXPECT_EQ(run.code, 0) << run.err;
    const ProgramRun option = runProgram(kPreview, {slashed, "/octave", "5"}, folder);
    EXPECT_EQ(option.code, 2) << "/octave is a second file name, not --octave";
    expectOneErrorLine(option, "yolta-preview");
    EXPECT_NE(option.err.find("/octave"), std::string::npos) << option.err;
}

TEST_F(ProgramTest, DoubleDashEndsTheOptionsAndHelpWritesNoFile) {
    for (const std::string& program : {kMakeDemo, kPreview}) {
        SCOPED_TRACE(program);
        const ProgramRun help = runProgram(program, {"--help"}, folder);
        EXPECT_EQ(help.code, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        EXPECT_TRUE(names(folder).empty()) << "--help writes no file";
    }
    const ProgramRun made = runProgram(kMakeDemo, {"--", "--help"}, folder);
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(bytesOf(file("--help")), demoBytes());
    const ProgramRun run = runProgram(kPreview, {"--module", copyPlugin(file("module.bin")), "--", "--help"}, folder);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out.rfind("song: --help, ", 0), 0u) << run.out;
}

TEST_F(ProgramTest, VersionPrintsTheNameAndVersion) {
    ASSERT_TRUE(std::regex_match(kVersion, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << "the project's version: " << kVersion;
    for (const std::string name : {"yolta-preview", "yp_make_demo_midi"}) {
        SCOPED_TRACE(name);
        const ProgramRun run = runProgram(name == std::string("yolta-preview") ? kPreview : kMakeDemo, {"--version"}, folder);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, name + " " + kVersion + "\n");
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(names(folder).empty());
    }
}

TEST_F(ProgramTest, TheDemoWriterRefusesABadCommandLineWithOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{}, "OUTPUT.mid is required"},
        {{"--minutes", "0", "x.mid"}, "--minutes"},
        {{"--minutes", "121", "x.mid"}, "--minutes"},
        {{"--minutes", "many", "x.mid"}, "many"},
        {{"--minutes"}, "--minutes"},
        {{"a.mid", "b.mid"}, "b.mid"},
        {{"--frobnicate", "x.mid"}, "--frobnicate"},
        {{"x.mid", "/minutes", "5"}, "/minutes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProgramRun run = runProgram(kMakeDemo, c.args, folder);
        EXPECT_EQ(run.code, 2);
        expectOneErrorLine(run, "yp_make_demo_midi");
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_TRUE(names(folder).empty()) << "nothing is written";
    }
    const ProgramRun song = runProgram(kMakeDemo, {"--minutes", "1", "long.mid"}, folder);
    EXPECT_EQ(song.code, 0) << song.err;
    const std::vector<uint8_t> expected = ypmidi::longSongMidiBytes(1);
    EXPECT_EQ(bytesOf(file("long.mid")), std::string(expected.begin(), expected.end()));
}

#if defined(_WIN32)
// As Explorer starts it: a song dropped on the program, in a console window of its own, gets its keyboard
// page beside it, the page opened (the call recorded instead, through the variable for tests), and the
// window held with the report until a key is pressed; a file that is no song shows its one line there.
TEST_F(ProgramTest, ASongDroppedOnTheProgramOpensItsPageAndHoldsTheWindow) {
    const std::string song = file("song " + kJapanese + ".mid");
    ASSERT_TRUE(ypmidi::writeBytes(pathFromUtf8(song), ypmidi::demoMidiBytes()));
    const std::string module = copyPlugin(file("Yolta Pellora.sem"));
    const std::string preview = file("yolta-preview.exe");
    fs::copy_file(pathFromUtf8(kPreview), pathFromUtf8(preview));  // beside the plug-in file, as unpacked

    struct Drop {
        std::string argument;
        int code;
        std::string page;  // empty: none is written
    };
    const Drop drops[] = {
        {song, 0, file("song " + kJapanese + ".html")},
        {song, 0, file("song " + kJapanese + " (2).html")},
        {module, 1, ""},
    };
    for (size_t n = 0; n < std::size(drops); ++n) {
        const Drop& d = drops[n];
        SCOPED_TRACE(d.argument);
        const std::string record = file("opened " + std::to_string(n) + ".txt");
        yptooltest::ProgramInOwnConsole run(preview, {d.argument}, folder, {{"YP_PREVIEW_RECORD_BROWSER", record}});
        ASSERT_TRUE(run.started());
        // It holds its window until the key press: once it has said its last line, it still runs.
        yptooltest::ProgramRun sofar;
        for (int wait = 0; wait < 600 && sofar.out.find("Press a key to close this window.") == std::string::npos; ++wait)
            sofar = run.wait(0), Sleep(100);
        EXPECT_TRUE(run.running()) << "the window closed without a key press:\n" << sofar.out << sofar.err;
        run.pressKey();
        const yptooltest::ProgramRun ended = run.wait(60);
        EXPECT_EQ(ended.code, d.code) << ended.out << ended.err;
        EXPECT_EQ(ended.out.substr(ended.out.size() - 35), "\nPress a key to close this window.\n") << ended.out;
        if (d.page.empty()) {
            EXPECT_EQ(ended.err.find('\n'), ended.err.size() - 1) << "one line: " << ended.err;
            EXPECT_EQ(ended.err.rfind("yolta-preview: " + module + ": not a MIDI file", 0), 0u) << ended.err;
            EXPECT_FALSE(fs::exists(pathFromUtf8(record))) << "no browser for a file that is no song";
            continue;
        }
        EXPECT_EQ(ended.err, "");
        EXPECT_EQ(bytesOf(record), d.page + "\n") << "the browser is asked to open the page, and nothing else";
        EXPECT_NE(ended.out.find("\nplayed: Octaves 2-6, 5 chained instances"), std::string::npos) << ended.out;
        EXPECT_NE(ended.out.find("\nwrote " + d.page + " ("), std::string::npos) << ended.out;
        EXPECT_EQ(bytesOf(d.page).rfind("<!DOCTYPE html>", 0), 0u);
    }
    EXPECT_EQ(bytesOf(drops[0].page), bytesOf(drops[1].page)) << "the second page goes beside the first, which stays";

    // Double-clicked, it says how to use it and waits too.
    yptooltest::ProgramInOwnConsole alone(preview, {}, folder);
    alone.pressKey();
    const yptooltest::ProgramRun said = alone.wait(60);
    EXPECT_EQ(said.code, 0);
    EXPECT_NE(said.out.find("To try it, drag a song"), std::string::npos) << said.out;
    EXPECT_EQ(said.out.substr(said.out.size() - 35), "\nPress a key to close this window.\n") << said.out;
}

// Each program's properties in Windows: the name, the version and the file it was built as.
TEST(ProgramVersionResource, EachProgramCarriesOne) {
    for (const auto& [program, original] : {std::pair{kPreview, "yolta-preview.exe"}, std::pair{kMakeDemo, "yp_make_demo_midi.exe"}}) {
        SCOPED_TRACE(program);
        const std::wstring path = yptool::pathFromUtf8(program).native();
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version resource";
        std::vector<char> data(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
        void* block = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", &block, &length));
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
        EXPECT_EQ(fixed->dwFileVersionMS, 0x00010004u);
        EXPECT_EQ(fixed->dwFileVersionLS, 0u);
        EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
        auto text = [&](const wchar_t* name) {
            std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
            if (!VerQueryValueW(data.data(), query.c_str(), &block, &length) || length == 0) return std::string();
            return yptool::utf8Name(fs::path(static_cast<const wchar_t*>(block)));
        };
        EXPECT_EQ(text(L"ProductName"), "Yolta Pellora");
        EXPECT_EQ(text(L"FileVersion"), kVersion + ".0");
        EXPECT_EQ(text(L"ProductVersion"), kVersion);
        EXPECT_EQ(text(L"OriginalFilename"), original);
        EXPECT_EQ(text(L"CompanyName"), "the Yolta Pellora developers");
        EXPECT_NE(text(L"FileDescription").find("Yolta Pellora "), std::string::npos);
    }
}
#endif

}  // namespace
