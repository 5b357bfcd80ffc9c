// An 8-bit palette PNG written a row at a time: each row is compressed by zlib as it comes, so that no
// more than a row of the picture is needed at once, and the file is put together at the end, when
// the palette is known.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/expected.h"
#include "tools/preview/outputs/roll_style.h"

namespace yppreview {

// The colours of a picture in the order they were first asked for, each once; at most 256.
class Palette {
public:
    static constexpr size_t kMostColours = 256;

    // The colour's index; once 256 colours are in, the index of the nearest of them.
    uint8_t indexOf(Rgb colour);
    const std::vector<Rgb>& colours() const { return list; }

private:
    std::vector<Rgb> list;
    Rgb last{0, 0, 0};  // the last colour asked for, and its index: most calls ask for it again
    uint8_t lastIndex = 0;
};

class PalettePng {
public:
    PalettePng(int width, int height);
    ~PalettePng();
    PalettePng(const PalettePng&) = delete;
    PalettePng& operator=(const PalettePng&) = delete;

    // The next row from the top: `width` palette indices.
    void addRow(const uint8_t* indices);
    // The file, once all `height` rows are in; the palette must hold every index the rows use.
    yptool::Expected<std::string> finish(const std::vector<Rgb>& palette);

private:
    struct Deflate;
    void deflateFrom(const uint8_t* bytes, size_t count, int flush);

    int width, height, rows = 0;
    std::unique_ptr<Deflate> stream;
    std::string compressed;  // the zlib stream so far: the IDAT chunk's data
    bool failed = false;
};

}  // namespace yppreview
