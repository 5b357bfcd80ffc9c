/*
 * Maps colours to one-byte indices and streams rows of those indices through zlib into a growing
 * string, which is wrapped into PNG chunks at the end. Rows must arrive top to bottom, and the
 * palette is handed over only in the finishing call, because it may still grow while rows are
 * drawn. A compression failure is remembered: later rows are then ignored and finishing reports
 * it.
 */
#include "tools/preview/outputs/palette_png.h"

#include <zlib.h>


namespace yppreview {
namespace {

constexpr int kLevel = 8;  // within a third of the smallest file, in about a twentieth of a second for the longest roll
constexpr size_t kOutputStep = 64 * 1024;  // the compressed data grows by this much at a time

void appendBigEndian(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(value >> shift & 0xFF));
}

// Length, type, data and the CRC of type and data.
void appendChunk(std::string& out, const char (&type)[5], const std::string& data) {
    appendBigEndian(out, uint32_t(data.size()));
    // An offset, not a pointer, since the appends below may move the string's storage.
    const size_t typeAt = out.size();
    out.append(type, 4);
    out += data;
    const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + typeAt);
    appendBigEndian(out, uint32_t(crc32(crc32(0L, Z_NULL, 0), bytes, uInt(4 + data.size()))));
}

}  // namespace

uint8_t Palette::indexOf(Rgb colour) {
    // Without the empty check, a first request for black would match the initial `last` and return
    // index 0 without storing the colour.
    if (colour == last && !list.empty()) return lastIndex;
    size_t found = list.size();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == colour) found = i;
    if (found == list.size() && list.size() < kMostColours) {
        list.push_back(colour);
    } else if (found == list.size()) {
        auto distance = [&](const Rgb& other) {
            const int r = other.r - colour.r, g = other.g - colour.g, b = other.b - colour.b;
            return r * r + g * g + b * b;
        };
        // Squared distance is enough for ranking; on a tie the lower index wins.
        found = 0;
        for (size_t i = 1; i < list.size(); ++i)
            if (distance(list[i]) < distance(list[found])) found = i;
    }
    last = colour;
    lastIndex = uint8_t(found);
    return lastIndex;
}

// Zeroed fields select zlib's default allocators, and zero avail_out makes the first deflateFrom
// allocate room.
struct PalettePng::Deflate {
    z_stream z{};
};

PalettePng::PalettePng(int width, int height) : width(width), height(height), stream(std::make_unique<Deflate>()) {
    failed = deflateInit(&stream->z, kLevel) != Z_OK;
}

PalettePng::~PalettePng() {
    if (!failed) deflateEnd(&stream->z);
}

// Between calls `compressed` may end in avail_out unused bytes, and next_out points into it, so
// nothing else may resize it while rows are being added. Finishing loops until zlib reports the
// stream's end, even with no input left.
void PalettePng::deflateFrom(const uint8_t* bytes, size_t count, int flush) {
    z_stream& z = stream->z;
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = uInt(count);
    int result = Z_OK;
    do {
        if (z.avail_out == 0) {
            const size_t used = compressed.size();
            compressed.resize(used + kOutputStep);
            z.next_out = reinterpret_cast<Bytef*>(compressed.data() + used);
            z.avail_out = uInt(kOutputStep);
        }
        result = deflate(&z, flush);
        if (result == Z_STREAM_ERROR) {
            failed = true;
            return;
        }
    } while (z.avail_in > 0 || (flush == Z_FINISH && result != Z_STREAM_END));
}

void PalettePng::addRow(const uint8_t* indices) {
    if (failed || rows >= height) return;
    // Each row starts with its filter type: none, which suits a picture of flat colours best.
    static constexpr uint8_t kNoFilter = 0;
    deflateFrom(&kNoFilter, 1, Z_NO_FLUSH);
    deflateFrom(indices, size_t(width), Z_NO_FLUSH);
    ++rows;
}

yptool::Expected<std::string> PalettePng::finish(const std::vector<Rgb>& palette) {
    if (failed) return yptool::Failure{"the compression failed"};
    // Checked before Z_FINISH, so a call made too early leaves the stream open for the remaining
    // rows.
    if (rows != height || palette.empty() || palette.size() > Palette::kMostColours)
        return yptool::Failure{"the picture is incomplete"};
    deflateFrom(nullptr, 0, Z_FINISH);
    if (failed) return yptool::Failure{"the compression failed"};
    // Drops the unused tail: after 100 bytes of output, 65536 - 65436 leaves 100.
    compressed.resize(compressed.size() - stream->z.avail_out);
    stream->z.avail_out = 0;

    std::string header;
    appendBigEndian(header, uint32_t(width));
    appendBigEndian(header, uint32_t(height));
    // Built from a character list because the zeros would end a C string.
    header += std::string{char(8), char(3), char(0), char(0), char(0)};  // 8 bits, palette, deflate, filter method 0, no interlace
    std::string colours;
    for (const Rgb& colour : palette) colours += {char(colour.r), char(colour.g), char(colour.b)};

    std::string file = "\x89PNG\r\n\x1a\n";
    appendChunk(file, "IHDR", header);
    appendChunk(file, "PLTE", colours);
    appendChunk(file, "IDAT", compressed);
    appendChunk(file, "IEND", {});
    return file;
}

}  // namespace yppreview
