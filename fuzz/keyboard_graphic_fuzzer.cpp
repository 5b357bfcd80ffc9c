// The reader of a keyboard graphic, on any bytes: it refuses with a line or keeps a drawing, and the
// markup the page holds of that drawing, read back, is well-formed and keeps all of itself: no element,
// attribute, address or style rule of it is dropped again (only the page's own data-note attributes, which
// the reader takes for an editor's). So nothing that the reader drops can reach the page by another path.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/preview/graphic/graphic_markup.h"
#include "tools/preview/graphic/keyboard_graphic.h"
#include "tools/preview/graphic/wiring.h"

namespace {

void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace yppreview;
    const yptool::Expected<KeyboardGraphic> graphic = readKeyboardGraphic({reinterpret_cast<const char*>(data), size});
    if (!graphic) {
        if (graphic.error().empty() || graphic.error().find('\n') != std::string::npos) fail("a refusal is one line", graphic.error());
        return 0;
    }
    const GraphicKeys keys = graphicKeys(*graphic);
    const std::string markup = graphicMarkup(*graphic, keys);
    const std::string_view head = "<div class=\"user-graphic\">", tail = "</div>\n";
    if (markup.compare(0, head.size(), head) != 0 || markup.size() < head.size() + tail.size() ||
        markup.compare(markup.size() - tail.size(), tail.size(), tail) != 0)
        fail("the markup is the svg inside the page's element", markup);
    const std::string_view svg = std::string_view(markup).substr(head.size(), markup.size() - head.size() - tail.size());
    const yptool::Expected<KeyboardGraphic> again = readKeyboardGraphic(svg);
    if (!again) fail("the markup reads back", again.error() + " in " + markup);
    for (int kind = 0; kind < int(DropKind::editorData); ++kind)
        if (again->dropped.count(DropKind(kind)) > 0) fail("the markup keeps all of itself", again->dropped.line() + " in " + markup);
    if (graphicKeys(*again).keys.size() != 0) fail("the page's ids name no key", markup);
    return 0;
}
