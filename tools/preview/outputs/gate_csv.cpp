#include "tools/preview/outputs/gate_csv.h"

namespace yppreview {

std::string gateCsv(const std::vector<GateChange>& changes) {
    std::string text = "sample,key,level\n";
    text.reserve(text.size() + changes.size() * 14);
    for (const GateChange& change : changes) {
        text += std::to_string(change.sample);
        text += ',';
        text += std::to_string(change.key);
        text += ',';
        text += char('0' + change.level);
        text += '\n';
    }
    return text;
}

}  // namespace yppreview
