#include "tools/preview/outputs/keyboard_page.h"

#include <charconv>
#include <cstdint>
#include <map>

#include "host/unicode.h"
#include "tools/preview/outputs/note_names.h"
#include "tools/preview/outputs/page_assets.h"
#include "tools/preview/outputs/piano_roll.h"
#include "tools/preview/outputs/roll_style.h"

namespace yppreview {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr int kHighestNote = 127;                    // no MIDI note lies above: no key is drawn for one

// The page is its files in page/ (style, body, scripts), embedded at build time, around the song's data
// in the JSON element "song", whose shape the Song typedef of page_logic.js describes. Lists of numbers
// are packed as the distance of each number from the one before (see appendPacked).

void appendNumber(std::string& out, int64_t n) { out += std::to_string(n); }

// The shortest decimal that reads back as the same double, so that both programs write the same bytes.
void appendDouble(std::string& out, double value) {
    char digits[32];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// An unsigned number as digits of six bits from the URL-safe base64 alphabet: five bits of the number
// each, lowest first, with 32 added to every digit but the last.
void appendPacked(std::string& out, uint64_t n) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (; n >= 32; n >>= 5) out += digits[32 + (n & 31)];
    out += digits[n];
}

std::string packedRising(const std::vector<int64_t>& values) {
    std::string out;
    int64_t last = 0;
    for (const int64_t value : values) {
        appendPacked(out, uint64_t(value - last));
        last = value;
    }
    return out;
}

// Each key's toggles: the samples at which its level differs from the level before (0 before sample 0).
std::vector<std::vector<int64_t>> keyToggles(const std::vector<GateChange>* changes) {
    std::vector<std::vector<int64_t>> toggles(kKeys);
    if (changes == nullptr) return toggles;
    int level[kKeys] = {};
    for (const GateChange& change : *changes) {
        if (change.key < 0 || change.key >= kKeys || (change.level != 0) == (level[change.key] != 0)) continue;
        level[change.key] = change.level != 0;
        toggles[size_t(change.key)].push_back(change.sample);
    }
    return toggles;
}

// Three numbers a span: its start from the last start, its length, its key.
std::string packedDark(const std::vector<DarkSpan>& dark) {
    std::string out;
    int64_t last = 0;
    for (const DarkSpan& span : dark) {
        appendPacked(out, uint64_t(span.from - last));
        appendPacked(out, uint64_t(span.to - span.from));
        appendPacked(out, uint64_t(span.key));
        last = span.from;
    }
    return out;
}

// The palette as CSS variables, for the legend's swatches and the keys.
std::string cssColours() {
    std::string out = ":root {";
    for (const NamedColour& entry : kPalette) out += std::string(" --") + entry.name + ": " + entry.colour.hex() + ";";
    return out + " }\n";
}

void appendStyle(std::string& out) {
    out += "{\"colours\":{";
    for (size_t i = 0; i < kPalette.size(); ++i)
        out += (i > 0 ? ",\"" : "\"") + std::string(kPalette[i].name) + "\":\"" + kPalette[i].colour.hex() + "\"";
    out += "},\"channelColours\":[";
    for (size_t i = 0; i < kChannelColours.size(); ++i)
        out += (i > 0 ? ",[\"" : "[\"") + kChannelColours[i].hex() + "\",\"" + darker(kChannelColours[i]).hex() + "\"]";
    out += "],\"tickStepsMs\":[";
    for (size_t i = 0; i < kTickSteps.size(); ++i) {
        if (i > 0) out += ',';
        appendNumber(out, int64_t(kTickSteps[i] * 1000 + 0.5));
    }
    out += "],\"tickMinPixels\":";
    appendDouble(out, kTickMinPixels);
    out += ",\"beatMinPixels\":";
    appendDouble(out, kBeatMinPixels);
    out += ",\"barMinPixels\":";
    appendDouble(out, kBarMinPixels);
    out += ",\"barLabelMinPixels\":";
    appendDouble(out, kBarLabelMinPixels);
    out += ",\"labelGap\":";
    appendDouble(out, kLabelGap);
    out += '}';
}

void appendBeats(std::string& out, const std::vector<BeatRun>& beats) {
    out += '[';
    for (size_t i = 0; i < beats.size(); ++i) {
        const BeatRun& run = beats[i];
        out += i > 0 ? ",[" : "[";
        appendDouble(out, run.from);
        out += ',';
        appendDouble(out, run.step);
        for (const int32_t n : {run.beats, run.beatsPerBar, run.firstBar, run.firstBeat}) {
            out += ',';
            appendNumber(out, n);
        }
        out += ']';
    }
    out += ']';
}

void appendSongJson(std::string& out, const SongView& view) {
    out += "{\"rate\":";
    appendNumber(out, view.sampleRate);
    out += ",\"samples\":";
    appendNumber(out, view.samples);
    out += ",\"fileEnd\":";
    appendNumber(out, view.fileEnd);
    out += ",\"windows\":[";
    std::map<std::string, size_t> idleIndex;  // windows that idled alike share one list
    std::vector<const std::string*> idleLists;
    for (size_t w = 0; w < view.windows.size(); ++w) {
        const WindowView& window = view.windows[w];
        out += w > 0 ? ",\n{\"octave\":" : "\n{\"octave\":";
        appendNumber(out, window.octave);
        out += ",\"keys\":[";
        const std::vector<std::vector<int64_t>> toggles = keyToggles(window.changes);
        for (int k = 0; k < kKeys; ++k) out += (k > 0 ? ",\"" : "\"") + packedRising(toggles[size_t(k)]) + "\"";
        std::vector<int64_t> idle;
        if (window.idle != nullptr)
            for (const SampleSpan& span : *window.idle) idle.insert(idle.end(), {span.from, span.to});
        const auto [at, added] = idleIndex.emplace(packedRising(idle), idleLists.size());
        if (added) idleLists.push_back(&at->first);
        out += "],\"idle\":";
        appendNumber(out, int64_t(at->second));
        out += ",\"dark\":\"" + packedDark(window.dark) + "\"}";
    }
    out += "],\n\"idleLists\":[";
    for (size_t i = 0; i < idleLists.size(); ++i) out += (i > 0 ? ",\n\"" : "\"") + *idleLists[i] + "\"";
    out += "],\n\"notes\":\"";
    int64_t lastOn = 0;
    for (const SoundingNote& note : view.notes) {
        appendPacked(out, uint64_t(note.on - lastOn));
        appendPacked(out, uint64_t(note.off - note.on));
        appendPacked(out, note.note);
        appendPacked(out, note.velocity);
        appendPacked(out, note.channel);
        lastOn = note.on;
    }
    out += "\",\n\"beats\":";
    appendBeats(out, view.beats);
    out += ",\n\"channels\":" + scriptJsonString(view.channelFilter) + ",\n\"style\":";
    appendStyle(out);
    out += ",\n\"texts\":[";
    for (size_t i = 0; i < view.texts.size(); ++i) {
        if (i > 0) out += ',';
        out += scriptJsonString(textOfFile(view.texts[i]));
    }
    out += "]}";
}

// "C2 to B2": the notes of a window that a MIDI file can hold.
std::string windowNotes(int octave) {
    const NoteSpan notes = yppreview::windowNotes(octave, octave);
    return notes.empty() ? "no MIDI note" : noteRangeName(notes.low, notes.high);
}

// A window's label with its idle dot.
std::string windowLabel(size_t w, int octave) {
    return "<div class=\"window\" data-window=\"" + std::to_string(w) +
           "\" title=\"the dot is green while the plug-in tells the host that this window's outputs are steady\">"
           "<span class=\"dot\"></span><span class=\"long\">Octave </span><span class=\"short\">Oct </span>" +
           std::to_string(octave) + "<span class=\"notes\">" + windowNotes(octave) + "</span></div>";
}

// One block per window: its keys (a key for each note up to 127), then its label with the idle dot.
// Black keys sit between the whites a little off centre, as on an instrument; their positions are in
// hundredths of a white key from the block's left edge.
void appendKeyboard(std::string& out, const SongView& view) {
    static const int blackLeft[kKeys] = {0, 62, 0, 178, 0, 0, 360, 0, 470, 0, 580, 0};
    out += "<div id=\"keyboard\" style=\"--windows:" + std::to_string(view.windows.size()) + "\">\n";
    for (size_t w = 0; w < view.windows.size(); ++w) {
        const int octave = view.windows[w].octave;
        std::string keys;
        int whites = 0;
        for (int key = 0; key < kKeys && 12 * octave + key <= kHighestNote; ++key) {
            const std::string note = std::to_string(12 * octave + key);
            if (isBlackKey(key)) {
                keys += "<div class=\"key black\" data-note=\"" + note + "\" style=\"--i:" + std::to_string(blackLeft[key]) + "\"></div>";
            } else {
                keys += "<div class=\"key white\" data-note=\"" + note + "\" style=\"--i:" + std::to_string(whites) + "\"></div>";
                // The C's name lies over the keys, so that it may run on over the next one.
                if (key == 0) keys += "<span class=\"name\">" + noteName(12 * octave) + "</span>";
                ++whites;
            }
        }
        out += "<div class=\"octave\"><div class=\"keys\" style=\"--whites:" + std::to_string(whites) + "\">" + keys + "</div>\n" +
               windowLabel(w, octave) + "</div>\n";
    }
    out += "</div>\n";
}

// The user's own graphic in place of the keyboard, with the tint that marks a held key that has no lit
// picture; the windows' labels in a row below it, and what the page says of the graphic's wiring.
void appendGraphic(std::string& out, const SongView& view) {
    out += "<div id=\"keyboard\" class=\"graphic\"><svg class=\"tint\" width=\"0\" height=\"0\" aria-hidden=\"true\">"
           "<filter id=\"held-tint\" color-interpolation-filters=\"sRGB\"><feFlood flood-color=\"" + kHeldColour.hex() +
           "\" flood-opacity=\"0.7\"/><feComposite in2=\"SourceAlpha\" operator=\"in\"/><feMerge><feMergeNode in=\"SourceGraphic\"/>"
           "<feMergeNode/></feMerge></filter></svg>\n" + view.graphic.markup + "</div>\n<div id=\"windows\">";
    for (size_t w = 0; w < view.windows.size(); ++w) out += windowLabel(w, view.windows[w].octave);
    out += "</div>\n";
    if (view.graphic.lines.empty()) return;
    out += "<p class=\"legend\" id=\"wiring\">Your keyboard graphic: ";
    for (size_t i = 0; i < view.graphic.lines.size(); ++i) out += (i > 0 ? "; " : "") + htmlText(view.graphic.lines[i]);
    out += ".</p>\n";
}

// The page's icon as an address of its own bytes, so that a browser asks no server for one.
std::string dataAddress(std::string_view svg) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "data:image/svg+xml,";
    for (const char c : svg) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                           std::string_view(" -._~:/=;,'()").find(c) != std::string_view::npos;
        if (plain) {
            out += c;
        } else if (byte != '\n') {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

// U+0080 to U+009F of Windows-1252; 0 where it assigns nothing.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

}  // namespace

std::string htmlText(const std::string& bytes) {
    std::string out;
    for (const char c : yphost::validUtf8(bytes)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                if ((unsigned char)c < 0x20 || c == 0x7F) out += kReplacement;  // controls never reach the page
                else out += c;
        }
    }
    return out;
}

std::string scriptJsonString(const std::string& bytes) {
    const std::string text = yphost::validUtf8(bytes);
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = (unsigned char)text[i];
        // U+2028 and U+2029 end a line in older script parsers; < > & could close the element or open a comment.
        if (c == 0xE2 && i + 2 < text.size() && (unsigned char)text[i + 1] == 0x80 &&
            ((unsigned char)text[i + 2] == 0xA8 || (unsigned char)text[i + 2] == 0xA9)) {
            out += (unsigned char)text[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string textOfFile(const std::string& bytes) {
    if (yphost::validUtf8(bytes) == bytes) return bytes;
    std::u16string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        const char16_t unit = byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : char16_t(byte);
        text += unit != 0 || byte == 0 ? unit : u'\uFFFD';
    }
    return yphost::utf8FromUtf16(text);
}

std::string keyboardPage(const SongView& view) {
    const std::string title = htmlText(view.title);
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    page += title + " - keyboard</title>\n<link rel=\"icon\" href=\"" + dataAddress(page_assets::icon_svg) + "\">\n<style>\n";
    page += cssColours();
    page += page_assets::keyboard_page_css;
    page += "</style>\n</head>\n<body>\n<header><h1>" + title + "</h1>\n";
    page += "<p class=\"sub\">" + htmlText(windowsLine(view)) + " &middot; " + htmlText(view.settings);
    if (!view.channelFilter.empty()) page += " &middot; channels " + htmlText(view.channelFilter) + " only";
    page += " &middot; the gates as the plug-in rendered them</p></header>\n";
    if (view.graphic.markup.empty()) appendKeyboard(page, view);
    else appendGraphic(page, view);
    page += page_assets::keyboard_page_body_html;
    page += "<script type=\"application/json\" id=\"song\">";
    appendSongJson(page, view);
    page += "</script>\n<script>\n";
    page += page_assets::page_logic_js;
    page += page_assets::synth_js;
    page += page_assets::roll_js;
    page += page_assets::keyboard_page_js;
    page += "</script>\n</body>\n</html>\n";
    return page;
}

}  // namespace yppreview
