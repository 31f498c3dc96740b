/*
 * Builds a minimal one-page PDF that shows a title and lines of text in Helvetica. The content
 * stream is built first, so that its byte length can go into its dictionary. The five objects are
 * then appended while the cross-reference table records each object's byte offset. The trailer
 * then points at that table's own offset.
 */
#include "standins/signing-service/TextPdf.h"

#include <cstdio>

namespace tavo::standin {
namespace {

// A PDF literal string from UTF-8 text: parentheses and backslashes escaped, Latin-1 letters written
// as their WinAnsi byte, anything else replaced by "?".
std::string literal(const std::string& text) {
    // For example, "Café (x)" becomes "(Caf\351 \(x\))" with é as the single byte 0xE9: (0xC3 &
    // 0x1F) << 6 is 0xC0, and 0xA9 & 0x3F is 0x29, which together give 0xE9. Two-byte sequences
    // below 0xA0 become "?".
    std::string out = "(";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else if ((c == 0xc2 || c == 0xc3) && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xc0) == 0x80) {
            const auto next = static_cast<unsigned char>(text[++i]);
            const unsigned code = ((c & 0x1fu) << 6) | (next & 0x3fu);
            out += code >= 0xa0 ? static_cast<char>(code) : '?';
        } else {
            out += '?';
        }
    }
    return out + ")";
}

std::string offsetLine(std::size_t offset) {
    char line[21];
    // Each cross-reference entry must be exactly 20 bytes: a 10-digit offset, a space, a 5-digit
    // generation, a space, "n", a space and a newline. The 21st byte holds snprintf's terminating
    // NUL.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    return line;
}

}  // namespace

std::string makeTextPdf(const std::string& title, const std::vector<std::string>& lines) {
    // A positive leading: each T* moves down to the next line.
    std::string content = "BT /F1 18 Tf 72 770 Td " + literal(title) + " Tj /F1 11 Tf 18 TL T*";
    for (const std::string& line : lines) {
        content += " T* " + literal(line) + " Tj";
    }
    content += " ET";

    // Object numbers are the index plus 1, so the references such as "2 0 R" hold only in this
    // order.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    // Entry 0 is the head of the free list that every cross-reference table begins with.
    std::string xref = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t i = 0; i < objects.size(); ++i) {
        xref += offsetLine(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xrefOffset = pdf.size();
    pdf += xref + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xrefOffset) + "\n%%EOF\n";
    return pdf;
}

}  // namespace tavo::standin
