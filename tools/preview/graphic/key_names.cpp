#include "tools/preview/graphic/key_names.h"

#include <cctype>

namespace yppreview {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower((unsigned char)text[i]) != prefix[i]) return false;
    return true;
}

// Takes "-lit", "_lit" or " lit" off the end; true when it was there.
bool takeLitSuffix(std::string_view& name) {
    if (name.size() < 4 || !startsWithNoCase(name.substr(name.size() - 3), "lit")) return false;
    const char separator = name[name.size() - 4];
    if (separator != '-' && separator != '_' && separator != ' ') return false;
    name.remove_suffix(4);
    return true;
}

// A number of 1 to 3 digits, the whole of text; -1 otherwise.
int smallNumber(std::string_view text) {
    if (text.empty() || text.size() > 3) return -1;
    int n = 0;
    for (const char c : text) {
        if (!isDigit(c)) return -1;
        n = 10 * n + (c - '0');
    }
    return n;
}

KeyName unreadable(std::string problem) { return {NameKind::unreadable, -1, false, std::move(problem)}; }

KeyName keyOrOutOfRange(int note, bool lit) {
    if (note < 0) return unreadable("below note 0 (C-1)");
    if (note > kHighestKeyNote) return unreadable("above note " + std::to_string(kHighestKeyNote) + ", the top of Octave 11");
    return {NameKind::key, note, lit, {}};
}

// "note-61", "note_61", "note 61", "note61".
KeyName readNoteNumber(std::string_view rest, bool lit) {
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '_' || rest.front() == ' ')) rest.remove_prefix(1);
    const int note = smallNumber(rest);
    if (note < 0) return unreadable("note- is followed by a MIDI note number, as in note-60");
    return keyOrOutOfRange(note, lit);
}

// The accidental at the front of text, taken off: +1 for #, s or ♯, -1 for b or ♭, 0 for none.
int takeAccidental(std::string_view& text) {
    static const struct { std::string_view spelling; int shift; } accidentals[] = {
        {"#", 1}, {"s", 1}, {"\xE2\x99\xAF", 1}, {"b", -1}, {"\xE2\x99\xAD", -1}};
    for (const auto& [spelling, shift] : accidentals)
        if (text.substr(0, spelling.size()) == spelling) {
            text.remove_prefix(spelling.size());
            return shift;
        }
    return 0;
}

// A capital note letter, an accidental, then the octave: -1 to 10, note 60 being C4.
KeyName readLetterName(std::string_view text, bool lit) {
    static const int letterKey[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    const int key = letterKey[text.front() - 'A'];
    std::string_view rest = text.substr(1);
    const int shift = takeAccidental(rest);
    const bool negative = !rest.empty() && rest.front() == '-';
    if (negative) rest.remove_prefix(1);
    const int octave = rest.size() <= 2 ? smallNumber(rest) : -1;
    if (octave < 0 || (negative && octave != 1))
        return unreadable(rest.empty() ? "a note name needs its octave, as in C#4 (note 60 is C4)"
                                       : "not a note name: a letter A-G, #, s or b, then the octave, as in C#4, Cs4 or Db4");
    return keyOrOutOfRange(12 * ((negative ? -octave : octave) + 1) + key + shift, lit);
}

// Whether a name that is not a key's is meant as one: a capital A-G followed by nothing, an
// accidental, a digit or a minus sign ("Bass" and "Dark" are other names).
bool looksLikeLetterName(std::string_view text) {
    if (text.empty() || text.front() < 'A' || text.front() > 'G') return false;
    if (text.size() == 1) return true;
    const char next = text[1];
    return isDigit(next) || next == '#' || next == 's' || next == 'b' || next == '-' || next == '\xE2';
}

}  // namespace

KeyName readKeyName(std::string_view name) {
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    const bool lit = takeLitSuffix(name);
    if (startsWithNoCase(name, "note") &&
        (name.size() == 4 || name[4] == '-' || name[4] == '_' || name[4] == ' ' || isDigit(name[4])))
        return readNoteNumber(name.substr(4), lit);
    if (looksLikeLetterName(name)) return readLetterName(name, lit);
    return {};
}

}  // namespace yppreview
