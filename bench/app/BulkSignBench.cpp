// The whole bulk-sign request of 100 hashes by card through the world (stand-in service, real card
// manager with a software card in a vpcd reader, the program in process answering its PIN dialog)
// against one card signature by the card layer's own signHash on the same card: the request makes one
// card signature and the service signs the hashes, so the ratio is what the request costs beyond its
// one card signature. Rounds interleaved.
//   DISPLAY=... [BULK_SIGN_BENCH_ROUNDS=N, default 9] bulk_sign_bench
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "card/CardMgr.h"
#include "tests/app/BulkSignWorld.h"

using namespace tavo::test;
using Clock = std::chrono::steady_clock;

namespace {

int rounds() {
    const char* value = std::getenv("BULK_SIGN_BENCH_ROUNDS");
    return value != nullptr ? std::max(1, std::atoi(value)) : 9;
}
constexpr size_t kBatch = 100;
constexpr int kOwnSignatures = 10;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class BulkSignBench : public BulkSignWorld {};

TEST_F(BulkSignBench, WholeRequestByCardAgainstOneCardSignature) {
    const auto cardCert = insertCard(card_);
    const auto signing = signedInEarlier(card_, cardCert);
    const auto documents = batch(kBatch, 32);
    const std::string hash = documents.front().hash;

    std::vector<double> requests;
    std::vector<double> own;
    const int count = rounds();
    for (int round = 0; round < count; ++round) {
        const Clock::time_point start = Clock::now();
        const auto outcome = request(signing->der, documents);
        requests.push_back(milliseconds(Clock::now() - start));
        ASSERT_EQ(outcome.index(), 0u);
        ASSERT_EQ(std::get<0>(outcome).size(), kBatch);

        const Clock::time_point ownStart = Clock::now();
        for (int i = 0; i < kOwnSignatures; ++i) {
            CardMgr::instance().signHash(cardCert, hash, kPin);
        }
        own.push_back(milliseconds(Clock::now() - ownStart) / kOwnSignatures);
    }
    const double whole = median(requests);
    const double signHash = median(own);
    std::cerr << "RESULT whole bulk-sign request of " << kBatch << " hashes by card: median " << whole << " ms, range "
              << *std::min_element(requests.begin(), requests.end()) << " - "
              << *std::max_element(requests.begin(), requests.end()) << " ms over " << count << " rounds\n"
              << "RESULT one card signature (CardMgr::signHash, mean of " << kOwnSignatures
              << " per round): median " << signHash << " ms\n"
              << "RESULT ratio whole request / one card signature: " << whole / signHash << "\n";
}

}  // namespace
