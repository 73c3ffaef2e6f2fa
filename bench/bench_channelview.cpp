// Channel-independent view: cost of one plotted frame with the view open (live model + view), next
// to the live model alone, and the repaint of the whole open window (bar chart and ten plots) after
// 1 k and 1 M frames.
#include "views/Chart_Alone.h"
#include "views/SubPlot.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace wmx;

namespace {

// Fresh values for every frame, as a device sends them.
void feed(AppState& s, std::int64_t frames)
{
    std::array<float, 10> v{};
    for (std::int64_t i = 0; i < frames; ++i) {
        for (int k = 0; k < 10; ++k)
            v[std::size_t(k)] = float(std::sin(double(i) * 0.01 + k)) + float(i & 7) * 0.01f;
        s.live.perFrameUpdate(v.data(), 10);
    }
}

void BM_FrameLiveModelOnly(benchmark::State& st)
{
    const std::int64_t frames = 100000;
    for (auto _ : st) {
        st.PauseTiming();
        auto s = std::make_unique<AppState>();
        st.ResumeTiming();
        feed(*s, frames);
    }
    st.counters["frames_per_s"] = benchmark::Counter(double(frames) * st.iterations(), benchmark::Counter::kIsRate);
}

void BM_FrameWithViewOpen(benchmark::State& st)
{
    const std::int64_t frames = 100000;
    for (auto _ : st) {
        st.PauseTiming();
        auto s = std::make_unique<AppState>();
        auto view = std::make_unique<TChart_Alone_Form>(*s, nullptr);
        s->live.addListener(view.get());
        s->channelViewOpen = true;  // fed as when shown, without the window system in the figure
        st.ResumeTiming();
        feed(*s, frames);
        st.PauseTiming();
        s->live.removeListener(view.get());
        view.reset();
        s.reset();
        st.ResumeTiming();
    }
    st.counters["frames_per_s"] = benchmark::Counter(double(frames) * st.iterations(), benchmark::Counter::kIsRate);
}

// Repaint of the open window at its opening size, as the refresh timer triggers it.
void BM_RepaintWindow(benchmark::State& st)
{
    AppState s;
    TChart_Alone_Form view(s, nullptr);
    s.live.addListener(&view);
    view.show();
    QApplication::processEvents();
    feed(s, st.range(0));
    QImage img(view.size(), QImage::Format_RGB32);
    for (auto _ : st) {
        feed(s, 1);  // new data each time, so nothing is cached
        QPainter p(&img);
        view.render(&p);
    }
    st.counters["points"] = double(view.model().pointCount() * 10);
    s.live.removeListener(&view);
}

}  // namespace

BENCHMARK(BM_FrameLiveModelOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWithViewOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintWindow)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
