#pragma once

#include <gtest/gtest.h>

#include "app/MyApp.h"

namespace tavo::test {

// The program started in the test process as its users start it (MyApp::OnInit: settings, logger,
// transport, card manager, update check, frame, the request handlers) and ended as at exit
// (MyApp::OnExit). Needs the main of tests/support/AppTestMain.cpp. The program starts once per
// process, so each test that uses it runs in a process of its own (as CTest runs them).
class AppUnderTest {
public:
    AppUnderTest() {
        static bool started = false;
        if (started) {
            ADD_FAILURE() << "the program starts once per process: run one test per process";
            return;
        }
        started = true;
        running_ = wxTheApp->CallOnInit();
        EXPECT_TRUE(running_) << "the program did not start";
    }
    ~AppUnderTest() {
        if (running_) {
            wxGetApp().OnExit();
        }
    }
    AppUnderTest(const AppUnderTest&) = delete;
    AppUnderTest& operator=(const AppUnderTest&) = delete;

    bool running() const { return running_; }
    MyApp& app() { return wxGetApp(); }

private:
    bool running_ = false;
};

}  // namespace tavo::test
