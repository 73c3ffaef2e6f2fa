// The main window's live refresh as a whole, offscreen at 1920 x 540 with all ten traces on:
// fresh frames through CommReceiveData, refreshView, then the event loop until the chart has
// painted (chart picture, blit of the changed region, readouts and counters that changed).
// Figures are CPU time of the process per refresh; the waiting for the chart's refresh interval is
// idle time and not counted. The measured run (bench/measured_run.sh) is the figure of record for
// what a window costs under a real X server.
#include "FakePlatform.h"
#include "app/Main.h"
#include "display/ChartWidget.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace wmx;

namespace {

void appendFrame(std::vector<std::uint8_t>& s, long long i)
{
    s.push_back('$');
    for (int k = 0; k < 10; ++k) {
        const float v = float(std::sin(double(i) * 0.002 * (k + 1)) * 20 + k * 3 + double((i * 2654435761u) >> 29));
        std::uint8_t b[4];
        std::memcpy(b, &v, 4);
        s.insert(s.end(), b, b + 4);
    }
    s.push_back(41);
}

// range(0): frames per refresh (16 = 1 k frames/s at 60 refreshes a second, 500 = 30 k frames/s);
// range(1): frames already on the chart (60 s of data at that rate).
void BM_WindowRefresh(benchmark::State& st)
{
    const int perRefresh = int(st.range(0));
    const long long already = st.range(1);
    test::TestPlatform fake;  // no ports, messages kept unshown
    Platform& platform = fake.platform;
    AppState state;
    state.channelMask = 0x3FF;
    TForm1 form(state, platform);
    form.setFixedSize(1920, 540);
    form.show();
    std::vector<std::uint8_t> bytes;
    long long i = 0;
    for (; i < already; ++i) {
        appendFrame(bytes, i);
        if (bytes.size() >= 1000 * 42) {
            form.CommReceiveData(bytes.data(), std::uint16_t(bytes.size()));
            bytes.clear();
        }
    }
    form.CommReceiveData(bytes.data(), std::uint16_t(bytes.size()));
    form.refreshView();
    QCoreApplication::processEvents();
    ChartWidget* chart = form.chart();
    const int plotsBefore = chart->baseRenders();
    for (auto _ : st) {
        bytes.clear();
        for (int f = 0; f < perRefresh; ++f, ++i)
            appendFrame(bytes, i);
        for (std::size_t off = 0; off < bytes.size(); off += 1024)
            form.CommReceiveData(bytes.data() + off, std::uint16_t(std::min<std::size_t>(1024, bytes.size() - off)));
        const int paints = chart->paintCount();
        form.refreshView();
        QElapsedTimer t;
        t.start();
        // sleeps until the next event (the chart's refresh timer): waiting costs no CPU
        while (chart->paintCount() == paints && t.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    st.counters["plot_pictures_per_pass"] = double(chart->baseRenders() - plotsBefore) / double(st.iterations());
    st.counters["points"] = double(i * 10);
}

}  // namespace

BENCHMARK(BM_WindowRefresh)->Args({16, 60000})->Args({500, 1800000})->Unit(benchmark::kMillisecond);
