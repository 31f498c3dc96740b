// The application object when the service or the update site does not answer: start-up, a request
// and the daily check go on after the update check's bound, and the exit command ends a call in flight
// and lets nothing be asked after.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/MyFrame.h"
#include "app/MyTaskBarIcon.h"
#include "app/RequestResult.h"
#include "app/app_state.h"
#include "app/update_prompt.h"
#include "backend/account_calls.h"
#include "core/Settings.h"
#include "core/TavoException.h"
#include "tests/app/InProcessApp.h"
#include "tests/support/FakeCardMgr.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/SilentHost.h"
#include "ui/common/MyErrMsgDialog.h"
#include "ui/common/WorkerThreads.h"

using namespace tavo::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tavo::standin::ServiceWorld;

namespace {

// A POSIX zone in which it is 09:00:00 local time at most `lead` from now (and a second less at least).
std::string zoneWhereItIsNineIn(std::chrono::seconds lead) {
    const auto at = std::chrono::system_clock::now() + lead;
    const long long utc = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count() % 86400;
    const long long west = ((utc - 9 * 3600) % 86400 + 86400) % 86400;  // local time = UTC - west
    char zone[32];
    std::snprintf(zone, sizeof zone, "TST+%02lld:%02lld:%02lld", west / 3600, west / 60 % 60, west % 60);
    return zone;
}

// The process's time zone while it lives.
class ZoneOverride {
public:
    explicit ZoneOverride(const std::string& zone) {
        if (const char* current = std::getenv("TZ")) {
            previous_ = current;
        }
        setenv("TZ", zone.c_str(), 1);
        tzset();
    }
    ~ZoneOverride() {
        if (previous_) {
            setenv("TZ", previous_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ZoneOverride(const ZoneOverride&) = delete;
    ZoneOverride& operator=(const ZoneOverride&) = delete;

private:
    std::optional<std::string> previous_;
};

// Every update check waits for the silent site only as long as its test bound.
class SilentUpdateSite : public InProcessAppTest {
protected:
    static constexpr auto kCheckLimit = 500ms;
    // Far under the transfer's own time-out (60 s), far over kCheckLimit on a loaded machine.
    static constexpr auto kGaveUp = 20s;

    void SetUp() override {
        InProcessAppTest::SetUp();
        setenv("TAVO_UPDATE_HOST", silentSite.host().c_str(), 1);
        setUpdateCheckLimit(kCheckLimit);
    }
    void TearDown() override {
        setUpdateCheckLimit(kUpdateCheckLimit);
        InProcessAppTest::TearDown();
    }

    static Clock::duration timed(const std::function<void()>& action) {
        const auto started = Clock::now();
        action();
        return Clock::now() - started;
    }

    SilentHost silentSite;
    FakeCardMgr cards;
};

TEST_F(SilentUpdateSite, StartUpGivesUpTheCheckAtItsBoundAndGoesOn) {
    std::unique_ptr<InProcessApp> app;
    const auto took = timed([&] { app = std::make_unique<InProcessApp>(); });
    EXPECT_TRUE(silentSite.waitForConnection(0ms)) << "the site was not asked";
    EXPECT_NE((*app)->mainFrame(), nullptr);
    EXPECT_LT(took, kGaveUp);
    EXPECT_TRUE(log_.contains("Launch update check failed: The server call timed out. Please try again later."))
        << log_.text();
}

// The check at the start of a request: the request goes on to its first dialog after the bound.
TEST_F(SilentUpdateSite, ARequestGivesUpTheCheckAtItsBoundAndGoesOn) {
    InProcessApp app;
    auto outcome = std::make_shared<CertificateRequestResult>();
    bool dialogShown = false;
    ModalDriver user;
    user.then([&](wxDialog& first) {
        dialogShown = true;
        first.EndModal(wxID_CANCEL);
    });
    const auto took = timed([&] {
        sendAppEvent(GetCertificateEvent{&app->mainFrame()->taskBarIcon(), outcome, 0, false});
        EXPECT_TRUE(runEventsUntil([&] { return outcome->ready; }, 60s)) << "the request did not end";
    });
    EXPECT_TRUE(dialogShown);
    EXPECT_LT(took, kGaveUp);
    EXPECT_TRUE(log_.contains("Update check failed: The server call timed out. Please try again later."))
        << log_.text();
}

// The daily check: the process's zone is set so that 09:00 local time comes seconds from now, and the
// check is scheduled again for it.
TEST_F(SilentUpdateSite, TheDailyCheckGivesUpAtItsBound) {
    InProcessApp app;
    const ZoneOverride nineSoon(zoneWhereItIsNineIn(5s));
    app->scheduleUpdateCheck();
    const auto due = Clock::now() + untilUpdateCheck(wxDateTime::UNow());
    ASSERT_LT(due - Clock::now(), 10s) << "the daily check is not due soon";
    const std::string failed = "Daily update check failed: The server call timed out. Please try again later.";
    EXPECT_TRUE(runEventsUntil([&] { return log_.contains(failed); }, 60s)) << log_.text();
    EXPECT_LT(Clock::now() - due, kGaveUp);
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
