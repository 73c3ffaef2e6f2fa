// Decoding text lines of ten "%.4f" values, in memory. The lines are made once (about 80 MB, far
// beyond the caches, so every pass reads fresh memory) and each pass decodes all of them:
// straight through the line decoder, and through the pipeline in the reader's 1 KiB chunks.
#include "acquisition/Pipeline.h"
#include "acquisition/TextLineDecoder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

using namespace wmx;

namespace {

// 1 << 20 is 1 048 576 lines; at the 80 bytes reserved per line, that is about 80 MB.
constexpr int kLines = 1 << 20;

const std::string& lines()
{
    // The static is built once, on the first call, so no benchmark's timing includes making the
    // text.
    static const std::string s = [] {
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> v(-1000, 1000);
        std::string out;
        out.reserve(std::size_t(kLines) * 80);
        char b[32];
        for (int i = 0; i < kLines; ++i) {
            for (int k = 0; k < 10; ++k) {
                // Only the first value is printed without a comma. snprintf returns the length
                // written, for example 9 for "-123.4567", which fits easily in 32 bytes.
                const int n = std::snprintf(b, sizeof b, k ? ",%.4f" : "%.4f", v(rng));
                out.append(b, std::size_t(n));
            }
            // Every line ends with CR LF.
            out += "\r\n";
        }
        return out;
    }();
    return s;
}

// One counter serves both interfaces, so the decoder and the pipeline are measured against the
// same sink. Summing the last value keeps the work from being optimized away.
struct Count : TextLineSink, FrameConsumer {
    std::uint64_t frames = 0;
    double sum = 0;
    void onValues(const float* v, int n) override { take(v, n); }
    void takeFrame(const float* v, int n) override { take(v, n); }
    void take(const float* v, int n)
    {
        ++frames;
        sum += double(v[n - 1]);
    }
};

void BM_TextLineDecoder(benchmark::State& state)
{
    const std::string& s = lines();
    for (auto _ : state) {
        TextLineDecoder d;
        Count c;
        // The whole buffer goes in one call. finish delivers any tail the decoder still holds
        // before the count is checked.
        d.feed(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), c);
        d.finish(c);
        // A count other than kLines marks the run as failed instead of reporting a speed.
        if (c.frames != kLines)
            state.SkipWithError("lines lost");
        benchmark::DoNotOptimize(c.sum);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    state.SetBytesProcessed(state.iterations() * std::int64_t(s.size()));
}
BENCHMARK(BM_TextLineDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextPipelineChunks(benchmark::State& state)
{
    const std::string& s = lines();
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    for (auto _ : state) {
        Pipeline pipe;
        // Arg 0 selects Text and 1 selects Auto, so the difference between the two runs is the
        // cost of format detection.
        pipe.setFormat(state.range(0) ? FrameFormat::Auto : FrameFormat::Text);
        Count c;
        pipe.attach(&c);
        // Feeds 1024-byte chunks, with a shorter last one of s.size() - at bytes, each passed with
        // its byte offset.
        for (std::size_t at = 0; at < s.size(); at += 1024)
            pipe.feed(p + at, std::min<std::size_t>(1024, s.size() - at), std::int64_t(at));
        pipe.finish();
        if (c.frames != kLines)
            state.SkipWithError("lines lost");
        benchmark::DoNotOptimize(c.sum);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    state.SetBytesProcessed(state.iterations() * std::int64_t(s.size()));
}
BENCHMARK(BM_TextPipelineChunks)->Arg(0)->Arg(1)->ArgName("auto")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
