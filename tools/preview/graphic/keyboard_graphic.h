// The user's keyboard graphic, read from an SVG file: the drawing with only what a drawing needs
// kept, and what was left out counted. The file is untrusted: it is parsed by an XML parser (expat),
// never by patterns; a DOCTYPE or an entity declaration, a file over kMaxGraphicBytes and nesting
// deeper than kMaxGraphicDepth are refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/expected.h"
#include "tools/preview/graphic/dropped.h"

namespace yppreview {

inline constexpr size_t kMaxGraphicBytes = size_t(8) << 20;
inline constexpr int kMaxGraphicDepth = 64;

struct GraphicAttribute {
    std::string name;   // as the page writes it: href for xlink:href
    std::string value;  // cleaned, but with the user's ids: the page renames them
};

// An element of the drawing, or a run of its text.
struct GraphicNode {
    std::string element;  // the SVG name ("rect", "linearGradient"); empty for a run of text
    std::string text;     // a run of text: a style element's rules as the file has them
    std::vector<GraphicAttribute> attributes;  // kept, in file order: not id or class
    std::vector<size_t> children;              // indices into KeyboardGraphic::nodes
    std::string id;                            // the user's id, "" for none
    std::vector<std::string> classes;          // the user's class names
    std::vector<std::string> labels;           // what an editor calls the element (a label attribute)
    int line = 0;                              // where it starts in the file
};

struct KeyboardGraphic {
    std::vector<GraphicNode> nodes;  // nodes[0]: the svg element at the top
    DropTally dropped;
};

// The element that holds the graphic in the page, whose rules are all put inside it.
inline constexpr std::string_view kGraphicScope = ".user-graphic";

// The failure names the place: "line 3, column 14: mismatched tag".
yptool::Expected<KeyboardGraphic> readKeyboardGraphic(std::string_view bytes);

// Whether the element keeps its text (text, tspan, textPath, title, desc, style).
bool keepsText(std::string_view element);

}  // namespace yppreview
