/*
 * Table-driven tests of two helpers that need no windows. ParseLinkMarkup splits text at [[...]]
 * into plain and link segments, and FitRectToArea places a rectangle inside an area. Each table
 * row names its own test through the instantiation's name lambda, and the PrintTo overloads make
 * failures readable. Per the table, unclosed or empty brackets stay plain, adjacent links merge,
 * and the first ]] closes a link even after a second [[.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "ui/common/PopupDialog.h"
#include "ui/common/TextLayout.h"

// GoogleTest finds a printer in the namespace of the type it prints.
static void PrintTo(const TextSegment& s, std::ostream* out) {
    *out << (s.isLink ? "link '" : "plain '") << s.text.utf8_string() << "'";
}

namespace {

struct MarkupCase {
    const char* name;
    const char* text;
    std::vector<TextSegment> expected;
};

// Only the input text is printed, so a failing row is identified by what was parsed.
void PrintTo(const MarkupCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

// Builds segments in the field order {text, isLink}.
TextSegment plain(const char* text) { return {text, false}; }
TextSegment link(const char* text) { return {text, true}; }

const MarkupCase kMarkup[] = {
    {"Empty", "", {}},
    {"Plain", "abc", {plain("abc")}},
    {"OnlyLink", "[[abc]]", {link("abc")}},
    {"TwoLinks",
     "See [[terms]] and [[privacy]].",
     {plain("See "), link("terms"), plain(" and "), link("privacy"), plain(".")}},
    {"Unclosed", "x [[y", {plain("x [[y")}},
    {"EmptyLink", "x [[]] y", {plain("x [[]] y")}},
    {"AdjacentLinksMerge", "[[a]][[b]]", {link("ab")}},
    {"CloseWithoutOpen", "a ]] b", {plain("a ]] b")}},
    {"NotNested", "[[a [[b]] c]]", {link("a [[b"), plain(" c]]")}},
    {"LinkAtEnd", "go [[here]]", {plain("go "), link("here")}},
};

class LinkMarkup : public ::testing::TestWithParam<MarkupCase> {};

// The text is converted from UTF-8 so each row's wxString is built the same way under any locale.
TEST_P(LinkMarkup, Segments) { EXPECT_EQ(ParseLinkMarkup(wxString::FromUTF8(GetParam().text)), GetParam().expected); }

// Each row's name becomes the test name, for example Texts/LinkMarkup.Segments/TwoLinks.
INSTANTIATE_TEST_SUITE_P(Texts, LinkMarkup, ::testing::ValuesIn(kMarkup),
                         [](const auto& info) { return std::string(info.param.name); });

struct FitCase {
    const char* name;
    wxRect rect;
    wxRect area;
    wxRect expected;
};

void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

// The expected rects show size clamped to the area first, then position moved in. PastRightEdge
// ends at 900+400 = 1300 > 1024 and moves to 1024-400 = 624. TallerThanArea's height of 900
// becomes 740 and its y moves to the area top, 28. OnePixelOut goes from 625 to 624.
const FitCase kFits[] = {
    {"Inside", {100, 100, 400, 300}, {0, 0, 1024, 740}, {100, 100, 400, 300}},
    {"WiderThanArea", {-50, 100, 1200, 300}, {0, 0, 1024, 740}, {0, 100, 1024, 300}},
    {"TallerThanArea", {100, 20, 400, 900}, {0, 28, 1024, 740}, {100, 28, 400, 740}},
    {"PastRightEdge", {900, 100, 400, 300}, {0, 0, 1024, 740}, {624, 100, 400, 300}},
    {"PastBottomEdge", {100, 600, 400, 300}, {0, 0, 1024, 740}, {100, 440, 400, 300}},
    {"LeftOfArea", {-30, -10, 400, 300}, {0, 0, 1024, 740}, {0, 0, 400, 300}},
    {"AreaWithOffset", {0, 0, 400, 300}, {1024, 30, 1280, 994}, {1024, 30, 400, 300}},
    {"FlushRightStaysPut", {624, 440, 400, 300}, {0, 0, 1024, 740}, {624, 440, 400, 300}},
    {"OnePixelOut", {625, 440, 400, 300}, {0, 0, 1024, 740}, {624, 440, 400, 300}},
};

class FitToArea : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitToArea, ShrinksThenMovesIn) {
    EXPECT_EQ(FitRectToArea(GetParam().rect, GetParam().area), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rectangles, FitToArea, ::testing::ValuesIn(kFits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
