// A refused request closes the innermost modal dialog under the main frame, and nothing else.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/weakref.h>

#include <functional>

#include "app/thread_events.h"
#include "tests/app/InProcessApp.h"
#include "tests/support/FakeCardMgr.h"

using namespace tavo::test;

namespace {

constexpr int kEndedByTest = 4242;

class RequestRejectedGuiTest : public InProcessAppTest {
protected:
    // Shows a modal dialog under parent and runs step inside its loop; returns its end code.
    static int showModal(wxWindow* parent, const std::function<void(wxDialog&)>& step) {
        wxDialog dialog(parent, wxID_ANY, "modal");
        return showModalAndDrive(dialog, step);
    }

    // The rejection as the state machine sends it, then the time for the close to arrive; the dialog
    // still open afterwards is ended by the test.
    static void rejectThenEnd(MyApp& app, wxDialog& dialog) {
        postRequestRejected(&app);
        dialog.CallAfter([&dialog] {
            flushEvents();
            if (dialog.IsModal()) {
                dialog.EndModal(kEndedByTest);
            }
        });
    }

    FakeCardMgr cards;
};

TEST_F(RequestRejectedGuiTest, TheInnerOfTwoModalDialogsUnderTheFrameIsClosed) {
    InProcessApp app;
    int inner = 0;
    const int outer = showModal(app->mainFrame(), [&](wxDialog& outerDialog) {
        inner = showModal(&outerDialog, [&](wxDialog& innerDialog) { rejectThenEnd(app.app(), innerDialog); });
        // The outer one is untouched: it still runs until the test ends it.
        EXPECT_TRUE(outerDialog.IsModal());
        outerDialog.EndModal(kEndedByTest);
    });
    EXPECT_EQ(inner, wxID_CANCEL) << "the close of the caption, as the dialog handles it";
    EXPECT_EQ(outer, kEndedByTest);
    EXPECT_NE(app->mainFrame(), nullptr);
}

TEST_F(RequestRejectedGuiTest, AModalDialogWithoutParentIsLeftOpen) {
    InProcessApp app;
    EXPECT_EQ(showModal(nullptr, [&](wxDialog& dialog) { rejectThenEnd(app.app(), dialog); }), kEndedByTest);
}

TEST_F(RequestRejectedGuiTest, WithoutAModalDialogTheFrameStays) {
    InProcessApp app;
    const wxWeakRef<wxWindow> frame = app->mainFrame();
    // A modeless dialog under the frame is not what the rejection closes either.
    auto* modeless = new wxDialog(frame.get(), wxID_ANY, "modeless");
    modeless->Show();
    postRequestRejected(&app.app());
    flushEvents();
    EXPECT_TRUE(frame);
    EXPECT_EQ(app->mainFrame(), frame.get());
    EXPECT_TRUE(modeless->IsShown());
    EXPECT_FALSE(app->isExiting());
}

}  // namespace
