// No output replaces an input: an output that is the MIDI file, the plug-in file or another output,
// by any name of that file, is refused before anything is written. And a bad plug-in file gets the
// words that every program uses for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "tools/common/files.h"
#include "tools/common/plugin_file.h"
#include "tools/midi/midi_writer.h"
#include "tools/preview/tests/preview_test_support.h"

namespace yppreviewtest {
namespace {

using ypmidi::SmfBuilder;

// One note, in `folder`/small.mid.
std::string writeOneNote(const ScratchFolder& folder) {
    SmfBuilder song(0, 480);
    song.addTrack().noteOn(0, 0, 36, 100).noteOff(480, 0, 36).endOfTrack(0);
    const std::string midi = folder.file("small.mid");
    EXPECT_TRUE(ypmidi::writeBytes(midi, song.bytes()));
    return midi;
}

#if defined(_WIN32)
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}
#endif

// The names of one file in `folder` that a user may write: as it is, through ./, //, a folder and ..,
// a hard link (made here), and on Windows in capitals and with a backslash.
std::vector<std::string> spellings(const ScratchFolder& folder, const std::string& leaf) {
    const std::string base = folder.path.string();
    const std::string hard = folder.file("hard-" + leaf);
    std::error_code ec;
    fs::create_hard_link(folder.path / leaf, hard, ec);
    EXPECT_FALSE(ec) << ec.message();
    std::vector<std::string> names = {folder.file(leaf), base + "/./" + leaf, base + "//" + leaf,
                                      base + "/sub/../" + leaf, hard};
#if defined(_WIN32)
    names.push_back(base + "/" + upper(leaf));
    names.push_back(base + "\\" + leaf);
#endif
    return names;
}

TEST(OutputGuard, RefusesAnOutputThatIsTheMidiFileThePluginFileOrAnotherOutput) {
    ScratchFolder folder;
    fs::create_directory(folder.path / "sub");
    const std::string midi = writeOneNote(folder);
    const std::string moduleLeaf = "module" + fs::path(yptest::pluginPath()).extension().string();
    const std::string module = folder.file(moduleLeaf);
    fs::copy_file(yptest::pluginPath(), module);
    const std::string old = folder.file("old.out");
    std::ofstream(old, std::ios::binary) << "kept\n";
    const std::string links = YP_PREVIEW_LINKS;  // tests/make_links.cmake: made on the build machine
    const std::string linkedPlugin = links + "/plugin" + fs::path(yptest::pluginPath()).extension().string();
    const std::string pluginLink = links + "/plugin-link" + fs::path(yptest::pluginPath()).extension().string();

    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string expected;
    };
    std::vector<Case> cases;
    const std::vector<std::string> options = {"--csv", "--png", "--html"};
    const std::vector<std::string> midiNames = spellings(folder, "small.mid"), moduleNames = spellings(folder, moduleLeaf),
                                   oldNames = spellings(folder, "old.out");
    for (const std::string& option : options) {
        for (const std::string& name : midiNames)
            cases.push_back({option + " on the MIDI file as " + name, {midi, "--module", module, option, name}, "is the MIDI file"});
        for (const std::string& name : moduleNames)
            cases.push_back({option + " on the plug-in file as " + name, {midi, "--module", module, option, name}, "is the plug-in file"});
        for (const std::string& other : options) {
            if (other == option) continue;
            for (const std::string& name : oldNames)
                cases.push_back({option + " on " + other + " as " + name, {midi, "--module", module, other, old, option, name},
                                 "name the same file"});
        }
        cases.push_back({option + " on the MIDI file by a link", {links + "/song.mid", "--module", module, option, links + "/link.mid"},
                         "is the MIDI file"});
        cases.push_back({option + " on the linked MIDI file", {links + "/link.mid", "--module", module, option, links + "/song.mid"},
                         "is the MIDI file"});
        cases.push_back({option + " on the plug-in file by a link", {midi, "--module", linkedPlugin, option, pluginLink},
                         "is the plug-in file"});
        cases.push_back({option + " on the linked plug-in file", {midi, "--module", pluginLink, option, linkedPlugin},
                         "is the plug-in file"});
        cases.push_back({option + " on the default plug-in file", {midi, option, module}, "is the plug-in file"});
    }
    cases.push_back({"two outputs by a link", {midi, "--csv", links + "/song.mid", "--html", links + "/link.mid"}, "name the same file"});

    const std::set<std::string> before = folder.names();
    const std::vector<std::string> guarded = {midi, module, old, links + "/song.mid", linkedPlugin};
    std::vector<std::string> contents;
    for (const std::string& path : guarded) contents.push_back(readText(path));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = runPreview(c.args, module);  // the copy is the default plug-in file too
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_EQ(run.err.rfind("yolta-preview: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        EXPECT_EQ(folder.names(), before) << "nothing is written";
        for (size_t i = 0; i < guarded.size(); ++i) EXPECT_EQ(readText(guarded[i]), contents[i]) << guarded[i];
    }
    // Beside its input, under another name, an output is written.
    const RunResult run = runPreview({midi, "--module", module, "--csv", folder.file("small.csv")});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(readText(midi), contents[0]);
}

// The preview refuses a bad plug-in file with the words of the shared diagnosis, read before the file
// is loaded: the same words the self-test prints for it.
TEST(OutputGuard, ABadPluginFileGetsTheSharedWords) {
    ScratchFolder folder;
    const std::string midi = writeOneNote(folder);
    const std::string text = folder.file("text.bin"), empty = folder.file("empty.bin"), large = folder.file("large.bin");
    std::ofstream(text, std::ios::binary) << "not a plug-in\n";
    std::ofstream(empty, std::ios::binary).flush();
    std::ofstream(large, std::ios::binary) << (fs::path(yptest::pluginPath()).extension() == ".so" ? "\x7F" "ELF" : "MZ");
    fs::resize_file(large, yptool::kMaxPluginFileBytes + 1);
    const std::string links = YP_PREVIEW_LINKS;
    struct Case {
        std::string module;
        std::string words;  // what the line must say, beside being the shared words
    };
    const std::vector<Case> cases = {
        {text, "not a "},
        {empty, "an empty file (0 bytes), not a plug-in file; use Yolta Pellora."},
        {folder.path.string(), "a folder"},
        {folder.file("none.sem"), "no such file"},
        {large, "too large for a plug-in file: 67108865 bytes, where a plug-in file has at most 67108864 bytes (64 MiB)"},
        {links + "/loop-a", "a loop of symbolic links"},
        {YP_NOT_A_PLUGIN_PATH, "not a plug-in: it has no export makeModule, which the host needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        const RunResult run = runPreview({midi, "--module", c.module});
        EXPECT_EQ(run.code, 1);
        yptool::Expected<void> shared = yptool::checkPluginFileKind(c.module);
        if (shared) shared = yptool::checkPluginLoads(c.module);
        EXPECT_EQ(run.err, "yolta-preview: " + c.module + ": " + shared.error() + "\n");
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace yppreviewtest
