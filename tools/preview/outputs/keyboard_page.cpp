#include "tools/preview/outputs/keyboard_page.h"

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

// The page is its files in page/ (style, body, script), embedded at build time, around the song's data
// in the JSON element "song":
//   rate, samples, fileEnd: integers; windows: [{octave, keys: 12 packed lists, idle: index into idleLists}];
//   idleLists: packed lists, each written once; notes: packed, five numbers a note; texts: strings;
//   channels: the channel filter or ""; style: the roll's colours and tick rule, those of the PNG.
// A key's list holds the samples at which its gate toggles, the first at 0 if it starts at 1.0; an idle
// list holds the [from, to) pairs of the blocks that ended with an idle notice, flat. Lists are rising,
// packed as the distance of each number from the one before (see appendPacked).

void appendNumber(std::string& out, int64_t n) { out += std::to_string(n); }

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

void appendStyle(std::string& out) {
    const std::pair<const char*, Rgb> colours[] = {
        {"held", kHeldColour}, {"onset", kOnsetColour}, {"idle", kIdleColour}, {"unlit", kUnlitColour},
        {"background", kBackground}, {"whiteRow", kWhiteRow}, {"blackRow", kBlackRow}, {"lane", kLane},
        {"grid", kGridLine}, {"text", kText}, {"faintText", kFaintText}, {"idleTrack", kIdleTrack},
        {"end", kEndLine}, {"cursor", kCursor}, {"octaveLine", kOctaveLine}};
    out += "{\"colours\":{";
    for (size_t i = 0; i < std::size(colours); ++i)
        out += (i > 0 ? ",\"" : "\"") + std::string(colours[i].first) + "\":\"" + colours[i].second.hex() + "\"";
    out += "},\"tickStepsMs\":[";
    for (size_t i = 0; i < kTickSteps.size(); ++i) {
        if (i > 0) out += ',';
        appendNumber(out, int64_t(kTickSteps[i] * 1000 + 0.5));
    }
    out += "],\"tickMinPixels\":";
    appendNumber(out, int64_t(kTickMinPixels));
    out += '}';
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
        out += '}';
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
    out += "\",\n\"channels\":" + scriptJsonString(view.channelFilter) + ",\n\"style\":";
    appendStyle(out);
    out += ",\n\"texts\":[";
    for (size_t i = 0; i < view.texts.size(); ++i) {
        if (i > 0) out += ',';
        out += scriptJsonString(view.texts[i]);
    }
    out += "]}";
}

// The user's own graphic in place of the keyboard, and the tint that marks a held key without a lit picture.
void appendGraphic(std::string& out, const SongView& view) {
    out += "<div id=\"keyboard\" class=\"graphic\"><svg class=\"tint\" width=\"0\" height=\"0\" aria-hidden=\"true\">"
           "<filter id=\"held-tint\" color-interpolation-filters=\"sRGB\"><feFlood flood-color=\"" + kHeldColour.hex() +
           "\" flood-opacity=\"0.7\"/><feComposite in2=\"SourceAlpha\" operator=\"in\"/><feMerge><feMergeNode in=\"SourceGraphic\"/>"
           "<feMergeNode/></feMerge></filter></svg>\n" + view.graphic.markup + "</div>\n";
}

void appendWiring(std::string& out, const SongView& view) {
    if (view.graphic.lines.empty()) return;
    out += "<p class=\"legend\" id=\"wiring\">Your keyboard graphic: ";
    for (size_t i = 0; i < view.graphic.lines.size(); ++i) out += (i > 0 ? "; " : "") + htmlText(view.graphic.lines[i]);
    out += ".</p>\n";
}

void appendKeyboard(std::string& out, const SongView& view) {
    // Black keys sit between the whites a little off centre, as on an instrument; positions are in
    // hundredths of a white key from the left edge of their window.
    static const int blackLeft[kKeys] = {0, 62, 0, 178, 0, 0, 360, 0, 470, 0, 580, 0};
    const std::string whites = std::to_string(7 * view.windows.size());
    const bool graphic = !view.graphic.markup.empty();
    if (graphic) appendGraphic(out, view);
    else out += "<div id=\"keyboard\" class=\"span7\" style=\"--whites:" + whites + "\">\n";
    for (size_t w = 0; w < view.windows.size() && !graphic; ++w) {
        const int octave = view.windows[w].octave;
        int white = int(7 * w);
        for (int key = 0; key < kKeys; ++key) {
            const int note = 12 * octave + key;
            const std::string dataNote = "data-note=\"" + std::to_string(note) + "\"";
            if (isBlackKey(key)) {
                out += "<div class=\"key black\" " + dataNote + " style=\"--i:" + std::to_string(int(700 * w) + blackLeft[key]) +
                       "\" title=\"" + noteName(note) + "\"></div>";
            } else {
                out += "<div class=\"key white\" " + dataNote + " style=\"--i:" + std::to_string(white) + "\" title=\"" +
                       noteName(note) + "\">";
                if (key == 0) out += "<span class=\"name\">" + noteName(note) + "</span>";
                out += "</div>";
                ++white;
            }
        }
        out += '\n';
    }
    // Under the user's graphic the windows are named in a row of their own, not under their keys.
    if (!graphic) out += "</div>\n";
    out += graphic ? "<div id=\"windows\" class=\"row\">" : "<div id=\"windows\" class=\"span7\" style=\"--whites:" + whites + "\">";
    for (size_t w = 0; w < view.windows.size(); ++w) {
        const int octave = view.windows[w].octave;
        out += "<div class=\"window\" data-window=\"" + std::to_string(w) + "\" style=\"--i:" + std::to_string(7 * w) +
               "\" title=\"the dot is green while the plug-in tells the host that this window's outputs are steady\"><span class=\"dot\"></span>Octave " +
               std::to_string(octave) + "<span class=\"notes\">" + noteName(12 * octave) + "&ndash;" + noteName(12 * octave + 11) + "</span></div>";
    }
    out += "</div>\n";
    if (graphic) appendWiring(out, view);  // what the page says of the graphic's wiring
}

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

std::string keyboardPage(const SongView& view) {
    const std::string title = htmlText(view.title);
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    page += title + " - keyboard</title>\n<style>\n:root { --held: " + kHeldColour.hex() + "; --onset: " + kOnsetColour.hex() +
            "; --idle: " + kIdleColour.hex() + "; --unlit: " + kUnlitColour.hex() + "; --end: " + kEndLine.hex() +
            "; --cursor: " + kCursor.hex() + "; }\n";
    page += page_assets::keyboard_page_css;
    page += "</style>\n</head>\n<body>\n<header><h1>" + title + "</h1>\n";
    page += "<p class=\"sub\">" + htmlText(windowsLine(view)) + " &middot; " + htmlText(view.settings);
    if (!view.channelFilter.empty()) page += " &middot; channels " + htmlText(view.channelFilter) + " only";
    page += " &middot; the gates as the plug-in rendered them</p></header>\n";
    appendKeyboard(page, view);
    page += page_assets::keyboard_page_body_html;
    page += "<script type=\"application/json\" id=\"song\">";
    appendSongJson(page, view);
    page += "</script>\n<script>\n";
    page += page_assets::page_logic_js;
    page += page_assets::keyboard_page_js;
    page += "</script>\n</body>\n</html>\n";
    return page;
}

}  // namespace yppreview
