#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/toplevel.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/MyApp.h"
#include "app/MyFrame.h"
#include "tests/backend/WorldFixture.h"
#include "tests/support/GuiTest.h"
#include "ui/common/WorkerThreads.h"

namespace tavo::test {

// The program's application object in this test process (on the GUI test main), started as the
// program starts (OnInit: settings, logger, transport, card manager, update check, frame, the request
// handlers) and shut down as at exit (OnExit). While it lives it is the toolkit's application
// instance, so the commands queued to "the application" and its deferred calls reach it; the test
// main's own object is put back afterwards. Build it inside a test, once the world it is to meet
// stands, one at a time; prepare sets the application's test hooks before it starts.
class InProcessApp {
public:
    explicit InProcessApp(const std::function<void(MyApp&)>& prepare = {}) : previous_(wxApp::GetInstance()) {
        flushEvents();  // nothing of the test main's application may be pending when it is set aside
        app_ = new MyApp;
        wxApp::SetInstance(app_);
        app_->SetAppName("tavo-in-process");  // the single-instance lock, in the test's home
        if (prepare) {
            prepare(*app_);
        }
        started_ = app_->OnInit();
        EXPECT_TRUE(started_) << "the application object did not start";
    }

    ~InProcessApp() {
        if (MyFrame* frame = app_->mainFrame()) {
            frame->Destroy();
        }
        flushEvents();
        if (started_) {
            // Shut-down leaves the process at once when a worker outlives its wait: the next case would
            // never run, and the run would look passed.
            if (!tavo::ui::waitForWorkers(kWorkerExitWait)) {
                ADD_FAILURE() << "a worker thread still runs at the end of the test";
                std::fflush(nullptr);
                std::_Exit(EXIT_FAILURE);
            }
            app_->OnExit();
        }
        for (wxWindow* window : wxTopLevelWindows) {
            window->Destroy();
        }
        flushEvents();
        delete app_;
        wxApp::SetInstance(previous_);
    }

    InProcessApp(const InProcessApp&) = delete;
    InProcessApp& operator=(const InProcessApp&) = delete;

    bool started() const { return started_; }
    MyApp& app() { return *app_; }
    MyApp* operator->() { return app_; }

    // The shown top-level dialogs.
    static int shownDialogs() {
        int shown = 0;
        for (wxWindow* window : wxTopLevelWindows) {
            shown += dynamic_cast<wxDialog*>(window) != nullptr && window->IsShown() && !window->IsBeingDeleted();
        }
        return shown;
    }

private:
    wxAppConsole* previous_;
    MyApp* app_ = nullptr;
    bool started_ = false;
};

// The stand-in service as the program's backend and update site (start-up checks for an update), for
// the application object to start on.
class InProcessAppTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        setenv("TAVO_UPDATE_HOST", service().host().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TAVO_UPDATE_HOST");
        WorldFixture::TearDown();
    }
};

}  // namespace tavo::test
