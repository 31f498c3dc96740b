/*
 * These tests draw the custom progress bar and rounded panel into an off-screen bitmap and check
 * pixels, so drawing is tested without showing a window. `drawn` hands a memory DC to a drawing
 * callback and turns the bitmap into an image, and `pixel` reads one RGB value from it. The
 * Widgets fixture gives each test its own parent frame and destroys it with events flushed.
 * ProgressFraction reuses the fixture with a table of value and maximum pairs.
 */
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <ostream>

#include "tests/support/GuiTest.h"
#include "ui/common/CustomProgressBar.h"
#include "ui/common/RoundedPanel.h"

namespace {

wxImage drawn(const std::function<void(wxDC&, const wxSize&)>& draw, const wxSize& size) {
    wxBitmap bitmap(size);
    {
        // The DC lives in its own scope because the bitmap stays selected into it until it is
        // destroyed, and the image is only taken after that.
        wxMemoryDC dc(bitmap);
        draw(dc, size);
    }
    return bitmap.ConvertToImage();
}

wxColour pixel(const wxImage& image, int x, int y) {
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

class Widgets : public ::testing::Test {
protected:
    void SetUp() override { frame = new wxFrame(nullptr, wxID_ANY, "widgets"); }
    void TearDown() override {
        frame->Destroy();
        tavo::test::flushEvents();
    }
    wxFrame* frame = nullptr;
};

struct ProgressCase {
    int value;
    int maximum;
    double fraction;
};

void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.value << " of " << c.maximum; }

class ProgressFraction : public Widgets, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressFraction, FillShareOfTheInnerWidth) {
    const ProgressCase& c = GetParam();
    auto* bar = new CustomProgressBar(frame);
    bar->SetProgress(c.value, c.maximum);
    // The fraction must match exactly, including the clamped and zero-maximum rows.
    EXPECT_DOUBLE_EQ(bar->GetFraction(), c.fraction);

    const wxSize size(200, 8);
    const wxImage image = drawn([bar](wxDC& dc, const wxSize& s) { bar->Draw(dc, s); }, size);
    // Inner pixels of the middle row: the blue fill from the left for the filled share, the track after.
    const wxColour fill(15, 108, 189);
    const wxColour track(240, 240, 240);
    int filled = 0;
    // Four pixels on each side are left out, so the inner width is 200-8 = 192.
    for (int x = 4; x < size.x - 4; ++x) {
        const wxColour colour = pixel(image, x, size.y / 2);
        if (colour == fill) {
            ++filled;
        } else {
            // Any inner pixel that is not the fill must be the track colour, and the streamed x
            // names the failing column.
            EXPECT_EQ(colour, track) << x;
        }
    }
    // Three pixels are allowed for rounding. For 1 of 3, 192/3 = 64 columns should be filled.
    EXPECT_NEAR(filled, c.fraction * (size.x - 8), 3);
}

const ProgressCase kProgress[] = {
    {0, 3, 0.0},
    {1, 3, 1.0 / 3},
    {2, 3, 2.0 / 3},
    {3, 3, 1.0},
    // No maximum: nothing to divide by, no fill.
    {1, 0, 0.0},
    {0, 0, 0.0},
    {2, -1, 0.0},
    // Outside 0..maximum: clamped.
    {5, 3, 1.0},
    {-1, 3, 0.0},
};

INSTANTIATE_TEST_SUITE_P(Values, ProgressFraction, ::testing::ValuesIn(kProgress), [](const auto& info) {
    // The +10 offsets keep minus signs out of test names, which allow only letters, digits and
    // underscores. {-1,3} becomes Value9Of13 and {2,-1} becomes Value12Of9.
    return "Value" + std::to_string(info.param.value + 10) + "Of" + std::to_string(info.param.maximum + 10);
});

TEST_F(Widgets, BarHeightSetsTheMinimumHeight) {
    auto* bar = new CustomProgressBar(frame);
    // By default the minimum height is 4 DIPs, scaled through FromDIP.
    EXPECT_EQ(bar->GetMinSize().y, bar->FromDIP(4));
    bar->SetBarHeight(8);
    EXPECT_EQ(bar->GetMinSize().y, bar->FromDIP(8));
}

TEST_F(Widgets, RoundedPanelShowsTheParentInItsCornersAndABorder) {
    frame->SetBackgroundColour(wxColour(250, 250, 250));
    auto* panel = new RoundedPanel(frame, wxID_ANY, wxTAB_TRAVERSAL, 4.0);
    panel->SetBackgroundColour(*wxWHITE);
    EXPECT_EQ(panel->GetBorderColour(), wxColour(200, 200, 200));
    const wxSize size(80, 40);
    const wxImage image = drawn([panel](wxDC& dc, const wxSize& s) { panel->Draw(dc, s); }, size);
    // Opposite corners show the frame's 250 grey rather than the panel's white.
    EXPECT_EQ(pixel(image, 0, 0), wxColour(250, 250, 250));
    EXPECT_EQ(pixel(image, size.x - 1, size.y - 1), wxColour(250, 250, 250));
    EXPECT_EQ(pixel(image, size.x / 2, size.y / 2), *wxWHITE);
    // The one-pixel border runs one pixel in from the edge.
    const wxColour border = pixel(image, 1, size.y / 2);
    // The tolerance covers antialiasing, but the border must still be darker than the parent's
    // background.
    EXPECT_NEAR(border.Red(), 200, 30);
    EXPECT_LT(border.Red(), 250);
}

}  // namespace
