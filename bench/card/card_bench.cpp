// Card manager figures: CPU time of an idle watcher, latency from a card's insertion to its
// recognition, and signHash on a SoftHSM2 token against pkcs11-tool --sign on the same token.
//   card_bench [idle seconds, default 30]
#include <sys/resource.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <thread>

#include "card/CardMgrImpl.h"
#include "card/CardObserver.h"
#include "card/Pkcs11MgrImpl.h"
#include "standins/soft-card/SoftCard.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/TestHome.h"

using namespace std::chrono;
using namespace tavo::test;

namespace {

constexpr char kReader[] = "Virtual PCD 00 00";

// Adds user and system CPU time of the whole process, all threads included, in seconds; the two
// microsecond fields are summed before dividing, so 1 s 600000 µs user plus 0 s 500000 µs system
// gives 2.1.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Time of the last recognized and ejected events.
class Stopwatch : public CardObserver {
public:
    void inserted(uint64_t) override {}
    void readFailed(uint64_t) override {}
    void ejected(uint64_t) override {}
    void recognized(uint64_t, std::shared_ptr<const TavoCertificate>) override { mark(recognized_); }
    void ejected(uint64_t, std::shared_ptr<const TavoCertificate>) override { mark(ejected_); }

    steady_clock::time_point waitRecognized() { return wait(recognized_); }
    steady_clock::time_point waitEjected() { return wait(ejected_); }

private:
    // The seen flag makes each wait consume one event: a callback that fires before wait is called
    // is still caught, and a stale one is never returned twice.
    struct Mark {
        bool seen = false;
        steady_clock::time_point at;
    };
    void mark(Mark& m) {
        {
            std::lock_guard lock(mutex_);
            // The time is taken inside the observer callback, so it marks when the manager
            // reported the event rather than when the waiting thread woke.
            m = {true, steady_clock::now()};
        }
        changed_.notify_all();
    }
    steady_clock::time_point wait(Mark& m) {
        std::unique_lock lock(mutex_);
        // The predicate form covers spurious wake-ups and an event already marked before the wait
        // began; if nothing arrives in 20 s the exception ends the bench through main.
        if (!changed_.wait_for(lock, seconds(20), [&] { return m.seen; })) {
            throw std::runtime_error("no card event within 20 s");
        }
        // Clearing the flag means the next wait needs a fresh event, which pairs each insertion in
        // watcherFigures with its own recognition.
        m.seen = false;
        return m.at;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    Mark recognized_;
    Mark ejected_;
};

// Registers a profile for the reader and starts the manager, then measures idle CPU and ten
// insertions against the Stopwatch's events.
void watcherFigures(const std::filesystem::path& home, int idleSeconds) {
    CardProfiles cards(home / "cards");
    cards.add("card", kReader);
    Pkcs11MgrImpl p11(TAVO_STANDIN_CARD_MODULE);
    CardMgrImpl mgr(tavo::platform::systemPcsc(), p11);
    Stopwatch stopwatch;
    mgr.addObserver(&stopwatch);
    if (!mgr.start()) {
        throw std::runtime_error("PC/SC unavailable: start pcscd with standins/soft-card/reader.conf.d");
    }
    // One second of settling keeps the manager's start-up work out of the idle CPU figure.
    std::this_thread::sleep_for(seconds(1));
    const double before = cpuSeconds();
    std::this_thread::sleep_for(seconds(idleSeconds));
    const double idle = cpuSeconds() - before;
    std::cerr << "RESULT idle: " << idle * 1000 << " ms CPU in " << idleSeconds << " s with 2 vpcd readers, no card\n";

    std::vector<double> latencies;
    for (int i = 0; i < 10; ++i) {
        // The clock starts before the soft card is built, so each latency includes the card's own
        // set-up.
        const auto inserted = steady_clock::now();
        auto card = std::make_unique<tavo::standin::SoftCard>(tavo::standin::kVpcdFirstPort, tavo::standin::eidAtr());
        latencies.push_back(duration<double, std::milli>(stopwatch.waitRecognized() - inserted).count());
        card.reset();
        // Waiting for the ejection before the next insertion keeps the next recognized event from
        // belonging to the previous card.
        stopwatch.waitEjected();
    }
    std::sort(latencies.begin(), latencies.end());
    // With ten sorted samples, index 5 is the upper of the two middle values.
    std::cerr << "RESULT insertion to recognized over 10 insertions: min " << latencies.front() << " ms, median "
              << latencies[5] << " ms, max " << latencies.back() << " ms\n";
    // The manager is stopped before the observer is removed.
    mgr.stop();
    mgr.removeObserver(&stopwatch);
}

// Averages 200 in-process signHash calls against 20 pkcs11-tool runs; if the 200 calls take 400
// ms, own is 2 ms per signature.
void signFigures(const std::filesystem::path& home) {
    SoftHsmToken token(KeyType::P256, true, true, home / "softhsm");
    Pkcs11MgrImpl p11(kSoftHsmModule);
    // at() throws when the token's description has no slot, which main reports and exits with 1.
    const CK_SLOT_ID slot = p11.getSlots({token.description()}).at(token.description());
    const std::string hash = hashOfSize(32);
    constexpr int kOwn = 200;
    auto start = steady_clock::now();
    for (int i = 0; i < kOwn; ++i) {
        p11.signHash(slot, hash, SoftHsmToken::pin());
    }
    const double own = duration<double, std::milli>(steady_clock::now() - start).count() / kOwn;

    const std::filesystem::path input = home / "hash.bin";
    std::ofstream(input, std::ios::binary) << hash;
    constexpr int kTool = 20;
    start = steady_clock::now();
    for (int i = 0; i < kTool; ++i) {
        run({"pkcs11-tool", "--module", kSoftHsmModule, "--token-label", "eid", "--login", "--pin", SoftHsmToken::pin(),
             "--sign", "--mechanism", "ECDSA", "--label", "Authentication", "--input-file", input.string(),
             "--output-file", (home / "sig.bin").string()});
    }
    // Each tool run includes starting a process, so the ratio tool/own compares a whole process
    // with one in-process signature.
    const double tool = duration<double, std::milli>(steady_clock::now() - start).count() / kTool;
    std::cerr << "RESULT signHash P-256 on SoftHSM2: " << own << " ms per signature (session, login, sign, logout; "
              << kOwn << " runs); pkcs11-tool --sign: " << tool << " ms per run (" << kTool
              << " runs, whole process); ratio tool/signHash " << tool / own << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    wxInitializer toolkit;
    // A non-numeric argument makes atoi return 0, so the idle measurement then lasts zero seconds.
    const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 30;
    try {
        TestHome home;
        signFigures(home.root());
        watcherFigures(home.root(), idleSeconds);
    } catch (const std::exception& e) {
        std::cerr << "card_bench: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
