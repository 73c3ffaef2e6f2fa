// Statistics between the horizontal band's edges over long traces, the way the panel computes
// them while an edge is dragged: every pass has a band of its own (the end edge moves a little),
// over traces filled through the per-frame append.
#include "display/Trace.h"
#include "measure/BandStatistics.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

using namespace wmx;

namespace {

enum class Shape { NoisySine, SlowSine, Noise };

const char* name(Shape s)
{
    switch (s) {
    case Shape::NoisySine:
        return "sine period 1000 + 2 % noise";
    case Shape::SlowSine:
        return "sine period 100000";
    case Shape::Noise:
        return "white noise only";
    }
    return "";
}

// One trace per shape of n points, filled once and kept between benchmarks.
const Trace& filled(Shape shape, std::size_t n)
{
    static std::unique_ptr<Trace> traces[3];
    static std::size_t sizes[3] = {};
    auto& t = traces[int(shape)];
    if (!t || sizes[int(shape)] != n) {
        t = std::make_unique<Trace>();
        std::mt19937 rng(2026);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (std::size_t i = 0; i < n; ++i) {
            float v = 0;
            switch (shape) {
            case Shape::NoisySine:
                v = float(std::sin(2 * M_PI * double(i) / 1000.0)) + 0.02f * u(rng);
                break;
            case Shape::SlowSine:
                v = float(std::sin(2 * M_PI * double(i) / 100000.0)) * 3 + 10;
                break;
            case Shape::Noise:
                v = u(rng);
                break;
            }
            t->append(v, std::int32_t(i + 1));
        }
        sizes[int(shape)] = n;
    }
    return *t;
}

void BM_BandStats(benchmark::State& st)
{
    const Shape shape = Shape(st.range(0));
    const std::size_t n = std::size_t(st.range(1));
    const Trace& t = filled(shape, n);
    double end = double(n) - 1.3;
    std::size_t crossings = 0;
    for (auto _ : st) {
        const BandStats s = bandStatistics(t, 0.4, end);
        benchmark::DoNotOptimize(s);
        crossings = std::size_t(s.crossings());
        end -= 37.0;  // a dragged edge: a new band every pass, ragged ends
        if (end < double(n) * 0.9)
            end = double(n) - 1.3;
    }
    st.SetLabel(name(shape));
    st.counters["points_in_band"] = double(n);
    st.counters["crossings"] = double(crossings);
}

// The panel's refresh with three channels on (the default), 10 M points each: one band, three
// traces of different shapes.
void BM_BandStatsPanelThreeChannels(benchmark::State& st)
{
    const std::size_t n = std::size_t(st.range(0));
    const Trace* traces[] = {&filled(Shape::NoisySine, n), &filled(Shape::SlowSine, n), &filled(Shape::Noise, n)};
    double end = double(n) - 1.3;
    for (auto _ : st) {
        for (const Trace* t : traces)
            benchmark::DoNotOptimize(bandStatistics(*t, 0.4, end));
        end -= 37.0;
        if (end < double(n) * 0.9)
            end = double(n) - 1.3;
    }
    st.counters["points_in_band"] = double(3 * n);
}

}  // namespace

BENCHMARK(BM_BandStatsPanelThreeChannels)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandStats)
    ->Args({int(Shape::NoisySine), 10'000'000})
    ->Args({int(Shape::SlowSine), 10'000'000})
    ->Args({int(Shape::Noise), 10'000'000})
    ->Args({int(Shape::NoisySine), 1'000'000})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
