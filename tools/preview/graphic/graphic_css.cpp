/*
 * Cuts CSS text into tokens and builds new CSS from the tokens it accepts, instead of deleting
 * pieces from the original text. Tokenizer feeds the whole path: cleanValueTokens judges one
 * value, cleanDeclarationTokens splits a block and hands it each value, and cleanStyleSheet sends
 * selectors through scopedSelector and blocks through cleanDeclarationTokens. One refused token
 * costs the whole value, and one refused selector the whole rule; refusals are counted in the
 * DropTally. Ids and classes go through Renames as they are written, so the same code serves both
 * reading the file and writing the page.
 */
#include "tools/preview/graphic/graphic_css.h"

#include <algorithm>
#include <array>
#include <vector>

namespace yppreview {
namespace {

enum class Tok { ident, function, atKeyword, hash, string, url, number, delim, space, colon, semicolon, comma, open, close, bad };

// Both views point into the text given to the Tokenizer, so that text must outlive the tokens.
// textOf also relies on this when it spans several tokens.
struct Token {
    Tok kind;
    std::string_view text;   // as written
    std::string_view value;  // a name without its # @ or (, a string's or url()'s contents
};

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (unsigned char)c >= 0x80; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameChar(char c) { return isNameStart(c) || isDigit(c) || c == '-'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// A small CSS tokenizer: comments are skipped; any backslash escape, and a string or url() left open,
// is a bad token, so that nothing spelt with escapes gets past the checks below.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view css) : css(css) {}

    std::vector<Token> all() {
        std::vector<Token> tokens;
        while (pos < css.size()) {
            // A comment gives no token at all, and one that is never closed takes the rest of the
            // text with it.
            if (css.substr(pos, 2) == "/*") {
                const size_t end = css.find("*/", pos + 2);
                pos = end == std::string_view::npos ? css.size() : end + 2;
                continue;
            }
            tokens.push_back(next());
        }
        return tokens;
    }

private:
    Token make(Tok kind, size_t from, std::string_view value = {}) { return {kind, css.substr(from, pos - from), value}; }

    size_t nameEnd(size_t from) const {
        while (from < css.size() && isNameChar(css[from])) ++from;
        return from;
    }
    bool identStartsAt(size_t at) const {
        if (at >= css.size()) return false;
        if (isNameStart(css[at])) return true;
        // A lone dash is no name: "-a" and "--x" start one, while "-1" and "- a" do not.
        return css[at] == '-' && at + 1 < css.size() && (isNameStart(css[at + 1]) || css[at + 1] == '-');
    }
    bool numberStartsAt(size_t at) const {
        // The sign belongs to the number, and a point counts only with a digit behind it: "-.5"
        // starts a number, "-.a" does not.
        if (at < css.size() && (css[at] == '+' || css[at] == '-')) ++at;
        if (at < css.size() && isDigit(css[at])) return true;
        return at + 1 < css.size() && css[at] == '.' && isDigit(css[at + 1]);
    }

    Token next() {
        const size_t from = pos;
        const char c = css[pos];
        if (c == '\\') {
            // Only the backslash itself goes into the bad token, and reading goes on behind it.
            // The bad token is enough to make a value or a selector fail.
            ++pos;
            return make(Tok::bad, from);
        }
        if (isSpace(c)) {
            while (pos < css.size() && isSpace(css[pos])) ++pos;
            return make(Tok::space, from);
        }
        if (c == '"' || c == '\'') return quoted(c);
        if (numberStartsAt(pos)) {
            ++pos;
            while (pos < css.size() && (isDigit(css[pos]) || css[pos] == '.')) ++pos;
            // An exponent is taken here only when a digit follows the e directly, as in "1e3". In
            // "1em" the e is left for the unit below, and "1e-3" also ends up as one token,
            // because "e-3" is read there as if it were a unit.
            if (pos < css.size() && (css[pos] == 'e' || css[pos] == 'E') && pos + 1 < css.size() && isDigit(css[pos + 1])) pos += 2;
            while (pos < css.size() && isDigit(css[pos])) ++pos;
            if (pos < css.size() && css[pos] == '%') ++pos;
            else if (identStartsAt(pos)) pos = nameEnd(pos);
            return make(Tok::number, from);
        }
        if (identStartsAt(pos)) {
            pos = nameEnd(pos);
            const std::string_view name = css.substr(from, pos - from);
            if (pos < css.size() && css[pos] == '(') {
                ++pos;
                // url( needs its own reading because an unquoted address, such as one with a colon
                // or slashes, would otherwise fall apart into many tokens.
                if (lower(name) == "url") return urlContents(from);
                return make(Tok::function, from, name);
            }
            return make(Tok::ident, from, name);
        }
        // The character after # or @ may be a digit or a dash, which a plain name could not start
        // with, so a colour such as #1a2b3c is a single hash token.
        if ((c == '#' || c == '@') && pos + 1 < css.size() && isNameChar(css[pos + 1])) {
            pos = nameEnd(pos + 1);
            return make(c == '#' ? Tok::hash : Tok::atKeyword, from, css.substr(from + 1, pos - from - 1));
        }
        ++pos;
        switch (c) {
            case ':': return make(Tok::colon, from);
            case ';': return make(Tok::semicolon, from);
            case ',': return make(Tok::comma, from);
            case '(': case '[': case '{': return make(Tok::open, from);
            case ')': case ']': case '}': return make(Tok::close, from);
            // Anything left is a delimiter of one byte, among them the . * > + and ~ that
            // scopedSelector looks for and the ! of !important.
            default: return make(Tok::delim, from);
        }
    }

    Token quoted(char quote) {
        const size_t from = pos++;
        while (pos < css.size() && css[pos] != quote) {
            if (css[pos] == '\\' || css[pos] == '\n' || css[pos] == '\r' || css[pos] == '\f') {
                // It can't be told where a broken string was meant to end, so the bad token takes
                // all the remaining text. In a style sheet, no later rule is read after that.
                pos = css.size();
                return make(Tok::bad, from);
            }
            ++pos;
        }
        if (pos == css.size()) return make(Tok::bad, from);
        ++pos;
        // The value leaves out both quotes: for "ab" with from = 0, pos is now 4 and the length is
        // 4 - 0 - 2 = 2.
        return make(Tok::string, from, css.substr(from + 1, pos - from - 2));
    }

    // After "url(": a quoted address is a function whose string follows; an unquoted one is read here.
    Token urlContents(size_t from) {
        // The search runs on its own index because pos must stay just behind "url(" when the
        // address is quoted; the following calls of next() then give the string and the closing
        // bracket as tokens, which cleanValueTokens puts together again.
        size_t at = pos;
        while (at < css.size() && isSpace(css[at])) ++at;
        if (at < css.size() && (css[at] == '"' || css[at] == '\'')) return make(Tok::function, from, "url");
        const size_t start = at;
        while (at < css.size() && css[at] != ')') {
            const char c = css[at];
            if (c == '\\' || c == '"' || c == '\'' || c == '(') {
                // A quote, an opening bracket or a backslash has no place in an unquoted address,
                // so the rest of the text becomes one bad token, as for a broken string.
                pos = css.size();
                return make(Tok::bad, from);
            }
            ++at;
        }
        if (at == css.size()) {
            pos = at;
            return make(Tok::bad, from);
        }
        // Spaces around the address are not part of it: "url( #a )" gives the value "#a".
        std::string_view address = css.substr(start, at - start);
        while (!address.empty() && isSpace(address.back())) address.remove_suffix(1);
        pos = at + 1;
        return make(Tok::url, from, address);
    }

    std::string_view css;
    size_t pos = 0;
};

// Functions a drawing's values use: colours, arithmetic, transforms, filters.
bool isDrawingFunction(std::string_view name) {
    // The size must follow the list. Too small does not compile, and too large leaves empty
    // entries at the end, which would match an empty name. Names are stored in lower case, since
    // the key is lowered before the search.
    static const std::array<std::string_view, 45> names = {
        "rgb", "rgba", "hsl", "hsla", "hwb", "lab", "lch", "oklab", "oklch", "color", "calc", "min", "max", "clamp",
        "matrix", "matrix3d", "translate", "translatex", "translatey", "translatez", "translate3d", "scale", "scalex",
        "scaley", "scalez", "scale3d", "rotate", "rotatex", "rotatey", "rotatez", "rotate3d", "skew", "skewx", "skewy",
        "perspective", "blur", "brightness", "contrast", "drop-shadow", "grayscale", "hue-rotate", "invert", "opacity",
        "saturate", "sepia"};
    const std::string key = lower(name);
    return std::find(names.begin(), names.end(), key) != names.end();
}

// A url() target: the file's own element (renamed), a data: image, or nothing.
std::optional<std::string> cleanAddress(std::string_view address, std::string_view what, const Renames& renames,
                                        DropTally& dropped) {
    // The script and external cases count the drop here, so a caller that gets nullopt must not
    // count it again.
    switch (addressKind(address)) {
        // addressKind passes over leading spaces and control characters, so the # need not be the
        // first byte; searching for it gives the right start of the id. With " #a" and unchanged
        // names the result is "url(#a)".
        case AddressKind::local: return "url(#" + renames.id(address.substr(address.find('#') + 1)) + ")";
        case AddressKind::dataImage: return "url(\"" + std::string(address) + "\")";
        case AddressKind::script: dropped.add(DropKind::scriptUrl, address); return std::nullopt;
        case AddressKind::other: break;
    }
    dropped.add(DropKind::externalReference, std::string(what) + " url(" + std::string(address) + ")");
    return std::nullopt;
}

std::optional<std::string> cleanValueTokens(const std::vector<Token>& tokens, size_t from, size_t to, std::string_view what,
                                            const Renames& renames, DropTally& dropped) {
    std::string out;
    int depth = 0;  // brackets open: a value keeps them balanced, so that it cannot swallow what follows it
    for (size_t i = from; i < to; ++i) {
        const Token& token = tokens[i];
        // A case that accepts its token ends in continue. A break leaves only the switch and
        // reaches the drop below it, which gives up the whole value, so a new token kind must
        // choose between the two on purpose.
        switch (token.kind) {
            case Tok::space:
                // A run of white space, already one token, becomes one blank. Blanks at the start
                // are not written, and the one at the end is taken off before the return.
                if (!out.empty()) out += ' ';
                continue;
            case Tok::url: {
                const std::optional<std::string> address = cleanAddress(token.value, what, renames, dropped);
                if (!address) return std::nullopt;
                out += *address;
                continue;
            }
            case Tok::function: {
                if (lower(token.value) != "url") {
                    if (!isDrawingFunction(token.value)) {
                        dropped.add(DropKind::styleProperty, std::string(what) + ": " + std::string(token.value) + "()");
                        return std::nullopt;
                    }
                    out += token.text;
                    // The token's text includes its opening bracket, so the depth has to rise here
                    // for the later ")" to be matched.
                    ++depth;
                    continue;
                }
                // url("address"): the string, then the closing bracket.
                size_t at = i + 1;
                while (at < to && tokens[at].kind == Tok::space) ++at;
                // string is the index where the address should be, and at moves on to the closing
                // bracket. Either may reach the end of the value, so the next test checks both
                // against to before it reads a token.
                const size_t string = at++;
                while (at < to && tokens[at].kind == Tok::space) ++at;
                // Nothing but blanks may stand between the string and the bracket: url("#a" b) is
                // refused.
                if (string >= to || tokens[string].kind != Tok::string || at >= to || tokens[at].text != ")") break;
                const std::optional<std::string> address = cleanAddress(tokens[string].value, what, renames, dropped);
                if (!address) return std::nullopt;
                out += *address;
                // Goes on behind the closing bracket. The depth stays as it was, since
                // cleanAddress wrote the whole url() with both of its brackets.
                i = at;
                continue;
            }
            case Tok::ident: case Tok::hash: case Tok::string: case Tok::number: case Tok::delim: case Tok::comma:
                out += token.text;
                continue;
            case Tok::open: case Tok::close:
                if (token.text != "(" && token.text != ")") break;  // a block inside a value
                // A closing bracket with none open would end something outside the value, so
                // "red)" is refused.
                if (token.text == ")" && depth == 0) break;
                depth += token.text == "(" ? 1 : -1;
                out += token.text;
                continue;
            case Tok::atKeyword: case Tok::colon: case Tok::semicolon: case Tok::bad: break;
        }
        dropped.add(DropKind::styleProperty, std::string(what) + ": " + std::string(token.text.substr(0, 20)));
        return std::nullopt;
    }
    // The brackets may only balance at the end: "calc((1px + 2px))" goes through depths 1, 2, 1
    // and 0, while "rgb(1,2" stops at 1 and is dropped.
    if (depth != 0) {
        dropped.add(DropKind::styleProperty, std::string(what) + ": a bracket left open");
        return std::nullopt;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

struct Span {
    size_t from, to;  // token indices, [from, to)
};

// Splits [from, to) at each top-level token of the kind given (outside brackets).
std::vector<Span> splitAt(const std::vector<Token>& tokens, size_t from, size_t to, Tok at) {
    // The result has one span more than there are separators, and spans can be empty: "a;b;" gives
    // a, b and an empty one. Callers have to cope with the empty ones.
    std::vector<Span> spans;
    int depth = 0;
    size_t start = from;
    for (size_t i = from; i < to; ++i) {
        // A function token holds its own "(", so it counts as an opening bracket. This keeps the
        // commas of "rgb(1,2,3)" from splitting a list.
        if (tokens[i].kind == Tok::open || tokens[i].kind == Tok::function) ++depth;
        else if (tokens[i].kind == Tok::close && depth > 0) --depth;
        else if (tokens[i].kind == at && depth == 0) {
            spans.push_back({start, i});
            start = i + 1;
        }
    }
    spans.push_back({start, to});
    return spans;
}

std::string_view textOf(const std::vector<Token>& tokens, Span span) {
    if (span.from >= span.to) return {};
    // Works because the tokens are views of one text: the result runs from the first byte of the
    // first token to the last byte of the last one, with any comments between them.
    const char* begin = tokens[span.from].text.data();
    const char* end = tokens[span.to - 1].text.data() + tokens[span.to - 1].text.size();
    return {begin, size_t(end - begin)};
}

std::string cleanDeclarationTokens(const std::vector<Token>& tokens, Span block, const Renames& renames, DropTally& dropped) {
    std::string out;
    for (Span d : splitAt(tokens, block.from, block.to, Tok::semicolon)) {
        while (d.from < d.to && tokens[d.from].kind == Tok::space) ++d.from;
        while (d.to > d.from && tokens[d.to - 1].kind == Tok::space) --d.to;
        if (d.from == d.to) continue;
        // White space is allowed between the name and the colon. The name itself must be a single
        // token, so "a b:c" is counted as a style property and left out.
        size_t colon = d.from + 1;
        while (colon < d.to && tokens[colon].kind == Tok::space) ++colon;
        if (tokens[d.from].kind != Tok::ident || colon >= d.to || tokens[colon].kind != Tok::colon) {
            dropped.add(DropKind::styleProperty, textOf(tokens, d));
            continue;
        }
        const std::string name = lower(tokens[d.from].value);
        // A leading dash marks prefixed properties and custom ones such as "--x". The name has at
        // least one character, because an ident token is never empty, so front() is allowed.
        if (name.front() == '-') {
            dropped.add(DropKind::editorData, name);
            continue;
        }
        if (!isDrawingProperty(name)) {
            dropped.add(DropKind::styleProperty, name);
            continue;
        }
        // The graphic's own rules are the only ones for its elements: !important is not needed.
        size_t end = d.to;
        // The distance of 3 covers the colon, the "!" and the word, so end never falls below colon
        // + 1. For "fill:!important" the value that remains is empty and the declaration is
        // skipped below.
        if (end - colon >= 3 && tokens[end - 1].kind == Tok::ident && lower(tokens[end - 1].value) == "important" &&
            tokens[end - 2].text == "!")
            end -= 2;
        const std::optional<std::string> value = cleanValueTokens(tokens, colon + 1, end, name, renames, dropped);
        // A refused value was already counted by cleanValueTokens. An empty one is skipped without
        // a count.
        if (!value || value->empty()) continue;
        out += (out.empty() ? "" : ";") + name + ":" + *value;
    }
    return out;
}

// One selector of a rule inside the scope: type, *, .class and #id selectors joined by combinators.
std::optional<std::string> scopedSelector(const std::vector<Token>& tokens, Span span, std::string_view scope,
                                          const Renames& renames) {
    // With unchanged names and the scope S, "g > .a .b" becomes "S g > .a .b". The two flags tell
    // white space that joins two compounds from white space that merely stands beside a combinator
    // or at an end.
    std::string out;
    bool combinatorDue = false;  // whitespace after a compound: a descendant combinator unless another follows
    bool wantCompound = true;    // a combinator was the last thing
    for (size_t i = span.from; i < span.to; ++i) {
        const Token& token = tokens[i];
        if (token.kind == Tok::space) {
            // White space at the start or after a combinator means nothing, and at this point
            // wantCompound is still true.
            combinatorDue = !wantCompound;
            continue;
        }
        if (token.kind == Tok::delim && (token.text == ">" || token.text == "+" || token.text == "~")) {
            if (wantCompound) return std::nullopt;  // a selector that begins with one would reach the scope's siblings
            out += " " + std::string(token.text) + " ";
            wantCompound = true;
            combinatorDue = false;
            continue;
        }
        if (combinatorDue) {  // whitespace between two compounds: the descendant combinator
            out += ' ';
            // A new compound starts after the blank, so a type selector is allowed again: "g rect"
            // passes this way.
            wantCompound = true;
        }
        combinatorDue = false;
        if (token.kind == Tok::ident || (token.kind == Tok::delim && token.text == "*")) {
            if (!wantCompound) return std::nullopt;  // a type selector starts a compound
            out += token.text;
        } else if (token.kind == Tok::hash) {
            out += "#" + renames.id(token.value);
        } else if (token.kind == Tok::delim && token.text == "." && i + 1 < span.to && tokens[i + 1].kind == Tok::ident) {
            // The class name is the token after the point, so i moves on past it as well.
            out += "." + renames.className(tokens[++i].value);
        } else {
            // Pseudo-classes, attribute selectors, brackets and bad tokens end here: "a:hover" is
            // refused as a whole.
            return std::nullopt;
        }
        wantCompound = false;
    }
    // Refuses an empty selector, as between the commas of "a,,b", and one that ends in a
    // combinator, as "a >" does. White space at the end does no harm, because it leaves
    // wantCompound false.
    if (wantCompound) return std::nullopt;
    // The blank makes the selector a descendant of the scope, so it can match only elements inside
    // it.
    return std::string(scope) + " " + out;
}

}  // namespace

// Decides where an address leads from its first characters. It is also what cleanAddress acts on,
// so a new kind needs a case there.
AddressKind addressKind(std::string_view address) {
    while (!address.empty() && (unsigned char)address.front() <= ' ') address.remove_prefix(1);
    if (!address.empty() && address.front() == '#') return AddressKind::local;
    // Browsers skip tabs and line ends inside a scheme, and take it in any case.
    std::string scheme;
    // Tabs and line ends are left out before the comparison, so "Java", a tab and "Script:x"
    // together give "javascript". Without this the address would count merely as one outside the
    // file.
    for (const char c : address) {
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (c == ':' || c == ';' || c == ',') break;
        scheme += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    if (scheme == "javascript" || scheme == "vbscript" || scheme == "livescript") return AddressKind::script;
    // 20 bytes are enough: the longest type listed has 15, and one more holds the separator. That
    // separator must be ; or , so that a longer type beginning with the same letters does not
    // pass; "data:image/svg+xml" is not listed and comes out as other.
    const std::string head = lower(address.substr(0, 20));
    for (const std::string_view type : {"data:image/png", "data:image/jpeg", "data:image/gif", "data:image/webp"})
        if (head.compare(0, type.size(), type) == 0 && head.size() > type.size() && (head[type.size()] == ';' || head[type.size()] == ','))
            return AddressKind::dataImage;
    return AddressKind::other;
}

bool isDrawingProperty(std::string_view name) {
    // As with the functions above, the size must match the list. The comparison is exact, so
    // callers have to pass the name in lower case. A property such as "position", which could move
    // the drawing out of its place, is not listed and is dropped.
    static const std::array<std::string_view, 85> names = {
        "alignment-baseline", "baseline-shift", "clip-path", "clip-rule", "color", "color-interpolation",
        "color-interpolation-filters", "color-rendering", "direction", "display", "dominant-baseline", "fill",
        "fill-opacity", "fill-rule", "filter", "flood-color", "flood-opacity", "font", "font-family",
        "font-feature-settings", "font-kerning", "font-size", "font-size-adjust", "font-stretch", "font-style",
        "font-variant", "font-variant-caps", "font-variant-east-asian", "font-variant-ligatures", "font-variant-numeric",
        "font-variant-position", "font-variation-settings", "font-weight", "image-rendering", "isolation",
        "letter-spacing", "lighting-color", "line-height", "marker", "marker-end", "marker-mid", "marker-start", "mask",
        "mask-type", "mix-blend-mode", "opacity", "overflow", "paint-order", "pointer-events", "shape-rendering",
        "stop-color", "stop-opacity", "stroke", "stroke-dasharray", "stroke-dashoffset", "stroke-linecap",
        "stroke-linejoin", "stroke-miterlimit", "stroke-opacity", "stroke-width", "text-anchor", "text-decoration",
        "text-decoration-color", "text-decoration-line", "text-decoration-style", "text-rendering", "text-transform",
        "transform", "transform-box", "transform-origin", "unicode-bidi", "vector-effect", "visibility", "white-space",
        "word-spacing", "writing-mode", "text-orientation", "font-synthesis", "text-overflow", "solid-color",
        "solid-opacity", "glyph-orientation-vertical", "glyph-orientation-horizontal", "kerning", "enable-background"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<std::string> cleanCssValue(std::string_view value, std::string_view what, const Renames& renames,
                                         DropTally& dropped) {
    const std::vector<Token> tokens = Tokenizer(value).all();
    // The whole text is one value here, so a semicolon or a colon at its top level refuses it;
    // cleanDeclarations is the one that splits.
    return cleanValueTokens(tokens, 0, tokens.size(), what, renames, dropped);
}

std::string cleanDeclarations(std::string_view declarations, const Renames& renames, DropTally& dropped) {
    const std::vector<Token> tokens = Tokenizer(declarations).all();
    return cleanDeclarationTokens(tokens, {0, tokens.size()}, renames, dropped);
}

std::string cleanStyleSheet(std::string_view sheet, std::string_view scope, const Renames& renames, DropTally& dropped) {
    const std::vector<Token> tokens = Tokenizer(sheet).all();
    std::string out;
    size_t i = 0;
    // The end of the block that opens at `open`: the index of its closing bracket, or tokens.size().
    auto blockEnd = [&](size_t open) {
        // Counting starts at the opening bracket itself, so its own partner is the one that brings
        // the depth back to 0. For the tokens "{ a { b } }" from index 0, ignoring blanks, the
        // result is index 5 and not 4.
        int depth = 0;
        for (size_t at = open; at < tokens.size(); ++at) {
            if (tokens[at].kind == Tok::open || tokens[at].kind == Tok::function) ++depth;
            else if (tokens[at].kind == Tok::close && --depth == 0) return at;
        }
        return tokens.size();
    };
    while (i < tokens.size()) {
        if (tokens[i].kind == Tok::space) {
            ++i;
            continue;
        }
        size_t open = i;
        // An at-rule may end at a semicolon without having a block, as @import does. For other
        // rules the semicolon stays in the prelude, where scopedSelector refuses it.
        while (open < tokens.size() && tokens[open].text != "{" && !(tokens[i].kind == Tok::atKeyword && tokens[open].kind == Tok::semicolon))
            ++open;
        const Span prelude{i, open};
        const size_t end = open < tokens.size() && tokens[open].text == "{" ? blockEnd(open) : open;
        // Set before the first continue, so that each way out of this round goes on behind the
        // rule. It can be one more than tokens.size(), which the loop condition allows for.
        i = end + 1;
        // The at-rule goes as a whole, with the rules nested in its block: an @media is counted
        // once and nothing inside it is looked at.
        if (tokens[prelude.from].kind == Tok::atKeyword) {
            const std::string name = lower(tokens[prelude.from].value);
            dropped.add(name == "import" ? DropKind::externalReference : DropKind::styleRule, "@" + name);
            continue;
        }
        if (open >= tokens.size()) {  // text after the last rule
            dropped.add(DropKind::styleRule, textOf(tokens, prelude));
            break;
        }
        std::string selectors;
        bool kept = true;
        // A rule is kept or dropped with all its selectors: "a, b:hover" loses the "a" too, and
        // the report shows the whole list.
        for (const Span selector : splitAt(tokens, prelude.from, prelude.to, Tok::comma)) {
            const std::optional<std::string> scoped = scopedSelector(tokens, selector, scope, renames);
            if (!scoped) {
                kept = false;
                break;
            }
            selectors += (selectors.empty() ? "" : ",") + *scoped;
        }
        if (!kept) {
            dropped.add(DropKind::styleRule, textOf(tokens, prelude));
            continue;
        }
        // A block that is never closed runs to the last token, and its good declarations are still
        // kept.
        const std::string declarations = cleanDeclarationTokens(tokens, {open + 1, std::min(end, tokens.size())}, renames, dropped);
        // A rule with no declaration left is not written. With the scope S, "rect{fill:red}" gives
        // the line "S rect{fill:red}".
        if (!declarations.empty()) out += selectors + "{" + declarations + "}\n";
    }
    return out;
}

}  // namespace yppreview
