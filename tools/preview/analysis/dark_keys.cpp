/*
 * Finds the stretches where a note sounds on a key whose gate is off, and words them for the
 * report. The path runs from gate changes to held spans for each key, then to the parts of each
 * note that those spans leave uncovered, and last to merged dark spans. The report line recomputes
 * nothing: it reads the spans already stored in the view's windows.
 */
#include "tools/preview/analysis/dark_keys.h"

#include <algorithm>
#include <array>

#include "tools/preview/outputs/note_names.h"

namespace yppreview {
namespace {

// Each key's held spans, in order, from the window's changes.
std::array<std::vector<SampleSpan>, kKeys> heldSpans(const WindowView& window, int64_t end) {
    std::array<std::vector<SampleSpan>, kKeys> held;
    std::array<int64_t, kKeys> onSince;
    onSince.fill(-1);
    if (window.changes != nullptr)
        for (const GateChange& change : *window.changes) {
            if (change.key < 0 || change.key >= kKeys) continue;
            int64_t& since = onSince[size_t(change.key)];
            // A second nonzero level while the key is held keeps the first start, so a change of
            // level does not split the span. This relies on the changes being in sample order.
            if (change.level != 0 && since < 0) since = change.sample;
            if (change.level == 0 && since >= 0) {
                held[size_t(change.key)].push_back({since, change.sample});
                since = -1;
            }
        }
    // A key still on is closed at `end`; one that came on at or after `end` gets no span, which
    // keeps empty or reversed spans out.
    for (int k = 0; k < kKeys; ++k)
        if (onSince[size_t(k)] >= 0 && onSince[size_t(k)] < end) held[size_t(k)].push_back({onSince[size_t(k)], end});
    return held;
}

// Appends the parts of [from, to) that no held span covers.
void appendUncovered(std::vector<SampleSpan>& out, const std::vector<SampleSpan>& held, int64_t from, int64_t to) {
    // Finds the first held span that ends after `from`. The binary search works because one key's
    // spans are ordered and do not overlap, so their ends rise too.
    auto it = std::upper_bound(held.begin(), held.end(), from, [](int64_t s, const SampleSpan& span) { return s < span.to; });
    for (; from < to && it != held.end() && it->from < to; ++it) {
        if (it->from > from) out.push_back({from, it->from});
        // For a note from 100 to 500 and held spans 150-200 and 300-600, this leaves 100-150 and
        // 200-300; `from` then reaches 600, so no tail is added.
        from = std::max(from, it->to);
    }
    if (from < to) out.push_back({from, to});
}

}  // namespace

std::vector<DarkSpan> darkSpans(const std::vector<SoundingNote>& notes, const WindowView& window, int64_t end) {
    const std::array<std::vector<SampleSpan>, kKeys> held = heldSpans(window, end);
    std::array<std::vector<SampleSpan>, kKeys> uncovered;
    const int low = 12 * window.octave;
    for (const SoundingNote& note : notes) {
        const int key = int(note.note) - low;
        if (key < 0 || key >= kKeys || note.off <= note.on) continue;
        appendUncovered(uncovered[size_t(key)], held[size_t(key)], note.on, note.off);
    }
    std::vector<DarkSpan> dark;
    for (int key = 0; key < kKeys; ++key) {
        std::vector<SampleSpan>& spans = uncovered[size_t(key)];
        // Two notes on one key can leave overlapping parts, and sorting by start means each part
        // need only be compared with the last span merged.
        std::sort(spans.begin(), spans.end(), [](const SampleSpan& a, const SampleSpan& b) { return a.from < b.from; });
        for (const SampleSpan& span : spans) {
            // The key test is needed because `dark` collects all keys in one list. Parts that only
            // touch also merge: 10-20 and 20-30 become 10-30.
            const bool extends = !dark.empty() && dark.back().key == key && span.from <= dark.back().to;
            if (extends) dark.back().to = std::max(dark.back().to, span.to);
            else dark.push_back({span.from, span.to, key});
        }
    }
    std::sort(dark.begin(), dark.end(), [](const DarkSpan& a, const DarkSpan& b) { return a.from != b.from ? a.from < b.from : a.key < b.key; });
    return dark;
}

std::string darkKeysLine(const SongView& view) {
    std::string line = "dark keys:";
    const char* separator = " ";
    for (const WindowView& window : view.windows) {
        if (window.dark.empty()) continue;
        int64_t samples = 0;
        // Keys that are dark at the same time each add their own length, so the total can exceed
        // the time that passed.
        for (const DarkSpan& span : window.dark) samples += span.to - span.from;
        line += separator + octavesName(window.octave, window.octave) + ": " + std::to_string(window.dark.size()) +
                (window.dark.size() == 1 ? " span, " : " spans, ") + fixed(double(samples) / view.sampleRate, 3) + " s";
        separator = "; ";
    }
    // The line still ends in a colon only if no window added text, since an added entry ends in "
    // s".
    if (line.back() == ':') return line + " none: no note of the file sounds while its key is dark";
    return line + ". A note of the file still sounds there while its key is dark: the plug-in turns a key off at its "
                  "note-off, whatever else holds it (the same key held twice, on two channels or tracks)";
}

}  // namespace yppreview
