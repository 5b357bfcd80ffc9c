// The programs as a user starts them: yolta-preview and yp_make_demo_midi run as processes (under
// wine for the Windows build) with names in several scripts, paths that begin with /, --, --help and
// --version; and on Windows the version resource of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <regex>

#include "tests/plugin_fixture.h"
#include "tools/common/files.h"
#include "tools/common/output_files.h"
#include "tools/common/tests/run_program.h"
#include "tools/midi/make_demo_midi.h"
#include "tools/midi/midi_writer.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

namespace fs = std::filesystem;
using yptool::pathFromUtf8;
using yptooltest::ProgramRun;
using yptooltest::ProgramFaults;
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

// Every file under `where` with its bytes, a link (natively) as the name it gives; a FIFO is never read.
std::map<std::string, std::string> filesUnder(const std::string& where) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(pathFromUtf8(where))) {
        const std::string name = yptool::utf8Name(entry.path());
        if (entry.is_symlink()) {
            files[name] = "a link to " + yptool::utf8Name(fs::read_symlink(entry.path()));
        } else if (entry.is_regular_file()) {
            files[name] = bytesOf(name);
        }
    }
    return files;
}

// Every bad command line and every kind of bad file of the three programs, each with its exact line:
// what is wrong, naming the option or the file, and what to do. Nothing is written.
TEST_F(ProgramTest, EachBadInputOfTheThreeProgramsGetsItsOwnLine) {
    const std::string song = file("song.mid"), module = copyPlugin(file("module" + fs::path(yptest::pluginPath()).extension().string()));
    ASSERT_TRUE(yptool::writeFilesReplacing({{song, demoBytes()}}));
    const std::string text = file("notes.txt"), empty = file("empty.sem"), headerOnly = file("header.mid"), damaged = file("damaged.mid");
    const std::string sub = makeFolder("sub"), missing = file("missing.mid"), long_ = file("long.mid");
    const std::string badGraphic = file("bad.svg");
    ASSERT_TRUE(yptool::writeFilesReplacing({{text, "not a song\n"}, {empty, ""}, {badGraphic, "<svg><g></svg>"}}));
    ASSERT_TRUE(ypmidi::writeBytes(pathFromUtf8(headerOnly), std::vector<uint8_t>{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}));
    std::vector<uint8_t> bad = ypmidi::demoMidiBytes();
    bad[23] = 0xF4;  // the status of the first track's first event: a system message
    ASSERT_TRUE(ypmidi::writeBytes(pathFromUtf8(damaged), bad));
    ypmidi::SmfBuilder twoHours(0, 1000);
    twoHours.addTrack().tempo(0, 1000000).noteOn(7200470, 0, 36, 1).endOfTrack();
    ASSERT_TRUE(twoHours.save(pathFromUtf8(long_)));
#if defined(_WIN32)
    const std::string device = "NUL", use = "; use Yolta Pellora.sem from the release archive";
#else
    const std::string device = "/dev/null", use = "; use Yolta Pellora.so as the build makes it";
#endif
    const std::string kSelftest = YP_SELFTEST_PROGRAM;
    struct Case {
        std::string program;  // its name in its lines
        std::vector<std::string> args;
        int code;
        std::string line;  // after "program: "
    };
    const std::string p = "yolta-preview", s = "yolta-selftest", d = "yp_make_demo_midi";
    const std::string lists = "; yolta-preview --help lists the options", octaves = "give Octave choices 0 to 11, such as 2-6";
    const std::string channels = "give channels 1 to 16 and runs of them, such as 1-9,11-16";
    const std::string again = "; save or download it again";
    const std::vector<Case> cases = {
        // The preview's command line.
        {p, {song, "--frobnicate"}, 2, "--frobnicate is not an option of yolta-preview" + lists},
        {p, {song, "-x"}, 2, "-x is not an option of yolta-preview" + lists},
        {p, {song, "other.mid"}, 2, "other.mid: yolta-preview takes one name of a file, and this is one more (a name with spaces goes in double quotes)"},
        {p, {}, 2, "no FILE.mid given: yolta-preview needs the Standard MIDI File (.mid or .rmi) to play" + lists},
        {p, {song, "--octave"}, 2, "--octave needs a value after it: --octave N, an Octave choice 0 to 11: notes 12N to 12N+11"},
        {p, {song, "--rate", "--verbose"}, 2, "--rate needs a value after it: --rate HZ, the sample rate in Hz, 1000 to 768000"},
        {p, {song, "--octave", "3", "--octave", "4"}, 2, "--octave is given twice: give it once"},
        {p, {song, "--verbose=yes"}, 2, "--verbose takes no value: give it alone, without \"=yes\""},
        {p, {song, "--octave", "3.5"}, 2, "--octave 3.5 is not a whole number: give an Octave choice, 0 to 11"},
        {p, {song, "--octave", "12"}, 2, "--octave 12 is out of range: give an Octave choice, 0 to 11"},
        {p, {song, "--octave", "3", "--octaves", "2-4"}, 2, "--octave and --octaves cannot be given together: give one of them"},
        {p, {song, "--octaves", "3"}, 2, "--octaves \"3\" is not of the form A-B: give the first and the last Octave choice, such as 2-6"},
        {p, {song, "--octaves", "3-12"}, 2, "--octaves 3-12: choice 12 is out of range: " + octaves},
        {p, {song, "--octaves", "6-2"}, 2, "--octaves 6-2: the first choice is above the last: give the lower one first, as 2-6"},
        {p, {song, "--rate", "10"}, 2, "--rate 10 is out of range: give a sample rate in Hz, 1000 to 768000"},
        {p, {song, "--rate", "fast"}, 2, "--rate fast is not a whole number: give a sample rate in Hz, 1000 to 768000"},
        {p, {song, "--block", "0"}, 2, "--block 0 is out of range: give a block size in samples, 1 to 65536"},
        {p, {song, "--channels", "0"}, 2, "--channels \"0\": channel 0 is out of range: MIDI has channels 1 to 16"},
        {p, {song, "--channels", "3-1"}, 2, "--channels \"3-1\": in 3-1 the first channel is above the last: give the lower one first, as 1-3"},
        {p, {song, "--channels", "x"}, 2, "--channels \"x\": \"x\" is neither a channel nor a run A-B: " + channels},
        {p, {song, "--channels", ""}, 2, "--channels \"\" is not a list of channels: " + channels},
        {p, {song, "--csv", ""}, 2, "--csv \"\": no file name: give the name of the file to write"},
        {p, {song, "--csv", "-x.csv"}, 2, "--csv -x.csv: no file name (one that begins with - would be an option; write ./-x.csv for a file of that name)"},
        {p, {song, "--advice-only", "--csv", "g.csv"}, 2, "--advice-only writes no file; leave out --csv"},
        {p, {song, "--csv", file("gates.txt")}, 2, "--csv " + file("gates.txt") + ": a CSV file's name ends in .csv; give it such a name"},
        {p, {song, "--csv", file("a.csv"), "--png", file("a.csv")}, 2, "--csv and --png name the same file: give each output a file of its own"},
        {p, {song, "--csv", "-", "--html", "-"}, 2, "--csv and --html both write to standard output: only one output can go there"},
        {p, {song, "--csv", sub}, 2, "--csv " + sub + " is a folder; an output is written to a file"},
        {p, {song, "--csv", device}, 2, "--csv " + device + " is not a file but a device, a FIFO or a socket; an output is written only to a file"},
        {p, {song, "--html", song}, 2, "--html " + song + " is the MIDI file; an output never replaces an input; give the output a file of its own"},
        {p, {song, "--module", module, "--png", module}, 2,
         "--png " + module + " is the plug-in file; an output never replaces an input; give the output a file of its own"},
        {p, {song, "--keyboard-template", file("keys.svg"), "--csv", file("g.csv")}, 2,
         "--keyboard-template writes the template alone; play the song with --keyboard afterwards, not --csv"},
        {p, {"--keyboard-template", file("keys.svg"), "--keyboard", badGraphic}, 2,
         "--keyboard-template and --keyboard do not go together: write the template first"},
        {p, {"--keyboard-template", file("keys.txt")}, 2,
         "--keyboard-template " + file("keys.txt") + ": a keyboard graphic's name ends in .svg; give it such a name"},
        // The preview's files.
        {p, {missing}, 1, missing + ": no such file"},
        {p, {song, "--keyboard", badGraphic}, 2, badGraphic + ": line 1, column 11: mismatched tag; save the drawing again as plain SVG"},
        {p, {song, "--keyboard", file("none.svg")}, 1, file("none.svg") + ": no such file"},
        {p, {sub}, 1, sub + ": is a folder, not a file"},
        {p, {text}, 1, text + ": not a MIDI file (a Standard MIDI File begins with MThd, a RIFF MIDI file with RIFF): save the song as a "
                              "Standard MIDI File (.mid)"},
        {p, {damaged}, 1, damaged + ": damaged at byte 23, in track 1: a system message (0xF4), which a MIDI file cannot hold" + again},
        {p, {headerOnly}, 1, headerOnly + ": cut short at byte 14, before its first track: there is no song in it" + again},
        {p, {long_, "--module", module}, 1, long_ + ": too long to preview: the song lasts 7200.5 s, longer than the 7200.0 s (2 hours) that "
                                                    "the preview plays; preview a part of it"},
        {p, {song, "--module", missing}, 1, missing + ": no such file"},
        {p, {song, "--module", empty}, 1, empty + ": an empty file (0 bytes), not a plug-in file" + use},
        {p, {song, "--module", text}, 1, text + ": " +
#if defined(_WIN32)
                                             "not a DLL: it does not begin as a Windows DLL does" + use},
#else
                                             "not a shared object: it does not begin as an ELF file does" + use},
#endif
        {p, {song, "--module", module, "--csv", file("gone/gates.csv")}, 1, file("gone/gates.csv") + ": cannot write: no folder " + file("gone")},
        // The self-test's command line and files.
        {s, {"--no-such-option"}, 2, "--no-such-option is not an option of yolta-selftest; yolta-selftest --help lists the options"},
        {s, {"--timeout", "0", module}, 2, "--timeout 0 is out of range: give a number of seconds, 1 to 86400"},
        {s, {"--timeout", "abc", module}, 2, "--timeout abc is not a whole number: give a number of seconds, 1 to 86400"},
        {s, {module, "--timeout"}, 2,
         "--timeout needs a value after it: --timeout SECONDS, a number of seconds, 1 to 86400: stop a group that runs longer; a plug-in "
         "that hangs ends the run"},
        {s, {"--junit"}, 2, "--junit needs a value after it: --junit FILE, a file to write the results to as JUnit XML, as well"},
        {s, {"--list=yes"}, 2, "--list takes no value: give it alone, without \"=yes\""},
        {s, {module, module}, 2, module + ": yolta-selftest takes one name of a file, and this is one more (a name with spaces goes in double quotes)"},
        {s, {"--gtest_no_such_flag", module}, 2, "--gtest_no_such_flag is no GoogleTest flag that the checks know; yolta-selftest --help lists the options"},
        {s, {"--gtest_output=xml:report.xml", module}, 2, "--gtest_output would hold the last group's checks only: give --junit FILE, which holds them all"},
        {s, {"--gtest_filter=Nothing.*", module}, 2, "--gtest_filter=Nothing.* matches no check: yolta-selftest --list --details names every check"},
        {s, {missing}, 2, missing + ": no such file"},
        {s, {empty}, 2, empty + ": an empty file (0 bytes), not a plug-in file" + use},
        {s, {"--junit", module, module}, 2, module + ": that is the plug-in file: give the report a file of its own"},
        {s, {"--junit", sub, module}, 2, sub + ": a folder: give the report a file's name, such as report.xml"},
        {s, {"--junit", file("gone/report.xml"), module}, 2, file("gone/report.xml") + ": no such folder: give the report a name in a folder that is there"},
        // The demo writer's.
        {d, {}, 2, "no OUTPUT.mid given: yp_make_demo_midi needs the name of the MIDI file to write; yp_make_demo_midi --help lists the options"},
        {d, {"--minutes", "0", "x.mid"}, 2, "--minutes 0 is out of range: give a number of minutes, 1 to 120"},
        {d, {"--minutes", "121", "x.mid"}, 2, "--minutes 121 is out of range: give a number of minutes, 1 to 120"},
        {d, {"--minutes", "many", "x.mid"}, 2, "--minutes many is not a whole number: give a number of minutes, 1 to 120"},
        {d, {"--minutes"}, 2, "--minutes needs a value after it: --minutes N, a number of minutes, 1 to 120: write the long song of that length instead"},
        {d, {"a.mid", "b.mid"}, 2, "b.mid: yp_make_demo_midi takes one name of a file, and this is one more (a name with spaces goes in double quotes)"},
        {d, {"--frobnicate", "x.mid"}, 2, "--frobnicate is not an option of yp_make_demo_midi; yp_make_demo_midi --help lists the options"},
        {d, {"x.mid", "/minutes", "5"}, 2, "/minutes: yp_make_demo_midi takes one name of a file, and this is one more (a name with spaces goes in double quotes)"},
        {d, {file("gone/x.mid")}, 1, file("gone/x.mid") + ": cannot write: no folder " + file("gone")},
    };
    const std::map<std::string, std::string> before = filesUnder(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + testing::PrintToString(c.args));
        const std::string& program = c.program == p ? kPreview : c.program == s ? kSelftest : kMakeDemo;
        const ProgramRun run = runProgram(program, c.args, folder);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.program + ": " + c.line + "\n");
        EXPECT_EQ(filesUnder(folder), before) << "nothing is written";
    }
}

TEST_F(ProgramTest, TheDemoWriterWritesTheLongSong) {
    const ProgramRun song = runProgram(kMakeDemo, {"--minutes", "1", "long.mid"}, folder);
    EXPECT_EQ(song.code, 0) << song.err;
    const std::vector<uint8_t> expected = ypmidi::longSongMidiBytes(1);
    EXPECT_EQ(bytesOf(file("long.mid")), std::string(expected.begin(), expected.end()));
}


#if defined(_WIN32)
const std::string kDevice = "NUL";
#else
const std::string kDevice = "/dev/null";

// A socket bound to a name in the file system, for as long as it lives.
class BoundSocket {
public:
    explicit BoundSocket(const std::string& name) : fd(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << name;
    }
    ~BoundSocket() { close(fd); }

private:
    int fd;
};
#endif

// An output lands only on a file of its own kind that is none of the inputs: every other case is
// refused with one line before anything is read or written, and leaves every file around as it was.
TEST_F(ProgramTest, AnOutputLandsOnlyOnAFileOfItsKindOrIsRefused) {
    const std::string links = YP_PROGRAM_LINKS;
    const std::string song = file("song.mid"), mine = file("mine.mid");
    for (const std::string& name : {song, mine}) ASSERT_TRUE(yptool::writeFilesReplacing({{name, demoBytes()}}));
    const std::string module = copyPlugin(file("module" + fs::path(yptest::pluginPath()).extension().string()));
    const std::string library = copyPlugin(file("library.csv"));
    ASSERT_TRUE(yptool::writeFilesReplacing({{file("kept.csv"), "an earlier output\n"}}));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string says;  // the line is "yolta-preview: ..." and holds this
    };
    std::vector<Case> cases = {
        {"a device", {"--csv", kDevice}, "is not a file but a device, a FIFO or a socket"},
        {"a FIFO", {"--csv", links + "/fifo/fifo.csv"}, "is not a file but a device, a FIFO or a socket"},
        {"a folder", {"--html", folder}, "is a folder"},
        {"a folder named as a page", {"--html", makeFolder("folder.html")}, "is a folder"},
        {"this program", {"--csv", kPreview}, "is this program"},
        {"a library named as a CSV file", {"--csv", library}, "holds a program or a library"},
        {"a MIDI file", {"--html", mine}, "--html " + mine + ": a keyboard page's name ends in .html or .htm"},
        {"a picture named as a page", {"--png", file("roll.html")}, "a PNG picture's name ends in .png"},
        {"a link to a file of another kind", {"--html", links + "/out/notes-link.html"}, "leads to notes.txt"},
        {"a link to a device", {"--csv", links + "/out/null.csv"}, "is not a file but a device, a FIFO or a socket"},
        {"an option where the name should be", {"--png", "--verbose"}, "--png needs a value after it: --png FILE, "},
        {"an empty name", {"--png", ""}, "--png \"\": no file name"},
        {"a name that begins with -", {"--csv", "-gates.csv"}, "write ./-gates.csv for a file of that name"},
        {"advice and an output", {"--advice-only", "--csv", file("advice.csv")}, "--advice-only writes no file; leave out --csv"},
        {"two outputs on standard output", {"--csv", "-", "--html", "-"}, "--csv and --html both write to standard output"},
        {"an output on the song's own name", {"--csv", song}, "is the MIDI file"},
#if !defined(_WIN32)
        // Under wine a link to nothing is not seen at all.
        {"a link to nothing, onto another output", {"--html", links + "/out/dangling/a.html", "--csv", links + "/out/dangling/b.html"},
         "--csv and --html name the same file"},
        // Standard output is a file here, and that file's name is no CSV file's.
        {"standard output by its link", {"--csv", "/dev/stdout"}, "--csv /dev/stdout: a CSV file's name ends in .csv"},
        {"a socket", {"--csv", file("socket.csv")}, "is not a file but a device, a FIFO or a socket"},
#endif
    };
#if !defined(_WIN32)
    const BoundSocket socket(file("socket.csv"));
#endif
    const std::map<std::string, std::string> before = filesUnder(folder), linksBefore = filesUnder(links + "/out");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {song, "--module", module};
        if (std::find(c.args.begin(), c.args.end(), "--csv") == c.args.end()) args.insert(args.end(), {"--csv", file("kept.csv")});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = runProgram(kPreview, args, folder);
        EXPECT_EQ(run.code, 2);
        expectOneErrorLine(run, "yolta-preview");
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(filesUnder(folder), before);
        EXPECT_EQ(filesUnder(links + "/out"), linksBefore);
    }
    // The MIDI file named as a page's output, before the song: the page's option takes the name.
    const ProgramRun first = runProgram(kPreview, {"--module", module, "--html", mine, song}, folder);
    EXPECT_EQ(first.code, 2);
    EXPECT_NE(first.err.find("a keyboard page's name ends in .html or .htm"), std::string::npos) << first.err;
    EXPECT_EQ(bytesOf(mine), demoBytes());
}

// A link is followed to the file it names, which becomes the output and the link stays; a name's
// ending may be in any case; "-" writes that one output, byte for byte, to standard output, and the
// report then goes to standard error.
TEST_F(ProgramTest, AnOutputFollowsALinkAndMayGoToStandardOutput) {
    const std::string links = YP_PROGRAM_LINKS;
    const std::string song = file("song.mid");
    ASSERT_TRUE(yptool::writeFilesReplacing({{song, demoBytes()}}));
    const std::string module = copyPlugin(file("module" + fs::path(yptest::pluginPath()).extension().string()));
    const std::string page = links + "/out/page.html", link = links + "/out/page-link.html";
    const std::string earlier = bytesOf(page);
    ASSERT_FALSE(earlier.empty());

    const ProgramRun linked = runProgram(kPreview, {song, "--module", module, "--html", link, "--csv", file("GATES.CSV")}, folder);
    ASSERT_EQ(linked.code, 0) << linked.err;
    EXPECT_EQ(bytesOf(page).rfind("<!DOCTYPE html>", 0), 0u) << "the page went where the link leads";
    EXPECT_EQ(bytesOf(link), bytesOf(page));
#if !defined(_WIN32)
    EXPECT_TRUE(fs::is_symlink(link)) << "the link is still a link";
#endif
    EXPECT_EQ(bytesOf(file("GATES.CSV")).rfind("sample,key,level\n", 0), 0u);
    ASSERT_TRUE(yptool::writeFilesReplacing({{page, earlier}}));

    const ProgramRun picture = runProgram(kPreview, {song, "--module", module, "--png", file("roll.png")}, folder);
    ASSERT_EQ(picture.code, 0) << picture.err;
    const ProgramRun piped = runProgram(kPreview, {song, "--module", module, "--png", "-"}, folder);
    ASSERT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(piped.outBytes, bytesOf(file("roll.png"))) << "the picture's bytes, as the file has them";
    EXPECT_NE(piped.err.find("\nwrote standard output ("), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.rfind("song: " + song, 0), 0u) << piped.err;
    std::vector<std::string> left = names(folder);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"GATES.CSV", "module" + fs::path(yptest::pluginPath()).extension().string(), "roll.png",
                                              "song.mid"}))
        << "no other file";
}

#if !defined(_WIN32)
// A write that fails (a full or failing disk, a flush to the disk that fails, the limit on a file's
// size) is one line and exit code 1, and leaves the earlier outputs as they were and no temporary
// file: the limit is an error, not a signal that ends the program.
TEST_F(ProgramTest, AFailedWriteIsOneLineAndLeavesTheEarlierOutputs) {
    const std::string song = file("song.mid");
    ASSERT_TRUE(yptool::writeFilesReplacing({{song, demoBytes()}}));
    const std::string module = copyPlugin(file("module.so"));
    const std::vector<std::string> outputs = {file("gates.csv"), file("roll.png"), file("page.html")};
    for (const std::string& output : outputs) ASSERT_TRUE(yptool::writeFilesReplacing({{output, "an earlier output\n"}}));
    struct Case {
        const char* name;
        ProgramFaults faults;
        std::string words;    // the error in words
        std::string failing;  // the output it fails on
    };
    std::vector<Case> cases = {
        // The CSV is below the limit and written whole, the picture is not: the CSV goes too.
        {"a file size limit", {4096, 0, 0}, "the file would be too large", outputs[1]},
    };
#if !defined(YP_SANITIZED)  // a sanitizer's own writes to its pipes would fail too
    cases.insert(cases.end(), {{"a full disk", {0, ENOSPC, 0}, "the disk is full", outputs[0]},
                               {"a failing disk", {0, EIO, 0}, "the device failed (an input/output error)", outputs[0]},
                               {"a flush that fails", {0, 0, EIO}, "the device failed (an input/output error)", outputs[0]}});
#endif
    const std::map<std::string, std::string> before = filesUnder(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runProgram(
            kPreview, {song, "--module", module, "--octaves", "2-6", "--csv", outputs[0], "--png", outputs[1], "--html", outputs[2]},
            folder, c.faults);
        EXPECT_EQ(run.code, 1);
        expectOneErrorLine(run, "yolta-preview");
        EXPECT_EQ(run.err, "yolta-preview: " + c.failing + ": cannot write: " + c.words + "\n");
        EXPECT_EQ(filesUnder(folder), before);
    }
}
#endif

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
