// Main of the GUI tests: a real application object on a display of the process's own (Xvfb). Test
// programs run side by side: on a shared display a window of one would take the keyboard's focus or a
// click from another.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "tests/support/TestHome.h"
#include "tests/support/XvfbDisplay.h"

namespace {

class GuiTestApp : public wxApp {
public:
    bool OnInit() override {
        wxInitAllImageHandlers();
        // Log reports go to standard error rather than into message boxes that nobody closes.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        // A failed toolkit assertion is a failed test, not a dialog waiting for a click.
        wxSetAssertHandler([](const wxString& file, int line, const wxString& function, const wxString& condition,
                              const wxString& message) {
            ADD_FAILURE_AT(file.utf8_string().c_str(), line)
                << "toolkit assertion in " << function << ": " << condition << " " << message;
        });
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(GuiTestApp);

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // CTest lists the tests of every program before any label runs, also where there is no display.
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    // Static: it outlives the process's other connections to it, closed by static destructors.
    static const tavo::test::XvfbDisplay display;
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        return 2;
    }
    tavo::test::installTestHome();
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
