// Shared set-up of the tests that load the built plug-in file.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "host/recording_host.h"
#include "tests/in_words.h"

namespace yptest {

// The plug-in file under test: the one given to setPluginPath, else $YP_PLUGIN if set, else the one
// this build made (yolta-selftest always names one).
std::string pluginPath();
void setPluginPath(const std::string& path);
// Loaded once for the whole program, through the operating system's loader.
yphost::PluginLibrary& plugin();

// A HostCallback for records made straight through makeModule: hostData is the RecordingHost that
// answers and records the call.
intptr_t YP_CALL recordingCallback(yp::PluginRecord* record, int32_t opcode, int32_t index, int32_t value,
                                   void* ptr, float opt);

// The pins' names as the host shows them, by pin index: Octave, MIDI In, MIDI Out, then the outputs C to B.
inline constexpr const char* kPinNames[yp::pins::kPinCount] = {"Octave", "MIDI In", "MIDI Out", "C", "C#", "D",  "D#", "E",
                                                               "F",      "F#",      "G",        "G#", "A", "A#", "B"};
// "output D#": output k of the twelve, as the host names it.
inline std::string outputName(int key) { return std::string("output ") + kPinNames[yp::pins::kFirstGate + key]; }
// A level's bit pattern in words: "1.0", "0.0", or its bits where it is neither.
std::string levelText(uint32_t bits);
// The outputs that a mask of renderMask() holds on: "outputs C, E and G on", "no output on".
std::string onText(uint32_t mask);

using Levels = std::array<uint32_t, 12>;  // bit patterns of the twelve outputs at one sample
inline constexpr uint32_t kOn = 0x3F800000;  // 1.0f
inline constexpr uint32_t kOff = 0x00000000;  // 0.0f

// An opened instance of the note gate module with all fifteen pins, connected as a host connects it:
// the Octave value written, every output given a buffer filled with the unwritten pattern.
struct OpenedModule {
    explicit OpenedModule(int16_t octaveBase = 36, size_t samples = 64, int32_t pins = yp::pins::kPinCount);
    yphost::RecordingHost host;
    yphost::Instance instance;

    // Renders one block of one sample at index 0 and reads the twelve levels there.
    Levels renderLevels();
    // Levels as a bit mask: bit k set when output k is on. Fails the test on a sample that is neither.
    uint32_t renderMask();
};

// Message words: status byte in bits 0-7, data bytes in 8-15 and 16-23.
constexpr uint32_t midiWord(uint32_t status, uint32_t first, uint32_t second = 0, uint32_t top = 0) {
    return status | first << 8 | second << 16 | top << 24;
}

}  // namespace yptest
