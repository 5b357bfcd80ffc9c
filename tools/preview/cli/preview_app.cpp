/*
 * Carries a preview from its arguments to an exit code, for a typed command and for a dropped
 * song. run parses, plans the outputs, reads the graphic and the song, loads the plug-in, plays,
 * and builds the SongView that the outputs and the report draw on; dropped does the same with
 * advised windows and one page beside the song. RunRecord is the shared state, filled step by
 * step. SongView points into its recorders, so the record must outlive the view. Failures travel
 * back as values and end as one line on the error stream.
 */
#include "tools/preview/cli/preview_app.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>
#include <new>
#include <utility>

#include "host/plugin_library.h"
#include "tools/common/console.h"
#include "tools/common/files.h"
#include "tools/common/interrupt.h"
#include "tools/common/output_files.h"
#include "tools/common/plugin_file.h"
#include "tools/midi/midi_file.h"
#include "tools/preview/analysis/dark_keys.h"
#include "tools/preview/analysis/meter.h"
#include "tools/preview/analysis/octave_advice.h"
#include "tools/preview/cli/forward_checks.h"
#include "tools/preview/cli/options.h"
#include "tools/preview/cli/output_checks.h"
#include "tools/preview/cli/output_table.h"
#include "tools/preview/graphic/graphic_markup.h"
#include "tools/preview/graphic/keyboard_graphic.h"
#include "tools/preview/graphic/wiring.h"
#include "tools/preview/outputs/keyboard_page.h"
#include "tools/preview/outputs/note_names.h"
#include "tools/preview/analysis/sounding_notes.h"
#include "tools/preview/outputs/song_view.h"
#include "tools/preview/player/gate_recorder.h"
#include "tools/preview/player/player.h"

namespace yppreview {
namespace {

// 7200 seconds, compared with the song's own length; a song of exactly two hours still plays.
constexpr double kMaxSongSeconds = 2 * 3600.0;

// Succeeds when a path names a file that can be read.
yptool::Expected<void> checkReadable(const std::string& path) {
    // The kinds named here fail with a plain reason. All others succeed, and reading them is left
    // to the caller's next step.
    switch (yptool::inspectPath(path).kind) {
        case yptool::PathKind::missing: return yptool::Failure{"no such file"};
        case yptool::PathKind::symlinkLoop: return yptool::Failure{"a loop of symbolic links, not a file"};
        case yptool::PathKind::folder: return yptool::Failure{"is a folder, not a file"};
        default: return {};
    }
}

// Shows how far the play has come on one line of the error stream, rewritten in place by a
// carriage return. Nothing appears until `after` has passed, and from then on the line changes at
// most once per `every`. The destructor wipes it, so an early return leaves no remains.
class Progress {
public:
    // `last` begins one interval before `start`, so the first line waits for `after` alone.
    // Members are initialised in the order of their declaration, so `every` and `start` must stay
    // declared ahead of `last`.
    Progress(std::ostream& err, const RunContext& context)
        : err(err), enabled(context.progress), after(context.progressAfter), every(context.progressEvery),
          start(Clock::now()), last(start - every) {}
    ~Progress() { clear(); }

    void update(int64_t clock, int64_t planned, int32_t rate) {
        if (!enabled) return;
        const auto now = Clock::now();
        if (now - start < after || now - last < every) return;
        last = now;
        // With nothing planned the percentage stays 0 instead of dividing by zero. The line below
        // caps it at 100, so a clock of 1020 with 1000 planned does not read 102%.
        const double percent = planned > 0 ? 100.0 * double(clock) / double(planned) : 0.0;
        err << "\rplaying: " << fixed(double(clock) / rate, 1) << " of " << fixed(double(planned) / rate, 1)
            << " s (" << fixed(percent < 100.0 ? percent : 100.0, 0) << "%)   " << std::flush;
        shown = true;
    }
    // Does nothing when no line is shown, so playSong can call it and the destructor can call it
    // again. The 48 blanks outdo the line of a two-hour song: "playing: 7200.0 of 7200.0 s (100%)"
    // with its three trailing blanks has 37 characters.
    void clear() {
        if (shown) err << "\r" << std::string(48, ' ') << "\r" << std::flush;
        shown = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    std::ostream& err;
    bool enabled;
    std::chrono::milliseconds after, every;
    Clock::time_point start, last;
    bool shown = false;
};

// What the run measured, for the report.
struct Timing {
    double playSeconds = 0.0;     // wall time of the play
    double outputSeconds = 0.0;   // wall time of making and writing the output files
};

// The song as the run plays it.
struct Song {
    ypmidi::MidiFile file;
    Schedule schedule;        // what reaches the first instance: the file's channel messages that pass the filter
    uint64_t heldBack = 0;    // channel messages that the filter stops
};

// The user's keyboard graphic (--keyboard), as the run lights it.
struct Graphic {
    KeyboardGraphic drawing;
    GraphicKeys keys;
};

// Everything a run found, for the report.
struct RunRecord {
    // A reference, not a copy: the Options must outlive the record. run binds its runOptions here,
    // and dropped its own local.
    const Options& options;
    std::string modulePath;
    Song song;
    PlayResult played;
    std::vector<GateRecorder> recorders;  // one per instance
    SongNotes notes;          // the note-ons that reached the plug-in
    Timing timing;
    const Graphic* graphic = nullptr;  // the user's keyboard graphic, if any
};

// The song as the file holds it, whatever the filter: its length, notes and channels.
void reportSong(std::ostream& out, const RunRecord& run) {
    const ypmidi::MidiFile& file = run.song.file;
    std::array<uint64_t, 16> messages{}, noteOns{};
    uint64_t allMessages = 0, allNoteOns = 0;
    // Both start outside MIDI's notes 0 to 127, so the first note-on replaces them. Without
    // note-ons they stay unequal, which keeps the single-note wording below from being chosen.
    int lowest = 128, highest = -1;
    for (const ypmidi::Event& event : file.events) {
        if (event.kind != ypmidi::EventKind::channel) continue;
        // Channels count from 0 here and are printed from 1, so index 9 is shown as channel 10.
        ++messages[event.channel()];
        ++allMessages;
        if (!event.isNoteOn()) continue;
        ++noteOns[event.channel()];
        ++allNoteOns;
        lowest = std::min(lowest, int(event.data1));
        highest = std::max(highest, int(event.data1));
    }
    auto note = [](int n) { return "note " + std::to_string(n) + " (" + noteName(n) + ")"; };
    out << "song: " << run.options.midiFile << ", " << fixed(file.lengthSeconds, 3) << " s, " << counted(allNoteOns, "note-on", "note-ons");
    if (lowest == highest)
        out << (allNoteOns == 1 ? ", on " : ", all on ") << note(lowest);
    else if (allNoteOns > 0)
        out << " from " << note(lowest) << " to " << note(highest);
    out << ", " << counted(allMessages, "channel message", "channel messages") << "\n";
    out << "channels used:";
    // The first channel listed follows a space and the later ones a comma; the separator changes
    // after the first one printed, whichever channel that is.
    const char* separator = " ";
    for (int c = 0; c < 16; ++c) {
        if (messages[size_t(c)] == 0) continue;
        out << separator << c + 1 << " (" << counted(noteOns[size_t(c)], "note-on", "note-ons") << ")";
        separator = ", ";
    }
    out << (allMessages == 0 ? " none\n" : "\n");
    if (run.options.verbose) {
        out << "file: format " << file.format << (file.riff ? " in a RIFF wrapper (.rmi)" : "") << ", "
            << counted(file.tracksRead, "track", "tracks") << ", ";
        if (file.division.isSmpte())
            out << int(file.division.smpteFormat) << " frames per second, "
                << counted(file.division.ticksPerFrame, "tick per frame", "ticks per frame");
        else
            out << counted(file.division.ticksPerQuarter, "tick per quarter note", "ticks per quarter note");
        out << "; " << counted(run.song.schedule.sysexEvents, "sysex event", "sysex events") << " and "
            << counted(run.song.schedule.metaEvents, "meta event", "meta events") << ", not delivered\n";
    }
}

// How it was played: the windows, the rate and blocks, the filter.
void reportPlay(std::ostream& out, const RunRecord& run) {
    const Options& options = run.options;
    const PlayResult& played = run.played;
    const bool chained = played.instances.size() > 1;
    out << "plug-in: " << run.modulePath << "\n";
    out << "played: " << octavesName(options.firstOctave, options.lastOctave);
    if (chained)
        out << ", " << played.instances.size() << " chained instances (the MIDI Out of each into the MIDI In of the next)";
    else
        out << ", one instance";
    out << ", at " << options.sampleRate << " Hz in blocks of " << counted(uint64_t(options.blockSize), "sample", "samples") << ", for "
        << fixed(played.endClock / double(options.sampleRate), 3) << " s (up to the release after the last message)\n";
    if (options.channels.active()) {
        // Each channel message either stayed in the schedule or was counted as held back, so the
        // sum is the count before the filter.
        const uint64_t passed = run.song.schedule.messages.size(), all = passed + run.song.heldBack;
        out << "channel filter: --channels " << options.channels.list << " in front of the first instance: ";
        if (all == 0)
            out << "the song has no channel messages\n";
        else if (all == 1)
            out << "the song's one channel message " << (passed == 1 ? "passed" : "was held back") << "\n";
        else
            out << ofThe(passed, all, "channel message", "channel messages") << " passed, "
                << (run.song.heldBack == 0 ? std::string("none") : std::to_string(run.song.heldBack)) << " held back\n";
    }
    // The first instance's count is printed for the whole chain; front() needs at least one
    // instance.
    if (options.verbose)
        out << "blocks: " << counted(played.blocks, "block", "blocks") << " of " << counted(uint64_t(options.blockSize), "sample", "samples")
            << " (" << counted(uint64_t(played.endClock), "sample", "samples") << "), "
            << counted(played.instances.front().processCalls, "processEntry call", "processEntry calls") << (chained ? " per instance" : "")
            << "\n";
}

// One key's row: its name, its note (a dash beyond MIDI's notes), how often it lit and how long it was held.
std::string keyRow(int octave, int key, const KeyStats& stats, double rate) {
    // Choice 10 with key 7 is note 127, the last one; its keys from 8 up, and all of choice 11,
    // show a dash.
    const int note = 12 * octave + key;
    const std::string name = note <= kHighestNote ? noteName(note) : "-";
    char line[80];
    // The widths match the heading that reportWindows prints: 5 and 6 places for key and note, 9
    // for "times lit", two blanks, and 8 for "held (s)". Change both together.
    std::snprintf(line, sizeof line, "%-4s %-5s %9llu  %8.3f\n", keyName(key), name.c_str(),
                  static_cast<unsigned long long>(stats.timesLit), double(stats.heldSamples) / rate);
    return line;
}

void reportWindows(std::ostream& out, const RunRecord& run, const OctaveAdvice& advice) {
    const PlayResult& played = run.played;
    const double rate = run.options.sampleRate;
    for (size_t i = 0; i < played.instances.size(); ++i) {
        const InstanceResult& instance = played.instances[i];
        // recorders[i] belongs to instances[i], as playSong makes one recorder per octave in the
        // same order.
        const GateRecorder& recorder = run.recorders[i];
        // This count comes from the song's notes and not from the gates: it says how many note-ons
        // lie in this window.
        out << windowsName(instance.octave, instance.octave) << ", "
            << ofThe(advice.byChoice[size_t(instance.octave)], advice.noteOns, "note-on", "note-ons") << "\n";
        out << "key  note  times lit  held (s)\n";
        const std::array<KeyStats, kKeys> keys = recorder.keyStats();
        for (int k = 0; k < kKeys; ++k) out << keyRow(instance.octave, k, keys[size_t(k)], rate);
        if (run.options.verbose) {
            out << "host calls:";
            const char* separator = " ";
            for (const auto& [opcode, count] : instance.callsByOpcode) {
                const char* name = hostOpcodeName(opcode);
                // An opcode without a name prints as its number. The temporary string lives until
                // the whole output statement ends, so its c_str() is still valid when it is
                // written.
                out << separator << (name != nullptr ? name : ("opcode " + std::to_string(opcode)).c_str()) << " " << count;
                separator = ", ";
            }
            out << "\n" << hopLine(played, i) << "\n";
        }
        if (const uint64_t strange = recorder.strangeSamples(); strange > 0)
            out << "warning: " << counted(strange, "output sample was", "output samples were") << " neither 0.0 nor 1.0\n";
    }
    // For a single instance checkLines leaves the chain's end out as well.
    if (played.instances.size() > 1 && run.options.verbose) out << played.chainEnd.summary() << "\n";
}

// What the page will show of the user's graphic, and what a patch built on it would get wrong.
std::vector<std::string> graphicLines(const RunRecord& run) {
    const Options& options = run.options;
    const Wiring wiring = checkWiring(run.graphic->keys, options.firstOctave, options.lastOctave);
    std::vector<std::string> lines = wiringLines(wiring);
    if (!run.graphic->drawing.dropped.empty()) lines.push_back(run.graphic->drawing.dropped.line());
    const std::vector<int> noteOns = run.notes.all();
    // A song without note-ons gets no such line, since nothing in it could light a key anyway.
    if (!noteOns.empty() && noteOnsOnKeys(run.graphic->keys, noteOns, options.firstOctave, options.lastOctave) == 0)
        lines.push_back("none of the song's " + counted(noteOns.size(), "note-on", "note-ons") +
                        " falls on a key of the graphic in the chosen windows, so nothing in it will light");
    return lines;
}

// Prints the summary first and then the lines of graphicLines. songView puts those same lines into
// the page, so the report and the page give the same remarks.
void reportGraphic(std::ostream& out, const RunRecord& run) {
    const Options& options = run.options;
    // The ending about the keys follows the rule of withGraphicWindows: a graphic chooses the
    // windows when the command line names none and the graphic has keys.
    out << "keyboard graphic: " << options.keyboardFile << ", "
        << wiringSummary(checkWiring(run.graphic->keys, options.firstOctave, options.lastOctave))
        << (options.octavesGiven || run.graphic->keys.keys.empty() ? "" : "; its keys chose the windows") << "\n";
    for (const std::string& line : graphicLines(run)) out << "keyboard graphic: " << line << "\n";
}

void report(std::ostream& out, const RunRecord& run, const SongView& view) {
    const Options& options = run.options;
    // The advice counts the note-ons that got past the channel filter, whereas reportSong counts
    // those of the whole file, so the two numbers may differ.
    const OctaveAdvice advice = adviseOctaves(run.notes.all());
    // The second advice leaves out kDrumChannel. The difference of the two counts is the number of
    // its note-ons: 500 in all with 420 left gives 80.
    const std::vector<int> withoutDrums = run.notes.without(kDrumChannel);
    reportSong(out, run);
    reportPlay(out, run);
    if (run.graphic != nullptr) reportGraphic(out, run);
    reportWindows(out, run, advice);
    out << darkKeysLine(view) << "\n";
    for (const std::string& line : adviceLines(advice, options.firstOctave, options.lastOctave,
                                               advice.noteOns - withoutDrums.size(), adviseOctaves(withoutDrums)))
        out << line << "\n";
    for (const std::string& line : checkLines(run.played)) out << line << "\n";
    const double songSeconds = run.played.endClock / double(options.sampleRate);
    // The lower bound of 1e-9 keeps the speed finite when the play took no measurable time. A song
    // of 180 s played in 0.5 s reads as 360x.
    out << "real time: " << fixed(songSeconds, 3) << " s of song played in " << fixed(run.timing.playSeconds, 3)
        << " s: " << fixed(songSeconds / std::max(run.timing.playSeconds, 1e-9), 0)
        << "x real time; outputs made and written in " << fixed(run.timing.outputSeconds, 3) << " s\n";
}

// The file's own texts (text, copyright, names, lyrics, markers, cues), in file order, as raw bytes.
std::vector<std::string> fileTexts(const ypmidi::MidiFile& file) {
    std::vector<std::string> texts;
    // The Standard MIDI File format sets types 0x01 to 0x0F aside for text; the end of a track
    // (0x2F) and the tempo (0x51) fall outside.
    for (const ypmidi::Event& event : file.events)
        if (event.kind == ypmidi::EventKind::meta && event.metaType >= 0x01 && event.metaType <= 0x0F)
            texts.emplace_back(event.payload.begin(), event.payload.end());
    return texts;
}

// The MIDI file, read and scheduled, through the channel filter.
yptool::Expected<Song> loadSong(const Options& options) {
    // Asked ahead of the reader, so that a missing file or a folder is named as such.
    if (const yptool::Expected<void> readable = checkReadable(options.midiFile); !readable)
        return yptool::Failure{options.midiFile + ": " + readable.error()};
    yptool::Expected<ypmidi::MidiFile> read = ypmidi::readMidiFile(yptool::pathFromUtf8(options.midiFile));
    if (!read) return yptool::Failure{options.midiFile + ": " + read.error()};
    // *read is moved from here, so the schedule on the next line must be made from song.file.
    Song song{std::move(*read), {}, 0};
    song.schedule = scheduleFrom(song.file, options.sampleRate);
    // The filter works on the schedule in place. The file keeps all its events, which is why
    // reportSong can still describe the whole song.
    song.heldBack = applyChannelFilter(options.channels, song.schedule);
    return song;
}

// hint: what to do about a plug-in file that is not there or no plug-in, after the problem.
yptool::Expected<std::unique_ptr<yphost::PluginLibrary>> loadPlugin(const std::string& modulePath, const std::string& hint) {
    // The hint follows a file that is missing or of the wrong kind. A plug-in that fails while
    // loading gives its own reason, without the hint.
    if (const yptool::Expected<void> kind = yptool::checkPluginFileKind(modulePath); !kind)
        return yptool::Failure{modulePath + ": " + kind.error() + hint};
    auto library = std::make_unique<yphost::PluginLibrary>();
    std::string loadError;
    if (!library->load(modulePath, loadError)) return yptool::Failure{modulePath + ": " + loadError};
    return library;
}

// The --keyboard file, read: a file that cannot be read is bad input (exit 1), one that is no drawing
// the preview can take is refused as a bad command line is (exit 2).
struct GraphicRead {
    std::optional<Graphic> graphic;
    std::string problem;
    int code = 0;
};

GraphicRead readGraphic(const std::string& file) {
    const yptool::PathFacts facts = yptool::inspectPath(file);
    if (const yptool::Expected<void> readable = checkReadable(file); !readable) return {{}, file + ": " + readable.error(), 1};
    // What to do about a drawing the page cannot take.
    const std::string plain = "; save the drawing again as plain SVG";
    // The size is judged from the path's facts before anything is read, so the message can give
    // the real size. readFile gets the same limit again, as the file may change in between.
    // Shifting by 20 turns bytes into MiB: 4194304 gives 4.
    if (facts.size > kMaxGraphicBytes)
        return {{}, file + ": is " + std::to_string(facts.size) + " bytes, where a keyboard graphic has at most " +
                        std::to_string(kMaxGraphicBytes) + " bytes (" + std::to_string(kMaxGraphicBytes >> 20) + " MiB)" + plain, 2};
    const yptool::Expected<std::string> bytes = yptool::readFile(file, kMaxGraphicBytes);
    if (!bytes) return {{}, file + ": " + bytes.error(), 1};
    yptool::Expected<KeyboardGraphic> drawing = readKeyboardGraphic(*bytes);
    // The advice to save the drawing again is left out when memory ran short, as a new copy would
    // not help. This depends on the exact text "out of memory" from readKeyboardGraphic.
    if (!drawing) return {{}, file + ": " + drawing.error() + (drawing.error() == "out of memory" ? "" : plain), 2};
    Graphic graphic{std::move(*drawing), {}};
    // Taken from graphic.drawing, because *drawing was moved from on the line before.
    graphic.keys = graphicKeys(graphic.drawing);
    return {std::move(graphic), {}, 0};
}

// The options with the windows the graphic's keys cover, where the command line names none.
Options withGraphicWindows(const Options& options, const Graphic* graphic) {
    // Works on a copy, so the parsed request keeps what was typed.
    Options chosen = options;
    if (graphic == nullptr || options.octavesGiven) return chosen;
    // Where the graphic's keys cover no window, the copy keeps the default windows, choice 3
    // alone.
    if (const auto covered = coveredWindows(graphic->keys)) std::tie(chosen.firstOctave, chosen.lastOctave) = *covered;
    return chosen;
}

// What --advice-only prints with a graphic: the windows the run plays it in, "none" for a graphic without
// keys and no windows named.
std::string graphicWindows(const Options& options, const Graphic& graphic) {
    // Expects options that have been through withGraphicWindows: keys that cover choices 2 to 4
    // then give "2-4", the form that --octaves takes.
    if (graphic.keys.keys.empty() && !options.octavesGiven) return "none";
    return std::to_string(options.firstOctave) + "-" + std::to_string(options.lastOctave);
}

using Clock = std::chrono::steady_clock;

// The steady clock is not moved by changes to the system time, so a measured span is never
// negative.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A value above its limit and the limit, both with the fewest decimals (up to six) that tell them apart:
// 7200.47 and 7200 give "7200.5" and "7200.0".
std::pair<std::string, std::string> beyondLimit(double value, double limit) {
    // For 7200.47 and 7200, no decimals give "7200" twice and one decimal gives "7200.5" and
    // "7200.0", so the loop stops at 1. The bound of six ends it for values that print alike
    // throughout.
    int decimals = 0;
    while (decimals < 6 && fixed(value, decimals) == fixed(limit, decimals)) ++decimals;
    return {fixed(value, decimals), fixed(limit, decimals)};
}

// Plays the song through one instance per window, recording their gates into the run.
yptool::Expected<void> playSong(RunRecord& run, const yphost::PluginLibrary& library, std::ostream& err, const RunContext& context) {
    const Options& options = run.options;
    PlaySettings settings;
    settings.sampleRate = options.sampleRate;
    settings.blockSize = options.blockSize;
    // Drops whatever octaves the settings start with, so that the list holds the run's windows
    // alone: 2 to 4 gives 2, 3, 4, one instance each.
    settings.octaves.clear();
    for (int choice = options.firstOctave; choice <= options.lastOctave; ++choice) settings.octaves.push_back(choice);
    if (run.song.file.lengthSeconds > kMaxSongSeconds) {
        const auto [length, limit] = beyondLimit(run.song.file.lengthSeconds, kMaxSongSeconds);
        return yptool::Failure{options.midiFile + ": too long to preview: the song lasts " + length + " s, longer than the " + limit +
                               " s (2 hours) that the preview plays; preview a part of it"};
    }
    // A song within two hours can still fail here at a high rate. The largest 32-bit clock,
    // 2147483647, is about 44739 s at 48000 Hz but only about 2796 s at 768000 Hz. The end is held
    // in 64 bits, so the comparison itself does not overflow.
    if (const int64_t end = latestEndClock(run.song.schedule, settings); end > std::numeric_limits<int32_t>::max()) {
        const double rate = options.sampleRate;
        const auto [plays, limit] = beyondLimit(double(end) / rate, double(std::numeric_limits<int32_t>::max()) / rate);
        return yptool::Failure{options.midiFile + ": too long to preview at " + std::to_string(options.sampleRate) + " Hz: the play runs to " +
                               plays + " s, past the " + limit +
                               " s that the module's 32-bit sample clock counts at this rate; give a lower --rate, such as 48000"};
    }
    // All recorders exist before an address is taken. Growing the vector later could move them and
    // leave the observers pointing at freed memory.
    run.recorders.resize(settings.octaves.size());
    std::vector<PlayObserver*> observers;
    for (GateRecorder& recorder : run.recorders) observers.push_back(&recorder);
    Progress progress(err, context);
    const Clock::time_point start = Clock::now();
    // The callback serves two ends: it updates the progress line, and its answer turns false once
    // a stop has been asked for.
    yptool::Expected<PlayResult> played = play(library, run.song.schedule, settings, observers, [&](int64_t clock, int64_t planned) {
        progress.update(clock, planned, options.sampleRate);
        return !yptool::stopAsked();
    });
    run.timing.playSeconds = secondsSince(start);
    progress.clear();
    if (!played) return yptool::Failure{run.modulePath + ": " + played.error()};
    run.played = std::move(*played);
    for (GateRecorder& recorder : run.recorders) recorder.trim();
    // Made from the filtered schedule, so the advice and the report's windows count what the first
    // instance was given.
    run.notes = songNotes(run.song.schedule);
    return {};
}

SongView songView(const RunRecord& run) {
    const Options& options = run.options;
    SongView view;
    view.title = yptool::utf8Name(yptool::pathFromUtf8(options.midiFile).filename());
    view.settings = std::to_string(options.sampleRate) + " Hz, blocks of " + counted(uint64_t(options.blockSize), "sample", "samples");
    view.channelFilter = options.channels.list;
    view.sampleRate = options.sampleRate;
    view.samples = run.played.endClock;
    // The two ends differ: `samples` is where the play stopped, after the last release, and
    // `fileEnd` is the end of the schedule itself.
    view.fileEnd = run.song.schedule.endClock;
    // The windows receive the addresses of the recorders' changes and idle spans, not copies, so
    // the record must stay unmoved and unchanged while the view is in use.
    for (size_t i = 0; i < run.recorders.size(); ++i)
        view.windows.push_back({run.played.instances[i].octave, &run.recorders[i].changes(), &run.recorders[i].idleSpans()});
    view.texts = fileTexts(run.song.file);
    view.notes = soundingNotes(run.song.schedule.messages, run.played.endClock);
    // Needs view.notes and view.samples, so this loop must come after both are set.
    for (WindowView& window : view.windows) window.dark = darkSpans(view.notes, window, view.samples);
    view.beats = beatRuns(run.song.file, view.sampleRate, view.samples);
    if (run.graphic != nullptr) view.graphic = {graphicMarkup(run.graphic->drawing, run.graphic->keys), graphicLines(run)};
    return view;
}

// Makes the outputs of the plan and puts them in place together, the bytes of "-" on `out`; gives a
// line for each, saying what it holds.
yptool::Expected<std::vector<std::string>> writeOutputs(const OutputPlan& plan, const SongView& view, std::ostream& out) {
    std::vector<yptool::OutputBytes> outputs;
    std::vector<std::string> wrote;
    for (const PlannedOutput& output : plan.outputs) {
        // All outputs are made before any is written: if the second cannot be made, the first is
        // not put in place either.
        yptool::Expected<std::string> bytes = output.row->make(view);
        if (!bytes) return yptool::Failure{output.place.name + ": " + bytes.error()};
        const std::string where = output.place.toStandardOutput() ? "standard output" : output.place.name;
        // The summary must be worded before the bytes are moved away on the next line, as
        // pageSummary counts them.
        wrote.push_back("wrote " + where + " (" + output.row->summary(view, *bytes) + ")");
        outputs.push_back({&output.place, std::move(*bytes)});
    }
    // In text mode Windows would turn each newline byte into two bytes, which would spoil a PNG.
    if (plan.toStandardOutput()) yptool::binaryStandardOutput();
    const std::vector<yptool::FileIdentity> inputs = plan.inputs();
    // The "wrote" lines reach the caller only if this succeeds, so none is printed for files that
    // were not put in place.
    if (const yptool::Expected<void> written = yptool::replaceOutputs(outputs, inputs, &out); !written) return written.failure();
    return wrote;
}

// One line on stderr for a file cut short: where it ends and how much of it is read.
void warnIfCut(std::ostream& err, const std::string& name, const ypmidi::MidiFile& file) {
    if (file.cut)
        err << "yolta-preview: warning: " << name << ": " << file.cut->where << "; the song is read up to there ("
            << fixed(file.lengthSeconds, 3) << " s)\n";
}

// "C:\Music\song.mid" -> "C:\Music\song": the name without its extension, if it has one.
std::string withoutExtension(const std::string& name) {
    // Where no separator is found, npos is the largest size_t, and adding 1 wraps it to 0.
    const size_t leaf = name.find_last_of("/\\") + 1;  // 0 where there is no folder
    const size_t dot = name.rfind('.');
    // The dot must lie after the first character of the leaf: in "a.b/song" it belongs to the
    // folder, and ".mid" is all name, so both come back whole.
    return dot != std::string::npos && dot > leaf ? name.substr(0, dot) : name;
}

// Writes the template alone: of the windows the command line names, else of the song's advised ones.
int writeTemplate(const Options& options, const OutputPlan& plan, std::ostream& out, std::ostream& err,
                  const std::function<int(const std::string&, int)>& fail) {
    int first = options.firstOctave, last = options.lastOctave;
    // The song is read only to find windows, so with --octave or --octaves it is left unread even
    // when one is named.
    if (!options.octavesGiven && !options.midiFile.empty()) {
        yptool::Expected<Song> song = loadSong(options);
        if (!song) return fail(song.error(), 1);
        warnIfCut(err, options.midiFile, song->file);
        const OctaveAdvice advice = adviseOctaves(songNotes(song->schedule).all());
        // runFirst is -1 when no choice lights any note-on; the default window then stays.
        if (advice.runFirst >= 0) first = advice.runFirst, last = advice.runLast;
    }
    SongView view;
    // These windows have no changes and no idle spans, just null pointers. makeTemplate uses
    // nothing but the octaves, and parseOptions refuses every other output beside the template.
    for (int choice = first; choice <= last; ++choice) view.windows.push_back({choice, nullptr, nullptr, {}});
    const yptool::Expected<std::vector<std::string>> wrote = writeOutputs(plan, view, out);
    if (!wrote) return fail(wrote.error(), 1);
    // With the template itself on standard output, this line goes to the error stream, so that it
    // does not end up inside the SVG.
    for (const std::string& line : *wrote) (plan.toStandardOutput() ? err : out) << line << "\n";
    return 0;
}

// The run behind runPreview, which turns a failed allocation anywhere in it into one line.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const RunContext& context) {
    // Early ends with a problem report here: 1 for a file or a play that failed, 2 for a command
    // line that is refused, 130 after a stop.
    auto fail = [&](const std::string& line, int code = 1) {
        err << "yolta-preview: " << line << "\n";
        return code;
    };
    // 130 follows the shells' convention for a program ended by Ctrl+C: 128 plus signal number 2.
    const auto stopped = [&] { return fail("stopped", 130); };
    const yptool::Expected<Request> request = parseOptions(args);
    if (!request) return fail(request.error(), 2);
    if (request->mode == RunMode::print) {
        out << request->text;
        return 0;
    }
    const Options& options = request->options;
    const std::string modulePath = options.modulePath.empty() ? context.defaultModule : options.modulePath;
    // Planned before the song or the plug-in is loaded, so a refused output costs no play. The
    // plan lives to the end of the run, and the inputs stay held with it.
    const yptool::Expected<OutputPlan> plan = placeOutputs(options, modulePath);
    if (!plan) return fail(plan.error());
    if (const yptool::Expected<void> refused = refuseOutputs(*plan); !refused) return fail(refused.error(), 2);
    // Leaves after the output checks and before the plug-in is loaded, so a template can be
    // written without the module.
    if (request->mode == RunMode::keyboardTemplate) return writeTemplate(options, *plan, out, err, fail);

    GraphicRead graphic;
    if (!options.keyboardFile.empty()) {
        graphic = readGraphic(options.keyboardFile);
        if (!graphic.graphic) return fail(graphic.problem, graphic.code);
    }
    // From here on the windows must be taken from runOptions; request->options does not know what
    // the graphic chose.
    const Options runOptions = withGraphicWindows(options, graphic.graphic ? &*graphic.graphic : nullptr);
    yptool::Expected<Song> song = loadSong(runOptions);
    if (!song) return fail(song.error());
    warnIfCut(err, options.midiFile, song->file);
    if (yptool::stopAsked()) return stopped();
    // Advice ends before the plug-in is loaded and prints a single line. With a graphic that line
    // gives the windows the run would play, without one the windows advised for the song.
    if (request->mode == RunMode::advice) {
        out << (graphic.graphic ? graphicWindows(runOptions, *graphic.graphic) : advisedWindows(adviseOctaves(songNotes(song->schedule).all())))
            << "\n";
        return 0;
    }
    const yptool::Expected<std::unique_ptr<yphost::PluginLibrary>> library =
        loadPlugin(modulePath, options.modulePath.empty() ? " (name the plug-in file with --module)" : "");
    if (!library) return fail(library.error());

    // The song is moved into the record, so `song` must not be read after this. The record refers
    // to runOptions and to `graphic`, which both live until the run returns.
    RunRecord run{runOptions, modulePath, std::move(*song), {}, {}, {}, {}, graphic.graphic ? &*graphic.graphic : nullptr};
    const yptool::Expected<void> played = playSong(run, **library, err, context);
    // Asked before the result is looked at, because a play that was cut short on request should
    // end as "stopped" with 130 and not as a failed play.
    if (yptool::stopAsked()) return stopped();
    if (!played) return fail(played.error());

    const Clock::time_point outputStart = Clock::now();
    const SongView view = songView(run);
    const yptool::Expected<std::vector<std::string>> wrote = writeOutputs(*plan, view, out);
    if (yptool::stopAsked()) return stopped();
    if (!wrote) return fail(wrote.error());
    // Set before the report, which prints this time; it covers building the view as well as making
    // and writing the files.
    run.timing.outputSeconds = secondsSince(outputStart);

    // With an output on standard output, the report goes to standard error.
    std::ostream& said = plan->toStandardOutput() ? err : out;
    report(said, run, view);
    for (const std::string& line : *wrote) said << line << "\n";
    return 0;
}

// The run behind runDroppedSong.
int dropped(const std::string& song, std::ostream& out, std::ostream& err, const RunContext& context) {
    auto fail = [&](const std::string& line, int code = 1) {
        err << "yolta-preview: " << line << "\n";
        return code;
    };
    const auto stopped = [&] { return fail("stopped", 130); };
    // Apart from the song and the windows, the defaults hold: 48000 Hz, blocks of 256 samples and
    // no channel filter.
    Options options;
    options.midiFile = song;
    yptool::Expected<Song> loaded = loadSong(options);
    if (!loaded) return fail(loaded.error());
    warnIfCut(err, song, loaded->file);
    if (yptool::stopAsked()) return stopped();
    const OctaveAdvice advice = adviseOctaves(songNotes(loaded->schedule).all());
    // A song with nothing that can light keeps the default choice 3 and is played all the same.
    if (advice.runFirst >= 0) {
        options.firstOctave = advice.runFirst;
        options.lastOctave = advice.runLast;
    }
    const std::string pluginName = yptool::utf8Name(yptool::pathFromUtf8(context.defaultModule).filename());
    const yptool::Expected<std::unique_ptr<yphost::PluginLibrary>> library =
        loadPlugin(context.defaultModule, " (keep " + pluginName + " in the folder of this program)");
    if (!library) return fail(library.error());

    RunRecord run{options, context.defaultModule, std::move(*loaded), {}, {}, {}, {}, nullptr};
    const yptool::Expected<void> played = playSong(run, **library, err, context);
    // Comes before the look at `played` for the same reason as in run: a stop is not reported as a
    // failure.
    if (yptool::stopAsked()) return stopped();
    if (!played) return fail(played.error());
    const Clock::time_point outputStart = Clock::now();
    const SongView view = songView(run);
    // The page is made directly and not through the output table, as a dropped song has no output
    // plan.
    const std::string page = keyboardPage(view);
    // For "C:\Music\song.mid" the name is built from "C:\Music\song" and ".html". The name that
    // was really used comes back in `written`, and the lines below must use that one.
    const yptool::Expected<std::string> written = yptool::writeFileUnderFreeName(withoutExtension(song), ".html", page);
    if (!written) return fail(written.error() + "; copy the song into a folder of your own and drop the copy");
    run.timing.outputSeconds = secondsSince(outputStart);

    report(out, run, view);
    out << "wrote " << *written << " (" << page.size() << " bytes)\n";
    // openPage may be empty; the run then ends with the page written and nothing opened.
    if (!context.openPage) return 0;
    // The page is already on disk here, so a browser that does not open is reported on the error
    // stream while the exit code stays 0.
    if (const yptool::Expected<void> opened = context.openPage(*written); !opened)
        err << "yolta-preview: " << *written << ": cannot open it in a browser: " << opened.error() << "; open it by hand\n";
    else
        out << "opened " << *written << " in your browser\n";
    return 0;
}

}  // namespace

int runPreview(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const RunContext& context) {
    // Only a failed allocation is caught; any other exception goes on to the caller. The message
    // is a literal, so no string has to be built once memory has run out.
    try {
        return run(args, out, err, context);
    } catch (const std::bad_alloc&) {
        err << "yolta-preview: out of memory\n";
        return 1;
    }
}

int runDroppedSong(const std::string& song, std::ostream& out, std::ostream& err, const RunContext& context) {
    // Guards the dropped song in the same way, with the same line and exit code 1.
    try {
        return dropped(song, out, err, context);
    } catch (const std::bad_alloc&) {
        err << "yolta-preview: out of memory\n";
        return 1;
    }
}

}  // namespace yppreview
