// The user's keyboard graphic: key names, the reader that keeps only what a drawing needs, the markup
// the page holds (renamed ids and classes, data-note), the wiring report and the template. The browser
// suite (tests/page/) checks what a browser shows of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/preview/graphic/graphic_markup.h"
#include "tools/preview/graphic/key_names.h"
#include "tools/preview/graphic/keyboard_graphic.h"
#include "tools/preview/graphic/keyboard_template.h"
#include "tools/preview/graphic/wiring.h"

namespace yppreviewtest {
namespace {

using yppreview::NameKind;

// Declares the xlink and ed prefixes so that the bodies below can use them, and a viewBox so that
// none has to be worked out from a size. The opening tag is 142 characters long, and the column
// expected for the drawing nested too deep counts on that: a change to the tag moves it.
std::string svg(const std::string& body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "xmlns:ed=\"http://example.org/editor\" viewBox=\"0 0 100 100\">" + body + "</svg>";
}

// The graphic read and written as the page holds it; fails the test when the file is refused.
struct Written {
    std::string markup, dropped;
    yppreview::GraphicKeys keys;
};

Written written(const std::string& file) {
    yptool::Expected<yppreview::KeyboardGraphic> graphic = yppreview::readKeyboardGraphic(file);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a refused file is recorded
    // as a failure and the caller goes on with empty strings and no keys.
    EXPECT_TRUE(graphic) << graphic.error();
    if (!graphic) return {};
    // The keys are worked out before the markup, which needs them to put data-note and
    // data-lit-note on the shapes.
    yppreview::GraphicKeys keys = yppreview::graphicKeys(*graphic);
    return {yppreview::graphicMarkup(*graphic, keys), graphic->dropped.line(), keys};
}

TEST(KeyNames, ReadsTheNamesPeopleGiveKeys) {
    struct Case {
        const char* name;
        NameKind kind;
        int note;
        bool lit;
    };
    // A note number is 12 times the octave plus one, plus the step within the octave: C4 is 12 * 5
    // = 60, A0 is 12 + 9 = 21, B10 is 143, the highest allowed. An accidental may cross the
    // octave's edge, so Cb4 is 59 and B#3 is 60, but not the range's: Cb-1 would be -1 and B#10
    // would be 144. The literals with hex escapes are split before the 4, which the escape would
    // otherwise take in as one more digit.
    const std::vector<Case> cases = {
        {"note-61", NameKind::key, 61, false}, {"note-61-lit", NameKind::key, 61, true}, {"note_0", NameKind::key, 0, false},
        {"Note 143", NameKind::key, 143, false}, {"note60", NameKind::key, 60, false},
        {"C#4", NameKind::key, 61, false}, {"Cs4", NameKind::key, 61, false}, {"Db4", NameKind::key, 61, false},
        {"C\xE2\x99\xAF" "4", NameKind::key, 61, false}, {"D\xE2\x99\xAD" "4", NameKind::key, 61, false},
        {"C4", NameKind::key, 60, false}, {"A0", NameKind::key, 21, false}, {"C-1", NameKind::key, 0, false},
        {"B10", NameKind::key, 143, false}, {"Cb4", NameKind::key, 59, false}, {"B#3", NameKind::key, 60, false},
        {"C#4-lit", NameKind::key, 61, true}, {"Db4_lit", NameKind::key, 61, true}, {"Gs2 lit", NameKind::key, 44, true},
        {" E5 ", NameKind::key, 76, false},
        // Meant as a key, but naming none.
        {"C#", NameKind::unreadable, -1, false}, {"note-", NameKind::unreadable, -1, false},
        {"note-144", NameKind::unreadable, -1, false}, {"C#x4", NameKind::unreadable, -1, false},
        {"C#44", NameKind::unreadable, -1, false}, {"Cb-1", NameKind::unreadable, -1, false},
        {"C-2", NameKind::unreadable, -1, false}, {"B#10", NameKind::unreadable, -1, false},
        {"note-61-pressed", NameKind::unreadable, -1, false},
        // Other names: an editor's own ids (lower case), words.
        {"g1", NameKind::other, -1, false}, {"rect12", NameKind::other, -1, false}, {"Bass", NameKind::other, -1, false},
        {"background", NameKind::other, -1, false}, {"keys", NameKind::other, -1, false}, {"lit", NameKind::other, -1, false},
        {"notes", NameKind::other, -1, false}, {"", NameKind::other, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const yppreview::KeyName read = yppreview::readKeyName(c.name);
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(read.note, c.note);
        EXPECT_EQ(read.lit, c.lit);
        // Only an unreadable name carries an explanation; a key and an unrelated name both leave
        // it empty.
        EXPECT_EQ(read.problem.empty(), c.kind != NameKind::unreadable);
    }
}

TEST(KeyboardGraphic, KeepsOnlyWhatADrawingNeeds) {
    struct Case {
        const char* name;
        std::string body;
        std::string dropped;                // in the report line
        std::vector<std::string> kept;      // in the page's markup
        std::vector<std::string> notKept;   // nowhere in it
    };
    // Some counts need a second look. The editor data case has five pieces: the metadata element
    // with its child as one, the namedview element, and three attributes of the rect; the label
    // still names the key before it goes, hence data-note 60. In the style sheet case the @import
    // counts as a reference, while the two rules with a sibling selector and the @font-face are
    // the three rules lost. A property starting with a hyphen goes without being counted, so
    // behavior and position make two, not three.
    const std::vector<Case> cases = {
        {"script", "<script>alert(1)</script><rect width=\"5\"/>", "1 script element", {"<rect width=\"5\">"}, {"script", "alert"}},
        {"script in a foreign namespace", "<h:script xmlns:h=\"http://www.w3.org/1999/xhtml\">alert(1)</h:script>", "editor data",
         {}, {"script", "alert"}},
        {"event handlers", "<rect onclick=\"alert(1)\" ONLOAD=\"alert(2)\" width=\"5\"/>", "2 event-handler attributes (onclick, ONLOAD)",
         {"<rect width=\"5\">"}, {"alert", "onclick"}},
        {"script link", "<a xlink:href=\" JaVa&#9;Script:alert(1)\"><rect width=\"5\"/></a>", "1 script address",
         {"<g><rect width=\"5\">"}, {"alert", "href"}},
        {"link", "<a href=\"https://example.org/\"><circle r=\"2\"/></a>", "1 link (kept as a group",
         {"<g><circle r=\"2\">"}, {"example.org"}},
        {"external image", "<image href=\"http://example.org/a.png\" width=\"5\"/>", "1 reference outside the file",
         {"<image width=\"5\">"}, {"example.org"}},
        {"data image", "<image xlink:href=\"data:image/png;base64,iVBORw0KGgo=\" width=\"5\"/>", "",
         {"href=\"data:image/png;base64,iVBORw0KGgo=\""}, {}},
        {"data image that is a page", "<image href=\"data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;\"/>",
         "1 reference outside the file", {"<image>"}, {"alert", "text/html"}},
        {"external use", "<use href=\"other.svg#key\"/>", "1 reference outside the file", {"<use>"}, {"other.svg"}},
        {"external url in a style", "<rect style=\"fill:url(http://example.org/p.svg#a);stroke:red\"/>",
         "1 reference outside the file", {"style=\"stroke:red\""}, {"example.org"}},
        {"external url in an attribute", "<rect fill=\"url('//example.org/p.svg#a') red\"/>", "1 reference outside the file",
         {"<rect>"}, {"example.org"}},
        {"escapes in a style", "<rect style=\"fill:u\\72l(http://example.org/x);stroke:blue\"/>", "1 style property",
         {"style=\"stroke:blue\""}, {"example.org", "\\"}},
        {"a bracket left open", "<rect style=\"fill:blue;stroke:red (\"/><style>g{stroke:red (}</style>", "2 style properties",
         {"style=\"fill:blue\""}, {"red"}},
        {"properties no drawing needs", "<rect style=\"behavior:url(x.htc);position:fixed;-editor-thing:1;fill:red\"/>",
         "2 style properties a drawing does not need (behavior, position)", {"style=\"fill:red\""}, {"htc", "fixed"}},
        {"style sheet", "<style>@import url(http://example.org/a.css); rect{fill:red} :root ~ div{display:none} "
                        "~ div{display:none} .held > #k, g{fill:blue !important} @font-face{src:url(f.woff)} g rect{stroke:red}</style><g id=\"k\"/>",
         "1 reference outside the file (@import), 3 style rules it cannot keep",
         {".user-graphic rect{fill:red}", ".user-graphic .ug-held &gt; #ug-1,.user-graphic g{fill:blue}",
          ".user-graphic g rect{stroke:red}"},
         {"example.org", "div{", "woff", "important"}},
        {"style sheet instruction", "<?xml-stylesheet href=\"http://example.org/a.css\"?><rect/>", "1 reference outside the file",
         {"<rect>"}, {"example.org"}},
        {"foreignObject", "<foreignObject><div xmlns=\"http://www.w3.org/1999/xhtml\">hi<img src=\"x\"/></div></foreignObject>",
         "1 foreignObject", {}, {"<div xmlns", "img", ">hi<"}},
        {"animation", "<rect><set attributeName=\"fill\" to=\"red\"/><animate attributeName=\"href\" to=\"javascript:alert(1)\"/></rect>",
         "2 animation elements", {"<rect></rect>"}, {"set", "animate", "alert"}},
        {"editor data", "<metadata><x/></metadata><ed:namedview/><rect ed:label=\"C4\" data-name=\"x\" version=\"1\"/>",
         "5 pieces of editor data", {"<rect class=\"shape\" data-note=\"60\">"}, {"namedview", "metadata", "label"}},
        {"unknown element and attribute", "<iframe/><rect frobnicate=\"1\"/>", "1 element a drawing does not need (iframe), 1 attribute",
         {"<rect>"}, {"iframe", "frobnicate"}},
        {"text stays text", "<text x=\"1\">a &lt;b&gt; &amp; <tspan>c</tspan></text>", "",
         {"<text x=\"1\">a &lt;b&gt; &amp; <tspan>c</tspan></text>"}, {}},
        {"everything a drawing needs", "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#fff\"/></linearGradient>"
                                       "<clipPath id=\"c\"><rect width=\"5\" height=\"5\"/></clipPath></defs>"
                                       "<path d=\"M0 0L5 5\" fill=\"url(#g)\" clip-path=\"url(#c)\" transform=\"rotate(45)\"/>"
                                       "<use xlink:href=\"#c\" x=\"3\"/>",
         "", {"<linearGradient id=\"ug-1\">", "fill=\"url(#ug-1)\" clip-path=\"url(#ug-2)\" transform=\"rotate(45)\"",
              "<use href=\"#ug-2\" x=\"3\">"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Written w = written(svg(c.body));
        // An empty expectation has to be compared whole: a search for an empty string succeeds in
        // any text, so the branch below would let a dropped piece pass.
        if (c.dropped.empty()) {
            EXPECT_EQ(w.dropped, "");
        } else {
            EXPECT_NE(w.dropped.find(c.dropped), std::string::npos) << w.dropped;
        }
        for (const std::string& part : c.kept) EXPECT_NE(w.markup.find(part), std::string::npos) << part << " in " << w.markup;
        for (const std::string& part : c.notKept) EXPECT_EQ(w.markup.find(part), std::string::npos) << part << " in " << w.markup;
    }
}

TEST(KeyboardGraphic, RefusesWhatIsNotAWellFormedDrawing) {
    struct Case {
        const char* name;
        std::string file;
        std::string failure;  // the whole line, or its start
    };
    // Groups nested n deep inside the svg element.
    auto nested = [](int n) {
        std::string groups;
        for (int i = 0; i < n; ++i) groups += "<g>";
        for (int i = 0; i < n; ++i) groups += "</g>";
        return svg(groups);
    };
    // The limit's worth of spaces plus the svg element around them, so the file is over the limit
    // by the length of the two tags.
    const std::string big = svg(std::string(yppreview::kMaxGraphicBytes, ' '));
    // Lines and columns count from 1: in the undefined entity case two spaces and the six
    // characters of the text tag put the entity at column 9. A file cut short is reported one past
    // its last character. In the nested case the first group starts at column 143 and each takes
    // 3, so the 64th, which is level 65 with the svg element, starts at 143 + 63 * 3 = 332. The
    // size message has no position.
    const std::vector<Case> cases = {
        {"doctype with entities",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY a \"aaaa\">]>\n<svg xmlns=\"http://www.w3.org/2000/svg\">&a;</svg>",
         "line 2, column 15: a DOCTYPE declaration is not allowed"},
        {"external entity", "<!DOCTYPE svg SYSTEM \"file:///etc/passwd\"><svg/>", "line 1, column 42: a DOCTYPE declaration is not allowed"},
        {"undefined entity", "<svg xmlns=\"http://www.w3.org/2000/svg\">\n  <text>&nbsp;</text></svg>",
         "line 2, column 9: undefined entity"},
        {"mismatched tag", "<svg xmlns=\"http://www.w3.org/2000/svg\">\n<g>\n<rect></g></svg>", "line 3, column 9: mismatched tag"},
        {"cut short", "<svg xmlns=\"http://www.w3.org/2000/svg\"><g>", "line 1, column 44: no element found"},
        {"empty", "", "line 1, column 1: no element found"},
        {"not UTF-8", "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>\xFF</text></svg>", "line 1, column 47: not well-formed"},
        {"unbound prefix", "<svg><x:rect/></svg>", "line 1, column 6: unbound prefix"},
        {"not svg", "<html><body/></html>", "line 1, column 1: the top element is <html>, not <svg>"},
        {"svg of another namespace", "<svg xmlns=\"http://example.org/\"/>", "line 1, column 1: the top element is <svg>, not <svg>"},
        {"nested too deep", nested(64), "line 1, column 332: elements nested deeper than 64 levels"},
        {"too big", big, "is " + std::to_string(big.size()) + " bytes; a keyboard graphic may have at most 8 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file goes in as it stands, without svg() around it, because most of these cases are
        // about the top element or what comes before it.
        const yptool::Expected<yppreview::KeyboardGraphic> graphic = yppreview::readKeyboardGraphic(c.file);
        ASSERT_FALSE(graphic);
        // Only as much of the message as the case gives is compared, so a case may leave out the
        // end of a long explanation.
        EXPECT_EQ(graphic.error().substr(0, c.failure.size()), c.failure) << graphic.error();
    }
    EXPECT_TRUE(yppreview::readKeyboardGraphic(nested(63)));  // with the svg element, as deep as allowed
}

TEST(KeyboardGraphic, RenamesTheFilesIdsAndClassesAndMarksTheKeys) {
    // Ids that the page uses itself, one given twice; classes the page styles; keys and lit pictures.
    const Written w = written(svg(
        "<style>.white{fill:#fff} #song{stroke:red}</style>"
        "<g id=\"song\" class=\"white held\"><rect id=\"play\" ed:label=\"C4\" class=\"key\"/></g>"
        "<rect id=\"play\" fill=\"url(#song)\"/><use href=\"#play\"/><use href=\"#keyboard\"/>"
        "<g id=\"lit-layer\" style=\"display:none\"><g><path id=\"C4-lit\" d=\"M0 0\"/></g></g><path id=\"note-62\" d=\"M1 1\"/>"));
    // The 53 characters are the whole expected start. They also show that the namespace
    // declarations are left out of the page's markup.
    EXPECT_EQ(w.markup.substr(0, 53), "<div class=\"user-graphic\"><svg viewBox=\"0 0 100 100\">");
    // New ids are numbered in file order: song is ug-1, the two elements called play are ug-2 and
    // ug-3, and a reference to play goes to the first of them. A reference to an id the file does
    // not have becomes ug-0, which no element bears, so it cannot reach the page's own keyboard
    // element. The groups around a lit picture get holds-lit, a key shape that has such a picture
    // gets has-lit, and note 62, which has none, is only a shape.
    for (const char* part :
         {"<g id=\"ug-1\" class=\"ug-white ug-held\"><rect id=\"ug-2\" class=\"ug-key shape has-lit\" data-note=\"60\">",
          "<rect id=\"ug-3\" fill=\"url(#ug-1)\">", "<use href=\"#ug-2\">", "<use href=\"#ug-0\">",
          "<g id=\"ug-4\" class=\"holds-lit\" style=\"display:none\"><g class=\"holds-lit\"><path id=\"ug-5\" class=\"lit\" d=\"M0 0\" data-lit-note=\"60\">",
          "<path id=\"ug-6\" class=\"shape\" d=\"M1 1\" data-note=\"62\">", ".user-graphic .ug-white{fill:#fff}", ".user-graphic #ug-1{stroke:red}"})
        EXPECT_NE(w.markup.find(part), std::string::npos) << part << " in " << w.markup;
    // The quotes and the leading space are part of the search: they find a name left as the file
    // had it, but not the same name behind its ug- prefix.
    for (const char* part : {"\"song\"", "\"play\"", "\"keyboard\"", "\"white", " held", "\"key\""})
        EXPECT_EQ(w.markup.find(part), std::string::npos) << part << " in " << w.markup;
    // The three are the C4 label, its lit picture and note-62; song, play and lit-layer name no
    // key. The count is asserted because the next line reads the first entry.
    ASSERT_EQ(w.keys.keys.size(), 3u);
    EXPECT_EQ(w.keys.keys[0].name, "C4");  // the label before the id
}

TEST(KeyboardGraphic, GivesAnSvgWithoutAViewBoxOneFromItsSize) {
    // Lengths are turned into CSS pixels, 96 to the inch: 210 mm is 210 / 25.4 * 96 = 793.701. A
    // percentage gives no size of its own, so no viewBox is made, and one that the file has wins
    // over its width and height.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"width=\"300\" height=\"80\"", "viewBox=\"0 0 300 80\""},
        {"width=\"210mm\" height=\"1in\"", "viewBox=\"0 0 793.701 96\""},
        {"width=\"100%\" height=\"80\"", ""},
        {"viewBox=\"0 0 5 5\" width=\"300\" height=\"80\"", "viewBox=\"0 0 5 5\""},
    };
    for (const auto& [attributes, viewBox] : cases) {
        SCOPED_TRACE(attributes);
        // The svg element is written out here because svg() would bring a viewBox along.
        const Written w = written("<svg xmlns=\"http://www.w3.org/2000/svg\" " + attributes + "><rect/></svg>");
        if (viewBox.empty()) {
            EXPECT_EQ(w.markup.find("viewBox"), std::string::npos) << w.markup;
        } else {
            EXPECT_NE(w.markup.find(viewBox), std::string::npos) << w.markup;
        }
    }
}

TEST(Wiring, SaysWhichKeysAreMissingExtraDoubledOrUnreadable) {
    struct Case {
        const char* name;
        std::string body;
        // These are Octave choices, not the octaves of note names: choice 5 holds notes 60 to 71,
        // which are C4 to B4, so the two numbers differ by one.
        int first, last;
        std::vector<std::string> lines;
    };
    // A complete window, so that a case which adds one kind of fault to it gets a line about that
    // fault and no other.
    std::string octave4;  // C4 to B4, each with a lit picture
    for (int note = 60; note < 72; ++note)
        octave4 += "<rect id=\"note-" + std::to_string(note) + "\"/><rect id=\"note-" + std::to_string(note) + "-lit\"/>";
    // In the missing case notes 60, 62, 63 and 64 have shapes. Note 70 has only a lit picture,
    // which does not count as a shape, so 61 and 65 to 71 make the eight, and neighbours are
    // joined into one range. In the extra case C5 is 72 and B3 is 59, one past each end of the
    // window. In the unreadable case g12 is taken for an editor's own id and not reported.
    const std::vector<Case> cases = {
        {"all wired", octave4, 5, 5, {}},
        {"missing", "<rect id=\"C4\"/><rect id=\"D4\"/><rect id=\"Eb4\"/><rect id=\"note-64\"/><rect id=\"note-70-lit\"/>", 5, 5,
         {"8 keys of the chosen windows have no shape, so they would never show: C#4, F4 to B4"}},
        {"extra", octave4 + "<rect id=\"C5\"/><rect ed:label=\"B3 lit\"/>", 5, 5,
         {"2 shapes name notes that no chosen window lights, so they would never light: \"C5\", \"B3 lit\""}},
        {"doubled", octave4 + "<rect id=\"Db4\"/><rect id=\"C#4\"/><rect ed:label=\"note-62-lit\"/>", 5, 5,
         {"2 keys are named more than once: C#4 by \"note-61\", \"Db4\", \"C#4\"; D4 lit by \"note-62-lit\", \"note-62-lit\""}},
        {"unreadable", octave4 + "<rect id=\"C#\"/><rect ed:label=\"note-200\"/><rect id=\"g12\"/>", 5, 5,
         {"2 names could not be read as a note: \"C#\" (a note name needs its octave, as in C#4 (note 60 is C4)), "
          "\"note-200\" (above note 143, the top of Octave 11)"}},
        {"nothing named", "<rect id=\"rect1\"/>", 3, 3,
         {"12 keys of the chosen windows have no shape, so they would never show: C2 to B2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Written w = written(svg(c.body));
        std::vector<std::string> lines = yppreview::wiringLines(yppreview::checkWiring(w.keys, c.first, c.last));
        if (std::string(c.name) == "doubled") {  // one sentence: joined as listed
            // Asserted, as the next line reads the first entry.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "2 keys are named more than once: C#4 by \"note-61\", \"Db4\", \"C#4\", D4 lit by \"note-62-lit\", \"note-62-lit\"");
            continue;
        }
        EXPECT_EQ(lines, c.lines);
    }
    const Written none = written(svg("<rect/>"));
    EXPECT_EQ(yppreview::wiringSummary(yppreview::checkWiring(none.keys, 3, 3)).substr(0, 30), "no shape is named as a key: na");
    // With no key named there is no range of windows to give, and the result is empty rather than
    // a pair of zeros.
    EXPECT_FALSE(yppreview::coveredWindows(none.keys));
    // B1 is note 35, in window 35 / 12 = 2, and note 100 is in window 8. A lit picture alone is
    // enough to count, and the windows between the two are covered although nothing in them is
    // named.
    const Written some = written(svg("<rect id=\"B1\"/><rect id=\"note-100-lit\"/>"));
    EXPECT_EQ(yppreview::coveredWindows(some.keys), std::make_pair(2, 8));
}

TEST(KeyboardTemplate, ReadsBackAsItsWindowsWithNothingDroppedOrMissing) {
    // Besides a range in the middle, the lowest window alone and the two highest, whose last key
    // is note 143, the top of what a key name may mean.
    for (const auto& [first, last] : {std::pair{2, 6}, std::pair{0, 0}, std::pair{10, 11}}) {
        SCOPED_TRACE(std::to_string(first) + "-" + std::to_string(last));
        const std::string file = yppreview::keyboardTemplate(first, last);
        const Written w = written(file);
        // The template may use only elements, attributes and styles that the reader keeps;
        // anything added to it beyond those shows up here.
        EXPECT_EQ(w.dropped, "");
        const yppreview::Wiring wiring = yppreview::checkWiring(w.keys, first, last);
        // No line at all means that no key is missing, extra, named twice or unreadable.
        EXPECT_TRUE(yppreview::wiringLines(wiring).empty());
        // Windows 2 to 6 are five, so 60 shapes are expected and as many lit pictures.
        const size_t keys = size_t(12 * (last - first + 1));
        EXPECT_EQ(yppreview::wiringSummary(wiring), std::to_string(keys) + " key shapes and " + std::to_string(keys) + " lit pictures");
        // The range is found again from the key names alone, so the names written by the template
        // and those understood by the reader have to agree at both ends.
        EXPECT_EQ(yppreview::coveredWindows(w.keys), std::make_pair(first, last));
    }
}

}  // namespace
}  // namespace yppreviewtest
