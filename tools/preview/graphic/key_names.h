// What the name of a shape in the user's keyboard graphic says: the MIDI note of the key it shows and
// whether it is that key's lit picture. Read are note-N and note-N-lit (N the MIDI note) and note names
// as a person types them in an editor: C#4, Cs4, Db4, C♯4, D♭4, with the report's octave numbering
// (note 60 is C4), each with -lit, _lit or " lit" after it for a lit picture.
#pragma once

#include <string>
#include <string_view>

namespace yppreview {

// The highest note a key shape may name: the top of Octave choice 11, the last window.
inline constexpr int kHighestKeyNote = 143;

enum class NameKind {
    other,       // not a key's name (rect12, background, Bass)
    key,         // a key: note, lit
    unreadable,  // looks like a key's name but names no key (C#, note-200, Cx4): problem says why
};

struct KeyName {
    NameKind kind = NameKind::other;
    int note = -1;
    bool lit = false;
    std::string problem;
};

KeyName readKeyName(std::string_view name);

}  // namespace yppreview
