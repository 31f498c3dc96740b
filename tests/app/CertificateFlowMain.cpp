// Main of the certificate request's end-to-end tests: the program's own application object, on the
// display that DISPLAY names. The application starts once per process, after the test's world, so
// every test runs in a process of its own: CTest starts one per test, and a run of several tests
// starts itself again for each.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/MyApp.h"
#include "tests/support/TestHome.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

namespace {

// One exact test name selects at most one test.
bool selectsOneTest(const std::string& filter) {
    return !filter.empty() && filter.find_first_of("*?:-") == std::string::npos;
}

// Runs this program once per registered test, each run given its own shard of one test (or none).
int runEachTestAlone(const std::vector<char*>& arguments) {
    const int total = ::testing::UnitTest::GetInstance()->total_test_count();
    int status = 0;
    for (int shard = 0; shard < total; ++shard) {
        const pid_t child = fork();
        if (child == 0) {
            setenv("GTEST_TOTAL_SHARDS", std::to_string(total).c_str(), 1);
            setenv("GTEST_SHARD_INDEX", std::to_string(shard).c_str(), 1);
            execv("/proc/self/exe", arguments.data());
            _exit(127);
        }
        int childStatus = 0;
        if (child < 0 || waitpid(child, &childStatus, 0) != child || !WIFEXITED(childStatus) ||
            WEXITSTATUS(childStatus) != 0) {
            status = 1;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    // CTest lists the tests of every program before any label runs, also where there is no display.
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    if (std::getenv("GTEST_SHARD_INDEX") == nullptr && !selectsOneTest(::testing::GTEST_FLAG(filter))) {
        return runEachTestAlone(arguments);
    }
    // A failed toolkit assertion is a failed test, not a dialog waiting for a click.
    wxSetAssertHandler([](const wxString& file, int line, const wxString& function, const wxString& condition,
                          const wxString& message) {
        ADD_FAILURE_AT(file.utf8_string().c_str(), line)
            << "toolkit assertion in " << function << ": " << condition << " " << message;
    });
    if (!wxEntryStart(argc, argv)) {
        return 2;
    }
    // Toolkit reports go to standard error rather than into message boxes that nobody closes.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    tavo::test::installTestHome();
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}
