// The application object when the service or the update site does not answer: start-up goes on after
// the update check's bound, and the exit command ends a call in flight and lets nothing be asked after.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "app/MyTaskBarIcon.h"
#include "backend/account_calls.h"
#include "core/Settings.h"
#include "core/TavoException.h"
#include "tests/app/InProcessApp.h"
#include "tests/support/FakeCardMgr.h"
#include "tests/support/SilentHost.h"
#include "ui/common/MyErrMsgDialog.h"
#include "ui/common/WorkerThreads.h"

using namespace tavo::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tavo::standin::ServiceWorld;

namespace {

class SilentUpdateSite : public InProcessAppTest {
protected:
    void SetUp() override {
        InProcessAppTest::SetUp();
        setenv("TAVO_UPDATE_HOST", silentSite.host().c_str(), 1);
    }

    SilentHost silentSite;
    FakeCardMgr cards;
};

TEST_F(SilentUpdateSite, StartUpGivesUpTheCheckAtItsBoundAndGoesOn) {
    const auto started = Clock::now();
    InProcessApp app([](MyApp& a) { a.setStartUpUpdateLimit(500ms); });
    const auto took = Clock::now() - started;
    EXPECT_TRUE(silentSite.waitForConnection(0ms)) << "the site was not asked";
    EXPECT_NE(app->mainFrame(), nullptr);
    EXPECT_LT(took, 20s) << "the transfer's own time-out is 60 s";
    EXPECT_TRUE(log_.contains("Launch update check failed: The server call timed out. Please try again later."))
        << log_.text();
}

class StalledService : public InProcessAppTest {
protected:
    std::size_t requestsTo(const std::string& path) {
        std::size_t count = 0;
        for (const auto& request : service().requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

    FakeCardMgr cards;
};

// The exit command, as Restart raises it, while a worker waits for the service.
TEST_F(StalledService, TheExitCommandEndsAWorkersCallAsACancellationAndAsksNothingMore) {
    InProcessApp app;
    service().queueReply(ServiceWorld::kGetAccountStatus, {200, {}, "{}", std::chrono::milliseconds(30s)});
    auto cancelled = std::make_shared<std::promise<bool>>();
    auto outcome = cancelled->get_future();
    tavo::ui::startWorker([cancelled, language = getLanguage()] {
        try {
            get_account_status("session", language);
            cancelled->set_value(false);
        } catch (const UserCancelledException&) {
            cancelled->set_value(true);
        } catch (...) {
            cancelled->set_value(false);
        }
    });
    ASSERT_TRUE(runEventsUntil([&] { return requestsTo(ServiceWorld::kGetAccountStatus) == 1; }, 10s));

    queueAppCommand(wxID_EXIT);
    flushEvents();
    EXPECT_TRUE(tavo::ui::waitForWorkers(5s)) << "the call waited for the service";
    ASSERT_EQ(outcome.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(outcome.get());

    // What the ended call would report is not shown.
    MyErrMsgDialog late(nullptr, Code::INTERNAL_ERROR, "too late", 8888, 0);
    EXPECT_EQ(showModalAndDrive(late, nullptr, 5s), wxID_CANCEL);
}

}  // namespace
