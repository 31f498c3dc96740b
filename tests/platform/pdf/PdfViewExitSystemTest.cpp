// A process that shows a page costing many seconds to render ends at once when its work is done: the
// PDF view's thread gives up the page instead of holding the process's end. The showing process is this
// test program again, started for one case of its own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/pdf/PdfView.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PdfViewProbe.h"
#include "tests/support/TestHome.h"

namespace {

using namespace std::chrono_literals;

constexpr char kChildFile[] = "TAVO_PDF_EXIT_FILE";
constexpr char kChildClosesView[] = "TAVO_PDF_EXIT_CLOSES_VIEW";

double seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The child: shows the file until the view's thread has spent a while on its page, closes the view or
// not, says so on its descriptor 3 and ends as a program does, through exit().
TEST(PdfViewExit, ChildShowsTheFileAndEnds) {
    const char* file = std::getenv(kChildFile);
    if (file == nullptr) {
        GTEST_SKIP() << "started by the case below";
    }
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    const tavo::platform::PdfView view = tavo::platform::createPdfView(file, "Agreement");
    ASSERT_NE(view.widget, nullptr) << view.failure;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 500);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view.widget));
    gtk_widget_show_all(window);
    // What this process used besides this thread is the view's thread rendering.
    const auto others = [] { return seconds(CLOCK_PROCESS_CPUTIME_ID) - seconds(CLOCK_THREAD_CPUTIME_ID); };
    const double before = others();
    const auto limit = std::chrono::steady_clock::now() + 120s;
    while (others() - before < 0.5 && std::chrono::steady_clock::now() < limit) {
        g_main_context_iteration(nullptr, FALSE);
        usleep(10000);
    }
    ASSERT_GE(others() - before, 0.5) << "the page was never rendered";
    if (std::getenv(kChildClosesView) != nullptr) {
        gtk_widget_destroy(window);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    const char line[] = "ending\n";
    ASSERT_EQ(write(3, line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
    std::exit(0);
}

// A thousand pages of two million strokes, each page several seconds to render (far more with the
// sanitizers): the process ends within a few seconds of its last step, the view closed first (as a
// dialog is when the program ends) or still open.
TEST(PdfViewExit, TheProcessEndsWithoutWaitingForAPage) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs a display";
    }
    const std::string path = (tavo::test::testHome() / "costly.pdf").string();
    std::ofstream(path, std::ios::binary) << tavo::test::costlyPdf(1000, 2000000);
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "view closed" : "view open");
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
        EXPECT_LT(ending, 5s) << std::chrono::duration<double>(ending).count() << " s";
    }
}

}  // namespace
