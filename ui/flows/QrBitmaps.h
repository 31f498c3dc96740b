#pragma once

#include <wx/bitmap.h>
#include <wx/gdicmn.h>
#include <wx/window.h>

#include <string_view>

// Pictures of the wallet dialog: the QR code as the service sends it, fitted and greyed.

// Largest QR picture accepted from the network: its file size and each side in pixels. The limits
// are checked before anything is decoded, so a small file cannot unpack into a huge image.
inline constexpr std::size_t kMaxQrPngBytes = 1024 * 1024;
inline constexpr int kMaxQrPngSide = 2048;

// The PNG picture in bytes, or a null bitmap when the bytes are empty, too big, not a PNG or larger
// than kMaxQrPngSide on a side.
wxBitmap DecodePngBitmap(std::string_view bytes);

// source scaled, aspect kept, to fit a box of boxDip device-independent pixels of window (smaller
// pictures are enlarged); a null bitmap for a null source, a copy for an empty box.
wxBitmap ScaleBitmapToFit(const wxWindow* window, const wxBitmap& source, const wxSize& boxDip);

// source with every colour channel c turned into c * 0.35 + 63.75 (alpha kept): black becomes 63,
// white 153.
wxBitmap GreyOutBitmap(const wxBitmap& source);
