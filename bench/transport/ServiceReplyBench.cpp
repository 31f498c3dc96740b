// What a large reply of the service costs a call, and how soon a stopped call leaves its wait for the
// transport. The report goes to standard error.
//   ./service_reply_bench account     getAccountStatus with a 30 MB firstName: the peak resident memory
//                                     the call adds, and the length of the name it gives back
//   ./service_reply_bench agreement   getAgreementFile with a 36 MB document, written to a private
//                                     file as onboarding hands it to the view: the peak it adds
//   ./service_reply_bench queued      a call queued behind another thread's 3 s exchange is stopped
//                                     0.5 s in: the time from the stop to its cancellation
// The stand-in service runs in a child process, so its copies of the reply are not counted.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include <wx/init.h>
#include <boost/json.hpp>

#include "backend/HttpTransport.h"
#include "backend/account_calls.h"
#include "backend/base64.h"
#include "bench/transport/ChildService.h"
#include "core/TavoException.h"
#include "platform/files/PrivateFiles.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tavo::standin::RecordedRequest;
using tavo::standin::ScriptedReply;

namespace {

constexpr std::size_t kNameBytes = 30'000'000;
constexpr std::size_t kAgreementBytes = 36'000'000;

std::string accountReply() {
    return boost::json::serialize(boost::json::object{
        {"status", "ACTIVE"}, {"firstName", std::string(kNameBytes, 'n')}, {"lastName", "B"}, {"rrnr", "85"}});
}

std::string agreementReply() {
    std::string document(kAgreementBytes, '\0');
    for (std::size_t i = 0; i < document.size(); ++i) {
        document[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    return "{\"bytes\":\"" + base64_encode(document) + "\"}";
}

void installRoutes(tavo::standin::SigningService& service) {
    const auto account = std::make_shared<const std::string>(accountReply());
    const auto agreement = std::make_shared<const std::string>(agreementReply());
    service.route("/rovirododuviz/rsign/getAccountStatus", [account](const RecordedRequest&) {
        return ScriptedReply{200, {}, *account};
    });
    service.route("/rovirododuviz/onboarding/getAgreementFile", [agreement](const RecordedRequest&) {
        return ScriptedReply{200, {}, *agreement};
    });
    service.route("/slow", [](const RecordedRequest&) {
        return ScriptedReply{200, {}, "late", std::chrono::milliseconds(3000)};
    });
    service.route("/next", [](const RecordedRequest&) { return ScriptedReply{200, {}, "next"}; });
}

void peakOf(const char* what, const std::function<std::string()>& call) {
    const long before = tavo::bench::statusKb("VmRSS");
    const std::string result = call();
    const long peak = tavo::bench::statusKb("VmHWM");
    std::fprintf(stderr, "%s: %s; resident before %ld kB, peak %ld kB (+%ld kB)\n", what, result.c_str(), before, peak,
                 peak - before);
}

void queued(const std::string& host) {
    std::thread ahead([&] {
        try {
            http_request(host, "/slow", {}, "");
        } catch (...) {
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::stop_source owner;
    Clock::time_point ended;
    std::string outcome = "reply";
    std::thread waiting([&] {
        const HttpStopScope scope(owner.get_token());
        try {
            http_request(host, "/next", {}, "");
        } catch (const UserCancelledException&) {
            outcome = "cancelled";
        } catch (...) {
            outcome = "failed";
        }
        ended = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto stopped = Clock::now();
    owner.request_stop();
    waiting.join();
    std::fprintf(
        stderr, "queued: %s %lld ms after the stop\n", outcome.c_str(),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(ended - stopped).count()));
    ahead.join();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "account" && mode != "agreement" && mode != "queued") {
        std::fprintf(stderr, "usage: service_reply_bench account|agreement|queued\n");
        return 2;
    }
    const fs::path home = fs::temp_directory_path() / ("tavo-service-reply-bench-" + std::to_string(getpid()));
    const tavo::bench::ChildService service(home, installRoutes);
    const std::string& host = service.host();
    wxInitializer toolkit;
    http_init();
    if (mode == "account") {
        peakOf("account status, 30 MB firstName", [] {
            const AccountStatus status = get_account_status("s", "en");
            return "full name of " + std::to_string(status.fullName.length()) + " characters";
        });
    } else if (mode == "agreement") {
        peakOf("agreement, 36 MB document", [&] {
            const std::string pdf = get_agreement_file("s", AppLanguage::English);
            std::string path;
            tavo::platform::writePrivateTemporaryFile(home.string(), "UserAgreement-", ".pdf", pdf, path);
            return std::to_string(pdf.size()) + " bytes written";
        });
    } else {
        queued(host);
    }
    http_cleanup();
    fs::remove_all(home);
    return 0;
}
