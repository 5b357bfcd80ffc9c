// Writes the demo song to the path given as the last argument; with --minutes N, the long song of N
// minutes instead.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/midi/make_demo_midi.h"
#include "tools/midi/midi_writer.h"

int main(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "yp_make_demo_midi";
    int minutes = 0;
    if (argc == 4 && std::strcmp(argv[1], "--minutes") == 0) {
        char* end = nullptr;
        const long value = std::strtol(argv[2], &end, 10);
        if (*argv[2] == '\0' || *end != '\0' || value < 1 || value > 120) {
            std::fprintf(stderr, "%s: --minutes takes 1 to 120\n", program);
            return 2;
        }
        minutes = int(value);
    } else if (argc != 2) {
        std::fprintf(stderr, "usage: %s [--minutes N] OUTPUT.mid\n", program);
        return 2;
    }
    const char* path = argv[argc - 1];
    if (!ypmidi::writeBytes(path, minutes > 0 ? ypmidi::longSongMidiBytes(minutes)
                                                   : ypmidi::demoMidiBytes())) {
        std::fprintf(stderr, "%s: cannot write the file\n", path);
        return 1;
    }
    return 0;
}
