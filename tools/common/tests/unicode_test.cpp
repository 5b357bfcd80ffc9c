// UTF-8 and UTF-16 conversions, lone surrogates included, and where a UTF-8 text may be cut.
#include <gtest/gtest.h>

#include "host/unicode.h"

namespace {

using yphost::completeUtf8Prefix;
using yphost::utf16FromUtf8;
using yphost::utf8FromUtf16;

TEST(Unicode, NamesInEveryScriptRoundTrip) {
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {u"song.mid", "song.mid"},
        {u"\u00FC", "\xC3\xBC"},                   // two bytes
        {u"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC"},  // three bytes each
        {u"\U0001F600", "\xF0\x9F\x98\x80"},       // outside the Basic Multilingual Plane: a surrogate pair
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},       // the last code point
        {u"\u007F\u0080\u07FF\u0800\uFFFF\U00010000", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80"},
        {u"\xD800", "\xED\xA0\x80"},               // a lone high surrogate, as Windows names may hold
        {u"a\xDFFFz", "a\xED\xBF\xBFz"},           // a lone low surrogate
        {u"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},  // a pair in the wrong order is two lone ones
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(yphost::utf8FromUtf16(c.utf16), c.utf8);
        EXPECT_EQ(yphost::utf16FromUtf8(c.utf8), c.utf16);
    }
}

TEST(Unicode, BytesThatStartNoSequenceBecomeReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const std::vector<Case> cases = {
        {"\x80", u"\uFFFD"},              // a continuation alone
        {"\xC3", u"\uFFFD"},              // cut short at the end
        {"\xC3x", u"\uFFFDx"},            // cut short by an ASCII byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},    // an overlong form
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xFF", u"\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(yphost::utf16FromUtf8(c.utf8), c.utf16);
    }
}

TEST(Unicode, ATextIsCutOnlyBetweenSequences) {
    const std::string face = "\xF0\x9F\x98\x80", u = "\xC3\xBC";
    struct Case {
        std::string text;
        size_t complete;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"abc", 3},
        {"a" + u, 3},
        {"a" + u.substr(0, 1), 1},
        {"a" + face.substr(0, 1), 1},
        {"a" + face.substr(0, 2), 1},
        {"a" + face.substr(0, 3), 1},
        {"a" + face, 5},
        {"a\x80", 2},  // a stray continuation is passed on, not held back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(yphost::completeUtf8Prefix(c.text), c.complete);
    }
}

}  // namespace
