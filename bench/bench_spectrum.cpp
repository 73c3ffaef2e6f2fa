// One channel's spectrum of 1 048 576 points, on data that is new every pass: eight different
// records (32 MiB together, more than the caches hold) taken in turn. BM_Spectrum is the transform
// alone (mean, window, FFT, magnitudes, the peak); BM_SpectrumFromTrace adds the copy out of a
// trace through its reading interface, which is what the spectrum window does on every refresh.
// The FFT plan and the window table, made once per length and window, are built before timing.
#include "display/Trace.h"
#include "views/SpectrumAnalyzer.h"
#include "views/SpectrumData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace wmx;

namespace {

constexpr std::size_t kPoints = kMaxSpectrumPoints;
constexpr int kRecords = 8;

const std::vector<std::vector<float>>& records()
{
    static std::vector<std::vector<float>> r;
    if (r.empty()) {
        std::mt19937 rng(11);
        std::normal_distribution<float> noise(0, 0.1f);
        for (int k = 0; k < kRecords; ++k) {
            std::vector<float> v(kPoints);
            for (std::size_t i = 0; i < kPoints; ++i)
                v[i] = float(3 + 2 * std::sin(2 * M_PI * (1000.3 + 10 * k) * double(i) / kPoints)) + noise(rng);
            r.push_back(std::move(v));
        }
    }
    return r;
}

void BM_Spectrum(benchmark::State& state)
{
    const auto& r = records();
    SpectrumAnalyzer a;
    a.setSettings({WindowFunction(state.range(0)), true, 1, Averaging::Linear, false});
    a.add(0, r.back().data(), kPoints);  // the plan and the window table are made once, not timed
    int k = 0;
    double found = 0;
    for (auto _ : state) {
        a.add(0, r[std::size_t(k)].data(), kPoints);
        found += a.peak(0).bin;
        k = (k + 1) % kRecords;
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * std::int64_t(kPoints));
}
BENCHMARK(BM_Spectrum)->Arg(int(WindowFunction::Hann))->Arg(int(WindowFunction::BlackmanHarris))
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpectrumFromTrace(benchmark::State& state)
{
    // a trace longer than the record, so every pass takes another stretch of it
    static Trace t;
    if (!t.size())
        for (const auto& rec : records())
            for (std::size_t i = 0; i < kPoints; ++i)
                t.append(rec[i], std::int32_t(t.size() + 1));
    SpectrumAnalyzer a;
    a.add(0, records().back().data(), kPoints);
    std::size_t offset = 0;
    double found = 0;
    for (auto _ : state) {
        const std::vector<float> x = tracePoints(t, {offset, offset + kPoints});
        a.add(0, x.data(), kPoints);
        found += a.peak(0).bin;
        offset = (offset + kPoints + 12345) % (t.size() - kPoints);
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * std::int64_t(kPoints));
}
BENCHMARK(BM_SpectrumFromTrace)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
