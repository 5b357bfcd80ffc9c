// What the reader of a keyboard graphic left out of the drawing, counted by kind, for one report line.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace yppreview {

enum class DropKind {
    script,             // a script element
    eventHandler,       // an on... attribute
    scriptUrl,          // a javascript: or other script address
    externalReference,  // an address outside the file: href, url(), @import, a style sheet instruction
    foreignObject,      // HTML inside the drawing
    animation,          // animate, set and their kind, which can change attributes later
    link,               // an a element: kept as a group, without its address
    styleRule,          // a style rule whose selector cannot be kept inside the graphic, or an at-rule
    styleProperty,      // a style property a drawing does not need
    element,            // an element a drawing does not need
    attribute,          // an attribute a drawing does not need
    editorData,         // an editor's own elements, attributes and properties, metadata: they draw nothing
};

// A piece of the file's text as a report line shows it: at most `most` bytes, cut between characters,
// then "...", with every control character a "?".
std::string shownText(std::string_view text, size_t most);

class DropTally {
public:
    void add(DropKind kind, std::string_view example);
    bool empty() const;
    size_t count(DropKind kind) const { return counts[size_t(kind)].count; }
    // "dropped 1 script element, 2 event-handler attributes (onload, onclick), ...", or "" when empty.
    std::string line() const;

private:
    struct Count {
        size_t count = 0;
        std::string examples;  // the first few, as the file had them
    };
    std::array<Count, size_t(DropKind::editorData) + 1> counts{};
};

}  // namespace yppreview
