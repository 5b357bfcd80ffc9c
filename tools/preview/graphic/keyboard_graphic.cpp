/*
 * Turns the bytes of an SVG file into a flat vector of nodes that refer to each other by index,
 * keeping listed elements and attributes and tallying what is left out. readKeyboardGraphic checks
 * the size and hands the bytes to a Reader, which runs expat over them once; the static callbacks
 * pass each event on to start, addText and end. These share the stack of open kept elements, the
 * nesting depth and the count of levels inside a dropped element, so each start must be matched by
 * its end. A refusal can come from several callbacks: the first one is kept, stops the parser and
 * replaces the result.
 */
#include "tools/preview/graphic/keyboard_graphic.h"

#include <algorithm>
#include <array>
#include <expat.h>
#include <optional>

#include "tools/preview/graphic/graphic_css.h"

namespace yppreview {
namespace {

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
// An XML name cannot contain a space, so what follows the separator is the whole local name.
constexpr char kNamespaceSeparator = ' ';  // the parser gives names as "namespace local"

// keep takes the element under its own name, link turns it into a plain group with its children
// still drawn, and drop leaves it out with everything inside it.
enum class ElementRule { keep, link, drop };

struct ElementEntry {
    std::string_view name;
    ElementRule rule;
    // Read only when the rule is drop. For a link it is the address that is tallied, in
    // addAddress, not the element.
    DropKind dropAs;
};

// The elements a drawing needs, and those that are dropped by name; any other is dropped as an element.
const ElementEntry* elementEntry(std::string_view name) {
    // The array size must follow the rows: one row too many does not compile, one too few leaves
    // an entry with an empty name and the rule keep. Names compare with case, as XML does, so
    // lineargradient is not found.
    static const std::array<ElementEntry, 61> entries = {{
        {"svg", ElementRule::keep, {}}, {"g", ElementRule::keep, {}}, {"defs", ElementRule::keep, {}},
        {"symbol", ElementRule::keep, {}}, {"use", ElementRule::keep, {}}, {"switch", ElementRule::keep, {}},
        {"path", ElementRule::keep, {}}, {"rect", ElementRule::keep, {}}, {"circle", ElementRule::keep, {}},
        {"ellipse", ElementRule::keep, {}}, {"line", ElementRule::keep, {}}, {"polyline", ElementRule::keep, {}},
        {"polygon", ElementRule::keep, {}}, {"text", ElementRule::keep, {}}, {"tspan", ElementRule::keep, {}},
        {"textPath", ElementRule::keep, {}}, {"title", ElementRule::keep, {}}, {"desc", ElementRule::keep, {}},
        {"style", ElementRule::keep, {}}, {"image", ElementRule::keep, {}}, {"linearGradient", ElementRule::keep, {}},
        {"radialGradient", ElementRule::keep, {}}, {"stop", ElementRule::keep, {}}, {"pattern", ElementRule::keep, {}},
        {"clipPath", ElementRule::keep, {}}, {"mask", ElementRule::keep, {}}, {"marker", ElementRule::keep, {}},
        {"filter", ElementRule::keep, {}}, {"feBlend", ElementRule::keep, {}}, {"feColorMatrix", ElementRule::keep, {}},
        {"feComponentTransfer", ElementRule::keep, {}}, {"feComposite", ElementRule::keep, {}},
        {"feConvolveMatrix", ElementRule::keep, {}}, {"feDiffuseLighting", ElementRule::keep, {}},
        {"feDisplacementMap", ElementRule::keep, {}}, {"feDistantLight", ElementRule::keep, {}},
        {"feDropShadow", ElementRule::keep, {}}, {"feFlood", ElementRule::keep, {}}, {"feFuncA", ElementRule::keep, {}},
        {"feFuncB", ElementRule::keep, {}}, {"feFuncG", ElementRule::keep, {}}, {"feFuncR", ElementRule::keep, {}},
        {"feGaussianBlur", ElementRule::keep, {}}, {"feImage", ElementRule::keep, {}}, {"feMerge", ElementRule::keep, {}},
        {"feMergeNode", ElementRule::keep, {}}, {"feMorphology", ElementRule::keep, {}}, {"feOffset", ElementRule::keep, {}},
        {"fePointLight", ElementRule::keep, {}}, {"feSpecularLighting", ElementRule::keep, {}},
        {"feSpotLight", ElementRule::keep, {}}, {"feTile", ElementRule::keep, {}}, {"feTurbulence", ElementRule::keep, {}},
        {"a", ElementRule::link, DropKind::link},
        {"script", ElementRule::drop, DropKind::script},
        {"foreignObject", ElementRule::drop, DropKind::foreignObject},
        {"animate", ElementRule::drop, DropKind::animation}, {"animateMotion", ElementRule::drop, DropKind::animation},
        {"animateTransform", ElementRule::drop, DropKind::animation}, {"set", ElementRule::drop, DropKind::animation},
        {"metadata", ElementRule::drop, DropKind::editorData},
    }};
    for (const ElementEntry& entry : entries)
        if (entry.name == name) return &entry;
    // A null result makes start drop the element and tally it as DropKind::element.
    return nullptr;
}

// Attributes a drawing needs besides the presentation attributes (which are the drawing properties).
bool isDrawingAttribute(std::string_view name) {
    // Being listed here is not enough to be kept: the value still has to come through
    // cleanCssValue in addAttribute.
    static const std::array<std::string_view, 92> names = {
        "x", "y", "x1", "y1", "x2", "y2", "cx", "cy", "r", "rx", "ry", "fx", "fy", "fr", "width", "height", "d", "points",
        "pathLength", "viewBox", "preserveAspectRatio", "gradientUnits", "gradientTransform", "spreadMethod", "offset",
        "patternUnits", "patternContentUnits", "patternTransform", "clipPathUnits", "maskUnits", "maskContentUnits",
        "markerWidth", "markerHeight", "markerUnits", "refX", "refY", "orient", "filterUnits", "primitiveUnits", "in",
        "in2", "result", "stdDeviation", "dx", "dy", "operator", "k1", "k2", "k3", "k4", "values", "type", "mode",
        "tableValues", "slope", "intercept", "amplitude", "exponent", "baseFrequency", "numOctaves", "seed",
        "stitchTiles", "scale", "xChannelSelector", "yChannelSelector", "radius", "order", "kernelMatrix", "divisor",
        "bias", "targetX", "targetY", "edgeMode", "preserveAlpha", "surfaceScale", "diffuseConstant",
        "specularConstant", "specularExponent", "kernelUnitLength", "azimuth", "elevation", "z", "pointsAtX",
        "pointsAtY", "pointsAtZ", "limitingConeAngle", "rotate", "textLength", "lengthAdjust", "startOffset",
        "method", "spacing"};
    return std::find(names.begin(), names.end(), name) != names.end() || name == "side" || name == "systemLanguage" ||
           name == "requiredExtensions" || name == "requiredFeatures";
}

// Attributes that editors and exporters write, and that draw nothing.
bool isEditorAttribute(std::string_view name) {
    return name == "version" || name == "baseProfile" || name == "role" || name == "focusable" || name == "tabindex" ||
           name.substr(0, 5) == "data-" || name.substr(0, 5) == "aria-";
}

// Takes either case, so onclick and ONLOAD both match, while the bare two letters do not.
// addAttribute asks this before it looks at the lists of known names, so no later rule can keep
// such an attribute.
bool startsWithOn(std::string_view name) {
    return name.size() > 2 && (name[0] == 'o' || name[0] == 'O') && (name[1] == 'n' || name[1] == 'N');
}

// Plain ASCII only, which leaves nothing to escape when the name is written into markup or a
// selector. A leading digit passes, as in 2x.
bool isClassName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// Both views point into the parser's string, which lasts only for the callback, so whatever is
// kept must be copied.
struct Name {
    std::string_view space, local;  // space empty: no namespace
};

Name splitName(std::string_view name) {
    const size_t at = name.find(kNamespaceSeparator);
    if (at == std::string_view::npos) return {{}, name};
    return {name.substr(0, at), name.substr(at + 1)};
}

// Good for one read: read() moves the graphic out, and the refusal and counters are not reset.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes(bytes) {}

    yptool::Expected<KeyboardGraphic> read() {
        // The namespace-aware parser resolves prefixes, so an element is recognised by its
        // namespace whatever prefix the file chose for it.
        XML_Parser parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
        if (parser == nullptr) return yptool::Failure{"out of memory"};
        // Needed before parsing starts: refuse and start ask the parser for its position from
        // inside the callbacks.
        this->parser = parser;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Reader::onStart, &Reader::onEnd);
        XML_SetCharacterDataHandler(parser, &Reader::onText);
        XML_SetProcessingInstructionHandler(parser, &Reader::onInstruction);
        XML_SetStartDoctypeDeclHandler(parser, &Reader::onDoctype);
        XML_SetEntityDeclHandler(parser, &Reader::onEntity);
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
        // The whole file goes in as one final piece, so a file cut off in the middle is an error.
        // The cast to int holds because readKeyboardGraphic has already limited the size.
        const bool parsed = XML_Parse(parser, bytes.data(), int(bytes.size()), XML_TRUE) == XML_STATUS_OK;
        std::string problem;
        // The place and error code must be fetched before the parser is freed. After a refusal
        // expat would only report that parsing was aborted, so its message is not used then.
        if (!parsed && !refusal)
            problem = place(XML_GetCurrentLineNumber(parser), XML_GetCurrentColumnNumber(parser)) +
                      XML_ErrorString(XML_GetErrorCode(parser));
        XML_ParserFree(parser);
        // Tested before parsed, because a refusal also makes XML_Parse fail and only the refusal
        // says why.
        if (refusal) return yptool::Failure{*refusal};
        if (!parsed) return yptool::Failure{problem};
        // The graphic is a member, so without the explicit move all its nodes would be copied.
        return std::move(graphic);
    }

private:
    // Expat counts lines from 1 but columns from 0, hence the + 1: its column 13 is shown as
    // column 14.
    static std::string place(XML_Size line, XML_Size column) {
        return "line " + std::to_string(line) + ", column " + std::to_string(column + 1) + ": ";
    }

    // Ends the parse with this problem, at the place the parser has reached.
    void refuse(const std::string& what) {
        // The first problem wins. Once refusal is set, of() gives null and later callbacks have no
        // effect.
        if (!refusal) refusal = place(XML_GetCurrentLineNumber(parser), XML_GetCurrentColumnNumber(parser)) + what;
        // XML_FALSE makes the stop final rather than a pause, so XML_Parse returns with an error.
        XML_StopParser(parser, XML_FALSE);
    }

    // The parser may still call back after a refusal stopped it: those calls do nothing.
    static Reader* of(void* data) {
        Reader* reader = static_cast<Reader*>(data);
        return reader->refusal ? nullptr : reader;
    }

    static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
        if (Reader* reader = of(data)) reader->start(name, attributes);
    }
    static void XMLCALL onEnd(void* data, const XML_Char*) {
        if (Reader* reader = of(data)) reader->end();
    }
    static void XMLCALL onText(void* data, const XML_Char* text, int length) {
        if (Reader* reader = of(data)) reader->addText({text, size_t(length)});
    }
    // No instruction is kept; this only tallies them. A stylesheet instruction names another file
    // and so counts as an external reference. Instructions inside a dropped element are counted
    // too, since skipping is not looked at here.
    static void XMLCALL onInstruction(void* data, const XML_Char* target, const XML_Char*) {
        const std::string_view name = target;
        if (Reader* reader = of(data))
            reader->graphic.dropped.add(name == "xml-stylesheet" ? DropKind::externalReference : DropKind::editorData,
                                     "<?" + std::string(name) + "?>");
    }
    // Even a bare DOCTYPE with no declarations in it ends the read.
    static void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        if (Reader* reader = of(data))
            reader->refuse("a DOCTYPE declaration is not allowed in a keyboard graphic (it could declare entities or name other files)");
    }
    static void XMLCALL onEntity(void* data, const XML_Char* name, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
        if (Reader* reader = of(data))
            reader->refuse("an entity declaration (" + std::string(name) + ") is not allowed in a keyboard graphic");
    }

    void start(const XML_Char* rawName, const XML_Char** attributes) {
        // Counted before the skipping test, so that levels inside dropped elements use up the
        // limit as well. Level 64 is accepted and level 65 refused.
        if (++depth > kMaxGraphicDepth) {
            refuse("elements nested deeper than " + std::to_string(kMaxGraphicDepth) + " levels");
            return;
        }
        // Within a dropped element nothing is looked at or tallied; only the levels are counted,
        // so that end() can tell where the element closes.
        if (skipping > 0) {
            ++skipping;
            return;
        }
        const Name name = splitName(rawName);
        // An element without a namespace counts as SVG, so a file that lacks the xmlns declaration
        // can still be read.
        const bool svg = name.space.empty() || name.space == kSvgNamespace;
        // open is empty only at the top element: that one must be svg, which is kept and stays
        // open until the document ends. This is what makes nodes[0] the svg element.
        if (open.empty() && (!svg || name.local != "svg")) {
            refuse("the top element is <" + std::string(name.local) + ">, not <svg>: not an SVG drawing");
            return;
        }
        // An element of another namespace is not looked up, so an editor's own element called path
        // does not pass as a drawing's path.
        const ElementEntry* entry = svg ? elementEntry(name.local) : nullptr;
        if (entry == nullptr || entry->rule == ElementRule::drop) {
            graphic.dropped.add(!svg ? DropKind::editorData : entry == nullptr ? DropKind::element : entry->dropAs,
                                name.local);
            // The 1 stands for the dropped element itself. With one child inside, the count goes
            // 1, 2, 1, 0, and the next element is read normally again.
            skipping = 1;
            return;
        }
        GraphicNode node;
        // Must be set before the attributes are added, since addAddress decides by node.element
        // whether a data: image is allowed.
        node.element = entry->rule == ElementRule::link ? "g" : std::string(name.local);
        node.line = int(XML_GetCurrentLineNumber(parser));
        // Expat passes names and values in turn, ended by a null name, hence the step of 2.
        for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) addAttribute(node, entry->rule, splitName(a[0]), a[1]);
        const size_t index = graphic.nodes.size();
        // Links are indices because the vector may move its nodes as it grows. The new node's
        // index is its size before the push, and the children end up in file order. Only the top
        // element has no parent.
        if (!open.empty()) graphic.nodes[open.back()].children.push_back(index);
        graphic.nodes.push_back(std::move(node));
        open.push_back(index);
    }

    void end() {
        --depth;
        // A dropped element was never put on open, so its end, which takes skipping from 1 to 0,
        // must not pop anything.
        if (skipping > 0) {
            --skipping;
            return;
        }
        const GraphicNode& node = graphic.nodes[open.back()];
        open.pop_back();
        if (node.element != "style") return;
        // The rules are kept as the file has them, and cleaned, counted here, as the page writes them.
        std::string sheet;
        // A style normally has one run of text, but an element inside it splits the text in two.
        // Such an element's own text is empty and adds nothing.
        for (const size_t child : node.children) sheet += graphic.nodes[child].text;
        // Only the tally is wanted from this call; sheet is a copy, so the node's text stays as it
        // was read.
        cleanStyleSheet(sheet, kGraphicScope, Renames{}, graphic.dropped);
    }

    // Expat may deliver one stretch of text in several calls, for example around a line break or
    // an &amp;amp;, so a piece that directly follows another is appended to the same node. An
    // element in between starts a new run, which keeps text and children in their order.
    void addText(std::string_view text) {
        // Text elsewhere, such as the indentation between shapes, is left out without being
        // tallied. open is tested first because back() needs an element.
        if (skipping > 0 || open.empty() || !keepsText(graphic.nodes[open.back()].element)) return;
        GraphicNode& parent = graphic.nodes[open.back()];
        if (!parent.children.empty() && graphic.nodes[parent.children.back()].element.empty()) {
            graphic.nodes[parent.children.back()].text += text;
            return;
        }
        GraphicNode run;
        run.text = text;
        // parent refers into graphic.nodes, and the push_back below may move them, so the child
        // must be recorded first. The current size is the index the run is about to get.
        parent.children.push_back(graphic.nodes.size());
        graphic.nodes.push_back(std::move(run));
    }

    // The order of the tests decides: the namespace first, then event handlers, then the names
    // with their own handling, and the general lists last. What matches nothing is dropped and
    // tallied.
    void addAttribute(GraphicNode& node, ElementRule rule, Name name, std::string_view value) {
        DropTally& dropped = graphic.dropped;
        // Treated as a plain href from here on, so both spellings go through the checks in
        // addAddress.
        if (name.space == kXlinkNamespace && name.local == "href") name = {{}, "href"};
        if (name.space == kXmlNamespace && name.local == "space") {
            node.attributes.push_back({"xml:space", std::string(value)});
            return;
        }
        if (!name.space.empty()) {  // an editor's: its label names the element
            // The label is remembered as a name for the element although the attribute itself is
            // dropped and tallied.
            if (name.local == "label") node.labels.emplace_back(value);
            dropped.add(DropKind::editorData, name.local);
            return;
        }
        const std::string_view local = name.local;
        if (startsWithOn(local)) {
            dropped.add(DropKind::eventHandler, local);
        } else if (local == "id") {
            // Kept as the file has it; renaming is left to the page, as the empty Renames below do
            // for references.
            node.id = value;
        } else if (local == "class") {
            size_t from = 0;
            while (from < value.size()) {
                // The min turns "not found" into the end of the value. For "a", two spaces and "b"
                // the pieces are "a", an empty one that is passed over, and "b"; then from is past
                // the end and the loop stops.
                const size_t to = std::min(value.find_first_of(" \t\n\r", from), value.size());
                const std::string_view one = value.substr(from, to - from);
                if (isClassName(one)) node.classes.emplace_back(one);
                else if (!one.empty()) dropped.add(DropKind::attribute, "class " + std::string(one));
                from = to + 1;
            }
        } else if (local == "style") {
            std::string declarations = cleanDeclarations(value, Renames{}, dropped);
            // When cleaning leaves no declarations, no empty style attribute is kept.
            if (!declarations.empty()) node.attributes.push_back({"style", std::move(declarations)});
        } else if (local == "href") {
            addAddress(node, rule, value);
        } else if (isEditorAttribute(local)) {
            // Since data- attributes from the file stop here, the data-note and data-lit-note on
            // the page come only from the page's own markup.
            dropped.add(DropKind::editorData, local);
        } else if (isDrawingAttribute(local) || isDrawingProperty(local)) {
            // The attribute name is passed along as the property the value belongs to. No result
            // means the attribute is not kept.
            if (std::optional<std::string> clean = cleanCssValue(value, local, Renames{}, dropped))
                node.attributes.push_back({std::string(local), std::move(*clean)});
        } else {
            dropped.add(DropKind::attribute, local);
        }
    }

    // An href: to the file's own element, or for an image a data: image; a link keeps none.
    void addAddress(GraphicNode& node, ElementRule rule, std::string_view value) {
        DropTally& dropped = graphic.dropped;
        const AddressKind kind = addressKind(value);
        // A link keeps no address of any kind, not even one within the file; the kind only decides
        // how it is tallied.
        if (rule == ElementRule::link) {
            dropped.add(kind == AddressKind::script ? DropKind::scriptUrl : DropKind::link, value);
            return;
        }
        const bool image = node.element == "image" || node.element == "feImage";
        // A data: image is accepted on image and feImage alone; on a use, for example, it is
        // tallied as an external reference.
        if (kind == AddressKind::local || (kind == AddressKind::dataImage && image)) {
            std::string address(value);
            // Takes off leading white space, so that a kept address begins with its first real
            // character.
            address.erase(0, address.find_first_not_of(" \t\n\r"));
            node.attributes.push_back({"href", std::move(address)});
        } else if (kind == AddressKind::script) {
            dropped.add(DropKind::scriptUrl, value);
        } else {
            dropped.add(DropKind::externalReference, "href " + std::string(value));
        }
    }

    // Not owned: the caller's bytes must last until read() returns.
    std::string_view bytes;
    // Valid only while read() is parsing; it is freed there and not cleared.
    XML_Parser parser = nullptr;
    KeyboardGraphic graphic;
    std::vector<size_t> open;  // the kept elements open at this point, outermost first
    int depth = 0;             // of all elements open, kept or not
    int skipping = 0;          // > 0 inside a dropped element: its depth there
    std::optional<std::string> refusal;
};

}  // namespace

bool keepsText(std::string_view element) {
    return element == "text" || element == "tspan" || element == "textPath" || element == "title" || element == "desc" ||
           element == "style";
}

// A file of exactly 8388608 bytes still passes. The shift by 20 turns the limit into the 8 MiB of
// the message.
yptool::Expected<KeyboardGraphic> readKeyboardGraphic(std::string_view bytes) {
    if (bytes.size() > kMaxGraphicBytes)
        return yptool::Failure{"is " + std::to_string(bytes.size()) + " bytes; a keyboard graphic may have at most " +
                               std::to_string(kMaxGraphicBytes >> 20) + " MiB"};
    return Reader(bytes).read();
}

}  // namespace yppreview
