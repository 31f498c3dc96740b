// Main of the tests that run the program's own application object in the test process, on the display
// given by DISPLAY: the toolkit is started with MyApp as its application, and a test starts the
// program (AppUnderTest) once it has set up the world the program is to meet.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include "app/MyApp.h"
#include "tests/support/TestHome.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // CTest lists the tests of every program before any label runs, also where there is no display.
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    // Log reports go to standard error rather than into message boxes that nobody closes; a failed
    // toolkit assertion is a failed test.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxSetAssertHandler([](const wxString& file, int line, const wxString& function, const wxString& condition,
                          const wxString& message) {
        ADD_FAILURE_AT(file.utf8_string().c_str(), line)
            << "toolkit assertion in " << function << ": " << condition << " " << message;
    });
    if (!wxEntryStart(argc, argv)) {
        return 2;
    }
    tavo::test::installTestHome();
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}
