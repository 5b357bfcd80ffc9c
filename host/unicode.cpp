/*
 * Converts between UTF-16 and UTF-8 one code point at a time, and checks or cuts UTF-8 text. The
 * UTF-8 readers share one decoder, which reports how many bytes it used; each loop advances by
 * that length, at least one, so malformed input cannot stall it. The decoder lets encoded
 * surrogates through, and only the strict conversion turns them away.
 */
#include "host/unicode.h"

namespace yphost {
namespace {

// Does not check its input: a surrogate takes the three-byte branch, so 0xD800 becomes ED A0 80,
// and callers keep c at or below 0x10FFFF.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool isHigh(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The length a lead byte announces, 0 for a byte that cannot lead.
size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    // C0 and C1 are left out because they could only begin overlong forms of values below 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Decodes one sequence at text[at]; returns its code point and sets `length`, or U+FFFD with length 1.
char32_t decode(std::string_view text, size_t at, size_t& length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    length = sequenceLength(lead);
    if (length == 1) return lead;
    if (length == 0 || at + length > text.size()) {
        length = 1;
        return 0xFFFD;
    }
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82 AC
    // gives 0x2, then 0x82, then 0x20AC.
    char32_t c = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            // Only the lead is used up, so the byte that broke the sequence is tried next as a
            // lead of its own.
            length = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, such as E0 80 80 for 0, and values past the Unicode range, such as
    // F4 90 80 80 for 0x110000.
    if (c < lowest[length] || c > 0x10FFFF) {
        length = 1;
        return 0xFFFD;
    }
    return c;
}

}  // namespace

std::string utf8FromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (isHigh(c) && i + 1 < text.size() && isLow(text[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            append(out, 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else {
            append(out, c);
        }
    }
    return out;
}

std::u16string utf16FromUtf8(std::string_view text) {
    std::u16string out;
    // Enough for the whole result: one to three bytes yield one unit, and four bytes yield two.
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t length = 0;
        const char32_t c = decode(text, at, length);
        at += length;
        if (c < 0x10000) {
            out += char16_t(c);
        } else {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t length = 0;
        const char32_t c = decode(text, at, length);
        if (isHigh(c) || isLow(c)) length = 1;  // valid for Windows names, not for strict readers
        // Length 1 with a value of 0x80 or more marks a rejected byte; a genuine U+FFFD has length
        // 3 and is copied. ED A0 80 becomes three replacements, as its continuation bytes then
        // fail as leads.
        if (length == 1 && c >= 0x80) append(out, 0xFFFD);
        else out.append(text, at, length);
        at += length;
    }
    return out;
}

size_t completeUtf8Prefix(std::string_view text) {
    // An unfinished sequence is at most three bytes: a lead byte and up to two continuations.
    for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;
        const size_t length = sequenceLength(byte);
        // With "a" E2 82, the lead is found at back = 2 but announces 3, so the cut is at 1. A
        // byte that cannot lead has length 0 and holds nothing back.
        return length > back ? text.size() - back : text.size();
    }
    return text.size();
}

}  // namespace yphost
