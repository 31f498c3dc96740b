#pragma once

#include <string>
#include <string_view>

namespace tavo::standin {

// A PNG picture that looks like a QR code (three finder squares, modules drawn from `seed`), one per
// wallet poll session. The stand-in has no phone to scan it: it only has to be a real picture.
std::string makeQrPicture(std::string_view seed);

}  // namespace tavo::standin
