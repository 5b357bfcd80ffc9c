// The keyboard page's bytes: the file's own text made safe for each place it lands, and the gates
// embedded as each key's delta-coded toggles. The browser suite (tests/page/) checks what a browser shows.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tools/preview/outputs/keyboard_page.h"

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
        EXPECT_EQ(yppreview::validUtf8(c.bytes), c.utf8);
        if (!c.html.empty()) {
            EXPECT_EQ(yppreview::htmlText(c.bytes), c.html);
        }
        if (!c.json.empty()) {
            EXPECT_EQ(yppreview::scriptJsonString(c.bytes), c.json);
        }
        for (const std::string& escaped : {yppreview::htmlText(c.bytes), yppreview::scriptJsonString(c.bytes)}) {
            EXPECT_EQ(yppreview::validUtf8(escaped), escaped);
            EXPECT_EQ(escaped.find('<'), std::string::npos);
            EXPECT_EQ(escaped.find('>'), std::string::npos);
        }
    }
}

TEST(KeyboardPage, EmbedsEachKeysTogglesAndTheIdleSpans) {
    // Octave 4 and 5. Key 0 of Octave 4 starts held, is released at 100 and struck again at 250;
    // key 5 goes on at 10 and stays; a repeated level is no toggle.
    const std::vector<yppreview::GateChange> low = {{0, 0, 1}, {0, 5, 0}, {10, 5, 1}, {100, 0, 0}, {120, 5, 1}, {250, 0, 1}};
    const std::vector<yppreview::GateChange> high = {{0, 11, 0}, {3000, 11, 1}, {3500, 11, 0}};
    const std::vector<yppreview::SampleSpan> lowIdle = {{0, 256}, {1024, 4096}}, highIdle;
    yppreview::SongView view;
    view.title = "<img src=x onerror=alert(1)>";
    view.sampleRate = 1000;
    view.samples = 5000;
    view.fileEnd = 4000;
    view.windows = {{4, &low, &lowIdle}, {5, &high, &highIdle}};
    view.texts = {"</script><script>alert(2)</script>", "<!--"};
    const std::string page = yppreview::keyboardPage(view);

    EXPECT_NE(page.find("{\"rate\":1000,\"samples\":5000,\"fileEnd\":4000,\"windows\":["), std::string::npos);
    EXPECT_NE(page.find("{\"octave\":4,\"keys\":[[0,100,150],[],[],[],[],[10],[],[],[],[],[],[]],\"idle\":[0,256,768,3072]}"),
              std::string::npos);
    EXPECT_NE(page.find("{\"octave\":5,\"keys\":[[],[],[],[],[],[],[],[],[],[],[],[3000,500]],\"idle\":[]}"), std::string::npos);
    EXPECT_NE(page.find("\"texts\":[\"\\u003c/script\\u003e\\u003cscript\\u003ealert(2)\\u003c/script\\u003e\",\"\\u003c!--\"]"),
              std::string::npos);

    // The page's own two scripts and no other markup from the file; one data-note per key, 48 to 71.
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
    for (int n = 48; n < 72; ++n) expected.push_back(n);
    EXPECT_EQ(notes, expected);
    EXPECT_EQ(count(page, "data-note"), expected.size() + count(page, "[data-note]"));
}

}  // namespace
}  // namespace yppreviewtest
