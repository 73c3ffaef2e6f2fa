// A repaint of the 3D point chart at 10 k, 1 M and 10 M points: the real chart widget of the
// window at its starting size, painted into an image through its own paint event, wall-clock.
// Between two repaints 50 fresh points arrive through the frame path (3 k frames/s at 60 Hz),
// so nothing of the previous repaint can be reused.
#include "views/Chart_3D.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

using namespace wmx;

namespace {

struct Chart {
    AppState state;
    T_3D_Chart_Form form{state};
    std::int64_t next = 0;
    explicit Chart(std::int64_t n)
    {
        state.live.addListener(&form);
        form.show();
        for (; next < n; ++next)
            form.Chart1->series().add(x(next), y(next), z(next));
    }
    static float x(std::int64_t i) { return float(std::cos(double(i) * 1e-3) * (1 + double(i % 97) * 1e-3)); }
    static float y(std::int64_t i) { return float(std::sin(double(i) * 1e-3)); }
    static float z(std::int64_t i) { return float(double(i) * 1e-6); }
};

Chart& chartWith(std::int64_t n)
{
    // Never destroyed: its widgets must not outlive the application object, which ends first.
    static auto& charts = *new std::map<std::int64_t, std::unique_ptr<Chart>>;
    auto it = charts.find(n);
    // Start again once the arrivals have grown the series by a tenth.
    if (it == charts.end() || it->second->next > n + n / 10) {
        charts.clear();  // one large series at a time
        it = charts.emplace(n, std::make_unique<Chart>(n)).first;
    }
    return *it->second;
}

void BM_PointChartRepaint(benchmark::State& st)
{
    Chart& c = chartWith(st.range(0));
    QImage img(c.form.Chart1->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : st) {
        for (int k = 0; k < 50; ++k, ++c.next) {
            const float v[3] = {Chart::x(c.next), Chart::y(c.next), Chart::z(c.next)};
            c.state.live.perFrameUpdate(v, 3);
        }
        c.form.Chart1->render(&img);
        benchmark::DoNotOptimize(img.constBits());
    }
    st.counters["points"] = double(c.form.Chart1->series().size());
    st.counters["drawn"] = double(c.form.Chart1->lastPaint().drawn);
    st.counters["bytes_per_point"] =
        double(c.form.Chart1->series().memoryBytes()) / double(c.form.Chart1->series().size());
}
BENCHMARK(BM_PointChartRepaint)->Arg(10000)->Arg(1000000)->Arg(10000000)->Iterations(30)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
