// The keyboard page's bytes: the file's own text made safe for each place it lands and read as its
// bytes allow, the gates embedded as each key's packed toggles, identical idle lists once, the file's
// notes for the synth, its dark spans and its beats, and keys only for notes a MIDI file can hold. The
// browser suite (tests/page/) checks what a browser shows.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "host/unicode.h"
#include "tools/preview/outputs/keyboard_page.h"
#include "tools/preview/outputs/page_assets.h"
#include "tools/preview/outputs/roll_style.h"
#include "tools/preview/analysis/sounding_notes.h"

namespace yppreviewtest {
namespace {

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(KeyboardPage, MakesTheFilesTextSafe) {
    struct Case {
        const char* name;
        std::string bytes, utf8, html, json;
    };
    const std::vector<Case> cases = {
        {"plain", "Piano 1", "Piano 1", "Piano 1", "\"Piano 1\""},
        {"markup", "</script><img src=x onerror=\"a('1')\">&", "</script><img src=x onerror=\"a('1')\">&",
         "&lt;/script&gt;&lt;img src=x onerror=&quot;a(&#39;1&#39;)&quot;&gt;&amp;",
         "\"\\u003c/script\\u003e\\u003cimg src=x onerror=\\\"a('1')\\\"\\u003e\\u0026\""},
        {"comment opener", "<!--", "<!--", "&lt;!--", "\"\\u003c!--\""},
        {"controls", std::string("a\0b\x1f\\\n", 6), std::string("a\0b\x1f\\\n", 6), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\\\xEF\xBF\xBD",
         "\"a\\u0000b\\u001f\\\\\\u000a\""},
        {"line separators", "x\xE2\x80\xA8y\xE2\x80\xA9", "x\xE2\x80\xA8y\xE2\x80\xA9", "x\xE2\x80\xA8y\xE2\x80\xA9",
         "\"x\\u2028y\\u2029\""},
        {"valid multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9\""},
        // A stray continuation, a lead byte cut short, an overlong '<', a surrogate, above U+10FFFF.
        {"invalid UTF-8", "\x80|\xE2\x82|\xC0\xBC|\xED\xA0\x80|\xF4\x90\x80\x80",
         "\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|"
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(yphost::validUtf8(c.bytes), c.utf8);
        if (!c.html.empty()) {
            EXPECT_EQ(yppreview::htmlText(c.bytes), c.html);
        }
        if (!c.json.empty()) {
            EXPECT_EQ(yppreview::scriptJsonString(c.bytes), c.json);
        }
        for (const std::string& escaped : {yppreview::htmlText(c.bytes), yppreview::scriptJsonString(c.bytes)}) {
            EXPECT_EQ(yphost::validUtf8(escaped), escaped);
            EXPECT_EQ(escaped.find('<'), std::string::npos);
            EXPECT_EQ(escaped.find('>'), std::string::npos);
        }
    }
}

TEST(KeyboardPage, EmbedsEachKeysTogglesTheIdleSpansOnceAndTheNotes) {
    // Octave 4, 5 and 6. Key 0 of Octave 4 starts held, is released at 100 and struck again at 250;
    // key 5 goes on at 10 and stays; a repeated level is no toggle. Octave 6 idles as Octave 4 does.
    const std::vector<yppreview::GateChange> low = {{0, 0, 1}, {0, 5, 0}, {10, 5, 1}, {100, 0, 0}, {120, 5, 1}, {250, 0, 1}};
    const std::vector<yppreview::GateChange> high = {{0, 11, 0}, {3000, 11, 1}, {3500, 11, 0}};
    const std::vector<yppreview::SampleSpan> lowIdle = {{0, 256}, {1024, 4096}}, highIdle, sameIdle = lowIdle;
    yppreview::SongView view;
    view.title = "<img src=x onerror=alert(1)>";
    view.sampleRate = 1000;
    view.samples = 5000;
    view.fileEnd = 4000;
    view.windows = {{4, &low, &lowIdle, {{10, 15, 4}, {10, 30, 0}, {40, 41, 4}}}, {5, &high, &highIdle}, {6, nullptr, &sameIdle}};
    view.beats = {{0.0, 500.0, 4, 4, 1, 0}, {2000.0, 333.3333333333333, 9, 3, 2, 0}};
    view.texts = {"</script><script>alert(2)</script>", "<!--"};
    view.notes = {{20, 500, 0, 60, 100}, {20, 116, 9, 38, 127}, {500, 501, 15, 127, 1}};
    const std::string page = yppreview::keyboardPage(view);

    // Packed: each number's distance from the one before, five bits a digit, lowest first.
    EXPECT_NE(page.find("{\"rate\":1000,\"samples\":5000,\"fileEnd\":4000,\"windows\":["), std::string::npos);
    EXPECT_NE(page.find("{\"octave\":4,\"keys\":[\"AkD2E\",\"\",\"\",\"\",\"\",\"K\",\"\",\"\",\"\",\"\",\"\",\"\"],\"idle\":0,\"dark\":\"KFEAUAeBE\"}"),
              std::string::npos);
    EXPECT_NE(page.find("{\"octave\":5,\"keys\":[\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"49C0P\"],\"idle\":1,\"dark\":\"\"}"),
              std::string::npos);
    EXPECT_NE(page.find("{\"octave\":6,\"keys\":[\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"],\"idle\":0,\"dark\":\"\"}"),
              std::string::npos);
    EXPECT_NE(page.find("\"idleLists\":[\"AgIgYggD\",\n\"\"],"), std::string::npos);
    // Five a note: start from the last start, length, note, velocity, channel.
    EXPECT_NE(page.find("\"notes\":\"UgP8BkDAAgDmB_DJgPB_DBP\""), std::string::npos);
    EXPECT_NE(page.find("\"channels\":\"\""), std::string::npos);
    // Each run of beats as [from, step, beats, beats a bar, first bar, its first beat], numbers that read back exactly.
    EXPECT_NE(page.find("\"beats\":[[0,500,4,4,1,0],[2000,333.3333333333333,9,3,2,0]]"), std::string::npos);
    EXPECT_NE(page.find("\"texts\":[\"\\u003c/script\\u003e\\u003cscript\\u003ealert(2)\\u003c/script\\u003e\",\"\\u003c!--\"]"),
              std::string::npos);
    // The roll's colours and rules are the PNG's: each colour of the one list is a CSS variable and in the
    // song's data; a channel's colour comes with its darker first column.
    for (const yppreview::NamedColour& entry : yppreview::kPalette) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(count(page, std::string("--") + entry.name + ": " + entry.colour.hex() + ";"), 1u);
        EXPECT_EQ(count(page, std::string("\"") + entry.name + "\":\"" + entry.colour.hex() + "\""), 1u);
    }
    EXPECT_NE(page.find("--held: #2e70cc;"), std::string::npos);
    EXPECT_NE(page.find("\"channelColours\":[[\"#2e70cc\",\"#173866\"],[\"#009688\",\"#004b44\"],"), std::string::npos);
    EXPECT_NE(page.find("\"beatMinPixels\":10,\"barMinPixels\":14,\"barLabelMinPixels\":40,\"labelGap\":6}"), std::string::npos);
    EXPECT_NE(page.find("\"tickStepsMs\":[10,20,50,100,200,500,1000,2000,5000,10000,15000,30000,60000,120000,300000,600000,"
                        "1800000,3600000],\"tickMinPixels\":64"),
              std::string::npos);

    // The page's own two scripts and no other markup from the file; one data-note per key, 48 to 83.
    EXPECT_EQ(count(page, "<script"), 2u);
    EXPECT_EQ(count(page, "</script"), 2u);
    EXPECT_EQ(count(page, "<img"), 0u);
    EXPECT_EQ(count(page, "<!--"), 0u);
    EXPECT_EQ(count(page, "<h1>&lt;img src=x onerror=alert(1)&gt;</h1>"), 1u);
    const std::regex note(R"re(<div class="key (white|black)" data-note="(\d+)")re");
    std::vector<int> notes;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), note); it != std::sregex_iterator(); ++it)
        notes.push_back(std::stoi((*it)[2]));
    std::vector<int> expected;
    for (int n = 48; n < 84; ++n) expected.push_back(n);
    EXPECT_EQ(notes, expected);
    const std::string markup = page.substr(0, page.find("<script"));
    EXPECT_EQ(count(markup, "data-note"), expected.size());
    // The icon is the page's own bytes, so that a browser asks no server for one.
    EXPECT_EQ(count(page, "<link rel=\"icon\" href=\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg'"), 1u);
    EXPECT_EQ(count(markup, "href="), 1u);
}

TEST(KeyboardPage, HasKeysOnlyForNotesThatAMidiFileCanHold) {
    const std::vector<yppreview::GateChange> none;
    const std::vector<yppreview::SampleSpan> idle;
    yppreview::SongView view;
    view.windows = {{9, &none, &idle}, {10, &none, &idle}, {11, &none, &idle}};
    const std::string page = yppreview::keyboardPage(view);
    const std::regex key(R"re(data-note="(\d+)")re");
    std::vector<int> notes;
    const std::string markup = page.substr(0, page.find("<script"));
    for (auto it = std::sregex_iterator(markup.begin(), markup.end(), key); it != std::sregex_iterator(); ++it)
        notes.push_back(std::stoi((*it)[1]));
    std::vector<int> expected;
    for (int n = 108; n <= 127; ++n) expected.push_back(n);
    EXPECT_EQ(notes, expected);
    for (const char* label : {"C8 to B8", "C9 to G9", "no MIDI note"}) EXPECT_EQ(count(markup, label), 1u) << label;
    EXPECT_EQ(count(markup, "G#9"), 0u);
}

TEST(KeyboardPage, ReadsTheFilesTextsAsUtf8ElseAsLatin1) {
    struct Case {
        const char* name;
        std::string bytes, text;
    };
    const std::vector<Case> cases = {
        {"ASCII", "Piano 1", "Piano 1"},
        {"UTF-8", "Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"Latin-1", "Caf\xE9 Espa\xF1ol \xA9", "Caf\xC3\xA9 Espa\xC3\xB1ol \xC2\xA9"},
        {"Windows-1252 quotes and the euro", "\x93" "Don\x92t\x94 \x80 \x85", "\xE2\x80\x9C" "Don\xE2\x80\x99t\xE2\x80\x9D \xE2\x82\xAC \xE2\x80\xA6"},
        {"a byte that code leaves unassigned", "a\x81" "b\xFF", "a\xEF\xBF\xBD" "b\xC3\xBF"},
        {"UTF-8 cut short is read as Latin-1", "\xC3\xA9\xC3", "\xC3\x83\xC2\xA9\xC3\x83"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(yppreview::textOfFile(c.bytes), c.text);
    }
    const std::vector<yppreview::GateChange> none;
    const std::vector<yppreview::SampleSpan> idle;
    yppreview::SongView view;
    view.windows = {{3, &none, &idle}};
    view.texts = {"Caf\xE9"};
    EXPECT_NE(yppreview::keyboardPage(view).find("\"texts\":[\"Caf\xC3\xA9\"]"), std::string::npos);
}

TEST(KeyboardPage, NamesTheChannelFilterAsText) {
    const std::vector<yppreview::GateChange> none;
    const std::vector<yppreview::SampleSpan> idle;
    yppreview::SongView view;
    view.windows = {{3, &none, &idle}};
    EXPECT_EQ(count(yppreview::keyboardPage(view), " only &middot;"), 0u);
    view.settings = "48000 Hz, blocks of 256 samples";
    view.channelFilter = "1-9,11<16";
    const std::string page = yppreview::keyboardPage(view);
    EXPECT_EQ(count(page, "&middot; 48000 Hz, blocks of 256 samples &middot; channels 1-9,11&lt;16 only &middot;"), 1u);
    EXPECT_EQ(count(page, "11&lt;16"), 1u) << "the filter is named once";
    EXPECT_NE(page.find("\"channels\":\"1-9,11\\u003c16\""), std::string::npos);
}

// The embedded files end up inside <style> and <script>: nothing in them may close those elements or
// open a comment, and they are the files' bytes with LF line ends.
TEST(KeyboardPage, EmbedsThePagesFilesAsTheyAre) {
    for (const std::string_view file : {yppreview::page_assets::keyboard_page_css, yppreview::page_assets::keyboard_page_js,
                                        yppreview::page_assets::page_logic_js, yppreview::page_assets::synth_js,
                                        yppreview::page_assets::roll_js, yppreview::page_assets::keyboard_page_body_html,
                                        yppreview::page_assets::icon_svg}) {
        const std::string text(file);
        EXPECT_GT(text.size(), 300u);
        EXPECT_EQ(text.find('\r'), std::string::npos);
        EXPECT_EQ(text.find("</script"), std::string::npos);
        EXPECT_EQ(text.find("</style"), std::string::npos);
        EXPECT_EQ(text.find("<!--"), std::string::npos);
        EXPECT_EQ(text.back(), '\n');
    }
    EXPECT_EQ(yppreview::page_assets::page_logic_js.substr(0, 35), "// The keyboard page's pure parts: ");
}

TEST(SongNotes, PairsEachNoteOnWithItsEnd) {
    using M = yppreview::TimedMessage;
    auto word = [](int status, int data1, int data2) { return uint32_t(status | data1 << 8 | data2 << 16); };
    const std::vector<M> messages = {
        {0, word(0x90, 60, 100)},   // ends with a note-off of velocity 0
        {0, word(0x99, 38, 90)},    // channel 10, ends at All Notes Off on its channel
        {10, word(0x91, 60, 80)},   // the same note on another channel is another note
        {20, word(0x90, 60, 0)},
        {30, word(0x90, 62, 70)},   // struck again before its note-off (two tracks): both sound, and the
        {40, word(0x90, 62, 71)},   // first note-off ends the earlier
        {50, word(0x80, 62, 64)},
        {60, word(0xB0, 123, 0)},   // All Notes Off on channel 1 ends the later and leaves channel 10 alone
        {70, word(0xB9, 123, 0)},
        {80, word(0x92, 64, 1)},    // still on at the end of play
        {90, word(0x80, 64, 0)},    // a note-off of a note that is not on changes nothing
    };
    const std::vector<yppreview::SoundingNote> notes = yppreview::soundingNotes(messages, 100);
    // An on and an off at one clock: the off ends the note before, and the new one sounds on.
    const std::vector<yppreview::SoundingNote> again =
        yppreview::soundingNotes({{0, word(0x93, 50, 90)}, {10, word(0x93, 50, 91)}, {10, word(0x83, 50, 0)}, {30, word(0x83, 50, 0)}}, 40);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].off, 10);
    EXPECT_EQ(again[1].off, 30);
    struct Expected {
        int64_t on, off;
        int channel, note, velocity;
    };
    const std::vector<Expected> expected = {{0, 20, 0, 60, 100}, {0, 70, 9, 38, 90}, {10, 100, 1, 60, 80},
                                            {30, 50, 0, 62, 70}, {40, 60, 0, 62, 71}, {80, 100, 2, 64, 1}};
    ASSERT_EQ(notes.size(), expected.size());
    for (size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(notes[i].on, expected[i].on);
        EXPECT_EQ(notes[i].off, expected[i].off);
        EXPECT_EQ(notes[i].channel, expected[i].channel);
        EXPECT_EQ(notes[i].note, expected[i].note);
        EXPECT_EQ(notes[i].velocity, expected[i].velocity);
    }
}

}  // namespace
}  // namespace yppreviewtest
