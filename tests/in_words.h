// What a failed check tells the self-test's user: one sentence on what the plug-in did wrong, in terms
// of what the host sees, streamed after the assertion:
//     EXPECT_EQ(level, kOn) << inWords("a note-on on key 3 did not set output D# to 1.0 at sample ", s);
// GoogleTest prints it after its own text; the self-test's FAIL line shows the sentence alone.
#pragma once

#include <sstream>
#include <string>

namespace yptest {

// Starts the sentence in a failure's text: GoogleTest puts the assertion's message on a line of its own.
inline constexpr const char* kInWords = "in words: ";

template <class... Parts>
std::string inWords(const Parts&... parts) {
    std::ostringstream text;
    text << kInWords;
    (text << ... << parts);
    return text.str();
}

// The sentence of a failure's text, or an empty string when the check gave none.
inline std::string sentenceOf(const std::string& failure) {
    const std::string marker = std::string("\n") + kInWords;
    size_t at = failure.rfind(kInWords, 0) == 0 ? 0 : failure.find(marker);
    if (at == std::string::npos) return {};
    at = failure.find(kInWords, at) + std::string(kInWords).size();
    return failure.substr(at, failure.find('\n', at) - at);
}

}  // namespace yptest
