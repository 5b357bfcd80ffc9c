/*
 * Counts what was left out of a drawing by kind and turns the counts into one report line.
 * DropTally::add raises a kind's count and may keep a short example, which it first passes through
 * shownText; line then joins the counts with the wording in kWords. Both tables are indexed by the
 * number of the DropKind, so their order has to match the enum.
 */
#include "tools/preview/graphic/dropped.h"

#include <algorithm>

namespace yppreview {
namespace {

struct KindWords {
    const char* one;
    const char* many;
};

// In the order of DropKind.
constexpr KindWords kWords[] = {
    {"script element", "script elements"},
    {"event-handler attribute", "event-handler attributes"},
    {"script address", "script addresses"},
    {"reference outside the file", "references outside the file"},
    {"foreignObject", "foreignObjects"},
    {"animation element", "animation elements"},
    {"link (kept as a group, without its address)", "links (kept as groups, without their addresses)"},
    {"style rule it cannot keep inside the graphic", "style rules it cannot keep inside the graphic"},
    {"style property a drawing does not need", "style properties a drawing does not need"},
    {"element a drawing does not need", "elements a drawing does not need"},
    {"attribute a drawing does not need", "attributes a drawing does not need"},
    {"piece of editor data that draws nothing", "pieces of editor data that draw nothing"},
};
// This catches a kind added without its words, but not two entries in the wrong order.
static_assert(std::size(kWords) == size_t(DropKind::editorData) + 1);

constexpr size_t kExamples = 3;
constexpr size_t kExampleLength = 40;

}  // namespace

std::string shownText(std::string_view text, size_t most) {
    // With most = 3 and the bytes a, b, C3, A9, the cut would fall before the continuation byte
    // A9, so length goes back to 2 and the result is "ab...".
    size_t length = std::min(text.size(), most);
    while (length < text.size() && length > 0 && ((unsigned char)text[length] & 0xC0) == 0x80) --length;
    std::string shown(text.substr(0, length));
    for (char& c : shown)
        if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
    if (length < text.size()) shown += "...";
    return shown;
}

void DropTally::add(DropKind kind, std::string_view example) {
    Count& count = counts[size_t(kind)];
    // Script elements and foreignObjects need no example: their name is the kind's.
    const bool named = kind != DropKind::editorData && kind != DropKind::script && kind != DropKind::foreignObject;
    // The count rises before the other tests, so a drop without an example still counts. Only the
    // first three drops of a kind can give an example, even when some of them repeat a name.
    if (count.count++ >= kExamples || !named || example.empty()) return;
    const std::string shown = shownText(example, kExampleLength);
    if (count.examples.find(shown) != std::string::npos) return;
    count.examples += (count.examples.empty() ? "" : ", ") + shown;
}

bool DropTally::empty() const {
    for (const Count& count : counts)
        if (count.count > 0) return false;
    return true;
}

std::string DropTally::line() const {
    std::string out;
    for (size_t kind = 0; kind < counts.size(); ++kind) {
        const Count& count = counts[kind];
        if (count.count == 0) continue;
        out += out.empty() ? "dropped " : ", ";
        out += std::to_string(count.count) + " " + (count.count == 1 ? kWords[kind].one : kWords[kind].many);
        if (!count.examples.empty()) out += " (" + count.examples + ")";
    }
    return out;
}

}  // namespace yppreview
