// Main of the GUI tests: a real application object on the display given by DISPLAY (Xvfb in CI).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include "tests/support/TestHome.h"

namespace {

class GuiTestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(GuiTestApp);

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        return 2;
    }
    tavo::test::installTestHome();
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
