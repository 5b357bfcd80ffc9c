// The wiring of a keyboard graphic: which of its shapes show which keys, and what a patch built on it
// would get wrong: keys of the chosen windows without a shape, shapes no chosen window lights, names
// given twice, and names that could not be read as a note.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/preview/graphic/keyboard_graphic.h"

namespace yppreview {

struct GraphicKey {
    int note = 0;
    bool lit = false;  // the key's lit picture, not its shape
    std::string name;  // as the file gives it
    size_t node = 0;   // in KeyboardGraphic::nodes
};

struct UnreadableName {
    std::string name;
    std::string problem;
};

struct GraphicKeys {
    std::vector<GraphicKey> keys;  // in file order
    std::vector<UnreadableName> unreadable;
};

// Each element's name is its label, else its id: the first of them that reads as a key's.
GraphicKeys graphicKeys(const KeyboardGraphic& graphic);

// The Octave choices from the lowest to the highest that the graphic's keys belong to; none without keys.
std::optional<std::pair<int, int>> coveredWindows(const GraphicKeys& keys);

struct Wiring {
    size_t keyShapes = 0, litPictures = 0;
    std::vector<int> missing;                  // notes of the windows without a key shape
    std::vector<const GraphicKey*> neverLit;   // shapes and lit pictures outside the windows
    std::vector<std::vector<const GraphicKey*>> doubled;  // shapes (or lit pictures) of one note, two or more
    std::vector<UnreadableName> unreadable;
};

Wiring checkWiring(const GraphicKeys& keys, int firstOctave, int lastOctave);

// What the graphic holds, in plain words: "60 key shapes and 60 lit pictures".
std::string wiringSummary(const Wiring& wiring);

// Each kind of fault in plain words, one sentence each; none when every key is wired.
std::vector<std::string> wiringLines(const Wiring& wiring);

// How many of the note-ons (note numbers) fall on a key of the graphic inside the windows first to last.
size_t noteOnsOnKeys(const GraphicKeys& keys, const std::vector<int>& noteOns, int firstOctave, int lastOctave);

// "C2 to E2, G2, C#3": notes in runs.
std::string noteRuns(const std::vector<int>& notes);

}  // namespace yppreview
