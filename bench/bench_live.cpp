// Live path figures, side by side in one run:
//  - frames/s through CommReceiveData and the per-frame update, next to a plain validate-and-append loop
//  - bytes per stored point, labels and drawing index included
//  - chart repaint time at 1920 px for 10 x 10k, 10 x 1M and 10 x 10M points
#include "app/Main.h"
#include "display/ChartWidget.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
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

struct NoPorts : PortLister {
    std::vector<PortEntry> ports() const override { return {}; }
};
struct NoMessages : MessageBoxes {
    void showMessageBox(const QString&) override {}
};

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
    NoPorts ports;
    NoMessages msgs;
    Platform platform;
    platform.ports = &ports;
    platform.messages = &msgs;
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

void BM_BytesPerPoint(benchmark::State& st)
{
    const std::size_t n = std::size_t(st.range(0));
    double perPoint = 0;
    for (auto _ : st) {
        LiveModel m;
        float v[10];
        for (std::size_t i = 0; i < n; ++i) {
            for (int k = 0; k < 10; ++k) v[k] = float(i % 977) * 0.5f + float(k);
            m.perFrameUpdate(v, 10);
        }
        std::size_t bytes = 0;
        for (const auto& t : m.traces()) bytes += t.memoryBytes();
        perPoint = double(bytes) / double(n * 10);
    }
    st.counters["bytes_per_point"] = perPoint;
}

void BM_Repaint(benchmark::State& st)
{
    const std::size_t n = std::size_t(st.range(0));
    static LiveModel* model = nullptr;
    static std::size_t filled = 0;
    if (!model) model = new LiveModel;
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
    ChartWidget chart(*model);
    chart.resize(1920 + 215 + 66, 1000);
    QPixmap target(chart.size());
    for (auto _ : st) {
        chart.render(&target);
    }
    st.counters["points"] = double(n * 10);
}

}  // namespace

BENCHMARK(BM_PlainValidateAndAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommReceiveData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BytesPerPoint)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint)->Arg(10000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
