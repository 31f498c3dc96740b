// A process that shows a page costing many seconds ends at once when its work is done: the PDF view's
// thread gives up the page instead of holding the process's end. And with the accessibility bridge on
// and no client, the view reads no text. The showing process is this test program again, started for
// one case of its own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/pdf/PdfView.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PdfViewProbe.h"
#include "tests/support/StatusNotifierWatcher.h"
#include "tests/support/TestHome.h"

namespace {

using namespace std::chrono_literals;

constexpr char kChildFile[] = "TAVO_PDF_EXIT_FILE";
constexpr char kChildClosesView[] = "TAVO_PDF_EXIT_CLOSES_VIEW";
constexpr char kBridgeChildFile[] = "TAVO_PDF_BRIDGE_FILE";

double seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs the main loop until done() holds or a minute has passed; done().
bool runUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!done() && std::chrono::steady_clock::now() < limit) {
        if (!g_main_context_iteration(nullptr, FALSE)) {
            usleep(10000);
        }
    }
    return done();
}

// Whether that name gets an owner on the bus within a minute.
bool nameOwned(const std::string& address, const char* name) {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    bool owned = false;
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (bus != nullptr && !owned && std::chrono::steady_clock::now() < limit) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply != nullptr) {
            gboolean has = FALSE;
            g_variant_get(reply, "(b)", &has);
            g_variant_unref(reply);
            owned = has != FALSE;
        }
        if (!owned) {
            usleep(20000);
        }
    }
    if (bus != nullptr) {
        g_object_unref(bus);
    }
    return owned;
}

GtkWidget* shownView(const char* file) {
    const tavo::platform::PdfView view = tavo::platform::createPdfView(file, "Agreement");
    if (view.widget == nullptr) {
        ADD_FAILURE() << view.failure;
        return nullptr;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 500);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view.widget));
    gtk_widget_show_all(window);
    return GTK_WIDGET(view.widget);
}

// The child: shows the file until the view's thread has spent a second on its page (past reading it),
// closes the view or not, says so on its descriptor 3 and ends as the program does when main returns.
TEST(PdfViewExit, ChildShowsTheFileAndEnds) {
    const char* file = std::getenv(kChildFile);
    if (file == nullptr) {
        GTEST_SKIP() << "started by the case below";
    }
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkWidget* view = shownView(file);
    ASSERT_NE(view, nullptr);
    // What this process used besides this thread is the view's thread drawing.
    const auto others = [] { return seconds(CLOCK_PROCESS_CPUTIME_ID) - seconds(CLOCK_THREAD_CPUTIME_ID); };
    const double before = others();
    ASSERT_TRUE(runUntil([&] { return others() - before >= 1.0; })) << "the page was never drawn";
    if (std::getenv(kChildClosesView) != nullptr) {
        gtk_widget_destroy(gtk_widget_get_toplevel(view));
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    const char line[] = "ending\n";
    ASSERT_EQ(write(3, line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
    std::exit(tavo::platform::endPdfThread(0));
}

// Pages that cost Poppler many seconds each, in the two ways that can be (far more with the
// sanitizers): a thousand pages of two million strokes, whose drawing reads the file all along, and a
// page of 30,000 words strewn over it, whose text Poppler lays out once it has read the page, with no
// read left to stop it. The process ends within a second of its last step, the view closed first (as a
// dialog is when the program ends) or still open.
TEST(PdfViewExit, TheProcessEndsWithoutWaitingForAPage) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs a display";
    }
    const std::string strokes = (tavo::test::testHome() / "strokes.pdf").string();
    std::ofstream(strokes, std::ios::binary) << tavo::test::costlyPdf(1000, 2000000);
    const std::string words = (tavo::test::testHome() / "words.pdf").string();
    std::ofstream(words, std::ios::binary) << tavo::test::strewnWordsPdf(1, 30000);
    const struct {
        std::string path;
        bool closed;
    } cases[] = {{words, true}, {words, false}, {strokes, true}};
    for (const auto& [path, closed] : cases) {
        SCOPED_TRACE(path + (closed ? ", view closed" : ", view open"));
        std::string line;
        // The one case in a process of its own, whatever shard this one is.
        std::vector<std::string> args = {
            "env", "-u", "GTEST_TOTAL_SHARDS", "-u", "GTEST_SHARD_INDEX", std::string(kChildFile) + "=" + path};
        if (closed) {
            args.push_back(std::string(kChildClosesView) + "=1");
        }
        args.insert(args.end(), {std::filesystem::read_symlink("/proc/self/exe").string(),
                                 "--gtest_filter=PdfViewExit.ChildShowsTheFileAndEnds"});
        const auto child = tavo::test::startAnnouncing(args, line);
        ASSERT_EQ(line, "ending");
        const auto lastStep = std::chrono::steady_clock::now();
        const auto status = child->waitForExit(60s);
        const auto ending = std::chrono::steady_clock::now() - lastStep;
        ASSERT_TRUE(status.has_value()) << "still running a minute after its last step";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        EXPECT_LT(ending, 1s) << std::chrono::duration<double>(ending).count() << " s";
    }
}

// The child: two views of the file under the accessibility bridge, which no client uses. The second's
// text is asked for as a client's call of the text interface reaches it; both views' text comes from the
// one PDF thread, which takes the views in the order they were made, so by the time the second view's
// text is whole, the first's would be too, had anything asked for it.
TEST(PdfViewExit, ChildShowsTwoViewsUnderTheBridge) {
    const char* file = std::getenv(kBridgeChildFile);
    if (file == nullptr) {
        GTEST_SKIP() << "started by the case below";
    }
    unsetenv("NO_AT_BRIDGE");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkWidget* unasked = shownView(file);
    GtkWidget* asked = shownView(file);
    ASSERT_TRUE(unasked != nullptr && asked != nullptr);
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(unasked) && gtk_widget_get_mapped(asked); }));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    AtkText* text = ATK_TEXT(gtk_widget_get_accessible(asked));
    EXPECT_EQ(atk_text_get_character_count(text), 0);  // asks for it
    ASSERT_TRUE(runUntil([&] { return !tavo::test::accessibleDescription(asked).empty(); }))
        << "the asked text was never whole";
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_GT(atk_text_get_character_count(text), 0);
    EXPECT_EQ(tavo::test::gatheredText(unasked), "");
    EXPECT_EQ(tavo::test::accessibleDescription(unasked), "");
    std::exit(::testing::Test::HasFailure() ? 1 : tavo::platform::endPdfThread(0));
}

// With the bridge on (its bus and registry running) and no client asking, no text is read: nothing the
// bridge does of itself, nor reading the view's description, asks the text interface for it.
TEST(PdfViewExit, WithTheBridgeOnAndNoClientNoTextIsRead) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs a display";
    }
    const std::string words = (tavo::test::testHome() / "words.pdf").string();
    std::ofstream(words, std::ios::binary) << tavo::test::strewnWordsPdf(3, 300);
    tavo::test::PrivateSessionBus bus;
    const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string accessibilityBus = "AT_SPI_BUS_ADDRESS=" + address;
    tavo::test::ChildProcess registry({"/usr/libexec/at-spi2-registryd"}, {}, -1, {accessibilityBus});
    ASSERT_TRUE(nameOwned(address, "org.a11y.atspi.Registry")) << "the registry did not start";
    const std::string output = (tavo::test::testHome() / "bridge-child.txt").string();
    tavo::test::ChildProcess child({"env", "-u", "GTEST_TOTAL_SHARDS", "-u", "GTEST_SHARD_INDEX",
                                    std::filesystem::read_symlink("/proc/self/exe").string(),
                                    "--gtest_filter=PdfViewExit.ChildShowsTwoViewsUnderTheBridge"},
                                   output, -1, {accessibilityBus, std::string(kBridgeChildFile) + "=" + words});
    const auto status = child.waitForExit(90s);
    std::ifstream in(output);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(status.has_value()) << said;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << said;
}

}  // namespace
