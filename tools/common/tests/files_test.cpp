// Files by UTF-8 names: writing through a temporary name, reading, what a name leads to, and whether
// two names lead to one file however they are spelt.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "tools/common/error_words.h"
#include "tools/common/file_handles.h"
#include "tools/common/files.h"
#include "tools/common/output_files.h"
#include "tools/common/processes.h"

namespace {

namespace fs = std::filesystem;
using namespace yptool;

// Names in several scripts, one outside the Basic Multilingual Plane.
const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC";
const std::string kUmlaut = "\xC3\xBC";
// Four bytes in UTF-8 and a surrogate pair in UTF-16, so a name holding it breaks any conversion
// that takes one UTF-16 unit for one character.
const std::string kFace = "\xF0\x9F\x98\x80";

// A fresh folder whose own name is not ASCII, removed at the end of the test.
class FilesTest : public ::testing::Test {
protected:
    // The random number keeps runs that share the temporary folder apart. create_directories
    // returns true only when it makes the folder, so one already there under this name fails the
    // test before it can mix old files with new.
    void SetUp() override {
        std::random_device random;
        folder = utf8Name(fs::temp_directory_path()) + "/yp-files-" + std::to_string(random()) + " " + kJapanese;
        ASSERT_TRUE(fs::create_directories(pathFromUtf8(folder)));
    }
    void TearDown() override {
        std::error_code ignored;
        // With an error code the call does not throw, so a folder that cannot be removed does not
        // fail a test that has already passed.
        fs::remove_all(pathFromUtf8(folder), ignored);
    }
    // The result is UTF-8 and may lead into a subfolder, as in file("sub/c.html"). It has to pass
    // through pathFromUtf8 before std::filesystem gets it.
    std::string file(const std::string& name) const { return folder + "/" + name; }
    // Takes a full name, as file() returns it, and replaces what is there. A failed ASSERT_TRUE
    // leaves only this helper: the test is marked failed, but its next line still runs.
    void write(const std::string& name, const std::string& bytes) {
        const Expected<void> written = writeFilesReplacing({{name, bytes}});
        ASSERT_TRUE(written) << written.error();
    }
    // A file that cannot be read is recorded as a failure and comes back as an empty string.
    // ASSERT_TRUE would not compile here, since it returns from the function without a value.
    std::string read(const std::string& name) {
        const Expected<std::string> bytes = readFile(name);
        EXPECT_TRUE(bytes) << name << ": " << bytes.error();
        return bytes ? *bytes : std::string();
    }
    // Lists files and folders directly inside the test's folder, hidden names included, which is
    // how a leftover temporary file shows up. It does not look into subfolders. The set makes
    // comparisons independent of the order in which the system lists entries.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(pathFromUtf8(folder))) found.insert(utf8Name(entry.path().filename()));
        return found;
    }

    std::string folder;
};

TEST_F(FilesTest, WritesReadsAndListsNamesInAnyScript) {
    const std::vector<std::string> leaves = {"plain.csv", kJapanese + ".mid", kJapanese + " " + kUmlaut + ".html",
                                             kFace + " " + kUmlaut + ".png"};
    const std::string inner = kFace + " folder";
    ASSERT_TRUE(fs::create_directory(pathFromUtf8(file(inner))));
    for (const std::string& leaf : leaves) {
        SCOPED_TRACE(leaf);
        // Each leaf is written twice, directly in the folder and inside one whose own name is not
        // ASCII, so both the last part of a name and the parts before it are converted.
        for (const std::string& name : {file(leaf), file(inner + "/" + leaf)}) {
            write(name, "bytes of " + leaf);
            EXPECT_EQ(read(name), "bytes of " + leaf);
            const PathFacts facts = inspectPath(name);
            EXPECT_EQ(facts.kind, PathKind::file);
            // The size counts bytes, not characters: for plain.csv it is 9 for the words before
            // the leaf plus 9 for the leaf, 18 in all.
            EXPECT_EQ(facts.size, ("bytes of " + leaf).size());
        }
    }
    std::set<std::string> expected(leaves.begin(), leaves.end());
    // The copies inside the inner folder are not expected here, because names() lists only that
    // folder's own name.
    expected.insert(inner);
    EXPECT_EQ(names(), expected) << "no temporary file is left, and each name is listed as it was given";
}

TEST_F(FilesTest, ReplacesAFileWholeAndRefusesOneTooLargeToRead) {
    const std::string name = file(kFace + ".csv");
    // The longer text goes first on purpose: 15 bytes, then 4. Writing over the old bytes without
    // cutting the file would leave a tail that the next read shows.
    write(name, "old and longer\n");
    write(name, "new\n");
    EXPECT_EQ(read(name), "new\n");
    // The file holds 4 bytes and the limit is 3, so it is a single byte too large. The refusal
    // must be an error, not the first 3 bytes.
    const Expected<std::string> tooLarge = readFile(name, 3);
    EXPECT_FALSE(tooLarge);
    EXPECT_NE(tooLarge.error().find("too large"), std::string::npos) << tooLarge.error();
    const Expected<std::string> missing = readFile(file("none"));
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.error().find("cannot open"), std::string::npos) << missing.error();
}

TEST_F(FilesTest, AFailedWriteLeavesNoFileAndEveryEarlierOneAsItWas) {
    const std::string kept = file("kept " + kUmlaut + ".csv");
    write(kept, "kept\n");
    const std::set<std::string> before = names();
    // A target that cannot be written, and the whole message expected for it, compared word for
    // word.
    struct Case {
        std::string name;
        std::string error;
    };
#if defined(_WIN32)
    const std::string device = "NUL";
#else
    const std::string device = "/dev/null";
#endif
    // Besides a missing folder, the rows cover a folder as the target, a file used as if it were a
    // folder, and a device. The third gives the same "no folder" message as the first, with the
    // file's name in it.
    const std::vector<Case> cases = {
        {file("gone/x.png"), file("gone/x.png") + ": cannot write: no folder " + file("gone")},
        {folder, folder + ": cannot write: it is a folder"},
        {kept + "/x.html", kept + "/x.html: cannot write: no folder " + kept},
        // Never a temporary file renamed over a device: it would stand in for the device.
        {device, device + ": cannot write: not a file (a device, a FIFO or a socket)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The good target comes first and the bad one second, so a writer that finished each file
        // in turn would have replaced kept before it met the error. The checks below show its old
        // bytes and an unchanged list of names.
        const Expected<void> written = writeFilesReplacing({{kept, "replaced\n"}, {c.name, "x"}});
        EXPECT_FALSE(written);
        EXPECT_EQ(written.error(), c.error);
        EXPECT_EQ(names(), before);
        EXPECT_EQ(read(kept), "kept\n");
    }
}

// A new file goes under the first free name and never over anything there; a failure leaves none.
TEST_F(FilesTest, WritesANewFileUnderTheFirstFreeName) {
    // The stem has no extension. The number goes between it and the extension, and the first name
    // tried has no number.
    const std::string stem = file("song " + kFace);
    EXPECT_EQ(*writeFileUnderFreeName(stem, ".html", "first"), stem + ".html");
    EXPECT_EQ(*writeFileUnderFreeName(stem, ".html", "second"), stem + " (2).html");
    ASSERT_TRUE(fs::create_directory(pathFromUtf8(stem + " (3).html")));  // a folder takes its name too
    write(stem + " (4).html", "kept");
    // The folder holds (3) and the file holds (4), so the search that starts at the plain name
    // passes four taken names and stops at (5).
    EXPECT_EQ(*writeFileUnderFreeName(stem, ".html", "third"), stem + " (5).html");
    EXPECT_EQ(read(stem + ".html"), "first");
    EXPECT_EQ(read(stem + " (2).html"), "second");
    EXPECT_EQ(read(stem + " (4).html"), "kept");
    EXPECT_EQ(read(stem + " (5).html"), "third");
    // Empty content still makes a file, and its name is returned as for any other.
    EXPECT_EQ(*writeFileUnderFreeName(file("empty"), ".txt", ""), file("empty.txt"));
    EXPECT_EQ(read(file("empty.txt")), "");

    const std::set<std::string> before = names();
    // A missing folder is reported against the first name tried, gone/song.html. It is not taken
    // for a name in use, which would send the search on through the numbers.
    const Expected<std::string> nowhere = writeFileUnderFreeName(file("gone/song"), ".html", "x");
    EXPECT_EQ(nowhere.error(), file("gone/song.html") + ": cannot write: no folder " + file("gone"));
    // The plain name and (2) to (5) are taken by now, the folder at (3) among them. Filling (6) to
    // (99) leaves no free name, so the next call must give up with an error and overwrite nothing.
    for (int n = 6; n <= 99; ++n) write(stem + " (" + std::to_string(n) + ").html", "kept");
    const Expected<std::string> full = writeFileUnderFreeName(stem, ".html", "x");
    EXPECT_EQ(full.error(), stem + ".html: cannot write: it and the names up to " + stem + " (99).html are all taken");
    EXPECT_EQ(read(stem + " (99).html"), "kept");
}

// The system's errors in words, never a number alone.
TEST(ErrorWords, NameTheErrorsAUserMeets) {
    // Codes 39 and 112 share the same words: the table maps several system codes to one meaning
    // for the user.
    const std::pair<unsigned long, const char*> windows[] = {
        {5, "access denied"}, {32, "the file is open in another program"}, {39, "the disk is full"}, {112, "the disk is full"},
        {66, "no such device: the name is a device of Windows, not a file"}, {206, "the name is too long"},
        {123, "the name holds characters that Windows does not allow in file names"}, {19, "the disk is write-protected"},
    };
    for (const auto& [code, words] : windows) EXPECT_EQ(windowsErrorWords(code), words) << code;
    // A code without words of its own: 0x20001234 is 536870912 + 4660 = 536875572 in decimal, the
    // form in which the message must end.
    const std::string unknown = windowsErrorWords(0x20001234);
    EXPECT_EQ(unknown.substr(unknown.size() - 25), "(Windows error 536875572)") << "the number after words: " << unknown;
    // The bracketed number takes 25 characters, so a length above 26 means that more than a single
    // space stands before it.
    EXPECT_GT(unknown.size(), 26u) << unknown;
    const std::pair<int, const char*> errnos[] = {
        {ENOSPC, "the disk is full"}, {EACCES, "access denied"}, {EROFS, "the disk is read-only"},
        {ENAMETOOLONG, "the name is too long"}, {EEXIST, "a file of that name exists"},
    };
    for (const auto& [code, words] : errnos) EXPECT_EQ(errnoWords(code), words) << code;
}

// Outputs replaced together: when a target changed between the check of its name and its write (it
// became a folder, a second name of an input, or its folder was swapped), the outputs already in
// place are put back and nothing else stays.
TEST_F(FilesTest, AnOutputThatCannotBeReplacedPutsTheEarlierOnesBack) {
    ASSERT_TRUE(fs::create_directory(pathFromUtf8(file("sub"))));
    const std::string input = file("input.mid");
    write(input, "the input\n");
    // The order matters: the first output is touched by none of the changes below, so its bytes
    // show whether a failure further on reached it.
    const std::vector<std::string> outputs = {file("a " + kFace + ".csv"), file("b.png"), file("sub/c.html")};
    struct Case {
        const char* name;
        std::string changed;                // what changes after the names are checked
        // change() runs after the places are taken and before the outputs are replaced; undo()
        // brings the folder back, so that the next case starts from the same layout.
        std::function<void()> change, undo;
        std::string says;
    };
    // The lambdas below capture these by reference, so they must be declared before the cases and
    // outlive them.
    const std::string b = outputs[1], sub = file("sub"), moved = file("moved");
    // In the second case b becomes a hard link to the input: the name is still that of an output,
    // and only the file's identity gives it away. The undo steps call fs::remove, which throws on
    // a folder that is not empty, so a file left inside the swapped folder would also end the
    // test.
    const std::vector<Case> cases = {
        {"a target that became a folder", b, [&] { fs::remove(pathFromUtf8(b)); fs::create_directory(pathFromUtf8(b)); },
         [&] { fs::remove(pathFromUtf8(b)); }, b + ": cannot write: it changed during the run and is now a folder"},
        {"a target that became an input", b,
         [&] { fs::remove(pathFromUtf8(b)); fs::create_hard_link(pathFromUtf8(input), pathFromUtf8(b)); },
         [&] { fs::remove(pathFromUtf8(b)); }, b + ": cannot write: it changed during the run and is now one of the run's inputs"},
        {"a folder swapped for another", outputs[2],
         [&] { fs::rename(pathFromUtf8(sub), pathFromUtf8(moved)); fs::create_directory(pathFromUtf8(sub)); },
         [&] { fs::remove(pathFromUtf8(sub)); fs::rename(pathFromUtf8(moved), pathFromUtf8(sub)); },
         outputs[2] + ": cannot write: its folder " + sub + " changed during the run; no output was replaced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : outputs) write(name, "earlier " + name);
        const std::set<std::string> before = names();
        std::vector<OutputPlace> places;
        for (const std::string& name : outputs) {
            // Places are taken while the names still lead to the earlier files. This is the state
            // that replaceOutputs later finds changed.
            Expected<OutputPlace> place = placeOutput(name);
            ASSERT_TRUE(place) << place.error();
            places.push_back(std::move(*place));
        }
        {
            // The input held as a run holds its inputs (under wine a name of a held file goes only once it is let go).
            const Expected<HeldFile> held = HeldFile::open(input);
            ASSERT_TRUE(held) << held.error();
            // The identity comes from the open input, not from its name, so it matches whichever
            // name leads to that file.
            const std::vector<FileIdentity> guarded = {held->identity()};
            c.change();
            std::vector<OutputBytes> bytes;
            // Each entry points into places, which is therefore filled completely first: growing
            // the vector later could move its elements and leave the pointers dangling.
            for (const OutputPlace& place : places) bytes.push_back({&place, "new " + place.name});
            const Expected<void> replaced = replaceOutputs(bytes, guarded);
            EXPECT_FALSE(replaced);
            EXPECT_EQ(replaced.error(), c.says);
            EXPECT_EQ(read(outputs[0]), "earlier " + outputs[0]) << "the first output, replaced, is put back";
        }
        // The entries that pointed into places went out of scope with the block above, so clearing
        // it leaves no pointer behind. It comes before undo(), which renames and removes the
        // folders in question.
        places.clear();
        c.undo();
        // In the first two cases undo() removes whatever stood at b, and the earlier file was
        // already gone, so it is written again. In the third case b was never touched.
        if (c.changed == b) write(b, "earlier " + b);
        for (const std::string& name : outputs) EXPECT_EQ(read(name), "earlier " + name);
        EXPECT_EQ(read(input), "the input\n");
        EXPECT_EQ(names(), before) << "no temporary or kept file stays";
        // names() does not look into sub, so its entries are counted here: c.html and nothing
        // else.
        EXPECT_EQ(std::distance(fs::directory_iterator(pathFromUtf8(sub)), fs::directory_iterator()), 1);
    }
}

// The next write into a folder removes what runs no longer alive left beside their outputs, and puts
// back an output that such a run had moved aside; a live run's files, another system's and other
// names stay.
TEST_F(FilesTest, WhatDeadRunsLeftBesideAnOutputGoesWithTheNextWrite) {
#if defined(_WIN32)
    const std::string mark = ".yolta-w", otherSystems = ".yolta-";
#else
    const std::string mark = ".yolta-", otherSystems = ".yolta-w";
#endif
    const std::string dead = "99999999", alive = std::to_string(currentProcessId());  // no system gives the first id
    // Written before the leftovers are laid out, since a write into the folder is what clears
    // them.
    write(file("roll.png"), "the picture\n");
    // A leftover is named by a dot, the output's name, the mark, a process id, a dash, a number
    // and an ending: .part for bytes not yet in place, .old for an output moved aside. The rows
    // vary one part at a time.
    const std::vector<std::pair<std::string, std::string>> left = {
        {".gates.csv" + mark + dead + "-1.part", "half a CSV"},
        {".gates.csv" + mark + alive + "-2.part", "a live run's"},
        {".page " + kFace + ".html" + mark + dead + "-3.old", "the page, moved aside"},
        {".roll.png" + mark + dead + "-4.old", "an earlier picture"},
        {".gates.csv" + otherSystems + dead + "-5.part", "another system's"},
        {"notes.part", "a user's"},
        {".gates.csv" + mark + dead + "-x.part", "not a run's number"},
    };
    // Made with a plain stream, because writeFilesReplacing would clear the earlier rows while the
    // later ones are being laid out.
    for (const auto& [name, bytes] : left) ASSERT_TRUE(std::ofstream(pathFromUtf8(file(name)), std::ios::binary) << bytes);
    write(file("gates.csv"), "new gates\n");
    // Rows 1, 4, 5 and 6 stay. Row 0 is deleted, row 2 returns under its own name because no page
    // stands there, and row 3 is deleted because roll.png exists and must not be overwritten by an
    // older picture.
    EXPECT_EQ(names(), (std::set<std::string>{"gates.csv", "roll.png", "page " + kFace + ".html", left[1].first, left[4].first,
                                              left[5].first, left[6].first}));
    EXPECT_EQ(read(file("page " + kFace + ".html")), "the page, moved aside");
    EXPECT_EQ(read(file("roll.png")), "the picture\n");
    EXPECT_EQ(read(file("gates.csv")), "new gates\n");
}

TEST_F(FilesTest, TellsWhatANameLeadsTo) {
    write(file("song.mid"), "12345");
    fs::create_directory(pathFromUtf8(file("sub")));
    EXPECT_EQ(inspectPath(file("song.mid")).kind, PathKind::file);
    EXPECT_EQ(inspectPath(file("song.mid")).size, 5u);
    EXPECT_EQ(inspectPath(file("sub")).kind, PathKind::folder);
    EXPECT_EQ(inspectPath(file("none.mid")).kind, PathKind::missing);
    EXPECT_EQ(inspectPath(file("none/song.mid")).kind, PathKind::missing);
    // A name below a file counts as missing, like one below a folder that does not exist.
    EXPECT_EQ(inspectPath(file("song.mid/x")).kind, PathKind::missing);
}

TEST_F(FilesTest, TwoNamesOfOneFileAreTheSameFileHoweverSpelt) {
    const std::string song = file("song " + kFace + ".mid");
    write(song, "song");
    write(file("other.mid"), "other");
    // This folder has to exist: POSIX systems look up sub before they apply the two dots, so a
    // spelling through a missing folder would lead nowhere.
    fs::create_directory(pathFromUtf8(file("sub")));
    std::error_code ec;
    fs::create_hard_link(pathFromUtf8(song), pathFromUtf8(file("hard.mid")), ec);
    ASSERT_FALSE(ec) << ec.message();
    const std::string leaf = "song " + kFace + ".mid";
    struct Case {
        std::string a, b;
        bool same;
    };
    // Rows with new.mid name nothing that exists, so there is no file whose identity could be
    // compared. Two spellings must still agree when folder and leaf are the same, and differ when
    // either is not.
    std::vector<Case> cases = {
        {song, song, true},
        {song, folder + "/./" + leaf, true},
        {song, folder + "/sub/../" + leaf, true},
        {song, folder + "//" + leaf, true},
        {song, file("hard.mid"), true},
        {song, file("other.mid"), false},
        {song, file("new.mid"), false},  // an existing file and a name of none
        {file("new.mid"), folder + "/./new.mid", true},
        {file("new.mid"), folder + "/sub/../new.mid", true},
        {file("new.mid"), file("sub/new.mid"), false},
        {file("new.mid"), file("new2.mid"), false},
        {file(kFace + ".png"), folder + "/sub/../" + kFace + ".png", true},
#if defined(_WIN32)
        {song, file("SONG " + kFace + ".MID"), true},
        {song, folder + "\\" + leaf, true},
        {file("new.mid"), file("NEW.MID"), true},
        {file("new.mid"), file("new.mid. "), true},  // Windows drops the trailing dots and spaces of a name
        {song, song + ".", true},
        {file(kUmlaut + ".csv"), file("\xC3\x9C.csv"), true},  // u-umlaut and its capital
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " | " + c.b);
        EXPECT_EQ(sameFile(c.a, c.b), c.same);
        // Asked both ways round, because one name may exist and the other not, and the answer must
        // not depend on which comes first.
        EXPECT_EQ(sameFile(c.b, c.a), c.same);
    }
}

// The links that tests/make_links.cmake made on the build machine: under wine too, they are what the
// program finds.
TEST(FileLinks, ALinkLeadsToItsFileAndALoopIsNamedAsOne) {
    const std::string links = YP_LINKS_FOLDER;
    EXPECT_EQ(inspectPath(links + "/link.mid").kind, PathKind::file);
    EXPECT_TRUE(sameFile(links + "/link.mid", links + "/song.mid"));
    EXPECT_TRUE(sameFile(links + "/song.mid", links + "/link.mid"));
    // A loop leads to no file, so it must compare as different from a good link, not as an error
    // or a match.
    EXPECT_FALSE(sameFile(links + "/link.mid", links + "/loop-a"));
    for (const char* loop : {"/loop-a", "/loop-b"}) EXPECT_EQ(inspectPath(links + loop).kind, PathKind::symlinkLoop) << loop;
}

}  // namespace
