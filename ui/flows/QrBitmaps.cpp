/*
 * Checks and decodes the QR picture the service sends, then fits it into a box and greys it for
 * display. DecodePngBitmap reads the PNG header fields by hand and rejects oversize data before
 * wxImage sees any of it. The other two functions work on any bitmap and return a null bitmap for
 * a null source.
 */
#include "ui/flows/QrBitmaps.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Reads four bytes at `at` as one unsigned number, most significant first: bytes 00 00 02 00 give
// 512. The caller checks the length.
std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// The signature, then the IHDR chunk first (as PNG requires) with sides within the limit.
bool plausiblePng(std::string_view bytes) {
    // 24 bytes reach the end of the height field: 8 of signature, 4 of chunk length, 4 of chunk
    // type, 4 of width and 4 of height.
    if (bytes.size() < 24 || bytes.size() > kMaxQrPngBytes || bytes.substr(0, 8) != kPngSignature ||
        bytes.substr(12, 4) != "IHDR") {
        return false;
    }
    const std::uint32_t width = bigEndian32(bytes, 16);
    const std::uint32_t height = bigEndian32(bytes, 20);
    return width > 0 && height > 0 && width <= kMaxQrPngSide && height <= kMaxQrPngSide;
}

}  // namespace

wxBitmap DecodePngBitmap(std::string_view bytes) {
    if (!plausiblePng(bytes)) {
        return wxNullBitmap;
    }
    // A broken picture is an answer the dialog handles, not a message for the user's log window.
    wxLogNull quiet;
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage image;
    if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG) || !image.IsOk()) {
        return wxNullBitmap;
    }
    return wxBitmap(image);
}

wxBitmap ScaleBitmapToFit(const wxWindow* window, const wxBitmap& source, const wxSize& boxDip) {
    if (!source.IsOk()) {
        return wxNullBitmap;
    }
    const wxSize box = window != nullptr ? window->FromDIP(boxDip) : boxDip;
    if (box.x <= 0 || box.y <= 0) {
        return source;
    }
    wxImage image = source.ConvertToImage();
    if (!image.IsOk()) {
        return source;
    }
    // The smaller ratio keeps the aspect: a 400x200 picture in a 200x200 box scales by 0.5 to
    // 200x100.
    const double scale = std::min(static_cast<double>(box.x) / image.GetWidth(),
                                  static_cast<double>(box.y) / image.GetHeight());
    const int width = std::max(1, static_cast<int>(image.GetWidth() * scale));
    const int height = std::max(1, static_cast<int>(image.GetHeight() * scale));
    return wxBitmap(image.Rescale(width, height, wxIMAGE_QUALITY_HIGH));
}

wxBitmap GreyOutBitmap(const wxBitmap& source) {
    if (!source.IsOk()) {
        return wxNullBitmap;
    }
    wxImage image = source.ConvertToImage();
    if (!image.IsOk()) {
        return source;
    }
    unsigned char* data = image.GetData();
    const std::size_t channels = static_cast<std::size_t>(image.GetWidth()) * image.GetHeight() * 3;
    for (std::size_t i = 0; i < channels; ++i) {
        data[i] = static_cast<unsigned char>(data[i] * 0.35 + 63.75);
    }
    return wxBitmap(image);
}
