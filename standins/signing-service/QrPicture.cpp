/*
 * Draws a 25-module QR-like square as a greyscale PNG built by hand. Pixel rows are generated
 * here, compressed with zlib and wrapped in IHDR, IDAT and IEND chunks with their CRCs. The
 * modules come from sha256 of the seed and two variants of it, so the same seed gives the same
 * picture. The three corner squares are fixed finder patterns.
 */
#include "standins/signing-service/QrPicture.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "standins/signing-service/Signatures.h"

namespace tavo::standin {
namespace {

constexpr int kModules = 25;
constexpr int kScale = 6;
constexpr int kQuiet = 4;  // modules of white border
// The side in pixels: (25 + 2 * 4) * 6 = 198.
constexpr int kSide = (kModules + 2 * kQuiet) * kScale;

void appendBigEndian(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xff);
    }
}

// A chunk is its data length, the four-letter type, the data, and a CRC-32 taken over type and
// data together but not over the length.
void appendChunk(std::string& png, const char* type, const std::string& data) {
    appendBigEndian(png, static_cast<uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png += typed;
    appendBigEndian(png, static_cast<uint32_t>(
                             crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// A 7x7 finder with its top-left corner at (top, left): a dark ring at offsets 0 and 6, a light
// ring inside it, and a dark 3x3 core at offsets 2 to 4.
bool inFinder(int row, int column, int top, int left) {
    const int r = row - top;
    const int c = column - left;
    if (r < 0 || r > 6 || c < 0 || c > 6) {
        return false;
    }
    const bool ring = r == 0 || r == 6 || c == 0 || c == 6;
    const bool core = r >= 2 && r <= 4 && c >= 2 && c <= 4;
    return ring || core;
}

// An 8x8 area per corner that starts one module outside the grid, so the light separator beside
// each finder gets no random bits. For the top-right corner that is rows -1 to 6 and columns 17 to
// 24.
bool nearFinder(int row, int column) {
    const auto near = [](int value, int start) { return value >= start && value <= start + 7; };
    return (near(row, -1) && near(column, -1)) || (near(row, -1) && near(column, kModules - 8)) ||
           (near(row, kModules - 8) && near(column, -1));
}

}  // namespace

std::string makeQrPicture(std::string_view seed) {
    const std::string bits = sha256(seed) + sha256(std::string(seed) + "+") + sha256(std::string(seed) + "++");
    std::string pixels;  // one filter byte, then one grey byte per pixel, per row
    pixels.reserve(static_cast<std::size_t>(kSide) * (kSide + 1));
    for (int y = 0; y < kSide; ++y) {
        pixels += '\0';
        for (int x = 0; x < kSide; ++x) {
            // Dividing by the scale maps each 6x6 block of pixels to one module, and the quiet
            // zone turns border positions negative. For example, x = 30 gives column 30 / 6 - 4 =
            // 1.
            const int row = y / kScale - kQuiet;
            const int column = x / kScale - kQuiet;
            bool dark = false;
            if (row >= 0 && row < kModules && column >= 0 && column < kModules) {
                if (nearFinder(row, column)) {
                    dark = inFinder(row, column, 0, 0) || inFinder(row, column, 0, kModules - 7) ||
                           inFinder(row, column, kModules - 7, 0);
                } else {
                    // The module index picks one bit, lowest bit of each byte first. Row 10,
                    // column 3 gives index 253, which is byte 31, bit 5.
                    const std::size_t bit = static_cast<std::size_t>(row * kModules + column) % (bits.size() * 8);
                    dark = (static_cast<unsigned char>(bits[bit / 8]) >> (bit % 8)) & 1;
                }
            }
            pixels += static_cast<char>(dark ? 0 : 255);
        }
    }
    // compressBound gives a size deflate cannot exceed; compress then sets compressedSize to the
    // real length.
    uLongf compressedSize = compressBound(static_cast<uLong>(pixels.size()));
    std::string compressed(compressedSize, '\0');
    if (compress(reinterpret_cast<Bytef*>(compressed.data()), &compressedSize,
                 reinterpret_cast<const Bytef*>(pixels.data()), static_cast<uLong>(pixels.size())) != Z_OK) {
        throw std::runtime_error("signing service: cannot compress the QR picture");
    }
    compressed.resize(compressedSize);

    std::string header;
    appendBigEndian(header, kSide);
    appendBigEndian(header, kSide);
    header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit greyscale, deflate, no filter, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    return png;
}

}  // namespace tavo::standin
