// Libraries that the program loads on their first use instead of at start-up: they are not in the
// process until then, and one that cannot be loaded gives its reason and a clean answer, never a crash.
// Each case runs in a process of its own (a death test that runs the test program again), since a
// library is loaded once per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/io/SystemProxy.h"
#include "platform/pdf/PdfView.h"
#include "platform/system/SharedLibrary.h"

namespace {

constexpr char kMissingLibrary[] = "libtavo-no-such-library.so.1";

bool mapped(const std::string& namePart) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(namePart) != std::string::npos;
}

// Runs check in a new process of this test program; the test passes when check returned true.
void inOwnProcess(bool (*check)()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(check() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// A library that cannot be loaded is tried once; its reason stays for later calls.
struct Counted {
    static inline int loads = 0;
    tavo::platform::SharedLibrary library;
    bool load(std::string& error) {
        ++loads;
        return library.load(kMissingLibrary, error);
    }
};

TEST(LoadedOnce, ALibraryThatDoesNotLoadGivesItsReasonAndIsNotTriedAgain) {
    std::string first;
    std::string second;
    EXPECT_EQ(tavo::platform::loadedOnce<Counted>(first), nullptr);
    EXPECT_EQ(tavo::platform::loadedOnce<Counted>(second), nullptr);
    EXPECT_NE(first.find(kMissingLibrary), std::string::npos) << first;
    EXPECT_EQ(second, first);
    EXPECT_EQ(Counted::loads, 1);
}

TEST(LazyPdfLibrary, IsLoadedWithTheFirstViewNotBefore) {
    inOwnProcess([] {
        const bool before = mapped("libpoppler");
        // A file that does not exist: the library is loaded, the view fails for the file.
        const auto view = tavo::platform::createPdfView("/nonexistent/agreement.pdf", "Agreement");
        const bool after = mapped("libpoppler-glib") && mapped("libpoppler.so");
        std::cerr << "before " << before << ", after " << after << ": " << view.failure << "\n";
        return !before && after && view.widget == nullptr && view.failure.find("could not be loaded") == std::string::npos;
    });
}

TEST(LazyPdfLibrary, WhenItCannotBeLoadedNoViewIsMadeAndTheReasonIsGiven) {
    inOwnProcess([] {
        tavo::platform::usePdfLibraryForTests(kMissingLibrary);
        const auto first = tavo::platform::createPdfView("/nonexistent/agreement.pdf", "Agreement");
        const auto second = tavo::platform::createPdfView("/nonexistent/agreement.pdf", "Agreement");
        std::cerr << first.failure << "\n";
        return first.widget == nullptr && second.widget == nullptr &&
               first.failure.find("the PDF library could not be loaded") == 0 &&
               first.failure.find(kMissingLibrary) != std::string::npos && second.failure == first.failure;
    });
}

TEST(LazyProxyLibrary, IsLoadedWithTheFirstLookupNotBefore) {
    inOwnProcess([] {
        const bool before = mapped("libproxy.so");
        std::string whyNot;
        const bool available = tavo::platform::systemProxyAvailable(whyNot);
        setenv("https_proxy", "http://proxy.example:3128", 1);
        const std::string proxy = tavo::platform::get_system_proxy_for_url("https://service.example/x");
        return !before && available && whyNot.empty() && mapped("libproxy.so") && proxy == "http://proxy.example:3128";
    });
}

TEST(LazyProxyLibrary, WhenItCannotBeLoadedTheConnectionIsDirectAndTheReasonIsGiven) {
    inOwnProcess([] {
        tavo::platform::useSystemProxyLibraryForTests(kMissingLibrary);
        setenv("https_proxy", "http://proxy.example:3128", 1);
        std::string whyNot;
        const bool available = tavo::platform::systemProxyAvailable(whyNot);
        const std::string proxy = tavo::platform::get_system_proxy_for_url("https://service.example/x");
        std::cerr << whyNot << "\n";
        return !available && whyNot.find(kMissingLibrary) != std::string::npos && proxy.empty();
    });
}

}  // namespace
