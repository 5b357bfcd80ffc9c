/*
 * Settles where each requested output goes and whether it may go there, before the run writes
 * anything. placeOutputs holds the inputs open and resolves the output names; its failures are
 * file problems. refuseOutputs then judges that plan: each output against the inputs and the
 * outputs after it, and in a second pass against its own kind. The helpers behind it return a
 * sentence for a refusal and an empty string where nothing stops the output.
 */
#include "tools/preview/cli/output_checks.h"

#include <cstdio>

#include "tools/common/files.h"

namespace yppreview {
namespace {

// Changes ASCII letters alone, so the result does not depend on the locale and the other bytes of
// a UTF-8 name stay as they are.
std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The name must be longer than the ending: "roll.PNG" passes for ".png", but a file called just
// ".png" does not.
bool endsAsItsKind(const OutputRow& row, const std::string& leaf) {
    const std::string name = lowered(leaf);
    for (const std::string& ending : row.endings)
        if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0) return true;
    return false;
}

// One ending gives ".csv", two give ".html or .htm", and a third would be set off by a comma
// before the "or".
std::string endingsInWords(const OutputRow& row) {
    std::string words;
    for (size_t i = 0; i < row.endings.size(); ++i)
        words += (i == 0 ? "" : i + 1 == row.endings.size() ? " or " : ", ") + row.endings[i];
    return words;
}

// Whether the file begins as a program or a library does (an ELF or an MZ header): a plug-in file or a
// program under any name.
bool holdsCode(const std::string& name) {
    std::FILE* file = yptool::openFile(name, "rb");
    // A file that cannot be opened counts as holding no code.
    if (file == nullptr) return false;
    unsigned char head[4] = {};
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    // The number of bytes read is tested along with the bytes, so a file shorter than a header
    // does not match: ELF needs four bytes, MZ two.
    return (got == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') ||
           (got >= 2 && head[0] == 'M' && head[1] == 'Z');
}

// Compares identities and not names; an input that is not held, or a place that is no existing
// file, never matches.
bool isHeld(const yptool::HeldFile& input, const yptool::OutputPlace& place) {
    return input.held() && place.kind == yptool::PathKind::file && input.identity() == place.identity;
}

// What stops an output that is a folder, a device or one of the run's inputs; empty when nothing does.
std::string againstInputs(const OutputPlan& plan, const PlannedOutput& output) {
    const std::string named = std::string(output.row->option) + " " + output.place.name;
    switch (output.place.kind) {
        case yptool::PathKind::folder: return named + " is a folder; an output is written to a file";
        case yptool::PathKind::notRegular:
            return named + " is not a file but a device, a FIFO or a socket; an output is written only to a file";
        default: break;
    }
    const std::string other = "; give the output a file of its own";
    if (isHeld(plan.midi, output.place)) return named + " is the MIDI file; an output never replaces an input" + other;
    if (isHeld(plan.plugin, output.place)) return named + " is the plug-in file; an output never replaces an input" + other;
    if (isHeld(plan.program, output.place)) return named + " is this program; an output never replaces it" + other;
    if (isHeld(plan.graphic, output.place)) return named + " is the keyboard graphic; an output never replaces an input" + other;
    return {};
}

// What stops an output whose name is not of its kind, or whose file holds a program or a library.
std::string againstItsKind(const PlannedOutput& output) {
    const yptool::OutputPlace& place = output.place;
    const std::string named = std::string(output.row->option) + " " + place.name;
    // Standard output has no file name and no earlier content, so neither rule below applies to
    // it.
    if (place.toStandardOutput()) return {};
    const std::string rule = std::string(output.row->what) + "'s name ends in " + endingsInWords(*output.row);
    // Two names are judged, the one typed and the one it leads to: a page.html that leads to
    // notes.txt passes here and is refused on the next line.
    if (!endsAsItsKind(*output.row, yptool::splitName(place.name).leaf)) return named + ": " + rule + "; give it such a name";
    if (!endsAsItsKind(*output.row, place.leaf)) return named + " leads to " + place.leaf + ": " + rule + "; give it such a name";
    if (place.kind == yptool::PathKind::file && holdsCode(place.name))
        return named + " holds a program or a library; an output never replaces one: give the output a file of its own";
    return {};
}

}  // namespace

// writeOutputs hands these identities to replaceOutputs when the files are put in place. Inputs
// that are not held are left out.
std::vector<yptool::FileIdentity> OutputPlan::inputs() const {
    std::vector<yptool::FileIdentity> held;
    for (const yptool::HeldFile* input : {&midi, &plugin, &program, &graphic})
        if (input->held()) held.push_back(input->identity());
    return held;
}

bool OutputPlan::toStandardOutput() const {
    for (const PlannedOutput& output : outputs)
        if (output.place.toStandardOutput()) return true;
    return false;
}

yptool::Expected<OutputPlan> placeOutputs(const Options& options, const std::string& modulePath) {
    OutputPlan plan;
    // An input that cannot be opened is no failure here: its member stays unheld, and a song or
    // plug-in that is missing is reported when it is loaded.
    if (yptool::Expected<yptool::HeldFile> held = yptool::HeldFile::open(options.midiFile)) plan.midi = std::move(*held);
    if (yptool::Expected<yptool::HeldFile> held = yptool::HeldFile::open(modulePath)) plan.plugin = std::move(*held);
    if (yptool::Expected<yptool::HeldFile> held = yptool::HeldFile::runningProgram()) plan.program = std::move(*held);
    if (!options.keyboardFile.empty())
        if (yptool::Expected<yptool::HeldFile> held = yptool::HeldFile::open(options.keyboardFile)) plan.graphic = std::move(*held);
    for (const OutputRow& row : outputRows()) {
        const std::string& name = options.*row.file;
        if (name.empty()) continue;
        yptool::Expected<yptool::OutputPlace> place = yptool::placeOutput(name);
        if (!place) return yptool::Failure{name + ": " + place.error()};
        switch (place->kind) {
            case yptool::PathKind::symlinkLoop: return yptool::Failure{name + ": cannot write: a loop of symbolic links"};
            case yptool::PathKind::unreadable: return yptool::Failure{name + ": cannot write: cannot be looked at"};
            default: break;
        }
        // The row pointer leads into the static output table, so it stays valid for as long as the
        // plan is used.
        plan.outputs.push_back({&row, std::move(*place)});
    }
    return plan;
}

yptool::Expected<void> refuseOutputs(const OutputPlan& plan) {
    const std::vector<PlannedOutput>& outputs = plan.outputs;
    for (size_t a = 0; a < outputs.size(); ++a) {
        if (const std::string refused = againstInputs(plan, outputs[a]); !refused.empty()) return yptool::Failure{refused};
        // Starting after a compares each pair once: three outputs give 0-1, 0-2 and 1-2.
        for (size_t b = a + 1; b < outputs.size(); ++b) {
            if (!yptool::samePlace(outputs[a].place, outputs[b].place)) continue;
            const std::string both = std::string(outputs[a].row->option) + " and " + outputs[b].row->option;
            return yptool::Failure{both + (outputs[a].place.toStandardOutput() ? " both write to standard output: only one output can go there"
                                                                               : " name the same file: give each output a file of its own")};
        }
    }
    // A pass of its own, so that a clash with an input or with another output is reported before
    // any wrong ending.
    for (const PlannedOutput& output : outputs)
        if (const std::string refused = againstItsKind(output); !refused.empty()) return yptool::Failure{refused};
    return {};
}

}  // namespace yppreview
