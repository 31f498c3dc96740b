// The PDF view against real files made here with cairo (pages, a title, a link), checked on the display
// against Poppler's own pdftoppm, driven with the real pointer and keyboard.
#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/nativewin.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/pdf/PdfView.h"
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
    return tavo::test::pdfOf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
         "<< /Filter /Standard /V 1 /R 2 /O <" + std::string(64, '1') + "> /U <" + std::string(64, '2') + "> /P -4 >>"},
        "/Encrypt 4 0 R /ID [<" + std::string(32, '3') + "> <" + std::string(32, '3') + ">]");
}

// One page of that media box (its four numbers as written) and content, in the standard Helvetica.
std::string onePagePdf(const std::string& mediaBox, const std::string& content) {
    return tavo::test::pdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox +
                                  "] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                              tavo::test::streamObject(content)});
}

// A few lines of text as a page's content.
const char kSomeText[] = "BT /F1 24 Tf 72 700 Td (The holder agrees.) Tj ET";

// Text of that many show-text operators, a letter each, in rows that run down the page and beyond it.
std::string manyTextOperators(int count) {
    std::string content = "BT /F1 6 Tf 8 TL 20 830 Td\n";
    for (int i = 1; i <= count; ++i) {
        content += i % 150 == 0 ? "(a) Tj T*\n" : "(a) Tj ";
    }
    return content + "ET";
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
    ASSERT_TRUE(runEventsUntil(
        [&] { return tavo::test::scrollPosition(view.widget()) == tavo::test::scrollEnd(view.widget()); }));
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
    user.MouseMove(
        view.onScreen(static_cast<int>((kLinkX + 20) * scale), static_cast<int>((kLinkTop + kLinkHeight / 2) * scale)));
    user.MouseClick();
    ASSERT_TRUE(runEventsUntil([&] { return tavo::test::hasKeyboardFocus(view.widget()); }));
    tavo::test::flushEvents();
    EXPECT_TRUE(opener.calls().empty());
    EXPECT_EQ(wxTopLevelWindows.size(), windows);
    EXPECT_EQ(tavo::test::scrollPosition(view.widget()), 0);
    EXPECT_TRUE(showsPage(view, path, 1));
}

// Its name is the document's title, else the caller's name for it; its description, once a client has
// asked for the text, the document's text.
TEST(PdfView, AScreenReaderGetsTheTitleAndTheText) {
    tavo::test::ExclusiveInput input;
    const std::string titled = makePdf("titled.pdf", 2, {"Subscriber agreement 2026", false, 0});
    ViewFrame view(titled, wxSize(300, 300));
    EXPECT_EQ(tavo::test::accessibleName(view.widget()), "Subscriber agreement 2026");
    tavo::test::accessibleText(view.widget());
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

// Every file below the folder with its size and time of change.
std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> filesUnder(
    const std::filesystem::path& folder) {
    std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[entry.path().string()] = {entry.file_size(), entry.last_write_time()};
        }
    }
    return files;
}

// The signing step in small: the agreement's view, and under it the footer with its button.
struct AgreementDialog {
    explicit AgreementDialog(const std::string& path)
        : dialog(nullptr, wxID_ANY, "agreement", wxDefaultPosition, wxSize(800, 700)) {
        const auto view = tavo::platform::createPdfView(path, "Agreement");
        if (view.widget == nullptr) {
            throw std::runtime_error("no view: " + view.failure);
        }
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        window = new wxNativeWindow(&dialog, 7403, static_cast<wxNativeWindowHandle>(view.widget));
        sizer->Add(window, 1, wxEXPAND);
        footer = new wxButton(&dialog, wxID_ANY, "Sign up for a subscription");
        sizer->Add(footer, 0, wxALL, 10);
        dialog.SetSizer(sizer);
        // As the program's dialogs: Escape ends it.
        dialog.Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
            if (event.GetKeyCode() == WXK_ESCAPE) {
                dialog.EndModal(wxID_CANCEL);
            } else {
                event.Skip();
            }
        });
    }

    wxDialog dialog;
    wxWindow* window;
    wxButton* footer;
};

// Pages of sizes outside what PDF allows and a page that is slow to render: the dialog still answers
// Escape at once, everything after the view is still drawn, the view has a length, and nothing is saved.
TEST(PdfView, HostilePagesLeaveTheDialogAnsweringAndItsFooterDrawn) {
    const std::string huge = "1" + std::string(300, '0');
    const std::string tiny = "0." + std::string(319, '0') + "1";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"huge-width.pdf", onePagePdf("0 0 " + huge + " 842", kSomeText)},
        {"tiny-width.pdf", onePagePdf("0 0 " + tiny + " 842", kSomeText)},
        {"huge-height.pdf", onePagePdf("0 0 595 " + huge, kSomeText)},
        {"tiny-both.pdf", onePagePdf("0 0 " + tiny + " " + tiny, kSomeText)},
        {"slow-page.pdf", onePagePdf("0 0 595 842", manyTextOperators(300000))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile(c.name, c.bytes);
        const auto filesBefore = filesUnder(tavo::test::testHome());
        {
            AgreementDialog agreement(path);
            tavo::test::WindowDrawing drawing;
            double length = 0;
            const auto shown = std::chrono::steady_clock::now();
            const int result = tavo::test::showModalAndDrive(
                agreement.dialog,
                [&](wxDialog& d) {
                    runEventsUntil([&] {
                        return tavo::test::pageAreaHeight(agreement.window->GetHandle()) > 1 &&
                               agreement.footer->GetSize().y > 1;
                    });
                    tavo::test::flushEvents();
                    drawing = tavo::test::drawWindow(d.GetHandle(), agreement.footer->GetHandle());
                    length = tavo::test::documentLength(agreement.window->GetHandle());
                    tavo::test::pressKey(d, WXK_ESCAPE);
                },
                10s);
            const auto answered = std::chrono::steady_clock::now() - shown;
            EXPECT_EQ(result, wxID_CANCEL);
            EXPECT_LT(answered, 1s) << std::chrono::duration<double>(answered).count() << " s";
            EXPECT_TRUE(drawing.contextIntact);
            EXPECT_GT(tavo::test::inkOf(drawing.part), 0.01);
            EXPECT_GT(length, 0);
            EXPECT_TRUE(std::isfinite(length));
        }
        tavo::test::flushEvents();
        EXPECT_EQ(filesUnder(tavo::test::testHome()), filesBefore);
    }
}

// No agreement has a thousand pages: a longer document is refused at once, before its pages are read.
TEST(PdfView, ADocumentOfMorePagesThanAnAgreementHasIsRefused) {
    const struct {
        int pages;
        bool shown;
    } cases[] = {{1000, true}, {1001, false}};
    for (const auto& c : cases) {
        const std::string path =
            writeFile("pages-" + std::to_string(c.pages) + ".pdf", tavo::test::pdfOfPages(c.pages));
        const auto start = std::chrono::steady_clock::now();
        const auto view = tavo::platform::createPdfView(path, "Agreement");
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(view.widget != nullptr, c.shown) << c.pages;
        EXPECT_LT(elapsed, 1s) << c.pages;
        if (view.widget != nullptr) {
            g_object_ref_sink(view.widget);
            gtk_widget_destroy(GTK_WIDGET(view.widget));
            g_object_unref(view.widget);
        } else {
            EXPECT_NE(view.failure.find("1001 pages"), std::string::npos) << view.failure;
        }
    }
}

// A page that takes long to render is rendered once: drawn again, or scrolled away and back, it is
// shown at once.
TEST(PdfView, ARenderedPageIsKeptWhileTheViewStaysTheSameWidth) {
    tavo::test::ExclusiveInput input;
    const std::string slowPage = tavo::test::streamObject(manyTextOperators(200000));
    const std::string path = writeFile(
        "slow.pdf",
        tavo::test::pdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources 5 0 R /Contents 6 0 R >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources 5 0 R /Contents 7 0 R >>",
                           "<< /Font << /F1 8 0 R >> >>", slowPage, slowPage,
                           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
    ViewFrame view(wxSize(420, 400));
    void* widget = nullptr;
    const auto inkAtTop = [&] {
        const tavo::test::GreyPicture shown = tavo::test::shownPages(widget);
        return tavo::test::inkOf(shown.part(0, 0, shown.width, 100)) > 0.01;
    };
    const auto start = std::chrono::steady_clock::now();
    view.open(path);
    widget = view.widget();
    ASSERT_TRUE(runEventsUntil([&] { return tavo::test::pageAreaHeight(widget) > 1 && inkAtTop(); }, 120s));
    const auto firstRender = std::chrono::steady_clock::now() - start;
    const auto drawnAtOnce = [&](const char* when) {
        const auto drawStart = std::chrono::steady_clock::now();
        EXPECT_TRUE(inkAtTop()) << when;
        const auto drawing = std::chrono::steady_clock::now() - drawStart;
        EXPECT_LT(drawing, firstRender / 4)
            << when << ": " << std::chrono::duration<double>(drawing).count() << " s, the first time "
            << std::chrono::duration<double>(firstRender).count() << " s";
    };
    drawnAtOnce("drawn again");
    wxUIActionSimulator user;
    user.MouseMove(view.onScreen(100, 100));
    user.MouseClick();
    ASSERT_TRUE(runEventsUntil([&] { return tavo::test::hasKeyboardFocus(widget); }));
    tavo::test::dispatchKey(*view.frame, WXK_END);
    ASSERT_TRUE(runEventsUntil([&] { return tavo::test::scrollPosition(widget) == tavo::test::scrollEnd(widget); }));
    ASSERT_TRUE(runEventsUntil(inkAtTop, 120s));  // the second page
    tavo::test::dispatchKey(*view.frame, WXK_HOME);
    ASSERT_TRUE(runEventsUntil([&] { return tavo::test::scrollPosition(widget) == 0; }));
    drawnAtOnce("scrolled back");
}

// A screen reader reads the document's text line by line and word by word through the text interface.
TEST(PdfView, AScreenReaderReadsTheTextLineByLine) {
    tavo::test::ExclusiveInput input;
    ViewFrame view(makePdf("lines.pdf", 2), wxSize(300, 300));
    AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view.widget()));
    ASSERT_TRUE(ATK_IS_TEXT(accessible));
    AtkText* text = ATK_TEXT(accessible);
    const std::string sentence = "The holder agrees to the terms of the remote signing service.";
    std::vector<std::string> expected;
    for (const std::string page : {"Page 1", "Page 2"}) {
        expected.push_back(page);
        expected.insert(expected.end(), 8, sentence);
    }
    const auto owned = [](gchar* got) {
        std::string copy = got != nullptr ? got : "";
        g_free(got);
        return copy;
    };
    ASSERT_TRUE(
        runEventsUntil([&] { return owned(atk_text_get_text(text, 0, -1)).find("Page 2") != std::string::npos; }, 30s));
    std::vector<std::string> lines;
    const int count = atk_text_get_character_count(text);
    for (int offset = 0; offset < count;) {
        int start = -1;
        int end = -1;
        std::string line = owned(atk_text_get_string_at_offset(text, offset, ATK_TEXT_GRANULARITY_LINE, &start, &end));
        ASSERT_EQ(start, offset);
        ASSERT_GT(end, start);
        EXPECT_EQ(owned(atk_text_get_text(text, start, end)), line);
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        lines.push_back(line);
        offset = end;
    }
    EXPECT_EQ(lines, expected);

    // The second line, "The holder agrees ...", word by word from its second word.
    const int secondLine = static_cast<int>(g_utf8_strlen("Page 1\n", -1));
    int start = -1;
    int end = -1;
    EXPECT_EQ(owned(atk_text_get_string_at_offset(text, secondLine + 5, ATK_TEXT_GRANULARITY_WORD, &start, &end)),
              "holder ");
    EXPECT_EQ(start, secondLine + 4);
    // The older call, which the bus still serves.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    EXPECT_EQ(owned(atk_text_get_text_at_offset(text, secondLine + 5, ATK_TEXT_BOUNDARY_LINE_START, &start, &end)),
              sentence + "\n");
    G_GNUC_END_IGNORE_DEPRECATIONS
    EXPECT_EQ(atk_text_get_character_at_offset(text, secondLine), gunichar('T'));
    EXPECT_EQ(owned(atk_text_get_string_at_offset(text, 3, ATK_TEXT_GRANULARITY_CHAR, &start, &end)), "e");
    EXPECT_EQ(atk_text_get_caret_offset(text), 0);
    EXPECT_TRUE(atk_text_set_caret_offset(text, secondLine));
    EXPECT_EQ(atk_text_get_caret_offset(text), secondLine);
}

}  // namespace

namespace {

std::string owned(gchar* got) {
    std::string copy = got != nullptr ? got : "";
    g_free(got);
    return copy;
}

bool holdsPage(AtkText* text, const std::string& page) {
    return owned(atk_text_get_text(text, 0, -1)).find(page) != std::string::npos;
}

// Nothing reads the text of a document that no one asks the text interface for; reading its
// description, which needs no client, is no such question. Both views' text comes from the one
// PDF thread, which takes the views in the order they were made: by the time the second view's text is
// whole, the first's would be too, had it been gathered.
TEST(PdfView, TheTextIsGatheredOnlyOnceTheAccessibilityBusAsksForIt) {
    ViewFrame unasked(makePdf("unasked.pdf", 3), wxSize(300, 300));
    ViewFrame asked(makePdf("asked.pdf", 3), wxSize(300, 300));
    EXPECT_EQ(tavo::test::accessibleDescription(unasked.widget()), "");
    AtkText* askedText = ATK_TEXT(gtk_widget_get_accessible(GTK_WIDGET(asked.widget())));
    ASSERT_TRUE(runEventsUntil([&] { return holdsPage(askedText, "Page 3"); }, 30s));
    tavo::test::flushEvents();
    EXPECT_EQ(tavo::test::gatheredText(unasked.widget()), "");
    EXPECT_EQ(tavo::test::accessibleDescription(unasked.widget()), "");
}

// Down and Up move the caret a line on and back and scroll by as much as the lines lie apart, Page Down
// to a line in sight a view further, End to the last line's start; each move is told to the bus and the caret's line
// lies where the view shows it.
TEST(PdfView, TheKeysMoveTheCaretByLineAndItsTextIsPlacedInTheView) {
    tavo::test::ExclusiveInput input;
    std::vector<int> moves;  // outlives the view, whose caret moves it records until the view is gone
    ViewFrame view(makePdf("caret.pdf", 3), wxSize(420, 400));
    void* widget = view.widget();
    AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(widget));
    AtkText* text = ATK_TEXT(accessible);
    const gulong handler =
        g_signal_connect(accessible, "text-caret-moved", G_CALLBACK(+[](AtkText*, gint offset, gpointer seen) {
                             static_cast<std::vector<int>*>(seen)->push_back(offset);
                         }),
                         &moves);
    wxUIActionSimulator user;
    user.MouseMove(view.onScreen(100, 100));
    user.MouseClick();
    ASSERT_TRUE(runEventsUntil([&] { return tavo::test::hasKeyboardFocus(widget); }));
    ASSERT_TRUE(runEventsUntil([&] { return holdsPage(text, "Page 3"); }, 30s));
    const auto line = [&](int offset) {
        int start = -1;
        int end = -1;
        owned(atk_text_get_string_at_offset(text, offset, ATK_TEXT_GRANULARITY_LINE, &start, &end));
        return std::pair(start, end);
    };
    const auto placed = [&](int offset) {
        const auto [start, end] = line(offset);
        AtkTextRectangle box{};
        atk_text_get_range_extents(text, start, end, ATK_XY_SCREEN, &box);
        return tavo::test::ScreenBox{box.x, box.y, box.width, box.height};
    };
    const auto press = [&](int key) {
        const size_t before = moves.size();
        tavo::test::dispatchKey(*view.frame, key);
        EXPECT_TRUE(runEventsUntil([&] { return moves.size() > before; })) << key;
        return atk_text_get_caret_offset(text);
    };
    const tavo::test::ScreenBox area = tavo::test::pageAreaOnScreen(widget);
    EXPECT_TRUE(area.contains(placed(0))) << "the first line";

    const int second = line(0).second;
    const double top = tavo::test::scrollPosition(widget);
    EXPECT_EQ(press(WXK_DOWN), second);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back(), second);
    const double lineStep = tavo::test::scrollPosition(widget) - top;
    EXPECT_GT(lineStep, 0);
    EXPECT_EQ(press(WXK_DOWN), line(second).second);
    EXPECT_EQ(press(WXK_UP), second);
    EXPECT_EQ(tavo::test::scrollPosition(widget), top + lineStep);
    EXPECT_TRUE(area.contains(placed(second))) << "the second line";
    // "The holder agrees ..." starts an inch from the page's left edge.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    atk_text_get_character_extents(text, second, &x, &y, &width, &height, ATK_XY_SCREEN);
    const double scale = tavo::test::pageAreaWidth(widget) / kPageWidth;
    EXPECT_NEAR(x - area.x, 72 * scale, 3);
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);

    const int paged = press(WXK_PAGEDOWN);
    EXPECT_GT(paged, line(second).second);
    EXPECT_TRUE(area.contains(placed(paged))) << "a view further";
    EXPECT_EQ(press(WXK_END), line(atk_text_get_character_count(text)).first);
    EXPECT_TRUE(area.contains(placed(atk_text_get_caret_offset(text)))) << "the last line";
    EXPECT_EQ(press(WXK_HOME), 0);
    EXPECT_EQ(tavo::test::scrollPosition(widget), 0);
    g_signal_handler_disconnect(accessible, handler);
}

}  // namespace
