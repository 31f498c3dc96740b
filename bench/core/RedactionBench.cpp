// Redaction of three typical service bodies against a full Boost.JSON parse and serialisation of each,
// and of growing bodies to show that the cost stays linear in the body size.
#include <benchmark/benchmark.h>

#include <string>

#include <boost/json.hpp>

#include "core/Redaction.h"
#include "tests/core/RedactionBodies.h"

namespace {

using tavo::test::accountStatusReply;
using tavo::test::certificates;
using tavo::test::consentRequest;

const std::string& body(int which) {
    static const std::string bodies[] = {accountStatusReply(), consentRequest(1000), certificates(1024 * 1024)};
    return bodies[which];
}

void setLabel(benchmark::State& state, int which) {
    static const char* const kNames[] = {"account status", "consent of 1000 hashes", "1 MiB of certificates"};
    state.SetLabel(kNames[which]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body(which).size()));
}

void BM_RedactLogPayload(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(redactLogPayload(body(which)));
    }
    setLabel(state, which);
}
BENCHMARK(BM_RedactLogPayload)->DenseRange(0, 2);

// The anchor: parse, then serialise into a buffer of the body's size. Boost's serialize() helper is
// not used: in this Boost it grows its result slowly on long strings (40 times slower on the
// certificates), which would flatter the comparison.
std::string parseAndSerialise(const std::string& text) {
    const boost::json::value value = boost::json::parse(text);
    boost::json::serializer serializer;
    serializer.reset(&value);
    std::string out(text.size() + 64, '\0');
    size_t length = 0;
    while (!serializer.done()) {
        if (length == out.size()) {
            out.resize(out.size() * 2);
        }
        length += serializer.read(out.data() + length, out.size() - length).size();
    }
    out.resize(length);
    return out;
}

void BM_BoostJsonParseAndSerialise(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseAndSerialise(body(which)));
    }
    setLabel(state, which);
}
BENCHMARK(BM_BoostJsonParseAndSerialise)->DenseRange(0, 2);

void BM_RedactCertificatesBySize(benchmark::State& state) {
    const std::string text = certificates(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(redactLogPayload(text));
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RedactCertificatesBySize)->RangeMultiplier(4)->Range(64 << 10, 4 << 20)->Complexity();

void BM_RedactConsentBySize(benchmark::State& state) {
    const std::string text = consentRequest(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(redactLogPayload(text));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RedactConsentBySize)->RangeMultiplier(4)->Range(250, 16000)->Complexity();

}  // namespace
