// The PDF view against real files made here with cairo (pages, a title, a link), checked on the display
// against Poppler's own pdftoppm, driven with the real pointer and keyboard.
#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/nativewin.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/PdfView.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GuiTest.h"
#include "tests/support/KeyDispatch.h"
#include "tests/support/KeyboardFocus.h"
#include "tests/support/PdfViewProbe.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/TestHome.h"

namespace {

using namespace std::chrono_literals;
using tavo::test::runEventsUntil;

constexpr double kPageWidth = 595;  // A4, in points
constexpr double kPageHeight = 842;
const char kLink[] = "https://example.invalid/terms";

std::string testFile(const std::string& name) { return (tavo::test::testHome() / name).string(); }

// What a made PDF holds beyond its pages.
struct PdfExtras {
    std::string title;
    // Page 1 links to kLink there (kLinkX, kLinkTop and kLinkHeight, in points from the top left).
    bool link = false;
    // Bytes of incompressible picture on each page.
    int pictureBytes = 0;
};

constexpr double kLinkX = 72;
constexpr double kLinkTop = 300;
constexpr double kLinkHeight = 40;

// A PDF as a word processor would write one: on each page its number in large letters and a few lines,
// lower on each page, so that no two pages look alike.
std::string makePdf(const std::string& name, int pages, const PdfExtras& options = {}) {
    const std::string path = testFile(name);
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), kPageWidth, kPageHeight);
    if (!options.title.empty()) {
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, options.title.c_str());
    }
    cairo_t* cr = cairo_create(surface);
    std::mt19937 noise(7);
    for (int page = 1; page <= pages; ++page) {
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 60);
        cairo_move_to(cr, 72, 160);
        cairo_show_text(cr, ("Page " + std::to_string(page)).c_str());
        cairo_set_font_size(cr, 14);
        for (int line = 0; line < 8; ++line) {
            cairo_move_to(cr, 72, 380 + page * 30 + line * 24);
            cairo_show_text(cr, "The holder agrees to the terms of the remote signing service.");
        }
        if (page == 1 && options.link) {
            cairo_tag_begin(cr, CAIRO_TAG_LINK, (std::string("uri='") + kLink + "'").c_str());
            cairo_set_font_size(cr, 32);
            cairo_move_to(cr, kLinkX, kLinkTop + kLinkHeight - 8);
            cairo_show_text(cr, "Read the terms online");
            cairo_tag_end(cr, CAIRO_TAG_LINK);
        }
        if (options.pictureBytes > 0) {
            const int side = static_cast<int>(std::sqrt(options.pictureBytes / 3.0));
            cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, side, side);
            unsigned char* data = cairo_image_surface_get_data(picture);
            for (int i = 0; i < side * cairo_image_surface_get_stride(picture); ++i) {
                data[i] = static_cast<unsigned char>(noise());
            }
            cairo_surface_mark_dirty(picture);
            cairo_save(cr);
            cairo_translate(cr, 72, 620);
            cairo_scale(cr, 150.0 / side, 150.0 / side);
            cairo_set_source_surface(cr, picture, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_surface_destroy(picture);
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return path;
}

std::string writeFile(const std::string& name, const std::string& bytes) {
    const std::string path = testFile(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A one-page PDF locked with a user password (the standard security handler, RC4 40 bit): without
// the password nothing of it can be read.
std::string encryptedPdf() {
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
        "<< /Filter /Standard /V 1 /R 2 /O <" + std::string(64, '1') + "> /U <" + std::string(64, '2') + "> /P -4 >>"};
    std::string pdf = "%PDF-1.4\n";
    std::string xref = "xref\n0 5\n0000000000 65535 f \n";
    for (size_t i = 0; i < objects.size(); ++i) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
        xref += entry;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t start = pdf.size();
    return pdf + xref + "trailer\n<< /Size 5 /Root 1 0 R /Encrypt 4 0 R /ID [<" + std::string(32, '3') + "> <" +
           std::string(32, '3') + ">] >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
}

// A frame in the screen's corner that holds nothing but the view, as the dialog holds it.
class ViewFrame {
public:
    explicit ViewFrame(wxSize size) {
        frame = new wxFrame(nullptr, wxID_ANY, "pdf", tavo::test::ExclusiveInput::corner(size), size);
        frame->SetSizer(new wxBoxSizer(wxVERTICAL));
        frame->Show();
        frame->Raise();
        EXPECT_TRUE(runEventsUntil([this] { return frame->IsShownOnScreen(); }));
    }
    ViewFrame(const std::string& path, wxSize size) : ViewFrame(size) {
        open(path);
        EXPECT_TRUE(runEventsUntil([this] { return tavo::test::pageAreaHeight(widget()) > 1; }));
        tavo::test::flushEvents();
    }
    ~ViewFrame() {
        frame->Destroy();
        tavo::test::flushEvents();
    }
    ViewFrame(const ViewFrame&) = delete;
    ViewFrame& operator=(const ViewFrame&) = delete;

    void open(const std::string& path) {
        const auto view = tavo::platform::createPdfView(path, "Agreement");
        if (view.widget == nullptr) {
            throw std::runtime_error("no view: " + view.failure);
        }
        window = new wxNativeWindow(frame, 7403, static_cast<wxNativeWindowHandle>(view.widget));
        frame->GetSizer()->Add(window, 1, wxEXPAND);
        frame->Layout();
    }

    void* widget() const { return window->GetHandle(); }

    // The page area's pixel at (x, y) on the screen.
    wxPoint onScreen(int x, int y) const { return window->GetScreenPosition() + wxPoint(x, y); }

    wxFrame* frame;
    wxWindow* window = nullptr;
};

::testing::AssertionResult showsPage(ViewFrame& view, const std::string& path, int page, bool atBottom = false) {
    return tavo::test::showsPage(view.widget(), path, page, atBottom);
}

TEST(PdfView, ShowsEveryPageAtItsWidthAsPopplerRendersIt) {
    tavo::test::ExclusiveInput input;
    const std::string path = makePdf("pages.pdf", 3);
    ViewFrame view(path, wxSize(420, 700));
    EXPECT_EQ(tavo::test::scrollPosition(view.widget()), 0);
    EXPECT_TRUE(showsPage(view, path, 1));
    wxUIActionSimulator user;
    user.MouseMove(view.onScreen(100, 100));
    user.MouseClick();
    ASSERT_TRUE(runEventsUntil([&] { return tavo::test::hasKeyboardFocus(view.widget()); }));
    tavo::test::dispatchKey(*view.frame, WXK_END);
    ASSERT_TRUE(runEventsUntil([&] { return tavo::test::scrollPosition(view.widget()) == tavo::test::scrollEnd(view.widget()); }));
    EXPECT_TRUE(showsPage(view, path, 3, true));
}

// Arrows a little, Page Up and Down nearly a view's height, Home and End to either end; the wheel too.
TEST(PdfView, TheKeyboardAndTheWheelScrollItOnceItHasTheFocus) {
    tavo::test::ExclusiveInput input;
    const std::string path = makePdf("keys.pdf", 5);
    ViewFrame view(path, wxSize(420, 400));
    void* widget = view.widget();
    wxUIActionSimulator user;
    user.MouseMove(view.onScreen(100, 100));
    user.MouseClick();
    ASSERT_TRUE(runEventsUntil([&] { return tavo::test::hasKeyboardFocus(widget); }));
    const double height = tavo::test::pageAreaHeight(widget);
    double before = 0;
    const auto moved = [&](int key) {
        before = tavo::test::scrollPosition(widget);
        tavo::test::dispatchKey(*view.frame, key);
        runEventsUntil([&] { return tavo::test::scrollPosition(widget) != before; }, 5s);
        return tavo::test::scrollPosition(widget) - before;
    };
    const double down = moved(WXK_DOWN);
    EXPECT_GT(down, 0);
    EXPECT_LT(down, height / 4);
    EXPECT_EQ(moved(WXK_UP), -down);
    const double pageDown = moved(WXK_PAGEDOWN);
    EXPECT_GT(pageDown, height / 2);
    EXPECT_LE(pageDown, height);
    EXPECT_EQ(moved(WXK_PAGEUP), -pageDown);
    moved(WXK_END);
    EXPECT_EQ(tavo::test::scrollPosition(widget), tavo::test::scrollEnd(widget));
    EXPECT_GT(tavo::test::scrollEnd(widget), 4 * height);
    moved(WXK_HOME);
    EXPECT_EQ(tavo::test::scrollPosition(widget), 0);
    user.MouseMove(view.onScreen(100, 100));
    tavo::test::ChildProcess wheel({"xdotool", "click", "5"});  // the wheel turned towards the user
    EXPECT_TRUE(runEventsUntil([&] { return tavo::test::scrollPosition(widget) > 0; }));
}

TEST(PdfView, AClickOnALinkOpensNothingAndMovesNothing) {
    tavo::test::ExclusiveInput input;
    tavo::test::RecordingOpener opener;
    const std::string path = makePdf("link.pdf", 2, {"", true, 0});
    ViewFrame view(path, wxSize(420, 700));
    const double scale = tavo::test::pageAreaWidth(view.widget()) / kPageWidth;
    const size_t windows = wxTopLevelWindows.size();
    wxUIActionSimulator user;
    user.MouseMove(view.onScreen(static_cast<int>((kLinkX + 20) * scale),
                                 static_cast<int>((kLinkTop + kLinkHeight / 2) * scale)));
    user.MouseClick();
    ASSERT_TRUE(runEventsUntil([&] { return tavo::test::hasKeyboardFocus(view.widget()); }));
    tavo::test::flushEvents();
    EXPECT_TRUE(opener.calls().empty());
    EXPECT_EQ(wxTopLevelWindows.size(), windows);
    EXPECT_EQ(tavo::test::scrollPosition(view.widget()), 0);
    EXPECT_TRUE(showsPage(view, path, 1));
}

// Its name is the document's title, else the caller's name for it; its description the document's text.
TEST(PdfView, AScreenReaderGetsTheTitleAndTheText) {
    tavo::test::ExclusiveInput input;
    const std::string titled = makePdf("titled.pdf", 2, {"Subscriber agreement 2026", false, 0});
    ViewFrame view(titled, wxSize(300, 300));
    EXPECT_EQ(tavo::test::accessibleName(view.widget()), "Subscriber agreement 2026");
    EXPECT_TRUE(runEventsUntil([&] { return !tavo::test::accessibleDescription(view.widget()).empty(); }));
    const std::string text = tavo::test::accessibleDescription(view.widget());
    EXPECT_NE(text.find("Page 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Page 2"), std::string::npos) << text;
    EXPECT_LT(text.find("Page 1"), text.find("Page 2"));
    EXPECT_NE(text.find("The holder agrees to the terms of the remote signing service."), std::string::npos);

    ViewFrame untitled(makePdf("untitled.pdf", 1), wxSize(300, 300));
    EXPECT_EQ(tavo::test::accessibleName(untitled.widget()), "Agreement");
}

TEST(PdfView, FilesPopplerCannotOpenGiveTheReasonAndNoView) {
    const std::string whole = makePdf("whole.pdf", 3);
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.pdf", ""},
        {"letter.pdf", "Dear holder,\nplease find the agreement attached.\n"},
        {"truncated.pdf", bytes.substr(0, bytes.size() / 2)},
        {"encrypted.pdf", encryptedPdf()},
    };
    for (const auto& c : cases) {
        const auto view = tavo::platform::createPdfView(writeFile(c.name, c.bytes), "Agreement");
        EXPECT_EQ(view.widget, nullptr) << c.name;
        EXPECT_FALSE(view.failure.empty()) << c.name;
    }
    EXPECT_EQ(tavo::platform::createPdfView(testFile("missing.pdf"), "Agreement").widget, nullptr);
}

// A 50-page agreement of 5 MiB shows its first page within a second: pages are drawn as they come into
// sight, the text for the accessibility bus gathered a page at a time afterwards.
TEST(PdfView, ALongAgreementOpensWithinASecond) {
    const std::string path = makePdf("long.pdf", 50, {"", false, 105 * 1024});
    ASSERT_GT(std::filesystem::file_size(path), 5u * 1024 * 1024);
    tavo::test::ExclusiveInput input;
    ViewFrame view(wxSize(420, 600));
    const auto start = std::chrono::steady_clock::now();
    view.open(path);
    // The first page's number is the darkest part of the top of the view.
    ASSERT_TRUE(runEventsUntil([&] {
        if (tavo::test::pageAreaHeight(view.widget()) < 100) {
            return false;  // not laid out yet
        }
        const tavo::test::GreyPicture shown = tavo::test::shownPages(view.widget());
        return tavo::test::inkOf(shown.part(0, 0, shown.width, 100)) > 0.001;
    }));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, 1s) << std::chrono::duration<double>(elapsed).count() << " s";
    EXPECT_TRUE(showsPage(view, path, 1));
}

// On a display scaled to twice the pixels the pages are drawn at the display's resolution, not enlarged.
TEST(PdfView, SharpOnAScaledDisplay) {
    tavo::test::ExclusiveInput input;
    ASSERT_TRUE(tavo::test::setDisplayScale(2));
    {
        const std::string path = makePdf("scaled.pdf", 1);
        // Twice as many device pixels: small enough for the screen.
        ViewFrame view(path, wxSize(200, 250));
        const tavo::test::GreyPicture shown = tavo::test::shownPages(view.widget());
        EXPECT_EQ(shown.width, 2 * tavo::test::pageAreaWidth(view.widget()));
        EXPECT_TRUE(showsPage(view, path, 1));
    }
    tavo::test::setDisplayScale(1);
}

}  // namespace
