#include "tools/preview/cli/preview_app.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "host/plugin_library.h"
#include "tools/common/files.h"
#include "tools/common/plugin_file.h"
#include "tools/midi/midi_file.h"
#include "tools/preview/cli/octave_advice.h"
#include "tools/preview/cli/options.h"
#include "tools/preview/outputs/gate_csv.h"
#include "tools/preview/outputs/keyboard_page.h"
#include "tools/preview/outputs/note_names.h"
#include "tools/preview/outputs/piano_roll.h"
#include "tools/preview/outputs/song_notes.h"
#include "tools/preview/outputs/song_view.h"
#include "tools/preview/player/gate_recorder.h"
#include "tools/preview/player/player.h"

namespace yppreview {
namespace {

constexpr double kMaxSongSeconds = 2 * 3600.0;

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Checks that a path names a file that can be read; returns the problem or nothing.
std::string fileProblem(const std::string& path) {
    switch (yptool::inspectPath(path).kind) {
        case yptool::PathKind::missing: return "no such file";
        case yptool::PathKind::symlinkLoop: return "a loop of symbolic links, not a file";
        case yptool::PathKind::folder: return "is a folder, not a file";
        default: return {};
    }
}

std::string windowLine(int octave) {
    const int low = 12 * octave;
    return "Octave " + std::to_string(octave) + ": notes " + std::to_string(low) + "-" + std::to_string(low + 11) +
           " (" + noteName(low) + "-" + noteName(low + 11) + ")";
}

class Progress {
public:
    Progress(std::ostream& err, bool enabled) : err(err), enabled(enabled), start(Clock::now()), last(start) {}
    ~Progress() { clear(); }

    void update(int64_t clock, int64_t planned, int32_t rate) {
        if (!enabled) return;
        const auto now = Clock::now();
        if (now - start < std::chrono::seconds(1) || now - last < std::chrono::milliseconds(100)) return;
        last = now;
        const double percent = planned > 0 ? 100.0 * double(clock) / double(planned) : 0.0;
        err << "\rplaying: " << format("%.1f", double(clock) / rate) << " of " << format("%.1f", double(planned) / rate)
            << " s (" << format("%.0f", percent < 100.0 ? percent : 100.0) << "%)   " << std::flush;
        shown = true;
    }
    void clear() {
        if (shown) err << "\r" << std::string(48, ' ') << "\r" << std::flush;
        shown = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    std::ostream& err;
    bool enabled;
    Clock::time_point start, last;
    bool shown = false;
};

// What the run measured, for the report.
struct Timing {
    double playSeconds = 0.0;     // wall time of the play
    double outputSeconds = 0.0;   // wall time of making and writing the output files
};

std::string hopLine(const PlayResult& played, size_t i) {
    const ForwardCheck& forwards = played.instances[i].forwards;
    if (played.instances.size() == 1) return forwards.summary();
    const std::string from = "Octave " + std::to_string(played.instances[i].octave);
    const std::string to = i + 1 < played.instances.size() ? "Octave " + std::to_string(played.instances[i + 1].octave)
                                                           : "the chain's MIDI Out";
    return "hop " + std::to_string(i + 1) + " (" + from + " to " + to + "): " + forwards.summary();
}

void report(std::ostream& out, const std::string& midiPath, const std::string& modulePath,
            const yphost::smf::MidiFile& file, const Schedule& schedule, const Options& options,
            const PlayResult& played, const std::vector<GateRecorder>& recorders, const OctaveAdvice& advice,
            const Timing& timing) {
    const double rate = options.sampleRate;
    const bool chained = played.instances.size() > 1;
    out << midiPath << ": format " << file.format << ", " << file.tracksRead << " tracks, ";
    if (file.division.isSmpte())
        out << int(file.division.smpteFormat) << " frames per second, " << int(file.division.ticksPerFrame)
            << " ticks per frame\n";
    else
        out << file.division.ticksPerQuarter << " ticks per quarter note\n";
    out << "plug-in: " << modulePath << "\n";
    out << "length: " << format("%.3f", file.lengthSeconds) << " s; played " << format("%.3f", played.endClock / rate)
        << " s (" << played.endClock << " samples at " << options.sampleRate << " Hz) in " << played.blocks
        << " blocks of " << options.blockSize << ", " << played.instances.front().processCalls << " processEntry calls"
        << (chained ? " per instance\n" : "\n");
    out << "delivered " << schedule.messages.size() << " channel messages; not delivered: " << schedule.sysexEvents
        << " sysex and " << schedule.metaEvents << " meta events\n";
    if (chained)
        out << "chain: " << played.instances.size() << " instances, Octaves " << options.firstOctave << "-"
            << options.lastOctave << ", the MIDI Out of each into the MIDI In of the next\n";
    for (size_t i = 0; i < played.instances.size(); ++i) {
        const InstanceResult& instance = played.instances[i];
        const GateRecorder& recorder = recorders[i];
        out << windowLine(instance.octave) << "\n";
        out << "key  note  note-ons  held (s)\n";
        for (int k = 0; k < kKeys; ++k) {
            const KeyStats& stats = recorder.keyStats()[size_t(k)];
            char line[80];
            std::snprintf(line, sizeof line, "%-4s %-5s %8llu  %8.3f\n", keyName(k), noteName(12 * instance.octave + k).c_str(),
                          static_cast<unsigned long long>(stats.noteOns), double(stats.heldSamples) / rate);
            out << line;
        }
        out << "host calls:";
        const char* separator = " ";
        for (const auto& [opcode, count] : instance.callsByOpcode) {
            const char* name = hostOpcodeName(opcode);
            out << separator << (name != nullptr ? name : ("opcode " + std::to_string(opcode)).c_str()) << " " << count;
            separator = ", ";
        }
        out << "\n" << hopLine(played, i) << "\n";
        if (recorder.strangeSamples() > 0)
            out << "warning: " << recorder.strangeSamples() << " output samples were neither 0.0 nor 1.0\n";
    }
    if (chained) out << played.chainEnd.summary() << "\n";
    for (const std::string& line : adviceLines(advice, options.firstOctave, options.lastOctave)) out << line << "\n";
    const double songSeconds = played.endClock / rate;
    out << "real time: " << format("%.3f", songSeconds) << " s of song played in " << format("%.3f", timing.playSeconds)
        << " s: " << format("%.0f", songSeconds / std::max(timing.playSeconds, 1e-9)) << "x real time; outputs made and written in "
        << format("%.3f", timing.outputSeconds) << " s\n";
}

// The note number of every note-on in the file.
std::vector<int> noteOnNotes(const yphost::smf::MidiFile& file) {
    std::vector<int> notes;
    for (const yphost::smf::Event& event : file.events)
        if (event.isNoteOn()) notes.push_back(event.data1);
    return notes;
}

// The file's own texts (text, copyright, names, lyrics, markers, cues), in file order, as raw bytes.
std::vector<std::string> fileTexts(const yphost::smf::MidiFile& file) {
    std::vector<std::string> texts;
    for (const yphost::smf::Event& event : file.events)
        if (event.kind == yphost::smf::EventKind::meta && event.metaType >= 0x01 && event.metaType <= 0x0F)
            texts.emplace_back(event.payload.begin(), event.payload.end());
    return texts;
}

}  // namespace

int runPreview(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const RunContext& context) {
    auto fail = [&](const std::string& line, int code = 1) {
        err << "yolta-preview: " << line << "\n";
        return code;
    };
    const ParsedOptions parsed = parseOptions(args);
    if (!parsed.run) {
        if (parsed.exitCode == 0) {
            out << parsed.text;
            return 0;
        }
        return fail(parsed.text + " (see --help)", parsed.exitCode);
    }
    const Options& options = parsed.options;
    const std::string modulePath = options.modulePath.empty() ? context.defaultModule : options.modulePath;
    if (const std::string clash = outputClash(options, modulePath); !clash.empty()) return fail(clash, 2);

    if (const std::string problem = fileProblem(options.midiFile); !problem.empty())
        return fail(options.midiFile + ": " + problem);
    const yphost::smf::ReadResult read = yphost::smf::readMidiFile(yptool::pathFromUtf8(options.midiFile));
    if (!read) return fail(options.midiFile + ": " + read.error);
    const yphost::smf::MidiFile& file = *read.file;

    if (const std::string problem = yptool::fileKindProblem(modulePath); !problem.empty())
        return fail(modulePath + ": " + problem + (options.modulePath.empty() ? " (name the plug-in file with --module)" : ""));
    yphost::PluginLibrary library;
    std::string loadError;
    if (!library.load(modulePath, loadError)) return fail(modulePath + ": " + loadError);

    PlaySettings settings;
    settings.sampleRate = options.sampleRate;
    settings.blockSize = options.blockSize;
    settings.octaves.clear();
    for (int choice = options.firstOctave; choice <= options.lastOctave; ++choice) settings.octaves.push_back(choice);
    const Schedule schedule = scheduleFrom(file, options.sampleRate);
    if (file.lengthSeconds > kMaxSongSeconds ||
        latestEndClock(schedule, settings) > std::numeric_limits<int32_t>::max())
        return fail(options.midiFile + ": too long to preview: " + format("%.0f", file.lengthSeconds) + " s (at most " +
                    format("%.0f", kMaxSongSeconds) + " s)");

    using Clock = std::chrono::steady_clock;
    auto secondsSince = [](Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); };
    Timing timing;
    std::vector<GateRecorder> recorders(settings.octaves.size());
    std::vector<PlayObserver*> observers;
    for (GateRecorder& recorder : recorders) observers.push_back(&recorder);
    Progress progress(err, context.progress);
    const Clock::time_point playStart = Clock::now();
    const PlayResult played = play(library, schedule, settings, observers, [&](int64_t clock, int64_t planned) {
        progress.update(clock, planned, options.sampleRate);
    });
    timing.playSeconds = secondsSince(playStart);
    progress.clear();
    if (!played.error.empty()) return fail(modulePath + ": " + played.error);

    const Clock::time_point outputStart = Clock::now();
    SongView view;
    view.title = yptool::utf8Name(yptool::pathFromUtf8(options.midiFile).filename());
    view.settings = std::to_string(options.sampleRate) + " Hz, blocks of " + std::to_string(options.blockSize) + " samples";
    view.sampleRate = options.sampleRate;
    view.samples = played.endClock;
    view.fileEnd = schedule.endClock;
    for (size_t i = 0; i < recorders.size(); ++i)
        view.windows.push_back({settings.octaves[i], &recorders[i].changes(), &recorders[i].idleSpans()});
    view.texts = fileTexts(file);
    view.notes = songNotes(schedule.messages, played.endClock);

    std::vector<yptool::FileToWrite> outputs;
    std::vector<std::string> wrote;  // what each output holds, for the report
    if (!options.csvFile.empty()) {
        size_t changes = 0;
        for (const GateRecorder& recorder : recorders) changes += recorder.changes().size();
        outputs.push_back({options.csvFile, gateCsv(view)});
        wrote.push_back(std::to_string(changes) + " changes");
    }
    if (!options.pngFile.empty()) {
        const RollLayout layout = rollLayout(view);
        std::string png = encodePng(renderRoll(view, layout));
        if (png.empty()) return fail(options.pngFile + ": cannot encode the picture");
        outputs.push_back({options.pngFile, std::move(png)});
        wrote.push_back(std::to_string(layout.width) + " x " + std::to_string(layout.height) + " pixels");
    }
    if (!options.htmlFile.empty()) {
        outputs.push_back({options.htmlFile, keyboardPage(view)});
        wrote.push_back(std::to_string(outputs.back().bytes.size()) + " bytes");
    }
    std::string writeError;
    if (!yptool::writeFilesReplacing(outputs, writeError)) return fail(writeError);
    timing.outputSeconds = secondsSince(outputStart);

    report(out, options.midiFile, modulePath, file, schedule, options, played, recorders,
           adviseOctaves(noteOnNotes(file)), timing);
    for (size_t i = 0; i < outputs.size(); ++i) out << "wrote " << outputs[i].name << " (" << wrote[i] << ")\n";
    return 0;
}

}  // namespace yppreview
