/*
 * Builds, as one string, an SVG keyboard that a user can restyle and that follows the naming
 * readKeyName understands. keyboardTemplate places the windows first to last side by side, seven
 * white keys wide each, and writes the groups in painting order: case, white keys, black keys,
 * hidden lit keys, key names. appendKeys fills the four key groups' passes with outlines from
 * whiteKeyPath and blackKeyPath. Both take the black keys' position from blackSpan, so the notches
 * in the white keys always fit the black ones.
 */
#include "tools/preview/graphic/keyboard_template.h"

#include <cstdio>
#include <vector>

#include "tools/preview/gates.h"
#include "tools/preview/outputs/note_names.h"

namespace yppreview {
namespace {

// In pixels: a white key, a black key, the dark strip above the keys that names the windows.
constexpr double kWhiteWidth = 24, kWhiteHeight = 150, kBlackWidth = 14.4, kBlackHeight = 95, kStrip = 18, kRound = 3;
// Where each black key starts, in white keys from its window's C, as on an instrument (a little off centre).
constexpr double kBlackStart[kKeys] = {0, 0.62, 0, 1.78, 0, 0, 3.60, 0, 4.70, 0, 5.80, 0};
// Only the white keys' entries are read; a black key's place comes from kBlackStart.
constexpr int kWhiteIndex[kKeys] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};  // a white key's place in its window

// Two decimals with needless zeros taken off: 14.40 becomes 14.4 and 24.00 becomes 24. The point
// stops the loop, so the zero of 150.00 before the point stays.
std::string n(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out;
}

struct Span {
    double from, to;  // x
};

// Key must be a black one, as kBlackStart is 0 for white keys. In window 0, key 1 runs from 0.62 *
// 24 = 14.88 to 29.28; in window 1 it starts 7 white keys further, at 182.88.
Span blackSpan(int window, int key) {
    const double from = (7 * window + kBlackStart[key]) * kWhiteWidth;
    return {from, from + kBlackWidth};
}

// A white key's outline: its full width below the black keys, narrowed beside them above.
std::string whiteKeyPath(int window, int key) {
    const double x0 = (7 * window + kWhiteIndex[key]) * kWhiteWidth, x1 = x0 + kWhiteWidth;
    const double top = kStrip, blackBottom = kStrip + kBlackHeight, bottom = kStrip + kWhiteHeight;
    // The range tests keep the lookups inside the window. Nothing is lost at its edges, because
    // the neighbours across them, B and C, are both white.
    const bool left = key > 0 && isBlackKey(key - 1), right = key < kKeys - 1 && isBlackKey(key + 1);
    const double leftTo = left ? blackSpan(window, key - 1).to : x0, rightFrom = right ? blackSpan(window, key + 1).from : x1;
    // For D in window 0 (x 24 to 48) the path starts at 29.28,18, goes right to 42.72, down to
    // 113, out to 48, round the bottom corners at 168, back up at 24 to 113 and in to 29.28. A
    // side without a black neighbour has no step and runs straight from top to bottom.
    std::string d = "M" + n(leftTo) + "," + n(top) + " H" + n(rightFrom);
    if (right) d += " V" + n(blackBottom) + " H" + n(x1);
    d += " V" + n(bottom - kRound) + " Q" + n(x1) + "," + n(bottom) + " " + n(x1 - kRound) + "," + n(bottom) + " H" + n(x0 + kRound) +
         " Q" + n(x0) + "," + n(bottom) + " " + n(x0) + "," + n(bottom - kRound);
    if (left) d += " V" + n(blackBottom) + " H" + n(leftTo);
    return d + " Z";
}

// Square at the top and rounded at the bottom. Key 1 of window 0 spans 14.88 to 29.28 and 18 to
// 113, with the curves starting at 110.
std::string blackKeyPath(int window, int key) {
    const Span x = blackSpan(window, key);
    const double top = kStrip, bottom = kStrip + kBlackHeight;
    return "M" + n(x.from) + "," + n(top) + " H" + n(x.to) + " V" + n(bottom - kRound) + " Q" + n(x.to) + "," + n(bottom) + " " +
           n(x.to - kRound) + "," + n(bottom) + " H" + n(x.from + kRound) + " Q" + n(x.from) + "," + n(bottom) + " " + n(x.from) +
           "," + n(bottom - kRound) + " Z";
}

// The strings go into the attributes unescaped, so they must hold no quotes or markup.
struct KeyStyle {
    const char* fill;
    const char* stroke;
    const char* strokeWidth;
};

constexpr KeyStyle kWhite{"#fbfbfc", "#6e6e76", "1"}, kBlack{"#1f1f24", "#0b0b0d", "1"};
constexpr KeyStyle kLitWhite{"#5b95ea", "#1b3f7a", "1"}, kLitBlack{"#0b2a66", "#9cc2ff", "1.5"};

// Draws one colour per call, so that the caller can paint all black keys after all white ones. A
// lit key has the same outline as its unlit one and covers it exactly.
void appendKeys(std::string& out, int first, int last, bool black, bool lit) {
    const KeyStyle& style = lit ? (black ? kLitBlack : kLitWhite) : (black ? kBlack : kWhite);
    for (int octave = first; octave <= last; ++octave)
        for (int key = 0; key < kKeys; ++key) {
            if (isBlackKey(key) != black) continue;
            // The note counts from octave 0 while the position counts from first: with first 5,
            // key 1 of octave 5 is note 61 but is drawn in window 0.
            const int note = 12 * octave + key;
            out += std::string("    <path id=\"note-") + std::to_string(note) + (lit ? "-lit" : "") + "\" d=\"" +
                   (black ? blackKeyPath(octave - first, key) : whiteKeyPath(octave - first, key)) + "\" fill=\"" + style.fill +
                   "\" stroke=\"" + style.stroke + "\" stroke-width=\"" + style.strokeWidth + "\"/>\n";
        }
}

}  // namespace

// Both ends are included and first must not exceed last. Octaves 3 to 5 give 3 windows and a width
// of 7 * 3 * 24 = 504.
std::string keyboardTemplate(int first, int last) {
    const int windows = last - first + 1;
    // The extra pixel leaves room for the outline along the bottom edge, half of which falls
    // outside the shape.
    const double width = 7 * windows * kWhiteWidth, height = kStrip + kWhiteHeight + 1;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + n(width) +
                      "\" height=\"" + n(height) + "\" viewBox=\"0 0 " + n(width) + " " + n(height) + "\">\n";
    // This text stands in an XML comment, where two hyphens in a row are not allowed; that holds
    // for the result of octavesName as well.
    out += "  <!-- A keyboard graphic of " + octavesName(first, last) + " for the preview's keyboard page.\n"
           "       Each key's shape is named note-N, N its MIDI note (note 60 is C4), and its picture while held\n"
           "       note-N-lit (in the group lit-keys, hidden here: the page shows each one while its key is held).\n"
           "       Restyle, move or redraw anything; keep the names, or label the keys C#4, Cs4 or Db4 instead.\n"
           "       A key without a lit picture is tinted while held. -->\n";
    // The bar reaches 4 pixels below the tops of the keys, which are painted later and cover that
    // part.
    out += "  <g id=\"case\">\n    <rect x=\"0\" y=\"0\" width=\"" + n(width) + "\" height=\"" + n(kStrip + 4) + "\" fill=\"#3a3a40\"/>\n";
    for (int octave = first; octave <= last; ++octave)
        out += "    <text x=\"" + n(7 * (octave - first) * kWhiteWidth + 5) + "\" y=\"" + n(kStrip - 5) +
               "\" font-family=\"sans-serif\" font-size=\"10\" fill=\"#d8d8de\">Octave " + std::to_string(octave) + " \xC2\xB7 " +
               noteName(12 * octave) + " to " + noteName(12 * octave + 11) + "</text>\n";
    out += "  </g>\n  <g id=\"white-keys\">\n";
    appendKeys(out, first, last, false, false);
    // SVG paints in document order, so the black keys must follow the white ones to lie on top of
    // them.
    out += "  </g>\n  <g id=\"black-keys\">\n";
    appendKeys(out, first, last, true, false);
    // Hidden as a group, so that the drawing on its own shows no key as held.
    out += "  </g>\n  <g id=\"lit-keys\" style=\"display:none\">\n";
    appendKeys(out, first, last, false, true);
    appendKeys(out, first, last, true, true);
    // Written last so that the names stay readable over both the plain and the lit keys. The
    // anchor set here makes each x below the middle of its text.
    out += "  </g>\n  <g id=\"key-names\" font-family=\"sans-serif\" text-anchor=\"middle\">\n";
    for (int octave = first; octave <= last; ++octave)
        for (int key = 0; key < kKeys; ++key) {
            const int window = octave - first;
            const bool black = isBlackKey(key);
            // Key 1 of window 0 is labelled at (14.88 + 29.28) / 2 = 22.08, and D at 1.5 * 24 =
            // 36, the middle of its full width.
            const double x = black ? (blackSpan(window, key).from + blackSpan(window, key).to) / 2
                                   : (7 * window + kWhiteIndex[key] + 0.5) * kWhiteWidth;
            // The baselines are 107 on black keys and 160 on white ones, the latter below 113,
            // where a white key has its full width.
            const double y = black ? kStrip + kBlackHeight - 6 : kStrip + kWhiteHeight - 8;
            out += "    <text x=\"" + n(x) + "\" y=\"" + n(y) + "\" font-size=\"" + (black ? "5.5" : "8") + "\" fill=\"" +
                   (black ? "#c8c8d0" : "#6e6e76") + "\">" + noteName(12 * octave + key) + "</text>\n";
        }
    out += "  </g>\n</svg>\n";
    return out;
}

}  // namespace yppreview
