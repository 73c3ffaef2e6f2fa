// Live path figures, side by side in one run:
//  - frames/s through CommReceiveData and the per-frame update, next to a plain validate-and-append loop
//  - bytes per stored point from the process's resident memory after 6 M ten-value frames, measured
//    in a fresh child process so that memory freed by earlier benchmarks cannot flatter it
//  - chart repaint at 1920 px after fresh appends for 10 x 10k, 10 x 1M and 10 x 10M points, rendered
//    into a picture: the kept picture redrawn and copied, as a refresh costs when it cannot draw
//    straight into the window (a tool shown, a grab); the window's own path is measured by
//    bench/measured_run.sh. And, labelled as such, the cached path (no new data: a copy of the picture)
#include "FakePlatform.h"
#include "app/Main.h"
#include "display/ChartWidget.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace wmx;

namespace {

std::vector<std::uint8_t> tenChannelStream(int frames)
{
    std::vector<std::uint8_t> s;
    s.reserve(std::size_t(frames) * 42);
    for (int i = 0; i < frames; ++i) {
        s.push_back('$');
        for (int k = 0; k < 10; ++k) {
            const float v = float(std::sin(i * 0.01 + k));
            std::uint8_t b[4];
            std::memcpy(b, &v, 4);
            s.insert(s.end(), b, b + 4);
        }
        s.push_back(41);
    }
    return s;
}

void BM_PlainValidateAndAppend(benchmark::State& st)
{
    const int frames = 100000;
    const auto s = tenChannelStream(frames);
    std::vector<float> store[10];
    for (auto _ : st) {
        for (auto& v : store) v.clear();
        for (std::size_t off = 0; off + 42 <= s.size(); off += 42) {
            const std::uint8_t* f = s.data() + off;
            if (f[0] != '$' || f[41] != 41) continue;
            for (int k = 0; k < 10; ++k) {
                float v;
                std::memcpy(&v, f + 1 + 4 * k, 4);
                store[k].push_back(v);
            }
        }
        benchmark::DoNotOptimize(store[0].data());
    }
    st.SetItemsProcessed(st.iterations() * frames);
    st.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}

// The real window's receive handler with 1024-byte reads (what the serial reader hands over).
void BM_CommReceiveData(benchmark::State& st)
{
    const int frames = 100000;
    const auto s = tenChannelStream(frames);
    test::TestPlatform fake;  // no ports, messages kept unshown
    Platform& platform = fake.platform;
    AppState state;
    TForm1 form(state, platform);
    for (auto _ : st) {
        st.PauseTiming();
        form.Clear_Chart_ItemClick();
        st.ResumeTiming();
        for (std::size_t off = 0; off < s.size(); off += 1024)
            form.CommReceiveData(s.data() + off, std::uint16_t(std::min<std::size_t>(1024, s.size() - off)));
    }
    st.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
    if (state.live.frameCount() != frames)
        st.SkipWithError("frames lost");
}

std::size_t residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return std::size_t(resident) * std::size_t(sysconf(_SC_PAGESIZE));
}

// Resident bytes the model adds per stored point, counted in a forked child: the child starts from
// this process's memory, so the figure is what the pages of the traces cost, not what the class
// thinks it allocated, and no free memory left by an earlier benchmark can be reused.
double childBytesPerPoint(std::size_t frames)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        malloc_trim(0);  // free heap pages go back to the system: reusing them must count
        const std::size_t before = residentBytes();
        auto* m = new LiveModel;
        float v[10];
        std::uint32_t noise = 2026;
        for (std::size_t i = 0; i < frames; ++i) {
            for (int k = 0; k < 10; ++k) {
                noise = noise * 1664525u + 1013904223u;
                v[k] = float(std::sin(double(i) * 0.001 * (k + 1))) + float(noise >> 24) * 1e-3f;
            }
            m->perFrameUpdate(v, 10);
        }
        const double perPoint = double(residentBytes() - before) / double(frames * 10);
        (void)!::write(fds[1], &perPoint, sizeof perPoint);
        _exit(0);
    }
    ::close(fds[1]);
    double perPoint = -1;
    if (::read(fds[0], &perPoint, sizeof perPoint) != sizeof perPoint)
        perPoint = -1;
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return perPoint;
}

void BM_BytesPerPointRss(benchmark::State& st)
{
    const std::size_t frames = std::size_t(st.range(0));
    double perPoint = 0;
    for (auto _ : st)
        perPoint = childBytesPerPoint(frames);
    if (perPoint <= 0)
        st.SkipWithError("child failed");
    st.counters["rss_bytes_per_point"] = perPoint;
}

// A model of n ten-value frames shared by the repaint benchmarks (filled once per size).
LiveModel& filledModel(std::size_t n)
{
    static LiveModel* model = nullptr;
    static std::size_t filled = 0;
    if (!model)
        model = new LiveModel;
    if (filled != n) {
        model->clearChart();
        float v[10];
        for (std::size_t i = 0; i < n; ++i) {
            for (int k = 0; k < 10; ++k)
                v[k] = float(std::sin(double(i) * 0.001 * (k + 1)) * 10 + k + ((i * 2654435761u) >> 28));
            model->perFrameUpdate(v, 10);
        }
        filled = n;
    }
    return *model;
}

constexpr int kPlotWidth = 1920;

// A refresh's redraw of the chart into an off-screen picture: fresh frames arrive (a 16 ms refresh
// at 1 k frames/s brings 16), the automatic axes move with them, and the chart redraws its traces.
// It renders into a pixmap, not through the window's own path (the window's picture, the screen):
// what a live window costs is the measured run's (bench/measured_run.sh). The appends are outside
// the timing; the counter full_redraws shows every pass redrew the traces.
void BM_RepaintIntoPicture(benchmark::State& st)
{
    const std::size_t n = std::size_t(st.range(0));
    LiveModel& model = filledModel(n);
    ChartWidget chart(model);
    chart.resize(kPlotWidth + 215 + 66, 540);
    QPixmap target(chart.size());
    chart.render(&target);
    const int before = chart.baseRenders();
    std::uint32_t noise = 7;
    std::size_t i = model.longestTrace();
    float v[10];
    for (auto _ : st) {
        st.PauseTiming();
        for (int f = 0; f < 16; ++f, ++i) {
            for (int k = 0; k < 10; ++k) {
                noise = noise * 1664525u + 1013904223u;
                v[k] = float(std::sin(double(i) * 0.001 * (k + 1)) * 10 + k + (noise >> 28));
            }
            model.perFrameUpdate(v, 10);
        }
        chart.requestRepaint();
        st.ResumeTiming();
        chart.render(&target);
    }
    st.counters["points"] = double(n * 10);
    st.counters["full_redraws_per_pass"] = double(chart.baseRenders() - before) / double(st.iterations());
}

// The cached path, for comparison only: nothing new arrived, so the paint copies the picture.
// Not what a live window costs.
void BM_RepaintIntoPictureNoNewData(benchmark::State& st)
{
    const std::size_t n = std::size_t(st.range(0));
    LiveModel& model = filledModel(n);
    ChartWidget chart(model);
    chart.resize(kPlotWidth + 215 + 66, 540);
    QPixmap target(chart.size());
    chart.render(&target);
    const int before = chart.baseRenders();
    for (auto _ : st)
        chart.render(&target);
    st.counters["points"] = double(n * 10);
    st.counters["full_redraws_per_pass"] = double(chart.baseRenders() - before) / double(st.iterations());
}

}  // namespace

BENCHMARK(BM_PlainValidateAndAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommReceiveData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BytesPerPointRss)->Arg(6000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintIntoPicture)->Arg(10000)->Arg(100000)->Arg(1000000)->Arg(3000000)->Arg(7000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintIntoPictureNoNewData)->Arg(10000)->Arg(10000000)->Unit(benchmark::kMillisecond);
