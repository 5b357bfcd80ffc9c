// A keyboard graphic to start from: white and black keys of the Octave windows first to last, each
// key's shape named note-N and its lit picture note-N-lit (in the group lit-keys, hidden, so that the
// drawing shows the keys at rest), and the note names as labels. A plain SVG for any editor.
#pragma once

#include <string>

namespace yppreview {

std::string keyboardTemplate(int firstOctave, int lastOctave);

}  // namespace yppreview
