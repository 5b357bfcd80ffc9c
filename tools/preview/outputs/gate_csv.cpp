/*
 * Writes the gate changes of all windows as one CSV text, with an octave column only when there
 * are several windows. Each window's opening levels come first, window by window; the rest is
 * merged by sample. One position per window carries over from the first step to the second, so no
 * change is written twice or dropped.
 */
#include "tools/preview/outputs/gate_csv.h"

#include <charconv>
#include <cstdint>

namespace yppreview {
namespace {

void appendNumber(std::string& text, int64_t value) {
    // The longest int64_t takes 20 characters, so the conversion cannot run out of room. to_chars
    // adds no terminating zero, hence the append by range.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

void appendRow(std::string& text, const GateChange& change, int octave, bool withOctave) {
    appendNumber(text, change.sample);
    text += ',';
    if (withOctave) {
        appendNumber(text, octave);
        text += ',';
    }
    appendNumber(text, change.key);
    text += ',';
    // Holds for a single digit, which levels 0 and 1 are.
    text += char('0' + change.level);
    text += '\n';
}

}  // namespace

std::string gateCsv(const SongView& view) {
    const bool withOctave = view.windows.size() > 1;
    std::string text = withOctave ? "sample,octave,key,level\n" : "sample,key,level\n";
    size_t rows = 0;
    for (const WindowView& window : view.windows) rows += window.changes->size();
    // Only an estimate per row; longer rows make the string grow.
    text.reserve(text.size() + rows * (withOctave ? 17 : 14));

    // The recorder's first twelve changes of a window are its levels at sample 0.
    std::vector<size_t> at(view.windows.size(), 0);
    for (size_t w = 0; w < view.windows.size(); ++w) {
        const std::vector<GateChange>& changes = *view.windows[w].changes;
        for (; at[w] < changes.size() && at[w] < size_t(kKeys); ++at[w]) appendRow(text, changes[at[w]], view.windows[w].octave, withOctave);
    }
    // Each window's changes are in order by sample, then key: merge them, the lower window first on a tie.
    for (;;) {
        size_t pick = view.windows.size();
        for (size_t w = 0; w < view.windows.size(); ++w) {
            const std::vector<GateChange>& changes = *view.windows[w].changes;
            // The strict comparison keeps the earlier window on a tie.
            if (at[w] < changes.size() &&
                (pick == view.windows.size() || changes[at[w]].sample < (*view.windows[pick].changes)[at[pick]].sample))
                pick = w;
        }
        if (pick == view.windows.size()) break;
        const std::vector<GateChange>& changes = *view.windows[pick].changes;
        const int64_t sample = changes[at[pick]].sample;
        // Takes all of the window's changes at that sample: 100, 100, 300 merged with 100, 200
        // gives both 100s, the other 100, 200, 300.
        for (; at[pick] < changes.size() && changes[at[pick]].sample == sample; ++at[pick])
            appendRow(text, changes[at[pick]], view.windows[pick].octave, withOctave);
    }
    return text;
}

}  // namespace yppreview
