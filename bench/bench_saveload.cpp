// Save, picture and load paths at the sizes users reach: the text listing and the channel data
// file of 10 x 1 M points written to a real file, the chart picture of 10 x 10 M points, and a
// 10 x 1 M file loaded and replayed in normal mode from the file on disk to the filled traces.
// All times are wall clock. Run offscreen: QT_QPA_PLATFORM=offscreen build-…/bench_saveload
#include "display/ChartWidget.h"
#include "display/LiveModel.h"
#include "files/ChannelDataFile.h"
#include "files/Data_In_Form.h"
#include "files/ImageExport.h"
#include "files/Playback.h"
#include "files/SaveFormats.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

using namespace wmx;

namespace {

// A device's signals: noisy sines of different amplitudes, fed column by column as frames arrive.
void fill(LiveModel& m, int points)
{
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::array<float, kChannels> col{};
    for (int i = 0; i < points; ++i) {
        for (int k = 0; k < kChannels; ++k)
            col[std::size_t(k)] = float(k + 1) * std::sin(float(i) * 0.001f * float(k + 1)) + noise(rng);
        m.playbackUpdate(col);
    }
}

LiveModel& millionModel()
{
    static LiveModel m;
    if (!m.trace(0).size())
        fill(m, 1000000);
    return m;
}

const QDateTime kWhen(QDate(2026, 12, 13), QTime(9, 7));

void saveBench(benchmark::State& st, SaveType type)
{
    const LiveModel& m = millionModel();
    const QString path = QDir::temp().filePath(type == SaveType::Text ? "wmx-bench.txt" : "wmx-bench.csv");
    for (auto _ : st)
        if (!saveChannelsAs(type, path, m.traces(), kWhen).isEmpty())
            st.SkipWithError("save failed");
    const qint64 size = QFileInfo(path).size();
    st.SetBytesProcessed(std::int64_t(st.iterations()) * size);
    st.counters["MB"] = double(size) / 1e6;
    QFile::remove(path);
}

void BM_SaveTextListing_10x1M(benchmark::State& st)
{
    saveBench(st, SaveType::Text);
}

void BM_SaveChannelFile_10x1M(benchmark::State& st)
{
    saveBench(st, SaveType::Csv);
}

// The picture of a chart holding 10 x 10 M points at full-HD size: drawing it, then each encoder.
struct BigChart {
    LiveModel model;
    std::unique_ptr<ChartWidget> chart;
    BigChart()
    {
        fill(model, 10000000);
        chart = std::make_unique<ChartWidget>(model);
        chart->resize(1920, 1080);
    }
};

BigChart& bigChart()
{
    static BigChart b;
    return b;
}

void BM_ChartPicture_10x10M_Render(benchmark::State& st)
{
    BigChart& b = bigChart();
    for (auto _ : st) {
        b.model.touch();  // as after new data: nothing cached from the previous picture
        QImage img = renderWidgetImage(b.chart.get());
        benchmark::DoNotOptimize(img.constBits());
    }
}

void pictureBench(benchmark::State& st, SaveType type)
{
    BigChart& b = bigChart();
    const QString path =
        QDir::temp().filePath(QStringLiteral("wmx-bench") + QLatin1String(saveTypeInfo(type).extension));
    for (auto _ : st) {
        b.model.touch();
        if (!saveImage(path, renderWidgetImage(b.chart.get()), type).isEmpty())
            st.SkipWithError("save failed");
    }
    st.counters["KB"] = double(QFileInfo(path).size()) / 1e3;
    QFile::remove(path);
}

void BM_ChartPicture_10x10M_Bmp(benchmark::State& st)
{
    pictureBench(st, SaveType::Bmp);
}
void BM_ChartPicture_10x10M_Jpeg(benchmark::State& st)
{
    pictureBench(st, SaveType::Jpeg);
}
void BM_ChartPicture_10x10M_Png(benchmark::State& st)
{
    pictureBench(st, SaveType::Png);
}

// Load and replay, normal mode: read the file, split it, convert every cell, run every column
// through the per-frame update into a cleared model.
struct ModelSink : PlaybackSink {
    LiveModel& m;
    explicit ModelSink(LiveModel& model) : m(model) {}
    void playbackStarted(int) override { m.setPaused(false); }
    void playbackColumn(const std::array<float, kChannels>& c) override { m.playbackUpdate(c); }
    void playbackRepaint() override {}
    bool playbackStopRequested() override { return m.paused(); }
    void playbackEnded(const PlaybackEnd&) override { m.setPaused(true); }
};

QString millionFile()
{
    static const QString path = [] {
        const QString p = QDir::temp().filePath("wmx-bench-load.csv");
        saveChannelsAs(SaveType::Csv, p, millionModel().traces(), kWhen);
        return p;
    }();
    return path;
}

void BM_LoadAndReplayNormal_10x1M(benchmark::State& st)
{
    const QString path = millionFile();
    LiveModel target;
    ModelSink sink(target);
    for (auto _ : st) {
        target.clearChart();
        LoadedText t = readChannelDataFile(path);
        if (!t.error.isEmpty() || !checkRowCount(t.grid).isEmpty()) {
            st.SkipWithError("load refused");
            break;
        }
        Playback p(sink);
        p.start(std::make_shared<ChannelDataGrid>(std::move(t.grid)), false);
        if (target.trace(9).size() != 1000000)
            st.SkipWithError("replay incomplete");
    }
    st.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
}

// The two halves of the same run: reading and splitting the file, then converting and replaying
// the split grid.
void BM_LoadReadAndSplit_10x1M(benchmark::State& st)
{
    const QString path = millionFile();
    for (auto _ : st) {
        LoadedText t = readChannelDataFile(path);
        benchmark::DoNotOptimize(t.grid.rows());
    }
}

void BM_ReplayNormal_10x1M(benchmark::State& st)
{
    LoadedText t = readChannelDataFile(millionFile());
    auto grid = std::make_shared<const ChannelDataGrid>(std::move(t.grid));
    LiveModel target;
    ModelSink sink(target);
    for (auto _ : st) {
        st.PauseTiming();
        target.clearChart();
        st.ResumeTiming();
        Playback p(sink);
        p.start(grid, false);
        if (target.trace(9).size() != 1000000)
            st.SkipWithError("replay incomplete");
    }
}

// The preview shown for the same file: the grid handed to the form and the form on screen.
void BM_PreviewShow_10x1M(benchmark::State& st)
{
    const QString path = millionFile();
    TData_In_Form form;
    for (auto _ : st) {
        LoadedText t = readChannelDataFile(path);
        form.setSource(path, std::make_shared<ChannelDataGrid>(std::move(t.grid)));
        form.show();
        QApplication::processEvents();
        form.hide();
        if (form.gridModel()->columnCount() != 1000001)
            st.SkipWithError("grid not filled");
    }
}

}  // namespace

BENCHMARK(BM_SaveTextListing_10x1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SaveChannelFile_10x1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadAndReplayNormal_10x1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadReadAndSplit_10x1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReplayNormal_10x1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PreviewShow_10x1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ChartPicture_10x10M_Render)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ChartPicture_10x10M_Bmp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ChartPicture_10x10M_Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ChartPicture_10x10M_Png)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
