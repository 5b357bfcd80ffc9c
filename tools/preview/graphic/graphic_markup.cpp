/*
 * Writes a keyboard graphic, already read and cleaned, as markup for the page. The MarkupWriter
 * constructor first works out what the page adds to each node: new ids, key notes and the classes
 * that show or hide lit pictures. Then write goes down the tree from node 0 and puts these
 * together with the file's own names and attributes. CSS values go through the cleaning functions
 * a second time, now to swap the file's ids and classes for the page's, so the id table has to be
 * complete before anything is written.
 */
#include "tools/preview/graphic/graphic_markup.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "tools/preview/graphic/graphic_css.h"
#include "tools/preview/graphic/key_names.h"

namespace yppreview {
namespace {

// Attribute values are written between double quotes, so the double quote has to be escaped there
// and can stay as it is in text.
void appendEscaped(std::string& out, std::string_view text, bool attribute) {
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                if (attribute) out += "&quot;";
                else out += c;
                break;
            default: out += c;
        }
    }
}

// A length of the svg element in CSS pixels: a number with px, mm, cm, in, pt, pc or no unit.
std::optional<double> pixels(std::string_view length) {
    static const struct { std::string_view unit; double scale; } units[] = {
        {"px", 1.0}, {"mm", 96.0 / 25.4}, {"cm", 96.0 / 2.54}, {"in", 96.0}, {"pt", 96.0 / 72.0}, {"pc", 16.0}, {"", 1.0}};
    // strtod needs text that ends in a zero byte, which a string_view does not promise.
    const std::string text(length);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Written as !(value > 0) so that NaN is refused along with zero and negative numbers.
    if (end == text.c_str() || !(value > 0)) return std::nullopt;
    const std::string_view unit(end);
    // The rest must be exactly a unit: "25.4mm" gives 96, while "50%" and "10 px" give nothing.
    for (const auto& [name, scale] : units)
        if (unit == name) return value * scale;
    return std::nullopt;
}

std::string number(double value) {
    char text[32];
    // Three decimals are always printed, so taking off zeros stops at the point at the latest:
    // "100.000" becomes "100", not "1", and "120.500" becomes "120.5".
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out;
}

const std::string* attribute(const GraphicNode& node, std::string_view name) {
    for (const GraphicAttribute& a : node.attributes)
        if (a.name == name) return &a.value;
    return nullptr;
}

class MarkupWriter {
public:
    MarkupWriter(const KeyboardGraphic& graphic, const GraphicKeys& keys) : graphic(graphic), extras(graphic.nodes.size()) {
        size_t count = 0;
        for (size_t i = 0; i < graphic.nodes.size(); ++i) {
            if (graphic.nodes[i].id.empty()) continue;
            // Elements that share an id still get different ones: a, b, a become ug-1, ug-2, ug-3,
            // and a reference to a leads to ug-1, since emplace keeps the first entry.
            extras[i].id = "ug-" + std::to_string(++count);
            ids.emplace(graphic.nodes[i].id, extras[i].id);  // references lead to the first element of an id
        }
        // The function holds this, so a writer must not be copied or moved once it is built.
        renames.id = [this](std::string_view id) {
            const auto found = ids.find(id);
            // Numbering starts at 1, so ug-0 belongs to no element of the graphic, and a reference
            // to an unknown id leads to none of them.
            return found == ids.end() ? std::string("ug-0") : found->second;
        };
        renames.className = [](std::string_view name) { return "ug-" + std::string(name); };
        std::vector<size_t> parent(graphic.nodes.size(), 0);
        for (size_t i = 0; i < graphic.nodes.size(); ++i)
            for (const size_t child : graphic.nodes[i].children) parent[child] = i;
        // Filled in a pass of its own, because a shape may come before the lit picture of the same
        // key. Notes serve as indices without a check, so they must lie within 0 to
        // kHighestKeyNote.
        std::vector<bool> litNote(size_t(kHighestKeyNote) + 1, false);
        for (const GraphicKey& key : keys.keys) litNote[size_t(key.note)] = litNote[size_t(key.note)] || key.lit;
        for (const GraphicKey& key : keys.keys) {
            extras[key.node].classes += key.lit ? " lit" : !litNote[size_t(key.note)] ? " shape" : " shape has-lit";
            extras[key.node].attributes += std::string(key.lit ? " data-lit-note=\"" : " data-note=\"") + std::to_string(key.note) + "\"";
            // Climbs from a lit picture and marks the groups around it. It stops below the root,
            // whose index 0 also stands for "no parent", or at a group already marked, since those
            // above it were marked in the same earlier climb.
            for (size_t at = key.node; key.lit && parent[at] != 0 && !extras[parent[at]].holdsLit;) {
                extras[at = parent[at]].holdsLit = true;
                extras[at].classes += " holds-lit";
            }
        }
    }

    std::string write() {
        out = "<div class=\"user-graphic\">";
        element(0);
        out += "</div>\n";
        return std::move(out);
    }

private:
    // One for each node, at the same index as in graphic.nodes.
    struct Extra {
        std::string id;          // the page's id for the element
        std::string attributes;  // data-note or data-lit-note
        bool holdsLit = false;   // holds a lit picture: shown, so that the picture can be
        std::string classes;     // the page's: shape (has-lit when its key has a lit picture), lit, holds-lit
    };

    void element(size_t index) {
        const GraphicNode& node = graphic.nodes[index];
        // A node without an element name is a piece of text.
        if (node.element.empty()) {
            appendEscaped(out, node.text, false);
            return;
        }
        out += "<" + node.element;
        if (!node.id.empty()) out += " id=\"" + extras[index].id + "\"";
        std::string classes;
        for (const std::string& name : node.classes) classes += " " + renames.className(name);
        classes += extras[index].classes;
        // Every class was added with a blank before it, so the first byte is cut off.
        if (!classes.empty()) out += " class=\"" + classes.substr(1) + "\"";
        for (const GraphicAttribute& a : node.attributes) {
            out += " " + a.name + "=\"";
            appendEscaped(out, renamed(a), true);
            out += "\"";
        }
        if (index == 0) out += viewBox(node);
        out += extras[index].attributes + ">";
        if (node.element == "style") {
            DropTally none;  // counted when the file was read
            std::string sheet;
            // The text is joined first, because a rule may be spread over several text nodes and
            // could not be read in pieces.
            for (const size_t child : node.children) sheet += graphic.nodes[child].text;
            appendEscaped(out, cleanStyleSheet(sheet, kGraphicScope, renames, none), false);
        } else {
            for (const size_t child : node.children) element(child);
        }
        out += "</" + node.element + ">";
        if (!keepsText(node.element)) out += "\n";
    }

    // An attribute's value with the page's ids and classes in place of the file's.
    std::string renamed(const GraphicAttribute& a) {
        DropTally none;  // the values were cleaned when the file was read: nothing more goes
        // An href must not be empty here, as its first byte is read at once.
        if (a.name == "href") return a.value.front() == '#' ? "#" + renames.id(std::string_view(a.value).substr(1)) : a.value;
        if (a.name == "style") return cleanDeclarations(a.value, renames, none);
        // Most attributes, such as path data or sizes, are not CSS and would not survive the
        // cleaning. Only a value with a url() can hold an id to rename, and cleanAddress writes
        // "url(" in lower case, as it is searched for here.
        if (a.value.find("url(") == std::string::npos) return a.value;
        return cleanCssValue(a.value, a.name, renames, none).value_or("");
    }

    // A viewBox for an svg element that has none, from its width and height, so that the page can scale it.
    static std::string viewBox(const GraphicNode& node) {
        const std::string *width = attribute(node, "width"), *height = attribute(node, "height");
        if (attribute(node, "viewBox") != nullptr || width == nullptr || height == nullptr) return "";
        const std::optional<double> w = pixels(*width), h = pixels(*height);
        if (!w || !h) return "";
        // A width of "210mm" and a height of "100" give "0 0 793.701 100".
        return " viewBox=\"0 0 " + number(*w) + " " + number(*h) + "\"";
    }

    const KeyboardGraphic& graphic;
    std::map<std::string, std::string, std::less<>> ids;
    Renames renames;
    std::vector<Extra> extras;
    std::string out;
};

}  // namespace

std::string graphicMarkup(const KeyboardGraphic& graphic, const GraphicKeys& keys) {
    // write starts at node 0, so there has to be one.
    if (graphic.nodes.empty()) return "";
    return MarkupWriter(graphic, keys).write();
}

}  // namespace yppreview
