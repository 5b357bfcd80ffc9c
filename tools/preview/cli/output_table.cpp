/*
 * Holds the table of output files and the functions its rows point to. In each row a make function
 * turns a SongView into the file's bytes, and a summary function words what was made from the same
 * view and those bytes. Parsing, checking and writing all walk outputRows(), so the order of the
 * rows is the order of the outputs.
 */
#include "tools/preview/cli/output_table.h"

#include <algorithm>

#include "tools/preview/graphic/keyboard_template.h"
#include "tools/preview/outputs/gate_csv.h"
#include "tools/preview/outputs/keyboard_page.h"
#include "tools/preview/outputs/note_names.h"
#include "tools/preview/outputs/piano_roll.h"

namespace yppreview {
namespace {

yptool::Expected<std::string> makeCsv(const SongView& view) { return gateCsv(view); }

std::string csvSummary(const SongView& view, const std::string&) {
    // Each window's first twelve rows are its levels at sample 0, not changes.
    uint64_t changes = 0;
    // The min keeps the unsigned subtraction from wrapping: 30 entries give 18 changes, and a
    // window with only 5 gives 0.
    for (const WindowView& window : view.windows) changes += window.changes->size() - std::min(window.changes->size(), size_t(kKeys));
    return counted(changes, "gate change", "gate changes");
}

yptool::Expected<std::string> makePng(const SongView& view) {
    yptool::Expected<std::string> png = rollPng(view, rollLayout(view));
    if (!png) return yptool::Failure{"cannot encode the picture: " + png.error()};
    return png;
}

std::string pngSummary(const SongView& view, const std::string&) {
    // The layout is worked out again from the view makePng used, because a summary receives
    // nothing but the view and the bytes.
    const RollLayout layout = rollLayout(view);
    return std::to_string(layout.width) + " x " + std::to_string(layout.height) + " pixels";
}

yptool::Expected<std::string> makePage(const SongView& view) { return keyboardPage(view); }

std::string pageSummary(const SongView&, const std::string& bytes) { return std::to_string(bytes.size()) + " bytes"; }

// The template is of the view's windows: a run that writes it plays nothing, so they hold no changes.
yptool::Expected<std::string> makeTemplate(const SongView& view) {
    return keyboardTemplate(view.windows.front().octave, view.windows.back().octave);
}

std::string templateSummary(const SongView& view, const std::string&) {
    // Needs at least one window, with the windows in rising order: 2 to 6 gives 12 * 5 = 60 keys.
    const int first = view.windows.front().octave, last = view.windows.back().octave;
    return windowsName(first, last) + ": " + std::to_string(12 * (last - first + 1)) +
           " keys, each named note-N with a lit picture note-N-lit; restyle it, then give it to --keyboard";
}

// The table lives as long as the program; each PlannedOutput keeps a pointer to its row here.
const std::vector<OutputRow> kRows = {
    {"--csv", &Options::csvFile, {".csv"}, "a CSV file", "write every gate change as sample,key,level (sample,octave,key,level for several windows)",
     makeCsv, csvSummary},
    {"--png", &Options::pngFile, {".png"}, "a PNG picture", "write a piano-roll picture of the gates", makePng, pngSummary},
    {"--html", &Options::htmlFile, {".html", ".htm"}, "a keyboard page", "write the keyboard page: the keys lit as the song plays", makePage,
     pageSummary},
    {"--keyboard-template", &Options::templateFile, {".svg"}, "a keyboard graphic",
     "write an SVG keyboard graphic of the windows to start from, and play nothing", makeTemplate, templateSummary},
};

}  // namespace

std::span<const OutputRow> outputRows() { return kRows; }

}  // namespace yppreview
