// Two message-dense songs made like the files that sequencers and recorded players write, for timing
// the preview on more than notes: several tracks and channels, drums on channel 10, chords, sustain
// pedal, controller sweeps, pitch bend and channel pressure. Both come from a fixed pseudo-random
// sequence, so each is the same file every time.
//
// band: 124 quarter notes per minute, 104 bars (3:21) of intro, verses, choruses, a bridge and an
// outro. Drums (kick, snare with ghost notes, sixteenth hi-hats, open hat, crash, tom fills), a bass
// in eighths that slides into each section with pitch bend, electric piano chords with the sustain
// pedal changed every bar, a string pad with expression and modulation sweeps, a lead with scoops,
// vibrato and channel pressure, high bells in the bridge and outro, and a sub-bass note under each
// chorus; the last chorus a whole tone up.
//
// ballad: 72 quarter notes per minute, 66 bars (3:40) of a pianist's two hands on one channel, as a
// recorded performance has them (timing a little off the grid, velocities in phrases): the right
// hand's melody over chords, the left hand's broken chords in sixteenths over two octaves, the sustain
// pedal pressed and lifted in steps at every chord change with the small movements of a foot held
// down, the soft pedal in the quiet middle; violins and cellos with dynamics and expression sweeps,
// timpani rolls at the climax and harp glissandos between the sections.
#include "tools/midi/make_demo_midi.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/midi/midi_writer.h"
#include "tools/midi/song_part.h"

namespace ypmidi {
namespace {

constexpr uint16_t kTicksPerQuarter = 480;
constexpr int64_t kQuarter = kTicksPerQuarter;
constexpr int64_t kBar = 4 * kQuarter;
constexpr int64_t kEighth = kQuarter / 2;
constexpr int64_t kSixteenth = kQuarter / 4;
constexpr double kPi = 3.14159265358979323846;

// A fixed linear congruential sequence.
class Dice {
public:
    int below(int range) {
        state = state * 1664525u + 1013904223u;
        return int((state >> 16) % uint32_t(range));
    }
    int around(int centre, int spread) { return centre + below(2 * spread + 1) - spread; }

private:
    uint32_t state = 20240611;
};

uint8_t key(int note) { return uint8_t(std::clamp(note, 0, 127)); }
uint8_t level(int value) { return uint8_t(std::clamp(value, 0, 127)); }

struct Chord {
    int root;  // pitch class, 0 = C
    bool minor;

    int third() const { return minor ? 3 : 4; }
};

enum class Section { intro, verse, chorus, bridge, outro };

struct Stretch {
    Section section;
    int bars;
    int transpose;  // semitones
};

// The bars of a song: which section each is in, its chord, and where each section starts.
struct Form {
    struct Bar {
        Section section;
        Chord chord;
        bool sectionStart, sectionEnd;
        int64_t tick;
    };
    std::vector<Bar> bars;
    int64_t end() const { return int64_t(bars.size()) * kBar; }
};

Form makeForm(const std::vector<Stretch>& stretches, Chord (*chordOf)(Section, int)) {
    Form form;
    for (const Stretch& stretch : stretches)
        for (int b = 0; b < stretch.bars; ++b) {
            Chord chord = chordOf(stretch.section, b);
            chord.root = (chord.root + stretch.transpose) % 12;
            form.bars.push_back({stretch.section, chord, b == 0, b == stretch.bars - 1, int64_t(form.bars.size()) * kBar});
        }
    return form;
}

// A track named `name` holding the part, ending at `end`.
void addTrack(SmfBuilder& song, const std::string& name, Part& part, int64_t end, bool runningStatus = false) {
    TrackBuilder& track = song.addTrack(runningStatus);
    track.text(0, 0x03, name);
    part.writeTo(track);
    track.endOfTrack(uint32_t(std::max<int64_t>(0, end - track.ticks())));
}

// The conductor track: the title, a 4/4 time signature and one tempo.
void addConductor(SmfBuilder& song, const std::string& title, uint32_t microsPerQuarter, int64_t end) {
    TrackBuilder& conductor = song.addTrack();
    static constexpr std::array<uint8_t, 4> fourFour{4, 2, 24, 8};
    conductor.text(0, 0x03, title).meta(0, 0x58, fourFour).tempo(0, microsPerQuarter);
    conductor.endOfTrack(uint32_t(end));
}

// Pitch bend range of two semitones (registered parameter 0), as players send it at the start.
void bendRange(Part& part) {
    part.controller(0, 101, 0);
    part.controller(0, 100, 0);
    part.controller(0, 6, 2);
    part.controller(0, 38, 0);
}

// ---------------------------------------------------------------------------------------------
// band

Chord bandChord(Section section, int bar) {
    static constexpr Chord verse[] = {{9, true}, {5, false}, {0, false}, {7, false}};   // Am F C G
    static constexpr Chord chorus[] = {{0, false}, {7, false}, {9, true}, {5, false}};  // C G Am F
    static constexpr Chord bridge[] = {{5, false}, {7, false}, {4, true}, {9, true}};   // F G Em Am
    static constexpr Chord around[] = {{0, false}, {5, false}, {0, false}, {7, false}}; // C F C G
    switch (section) {
        case Section::verse: return verse[bar % 4];
        case Section::chorus: return chorus[bar % 4];
        case Section::bridge: return bridge[bar % 4];
        case Section::intro:
        case Section::outro: return around[bar % 4];
    }
    return around[0];
}

void bandDrums(Part& drums, const Form& form, Dice& dice) {
    enum : uint8_t { kick = 36, snare = 38, closedHat = 42, openHat = 46, crash = 49, ride = 51 };
    static constexpr uint8_t toms[] = {50, 48, 47, 45};
    for (size_t b = 0; b < form.bars.size(); ++b) {
        const Form::Bar& bar = form.bars[b];
        const int64_t t = bar.tick;
        const bool chorus = bar.section == Section::chorus;
        if (bar.sectionStart) drums.note(t, 2 * kQuarter, crash, level(dice.around(110, 6)));
        for (int64_t beat : {int64_t(0), 2 * kQuarter}) drums.note(t + beat, kSixteenth, kick, level(dice.around(104, 6)));
        if (chorus) {
            drums.note(t + 2 * kQuarter - kSixteenth, kSixteenth, kick, level(dice.around(90, 6)));
            drums.note(t + 3 * kQuarter + kEighth, kSixteenth, kick, level(dice.around(92, 6)));
        }
        for (int64_t beat : {kQuarter, 3 * kQuarter}) drums.note(t + beat, kSixteenth, snare, level(dice.around(108, 5)));
        const bool fill = bar.sectionEnd && b + 1 < form.bars.size();
        for (int s = 0; s < 16; ++s) {
            const int64_t at = t + s * kSixteenth;
            if (fill && s >= 12) {
                drums.note(at, kSixteenth, toms[s - 12], level(dice.around(100, 8)));
                continue;
            }
            if (bar.section == Section::verse && s % 4 != 0 && dice.below(6) == 0)
                drums.note(at, kSixteenth / 2, snare, level(dice.around(34, 6)));  // a ghost note
            if (bar.section == Section::bridge) {
                if (s % 4 == 0) drums.note(at, kEighth, ride, level(dice.around(80, 8)));
            } else if (s == 14 && b % 2 == 1) {
                drums.note(at, kEighth, openHat, level(dice.around(88, 6)));
            } else {
                drums.note(at, kSixteenth / 2, closedHat, level(dice.around(s % 2 == 0 ? 86 : 58, 8)));
            }
        }
    }
}

void bandBass(Part& bass, const Form& form, Dice& dice) {
    bass.program(0, 33);
    bass.controller(0, 7, 100);
    bass.controller(0, 10, 60);
    bendRange(bass);
    for (const Form::Bar& bar : form.bars) {
        const uint8_t root = key(28 + (bar.chord.root + 8) % 12);  // E1 .. D#2
        if (bar.sectionStart)  // a slide up into the section: from a tone below, in sixteen steps
            for (int step = 0; step <= 16; ++step) bass.bend(bar.tick + step * 15, -8192 + step * 512);
        for (int e = 0; e < 8; ++e) {
            const bool octave = e == 3 || e == 7;
            bass.note(bar.tick + e * kEighth, kEighth - 30, key(root + (octave ? 12 : 0)), level(dice.around(e % 2 == 0 ? 96 : 84, 6)));
        }
    }
}

void bandKeys(Part& keys, const Form& form, Dice& dice) {
    keys.program(0, 4);
    keys.controller(0, 7, 92);
    keys.controller(0, 10, 44);
    for (const Form::Bar& bar : form.bars) {
        int base = 48 + bar.chord.root;
        if (base < 53) base += 12;
        const std::array<uint8_t, 4> voicing{key(base), key(base + bar.chord.third()), key(base + 7), key(base + 12)};
        keys.controller(bar.tick + 10, 64, 127);  // pedal down after the chord is struck, up before the next
        keys.controller(bar.tick + kBar - 20, 64, 0);
        const bool chorus = bar.section == Section::chorus;
        const std::vector<std::pair<int64_t, int64_t>> hits =
            chorus ? std::vector<std::pair<int64_t, int64_t>>{{0, 400}, {kQuarter, 400}, {2 * kQuarter, 400}, {3 * kQuarter, 400}}
                   : std::vector<std::pair<int64_t, int64_t>>{{0, 900}, {2 * kQuarter + kEighth, 600}};
        for (const auto& [at, length] : hits)
            for (uint8_t note : voicing) keys.note(bar.tick + at + dice.below(6), length, note, level(dice.around(76, 8)));
    }
}

void bandStrings(Part& strings, const Form& form, Dice& dice) {
    strings.program(0, 48);
    strings.controller(0, 7, 84);
    for (const Form::Bar& bar : form.bars) {
        if (bar.section == Section::intro) continue;
        int base = 48 + bar.chord.root;
        if (base > 54) base -= 12;
        strings.note(bar.tick, kBar - 20, key(base), 70);
        strings.note(bar.tick, kBar - 20, key(base + bar.chord.third()), 70);
        strings.note(bar.tick, kBar - 20, key(base + 7), 70);
        if (bar.section == Section::chorus) {
            strings.note(bar.tick, kBar - 20, key(base + 12 + bar.chord.third()), 66);
            strings.note(bar.tick, kBar - 20, key(base + 24), 62);
        }
        for (int step = 0; step < 32; ++step) {  // an expression swell over each bar, in thirty-seconds
            const double phase = std::sin(kPi * step / 32.0);
            strings.controller(bar.tick + step * kSixteenth / 2, 11, level(int(std::lround(64 + 50 * phase))));
        }
        for (int step = 0; step < 8; ++step) strings.controller(bar.tick + step * kEighth, 1, level(dice.around(40 + 4 * step, 3)));
    }
}

void bandLead(Part& lead, const Form& form, Dice& dice) {
    lead.program(0, 81);
    lead.controller(0, 7, 96);
    bendRange(lead);
    static constexpr int scale[] = {0, 2, 4, 5, 7, 9, 11};
    for (const Form::Bar& bar : form.bars) {
        if (bar.section != Section::chorus && bar.section != Section::bridge) continue;
        // Two short notes, then a long one that bends and sings.
        const int tonic = bar.chord.root;
        int64_t at = bar.tick;
        for (int n = 0; n < 2; ++n) {
            const int degree = dice.below(7);
            lead.note(at, kEighth - 20, key(72 + (tonic + scale[degree]) % 12 + 12 * dice.below(2)), level(dice.around(92, 8)));
            at += kEighth;
        }
        const uint8_t held = key(76 + (tonic + bar.chord.third()) % 12);
        const int64_t length = 3 * kQuarter - 40;
        for (int step = 0; step <= 6; ++step) lead.bend(at + step * 10, -2048 + step * 341);  // a scoop into the note
        lead.note(at, length, held, level(dice.around(100, 6)));
        for (int64_t t = kEighth; t < length; t += 20) {  // vibrato at about six per second, and pressure
            const double swing = std::sin(2 * kPi * double(t) / 165.0);
            lead.bend(at + t, int(std::lround(700 * swing * std::min(1.0, double(t) / kQuarter))));
            if (t % 40 == 0) lead.pressure(at + t, level(60 + int(t * 50 / length)));
            if (t % 120 == 0) lead.controller(at + t, 1, level(int(t * 90 / length)));
        }
        lead.bend(at + length, 0);
        lead.controller(at + length, 1, 0);
    }
}

void bandBells(Part& bells, const Form& form, Dice& dice) {
    bells.program(0, 9);
    for (const Form::Bar& bar : form.bars) {
        const bool arpeggio = bar.section == Section::bridge || bar.section == Section::outro;
        const std::array<int, 4> tones{0, bar.chord.third(), 7, 12};
        if (arpeggio)
            for (int s = 0; s < 16; ++s)
                bells.note(bar.tick + s * kSixteenth, 100, key(96 + bar.chord.root + tones[size_t(s % 4)] + 12 * (s / 8)),
                           level(dice.around(60, 10)));
        else if (bar.section == Section::chorus && dice.below(3) == 0)
            bells.note(bar.tick + 3 * kQuarter, kQuarter, key(108 + bar.chord.root + dice.below(5)), level(dice.around(54, 6)));
    }
}

void bandSub(Part& sub, const Form& form) {
    sub.program(0, 38);
    for (const Form::Bar& bar : form.bars)
        if (bar.section == Section::chorus && bar.sectionStart) sub.note(bar.tick, 2 * kBar, key(16 + bar.chord.root % 8), 100);
}

std::vector<uint8_t> bandBytes() {
    const Form form = makeForm({{Section::intro, 8, 0},
                                {Section::verse, 16, 0},
                                {Section::chorus, 16, 0},
                                {Section::verse, 16, 0},
                                {Section::chorus, 16, 0},
                                {Section::bridge, 8, 0},
                                {Section::chorus, 16, 2},
                                {Section::outro, 8, 2}},
                               &bandChord);
    Dice dice;
    SmfBuilder song(1, kTicksPerQuarter);
    const int64_t end = form.end() + kBar;  // the last notes ring into one more bar
    addConductor(song, "Yolta Pellora busy song: band", 483871, end);
    struct Member {
        const char* name;
        uint8_t channel;
        void (*play)(Part&, const Form&, Dice&);
    };
    static constexpr Member members[] = {
        {"drums", 9, &bandDrums},    {"bass", 1, &bandBass}, {"electric piano", 0, &bandKeys},
        {"strings", 2, &bandStrings}, {"lead", 3, &bandLead}, {"bells", 4, &bandBells},
    };
    for (const Member& member : members) {
        Part part(member.channel == 9, member.channel);  // the drum machine ends its notes with velocity 0
        member.play(part, form, dice);
        addTrack(song, member.name, part, end, member.channel == 9);
    }
    Part sub(false, 5);
    bandSub(sub, form);
    addTrack(song, "sub bass", sub, end);
    return song.bytes();
}

// ---------------------------------------------------------------------------------------------
// ballad

Chord balladChord(Section section, int bar) {
    static constexpr Chord verse[] = {{2, false}, {11, true}, {7, false}, {9, false}};   // D Bm G A
    static constexpr Chord chorus[] = {{7, false}, {9, false}, {6, true}, {11, true}};   // G A F#m Bm
    static constexpr Chord middle[] = {{4, true}, {9, false}, {2, false}, {7, false}};   // Em A D G
    switch (section) {
        case Section::chorus: return chorus[bar % 4];
        case Section::bridge: return middle[bar % 4];
        case Section::intro:
        case Section::verse:
        case Section::outro: return verse[bar % 4];
    }
    return verse[0];
}

// Off the grid by a few ticks, as a player is.
int64_t played(Dice& dice, int64_t tick) { return std::max<int64_t>(0, tick + dice.around(0, 8)); }

void balladRightHand(Part& hand, const Form& form, Dice& dice) {
    static constexpr int scale[] = {0, 2, 4, 5, 7, 9, 11};  // D major from its root
    for (size_t b = 0; b < form.bars.size(); ++b) {
        const Form::Bar& bar = form.bars[b];
        const bool loud = bar.section == Section::chorus;
        const int phrase = int(b % 4);  // velocities rise through each four-bar phrase
        const int base = 62 + bar.chord.root % 12;
        for (int64_t half : {int64_t(0), 2 * kQuarter}) {
            for (int tone : {0, bar.chord.third(), 7})
                hand.note(played(dice, bar.tick + half), 2 * kQuarter - 60, key(base + tone), level(dice.around(loud ? 70 : 52, 5) + 3 * phrase));
        }
        // The melody: a quarter, two eighths, a dotted quarter and an eighth, an octave above.
        static constexpr int64_t rhythm[][2] = {{0, kQuarter}, {kQuarter, kEighth}, {kQuarter + kEighth, kEighth},
                                                {2 * kQuarter, 3 * kEighth}, {3 * kQuarter + kEighth, kEighth}};
        for (const auto& [at, length] : rhythm) {
            const int degree = dice.below(7);
            hand.note(played(dice, bar.tick + at), length - 20, key(74 + (2 + scale[degree]) % 12 + (loud ? 12 : 0)),
                      level(dice.around(loud ? 92 : 72, 6) + 3 * phrase));
        }
    }
}

void balladLeftHand(Part& hand, const Form& form, Dice& dice) {
    for (size_t b = 0; b < form.bars.size(); ++b) {
        const Form::Bar& bar = form.bars[b];
        const int bass = 26 + (bar.chord.root + 10) % 12;  // C1 .. B1
        const std::array<int, 8> climb{0, 7, 12, 12 + bar.chord.third(), 19, 24, 19, 12 + bar.chord.third()};
        for (int s = 0; s < 16; ++s)
            hand.note(played(dice, bar.tick + s * kSixteenth), 2 * kSixteenth, key(bass + climb[size_t(s % 8)]),
                      level(dice.around(s % 8 == 0 ? 66 : 48, 6)));
        if (bar.section == Section::chorus && b % 2 == 0)
            hand.note(played(dice, bar.tick), kBar - 40, key(bass - 5), level(dice.around(80, 4)));  // a fourth below, held
        // The sustain pedal at each chord change: lifted in ten steps, pressed again in ten, and the
        // foot's small movements while it is held.
        for (int64_t change : {int64_t(0), 2 * kQuarter}) {
            const int64_t at = bar.tick + change;
            if (at > 0)
                for (int step = 0; step < 10; ++step) hand.controller(at - 40 + step * 4, 64, level(127 - step * 14));
            for (int step = 0; step < 10; ++step) hand.controller(at + 30 + step * 6, 64, level(step * 14));
            for (int64_t t = 120; t < 2 * kQuarter - 60; t += 30) hand.controller(at + t, 64, level(dice.around(112, 14)));
        }
        if (bar.section == Section::bridge && bar.sectionStart) hand.controller(bar.tick, 67, 127);
        if (bar.section == Section::bridge && bar.sectionEnd) hand.controller(bar.tick + kBar - 10, 67, 0);
    }
}

void balladStrings(Part& strings, const Form& form, Dice& dice, int lowest, int top) {
    strings.program(0, uint8_t(lowest < 48 ? 42 : 40));
    for (size_t b = 0; b < form.bars.size(); ++b) {
        const Form::Bar& bar = form.bars[b];
        if (bar.section == Section::intro) continue;
        const int note = lowest + (bar.chord.root + 12 - 2) % 12;
        strings.note(bar.tick, kBar - 30, key(note), 64);
        if (bar.section == Section::chorus) strings.note(bar.tick, kBar - 30, key(std::min(note + 12, top)), 60);
        for (int step = 0; step < 48; ++step) {  // dynamics and expression, swelling through each bar
            const int64_t t = bar.tick + step * 40;
            const double swell = std::sin(kPi * step / 48.0);
            strings.controller(t, 1, level(int(std::lround(50 + 40 * swell)) + dice.around(0, 2)));
            strings.controller(t + 20, 11, level(int(std::lround(70 + 40 * swell))));
        }
    }
}

void balladTimpani(Part& timpani, const Form& form, Dice& dice) {
    timpani.program(0, 47);
    for (size_t b = 0; b + 2 < form.bars.size(); ++b) {
        const Form::Bar& bar = form.bars[b];
        if (bar.section != Section::chorus || !form.bars[b + 2].sectionEnd) continue;
        for (int r = 0; r < 64; ++r)  // a two-bar roll in thirty-seconds, growing
            timpani.note(bar.tick + r * kSixteenth / 2, kSixteenth / 2 - 10, key(r < 32 ? 38 : 45), level(40 + r + dice.below(6)));
    }
}

void balladHarp(Part& harp, const Form& form, Dice& dice) {
    harp.program(0, 46);
    for (const Form::Bar& bar : form.bars) {
        if (!bar.sectionEnd) continue;
        const int64_t start = bar.tick + 2 * kQuarter;
        static constexpr int steps[] = {0, 2, 4, 7, 9};
        for (int n = 0; n < 20; ++n)  // a glissando over four octaves, up to the top of the keyboard's range
            harp.note(start + n * kSixteenth / 2, kQuarter, key(62 + bar.chord.root % 12 + 12 * (n / 5) + steps[n % 5]),
                      level(dice.around(58, 8)));
    }
}

std::vector<uint8_t> balladBytes() {
    const Form form = makeForm({{Section::intro, 2, 0},
                                {Section::verse, 16, 0},
                                {Section::chorus, 16, 0},
                                {Section::bridge, 8, 0},
                                {Section::chorus, 16, 0},
                                {Section::outro, 8, 0}},
                               &balladChord);
    Dice dice;
    SmfBuilder song(1, kTicksPerQuarter);
    const int64_t end = form.end() + kBar;
    addConductor(song, "Yolta Pellora busy song: ballad", 833333, end);
    Part right(false, 0), left(false, 0), violins(false, 1), cellos(false, 2), timpani(false, 3), harp(false, 4);
    right.program(0, 0);
    balladRightHand(right, form, dice);
    balladLeftHand(left, form, dice);
    balladStrings(violins, form, dice, 67, 96);
    balladStrings(cellos, form, dice, 36, 60);
    balladTimpani(timpani, form, dice);
    balladHarp(harp, form, dice);
    addTrack(song, "piano, right hand", right, end);
    addTrack(song, "piano, left hand", left, end);
    addTrack(song, "violins", violins, end);
    addTrack(song, "cellos", cellos, end);
    addTrack(song, "timpani", timpani, end);
    addTrack(song, "harp", harp, end);
    return song.bytes();
}

}  // namespace

std::vector<uint8_t> busySongMidiBytes(BusySong which) {
    switch (which) {
        case BusySong::band: return bandBytes();
        case BusySong::ballad: return balladBytes();
    }
    return {};
}

}  // namespace ypmidi
