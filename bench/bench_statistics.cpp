// The "Data Info" report for one channel of 10 M points, wall clock: the whole step a user waits
// for (copy of the trace, both passes, the sort for median and mode, the fifteen lines), for a
// noisy signal of mostly distinct values and for a 12-bit converter's few thousand levels; then
// the same through the window, with the time the user-interface thread is held by the click.
#include "display/LiveModel.h"
#include "measure/ChannelStatistics.h"
#include "measure/Data_Info.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include <sys/resource.h>

using namespace wmx;

namespace {

constexpr std::size_t kPoints = 10'000'000;

const Trace &noisyTrace() {
    static Trace t;
    if (!t.size()) {
        std::mt19937 rng(3);
        std::normal_distribution<float> noise(0, 0.05f);
        for (std::size_t i = 0; i < kPoints; ++i)
            t.append(float(100 * std::sin(double(i) * 1e-3)) + noise(rng), std::int32_t(i + 1));
    }
    return t;
}

const Trace &converterTrace() {
    static Trace t;
    if (!t.size()) {
        std::mt19937 rng(4);
        std::normal_distribution<double> noise(0, 3);
        for (std::size_t i = 0; i < kPoints; ++i) {
            const double x = 2048 + 1500 * std::sin(double(i) * 7e-4) + noise(rng);
            t.append(float(std::lround(std::clamp(x, 0.0, 4095.0))) * (3.3f / 4096), std::int32_t(i + 1));
        }
    }
    return t;
}

double peakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024;
}

void runReport(benchmark::State &st, const Trace &t) {
    for (auto _ : st) {
        const auto s = computeStatistics(snapshotValues(t));
        const QStringList lines = statisticsReport(*s, QLocale());
        benchmark::DoNotOptimize(lines.size());
    }
    st.counters["points"] = double(t.size());
    st.counters["peak_rss_MB"] = peakRssMb();
}

void BM_ReportNoisy(benchmark::State &st) {
    runReport(st, noisyTrace());
}

void BM_ReportConverter(benchmark::State &st) {
    runReport(st, converterTrace());
}

void BM_SnapshotOnly(benchmark::State &st) {
    const Trace &t = noisyTrace();
    for (auto _ : st) {
        auto v = snapshotValues(t);
        benchmark::DoNotOptimize(v.data());
    }
}

// Click on "刷新" until the report is in the box. "ui_held_ms" is the longest single stretch the
// user-interface thread spent in the click (the copy); the rest runs on the worker.
void BM_WindowReport(benchmark::State &st) {
    static LiveModel live;
    if (!live.trace(0).size()) {
        std::mt19937 rng(3);
        std::normal_distribution<float> noise(0, 0.05f);
        for (std::size_t i = 0; i < kPoints; ++i) {
            const float v = float(100 * std::sin(double(i) * 1e-3)) + noise(rng);
            live.perFrameUpdate(&v, 1);
        }
    }
    TData_Info_Form form(live);
    // Wait as the event loop does: asleep until the worker's result is posted.
    auto settle = [&form] {
        while (form.reportPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    settle();
    double held = 0;
    for (auto _ : st) {
        QElapsedTimer click;
        click.start();
        form.Refresh_Info_Button->click();
        held = std::max(held, double(click.nsecsElapsed()) / 1e6);
        settle();
    }
    st.counters["ui_held_ms"] = held;
    st.counters["peak_rss_MB"] = peakRssMb();
}

} // namespace

BENCHMARK(BM_ReportNoisy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_ReportConverter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_SnapshotOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_WindowReport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
