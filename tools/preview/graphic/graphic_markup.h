// The user's keyboard graphic as the page holds it: an inline <svg> in the page's own document, inside
// an element of class user-graphic (kGraphicScope). Every id of the file is renamed ug-1, ug-2, ...
// and every class ug-NAME, so that none meets the page's own; references follow the renaming, and a
// reference to an id the file does not have leads nowhere. Each key shape carries data-note (its MIDI
// note) and the class shape (shape has-lit when its key has a lit picture), each lit picture
// data-lit-note and the class lit, and each element that holds a lit picture the class holds-lit.
#pragma once

#include <string>

#include "tools/preview/graphic/keyboard_graphic.h"
#include "tools/preview/graphic/wiring.h"

namespace yppreview {

std::string graphicMarkup(const KeyboardGraphic& graphic, const GraphicKeys& keys);

}  // namespace yppreview
