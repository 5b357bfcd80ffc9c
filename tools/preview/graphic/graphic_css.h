// The style of the user's keyboard graphic made safe for the page: its style attributes, presentation
// attributes and style elements keep only what a drawing needs. No address outside the file survives
// (url() only to the file's own elements or to data: images), no rule reaches outside the graphic, and
// every id and class is renamed to the page's names for them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tools/preview/graphic/dropped.h"

namespace yppreview {

// How the user's ids and classes are called in the page. Reading the file, both are left as they are.
struct Renames {
    std::function<std::string(std::string_view)> id = [](std::string_view name) { return std::string(name); };
    std::function<std::string(std::string_view)> className = [](std::string_view name) { return std::string(name); };
};

// Where a url() or an href leads.
enum class AddressKind {
    local,      // #id: an element of the file
    dataImage,  // data:image/png, jpeg, gif or webp
    script,     // javascript: and its kind
    other,      // anything else: outside the file
};
AddressKind addressKind(std::string_view address);

// Whether a property (or the presentation attribute of that name) is one a drawing needs.
bool isDrawingProperty(std::string_view name);

// A presentation attribute's or a property's value, cleaned, or nullopt when it must go: `what` names
// it in the tally.
std::optional<std::string> cleanCssValue(std::string_view value, std::string_view what, const Renames& renames,
                                         DropTally& dropped);

// A style attribute's declarations, each kept or dropped ("fill:#fff;stroke:none").
std::string cleanDeclarations(std::string_view declarations, const Renames& renames, DropTally& dropped);

// A style element's rules, each selector put inside `scope` (a selector of the element that holds the
// graphic); at-rules and selectors that could reach past the graphic are dropped.
std::string cleanStyleSheet(std::string_view sheet, std::string_view scope, const Renames& renames, DropTally& dropped);

}  // namespace yppreview
