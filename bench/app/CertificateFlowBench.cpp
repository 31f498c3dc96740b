// The get-certificate request with a cached session (card in its reader, active account, the signing
// certificate cached but no longer in the store), from the command to the certificate in the store,
// against the sum of its steps timed one by one in the same world: the service calls, the virtual
// reader exchange and the store checks. The difference is what the road itself adds (state machine,
// thread events, cache, dialogs and notification). A second run lets the reader publish 30 ms late.
// Once without a session bus (as the tests run), then once with one of its own (without a
// notification server on it).
//   [CERTIFICATE_FLOW_BENCH_ROUNDS=N, default 30] certificate_flow_bench
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numeric>
#include <vector>

#include "app/certificate_flow.h"
#include "app/update_prompt.h"
#include "backend/account_calls.h"
#include "backend/auth_calls.h"
#include "card/CertStore.h"
#include "card/VirtualReaderClient.h"
#include "tests/app/CertificateFlowApp.h"
#include "tests/support/StatusNotifierWatcher.h"

namespace {

using namespace tavo::test;
using Clock = std::chrono::steady_clock;

int rounds() {
    const char* value = std::getenv("CERTIFICATE_FLOW_BENCH_ROUNDS");
    return value != nullptr ? std::max(1, std::atoi(value)) : 30;
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <typename Step>
double timed(Step&& step) {
    const auto start = Clock::now();
    step();
    return millisecondsSince(start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

class CertificateFlowBench : public CertificateFlowTest {
protected:
    void beforeStart() override { world().serviceWorld().setAccountActive(TestWorld::kHolderId, true); }

    void measure();

    // The request from the command until its outcome is back; the certificate is in the store by then.
    double road() {
        auto promise = std::make_shared<CertificateRequestResult>();
        const auto start = Clock::now();
        sendAppEvent(GetCertificateEvent{&icon(), promise, 0, false});
        EXPECT_TRUE(runEventsUntil([&] { return promise->ready; }, 60s));
        const double elapsed = millisecondsSince(start);
        EXPECT_TRUE(runEventsUntil([&] { return icon().isIdle(); }, 10s));
        flushEvents();
        EXPECT_NE(certificateOf(promise->result), nullptr);
        return elapsed;
    }

    // The same work, step by step: the update check, the sign-in means, the account status, the store
    // check that misses, the reader's eject and insert, and the store checked without pause until the
    // reader has published the certificate.
    double steps(const TavoCertificate& certificate, const AuthSession& session) {
        double sum = timed([] { checkForUpdateInFlow(); });
        sum += timed([] { get_auth_means(); });
        sum += timed([&] { get_account_status(session.id, getLanguage()); });
        sum += timed([&] { EXPECT_FALSE(isCertificateInStore(certificate.der)); });
        sum += timed([&] {
            ejectVirtualCard(certificate.der);
            insertVirtualCard(certificate.der, certificate.subCaDer, certificate.rootCaDer, false);
        });
        sum += timed([&] {
            while (!isCertificateInStore(certificate.der)) {
            }
        });
        return sum;
    }

    void report(const char* name, const std::vector<double>& roads, const std::vector<double>& sums) {
        std::vector<double> added(roads.size());
        std::transform(roads.begin(), roads.end(), sums.begin(), added.begin(), std::minus<>());
        std::fprintf(stderr,
                     "%s: request %.1f ms, its steps %.1f ms, added by the road %.1f ms (medians of %zu; added "
                     "ranges %.1f - %.1f)\n",
                     name, median(roads), median(sums), median(added), roads.size(),
                     *std::min_element(added.begin(), added.end()), *std::max_element(added.begin(), added.end()));
    }
};

void CertificateFlowBench::measure() {
    std::fprintf(stderr, "load before: %s; %s\n", loadAverage().c_str(),
                 std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr ? "a session bus" : "no session bus");
    app().setStoreWait(StoreWait{});  // the program's own, not the tests' short one
    const auto certificate = certificateOf(requestCertificate());  // the one PIN login
    ASSERT_NE(certificate, nullptr);
    const auto session = CertCache::instance().session(cardCertificate());
    ASSERT_NE(session, nullptr);
    user().on("LoginPINDialog", [](wxDialog& dialog) {
        ADD_FAILURE() << "the PIN was asked again";
        dialog.EndModal(wxID_CANCEL);
        return true;
    });

    struct Run {
        const char* name;
        std::chrono::milliseconds publishDelay;
    };
    for (const Run& run : {Run{"published at once", 0ms}, Run{"published after 30 ms", 30ms}}) {
        world().virtualReader().publishAfter(run.publishDelay);
        std::vector<double> roads;
        std::vector<double> sums;
        for (int round = 0; round < rounds(); ++round) {
            deleteCertificateFromStore(certificate->der);
            roads.push_back(road());
            deleteCertificateFromStore(certificate->der);
            sums.push_back(steps(*certificate, *session));
        }
        report(run.name, roads, sums);
    }
    // Of what the road adds: the desktop notification (where there is a session bus) and the creation
    // of the downloaded dialog.
    std::vector<double> notices;
    for (int round = 0; round < rounds(); ++round) {
        notices.push_back(timed([&] {
            notifyCertificateDownloaded(app().infoDialog(), app().mainFrame(), certificate, 0, AuthenticationMethod::Eid);
        }));
        flushEvents();
    }
    std::fprintf(stderr, "of which the notification and the downloaded dialog: %.1f ms (median of %d)\n",
                 median(notices), rounds());
    std::fprintf(stderr, "load after: %s\n", loadAverage().c_str());
}

TEST_F(CertificateFlowBench, CachedSessionRequestWithoutSessionBus) { measure(); }

class CertificateFlowBenchWithBus : public CertificateFlowBench {
protected:
    void beforeStart() override {
        bus_ = std::make_unique<PrivateSessionBus>();
        CertificateFlowBench::beforeStart();
    }

private:
    std::unique_ptr<PrivateSessionBus> bus_;
};

TEST_F(CertificateFlowBenchWithBus, CachedSessionRequestWithSessionBus) { measure(); }

}  // namespace
