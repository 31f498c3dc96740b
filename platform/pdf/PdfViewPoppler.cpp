#include "platform/pdf/PdfViewPoppler.h"

#include <algorithm>
#include <memory>

namespace tavo::platform {
namespace {

constexpr double kSmallestSide = 3;  // PDF's own limits for a page's side, in units
constexpr double kLargestSide = 14400;

double bounded(double side) {
    // Not a number, or none at all, takes the smallest place.
    return side > kSmallestSide ? std::min(side, kLargestSide) : kSmallestSide;
}

}  // namespace

PageSize pageSizeOf(const PopplerCalls& poppler, PopplerDocument* document, int page) {
    std::unique_ptr<PopplerPage, GObjectUnref> read(poppler.page(document, page));
    PageSize size{0, 0};
    if (read) {
        poppler.pageSize(read.get(), &size.width, &size.height);
    }
    return {bounded(size.width), bounded(size.height)};
}

}  // namespace tavo::platform
