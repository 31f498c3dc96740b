#pragma once

#include <string>
#include <vector>

namespace tavo::standin {

// A one-page PDF with a title and lines of text (Helvetica; UTF-8 text, of which characters beyond
// Latin-1 are written as "?"), with a correct cross-reference table so that any viewer opens it.
std::string makeTextPdf(const std::string& title, const std::vector<std::string>& lines);

}  // namespace tavo::standin
