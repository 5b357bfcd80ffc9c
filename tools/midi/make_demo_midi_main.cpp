// Writes the demo song to the path given as the first argument.
#include <cstdio>

#include "tools/midi/make_demo_midi.h"
#include "tools/midi/midi_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.mid\n", argc > 0 ? argv[0] : "yp_make_demo_midi");
        return 2;
    }
    if (!yphost::smf::writeBytes(argv[1], yphost::smf::demoMidiBytes())) {
        std::fprintf(stderr, "%s: cannot write the file\n", argv[1]);
        return 1;
    }
    return 0;
}
