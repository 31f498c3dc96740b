// The text a screen reader moves through, counted in characters (not bytes) over pages of any kind.
#include <gtest/gtest.h>

#include <string>

#include "platform/accessibility/BusText.h"

namespace {

using tavo::platform::BusText;

std::string spanned(const BusText& text, BusText::Span span) { return text.between(span.start, span.end); }

// Two pages, the first with letters of two and three bytes and a line end of its own at its end, then an
// empty page, which adds nothing.
BusText agreement() {
    BusText text;
    text.append("Überprüfung der Ämter\nZweite Zeile €\n");
    text.append("");
    text.append("Page two");
    return text;
}

TEST(BusText, CountsCharactersAcrossPagesAndLines) {
    const BusText text = agreement();
    EXPECT_EQ(text.length(), static_cast<int>(g_utf8_strlen(text.all().c_str(), -1)));
    EXPECT_EQ(text.all(), "Überprüfung der Ämter\nZweite Zeile €\nPage two");
    EXPECT_EQ(text.at(0), gunichar(0xDC));
    EXPECT_EQ(text.at(35), gunichar(0x20AC));  // the euro sign, at the end of the second line
    EXPECT_EQ(text.at(text.length()), gunichar(0));
    EXPECT_EQ(text.between(12, 15), "der");
    EXPECT_EQ(text.between(-4, 5), "Überp");
    EXPECT_EQ(text.between(37, -1), "Page two");

    const struct {
        int offset;
        std::string line;
    } lines[] = {{0, "Überprüfung der Ämter\n"},
                 {21, "Überprüfung der Ämter\n"},
                 {22, "Zweite Zeile €\n"},
                 {37, "Page two"},
                 {45, "Page two"}};
    for (const auto& c : lines) {
        EXPECT_EQ(spanned(text, text.lineAt(c.offset)), c.line) << c.offset;
    }
}

TEST(BusText, WordsRunToTheNextWordOrTheLinesEnd) {
    const BusText text = agreement();
    const struct {
        int offset;
        std::string fromStart;
        std::string toEnd;
    } words[] = {
        {0, "Überprüfung ", "Überprüfung"},
        {13, "der ", " der"},
        {18, "Ämter\n", " Ämter"},
        {30, "Zeile €\n", " Zeile"},  // a sign starts no word
        {43, "two", " two"},
    };
    for (const auto& c : words) {
        EXPECT_EQ(spanned(text, text.wordStartingAt(c.offset)), c.fromStart) << c.offset;
        EXPECT_EQ(spanned(text, text.wordEndingAt(c.offset)), c.toEnd) << c.offset;
    }
    EXPECT_EQ(spanned(BusText(), BusText().wordStartingAt(0)), "");
}

}  // namespace
