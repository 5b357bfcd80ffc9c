/*
 * Matches the named elements of a keyboard graphic to notes and words what does not fit the chosen
 * Octave windows. graphicKeys turns the graphic's nodes into a GraphicKeys; checkWiring sorts
 * those keys against the windows into a Wiring, which wiringSummary and wiringLines put into
 * sentences. The Wiring points into the GraphicKeys it was made from, so that object must outlive
 * it and its key list must stay unchanged.
 */
#include "tools/preview/graphic/wiring.h"

#include <algorithm>
#include <map>

#include "tools/preview/graphic/key_names.h"
#include "tools/preview/outputs/note_names.h"

namespace yppreview {
namespace {

constexpr size_t kListed = 12;  // names listed in a sentence; the rest are counted

std::string plural(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Up to kListed items joined by commas, then "and N more".
std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size() && i < kListed; ++i) out += (i > 0 ? ", " : "") + items[i];
    // With 14 items the first twelve are joined and " and 2 more" follows; with exactly twelve
    // nothing is added.
    if (items.size() > kListed) out += " and " + std::to_string(items.size() - kListed) + " more";
    return out;
}

std::string quoted(const std::string& name) { return "\"" + shownText(name, 40) + "\""; }

// A key as the report shows it: its name in the file, and the note where the name is not the note's.
std::string keyWithName(const GraphicKey& key) {
    const std::string note = noteName(key.note) + (key.lit ? " lit" : "");
    // For note 60, a shape named C4 shows as "C4" alone, while one named note-60 shows as
    // "note-60" (C4).
    return key.name == note ? quoted(key.name) : quoted(key.name) + " (" + note + ")";
}

}  // namespace

GraphicKeys graphicKeys(const KeyboardGraphic& graphic) {
    GraphicKeys keys;
    for (size_t i = 0; i < graphic.nodes.size(); ++i) {
        const GraphicNode& node = graphic.nodes[i];
        // A skipped node still takes up its index, so GraphicKey::node can index graphic.nodes
        // directly.
        if (node.element.empty()) continue;
        std::vector<std::string> names = node.labels;
        // The id goes last because the first name that reads as a key wins: labels take precedence
        // over it.
        if (!node.id.empty()) names.push_back(node.id);
        std::optional<UnreadableName> unreadable;
        bool found = false;
        for (const std::string& name : names) {
            const KeyName read = readKeyName(name);
            if (read.kind == NameKind::key) {
                keys.keys.push_back({read.note, read.lit, name, i});
                found = true;
                // One node gives at most one key, even when several of its names would read as
                // notes.
                break;
            }
            if (read.kind == NameKind::unreadable && !unreadable) unreadable = UnreadableName{name, read.problem};
        }
        // An unreadable name is reported only when no other name of the node is a key's, and then
        // just the first such name.
        if (!found && unreadable) keys.unreadable.push_back(*unreadable);
    }
    return keys;
}

std::optional<std::pair<int, int>> coveredWindows(const GraphicKeys& keys) {
    if (keys.keys.empty()) return std::nullopt;
    int low = kHighestKeyNote, high = 0;
    for (const GraphicKey& key : keys.keys) {
        low = std::min(low, key.note);
        high = std::max(high, key.note);
    }
    // Whole windows are returned: keys from note 41 to note 90 give 3 and 7.
    return std::make_pair(low / 12, high / 12);
}

Wiring checkWiring(const GraphicKeys& keys, int firstOctave, int lastOctave) {
    Wiring wiring;
    // Both ends are inclusive: windows 3 to 4 span notes 36 to 59.
    const int low = 12 * firstOctave, high = 12 * lastOctave + 11;
    // Keyed by note and lit, so that a key's shape and its lit picture do not count as doubles of
    // each other.
    std::map<std::pair<int, bool>, std::vector<const GraphicKey*>> byNote;
    for (const GraphicKey& key : keys.keys) {
        ++(key.lit ? wiring.litPictures : wiring.keyShapes);
        byNote[{key.note, key.lit}].push_back(&key);
        if (key.note < low || key.note > high) wiring.neverLit.push_back(&key);
    }
    // A note that has only a lit picture still counts as missing, since just the unlit entry is
    // looked up.
    for (int note = low; note <= high; ++note)
        if (byNote.count({note, false}) == 0) wiring.missing.push_back(note);
    for (const auto& [note, shapes] : byNote)
        if (shapes.size() > 1) wiring.doubled.push_back(shapes);
    wiring.unreadable = keys.unreadable;
    return wiring;
}

size_t noteOnsOnKeys(const GraphicKeys& keys, const std::vector<int>& noteOns, int firstOctave, int lastOctave) {
    std::vector<bool> shown(size_t(kHighestKeyNote) + 1, false);
    for (const GraphicKey& key : keys.keys)
        if (key.note >= 12 * firstOctave && key.note <= 12 * lastOctave + 11) shown[size_t(key.note)] = true;
    // The range test must come before the lookup, as note numbers index the flags. Repeated
    // note-ons of one note each count.
    return size_t(std::count_if(noteOns.begin(), noteOns.end(), [&](int note) { return note >= 0 && note <= kHighestKeyNote && shown[size_t(note)]; }));
}

// Expects ascending notes, since a run grows only while the next note is exactly one higher. Notes
// 36, 37, 38, 43 give "C2 to D2, G2". The limit in listed applies to runs, not to single notes.
std::string noteRuns(const std::vector<int>& notes) {
    std::vector<std::string> runs;
    for (size_t i = 0; i < notes.size();) {
        size_t j = i;
        while (j + 1 < notes.size() && notes[j + 1] == notes[j] + 1) ++j;
        runs.push_back(j == i ? noteName(notes[i]) : noteName(notes[i]) + " to " + noteName(notes[j]));
        i = j + 1;
    }
    return listed(runs);
}

std::string wiringSummary(const Wiring& wiring) {
    if (wiring.keyShapes + wiring.litPictures == 0)
        return "no shape is named as a key: name each key's shape note-60 or C4 (note 60 is C4), its lit picture note-60-lit";
    return plural(wiring.keyShapes, "key shape", "key shapes") + " and " + plural(wiring.litPictures, "lit picture", "lit pictures");
}

std::vector<std::string> wiringLines(const Wiring& wiring) {
    std::vector<std::string> lines;
    if (!wiring.missing.empty())
        lines.push_back(plural(wiring.missing.size(), "key", "keys") + " of the chosen windows " +
                        (wiring.missing.size() == 1 ? "has" : "have") + " no shape, so " +
                        (wiring.missing.size() == 1 ? "it" : "they") + " would never show: " + noteRuns(wiring.missing));
    if (!wiring.neverLit.empty()) {
        std::vector<std::string> names;
        for (const GraphicKey* key : wiring.neverLit) names.push_back(keyWithName(*key));
        lines.push_back(plural(names.size(), "shape names a note", "shapes name notes") +
                        " that no chosen window lights, so " + (names.size() == 1 ? "it" : "they") +
                        " would never light: " + listed(names));
    }
    if (!wiring.doubled.empty()) {
        std::vector<std::string> notes;
        for (const auto& shapes : wiring.doubled) {
            std::string names;
            for (const GraphicKey* key : shapes) names += (names.empty() ? "" : ", ") + quoted(key->name);
            // The shapes of one group share note and lit, so the first speaks for them all.
            notes.push_back(noteName(shapes.front()->note) + (shapes.front()->lit ? " lit" : "") + " by " + names);
        }
        lines.push_back(plural(notes.size(), "key is", "keys are") + " named more than once: " + listed(notes));
    }
    if (!wiring.unreadable.empty()) {
        std::vector<std::string> names;
        for (const UnreadableName& name : wiring.unreadable) names.push_back(quoted(name.name) + " (" + name.problem + ")");
        lines.push_back(plural(names.size(), "name", "names") + " could not be read as a note: " + listed(names));
    }
    return lines;
}

}  // namespace yppreview
