// Redaction of a 1 MiB service reply against a full Boost.JSON parse and serialisation of it.
#include <benchmark/benchmark.h>

#include <string>

#include <boost/json.hpp>

#include "core/Redaction.h"

namespace {

// About 1 MiB of account records, most members personal, some nested.
std::string largeBody() {
    std::string body = "{\"accounts\":[";
    for (int i = 0; body.size() < 1024 * 1024; ++i) {
        if (i > 0) {
            body += ',';
        }
        body += "{\"firstName\":\"Jan" + std::to_string(i) + "\",\"lastName\":\"Peeters\",\"rrn\":\"85073100" +
                std::to_string(i % 1000) +
                "\",\"status\":\"ACTIVE\",\"sessionId\":\"0f3c9a\",\"signingCertificate\":{\"der\":\"MIIB" +
                std::string(120, 'A') + "\",\"chain\":[\"MIIC\",\"MIID\"]},\"note\":\"plain text, kept\"}";
    }
    return body + "]}";
}

const std::string& body() {
    static const std::string text = largeBody();
    return text;
}

void BM_RedactLogPayload(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(redactLogPayload(body()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body().size()));
}
BENCHMARK(BM_RedactLogPayload)->Unit(benchmark::kMillisecond);

void BM_BoostJsonParseAndSerialise(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(boost::json::serialize(boost::json::parse(body())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body().size()));
}
BENCHMARK(BM_BoostJsonParseAndSerialise)->Unit(benchmark::kMillisecond);

}  // namespace
