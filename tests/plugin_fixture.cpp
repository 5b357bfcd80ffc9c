/*
 * Finds and loads the plug-in file, sets up opened instances on a recording host, and turns output
 * levels into masks and readable text for failure messages. One library object serves the whole
 * program, and each OpenedModule builds its instance from it. Levels travel as bit patterns from
 * renderLevels through renderMask to onText.
 */
#include "tests/plugin_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#ifndef YP_PLUGIN_PATH
#define YP_PLUGIN_PATH ""  // yolta-selftest: the path comes from its command line
#endif

namespace yptest {

namespace {
std::string& givenPath() {
    static std::string path;
    return path;
}
}  // namespace

// Takes effect only before the first call of plugin(), which keeps the library it loaded.
void setPluginPath(const std::string& path) { givenPath() = path; }

// An environment variable that is set but empty counts as unset.
std::string pluginPath() {
    if (!givenPath().empty()) return givenPath();
    const char* fromEnvironment = std::getenv("YP_PLUGIN");
    return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : YP_PLUGIN_PATH;
}

// Aborts if loading fails, since there is no usable library to return a reference to.
yphost::PluginLibrary& plugin() {
    static yphost::PluginLibrary library;
    if (!library.loaded()) {
        std::string error;
        if (!library.load(pluginPath(), error)) {
            ADD_FAILURE() << inWords("the plug-in file did not load: ", error);
            std::abort();
        }
    }
    return library;
}

intptr_t YP_CALL recordingCallback(yp::PluginRecord* record, int32_t opcode, int32_t index, int32_t value,
                                   void* ptr, float opt) {
    return static_cast<yphost::RecordingHost*>(record->hostData)
        ->answer({record, opcode, index, value, reinterpret_cast<intptr_t>(ptr), opt});
}

// The pin count is set before Open, which asks the host for it. Calls made during set-up are
// cleared, so a test sees only those it causes.
OpenedModule::OpenedModule(int16_t octaveBase, size_t samples, int32_t pins) : instance(host, plugin()) {
    host.pinCount = pins;
    instance.connect();
    instance.setOctaveValue(octaveBase);
    instance.allocateOutputs(samples);
    instance.open();
    host.clearCalls();
}

// This is a real block: it overwrites sample 0 of every output and can add an Idle call to
// host.calls.
Levels OpenedModule::renderLevels() {
    instance.process(0, 1);
    Levels levels{};
    for (int k = 0; k < 12; ++k) levels[k] = instance.outputBits(k, 0);
    return levels;
}

// Outputs C, E and G on give bits 0, 4 and 7, or 0x91. A level that is neither on nor off fails
// the test and leaves its bit clear, while the remaining outputs are still read.
uint32_t OpenedModule::renderMask() {
    const Levels levels = renderLevels();
    uint32_t mask = 0;
    for (int k = 0; k < 12; ++k) {
        EXPECT_TRUE(levels[k] == kOn || levels[k] == kOff)
            << inWords(outputName(k), " held ", levelText(levels[k]), ", where a gate is 0.0 or 1.0");
        if (levels[k] == kOn) mask |= 1u << k;
    }
    return mask;
}

std::string levelText(uint32_t bits) {
    if (bits == kOn) return "1.0";
    if (bits == kOff) return "0.0";
    char text[48];
    std::snprintf(text, sizeof text, "the bits 0x%08X%s", static_cast<unsigned>(bits),
                  bits == yphost::kUnwrittenSample ? " (left unwritten)" : "");
    return text;
}

std::string onText(uint32_t mask) {
    std::vector<std::string> names;
    for (int k = 0; k < 12; ++k)
        if (mask & (1u << k)) names.push_back(kPinNames[yp::pins::kFirstGate + k]);
    if (names.empty()) return "no output on";
    std::string text = names.size() == 1 ? "output " : "outputs ";
    // The last name is joined with "and", earlier ones with commas; a single name gets no
    // separator.
    for (size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text + " on";
}

}  // namespace yptest
