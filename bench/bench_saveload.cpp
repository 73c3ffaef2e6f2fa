// Save, picture and load paths at the sizes users reach: the text listing and the channel data
// file of 10 x 1 M points written to a real file, the chart picture of 10 x 10 M points, and a
// 10 x 1 M file loaded and replayed in normal mode from the file on disk to the filled traces.
// All times are wall clock. Run offscreen: QT_QPA_PLATFORM=offscreen build-…/bench_saveload
#include "app/Main.h"
#include "app/WindowSet.h"
#include "display/ChartWidget.h"
#include "display/DisplayControls.h"
#include "display/LiveModel.h"
#include "files/ChannelDataFile.h"
#include "files/Data_In_Form.h"
#include "files/FileDialogs.h"
#include "files/SaveLoadController.h"
#include "files/ImageExport.h"
#include "files/Playback.h"
#include "files/SaveFormats.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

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
    static auto& b = *new BigChart;  // never destroyed: a widget must not outlive the application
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

// Playback mode in the real main window (1920 x 540, all windows built as the program builds
// them): a 3000-point file replayed point by point, each point shown before the next. A 1 ms timer
// records the longest time the event loop went without serving it; "终止载入" is clicked at point
// 1500 and the points fed after the click are counted (0: it acts before the next repaint).
struct AnswerOpen : FileDialogs {
    QString path;
    std::optional<SaveDialogAnswer> askSavePath(const SaveDialogRequest&) override { return std::nullopt; }
    QString askOpenPath(const OpenDialogRequest&) override { return path; }
};
struct NoBoxes : MessageBoxes {
    void showMessageBox(const QString&) override {}
};
struct NoCapture : ScreenCapture {
    QImage grab(const QRect&) override { return {}; }
};

// The main window with every window built as at start-up, its open dialog answering `path`.
struct LoadWindow {
    AnswerOpen dialogs;
    NoBoxes boxes;
    NoCapture capture;
    Platform platform;
    AppState state;
    std::unique_ptr<TForm1> form;
    explicit LoadWindow(const QString& path)
    {
        dialogs.path = path;
        platform.dialogs = &dialogs;
        platform.screen = &capture;
        platform.messages = &boxes;
        state.channelMask = 0x3FF;
        form = std::make_unique<TForm1>(state, platform);
        form->setFixedSize(1920, 540);
        form->show();
        buildWindows(*form, state, platform);
        QApplication::processEvents();
    }
};

void BM_PlaybackModeResponsiveness(benchmark::State& st)
{
    const QString path = QDir::temp().filePath("wmx-bench-playback.csv");
    {
        LiveModel m;
        for (int i = 0; i < 3000; ++i) {
            std::array<float, kChannels> c{};
            for (int k = 0; k < kChannels; ++k)
                c[std::size_t(k)] = float(std::sin(i * 0.01 * (k + 1)) * 10 + k);
            m.playbackUpdate(c);
        }
        saveChannelsAs(SaveType::Csv, path, m.traces(), kWhen);
    }
    double worstGap = 0, afterStop = 0, columns = 0;
    for (auto _ : st) {
        LoadWindow w(path);
        TForm1& form = *w.form;
        AppState& state = w.state;

        QTimer preview;
        preview.setInterval(2);
        QObject::connect(&preview, &QTimer::timeout, [&] {
            TData_In_Form* f = form.windows()->files->dataInForm();
            if (!f->isVisible())
                return;
            preview.stop();
            f->Message_Button->setChecked(true);  // "回放模式载入"
            f->Load_Button->click();
        });
        preview.start();
        QElapsedTimer sinceServed;
        qint64 gap = 0;
        std::size_t stoppedAt = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (state.playbackRunning)
                gap = std::max(gap, sinceServed.nsecsElapsed());
            sinceServed.start();
            if (stoppedAt && !state.playbackRunning)
                if (QWidget* box = QApplication::activeModalWidget())
                    box->close();  // "数据载入完毕！"
            if (state.playbackRunning && !stoppedAt && state.live.trace(0).size() >= 1500) {
                stoppedAt = state.live.trace(0).size();
                form.display().Pause_All_Button->click();  // "终止载入"
            }
        });
        sinceServed.start();
        probe.start();
        form.Normal_Load_ItemClick();
        QElapsedTimer limit;
        limit.start();
        while ((state.playbackRunning || !stoppedAt) && limit.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        probe.stop();
        worstGap = std::max(worstGap, gap / 1e6);
        afterStop = std::max(afterStop, double(state.live.trace(0).size()) - double(stoppedAt));
        columns = double(state.live.trace(0).size());
        if (!stoppedAt)
            st.SkipWithError("the playback did not run");
        form.close();
    }
    st.counters["longest_event_gap_ms"] = worstGap;
    st.counters["points_after_stop"] = afterStop;
    st.counters["points_shown"] = columns;
}

// The same load as the user starts it in the window: "载入数据", the file chosen, the preview shown
// and confirmed at once, the playback in normal mode through the window's per-frame path, until
// all ten traces hold every point. The preview's share is given apart.
void BM_LoadAndReplayInWindow_10x1M(benchmark::State& st)
{
    const QString path = millionFile();
    double previewMs = 0;
    for (auto _ : st) {
        st.PauseTiming();
        auto w = std::make_unique<LoadWindow>(path);
        std::unique_ptr<TForm1>& form = w->form;
        AppState& state = w->state;
        QElapsedTimer clock;
        QTimer confirm;
        confirm.setInterval(0);
        QObject::connect(&confirm, &QTimer::timeout, [&] {
            TData_In_Form* f = form->windows()->files->dataInForm();
            if (!f->isVisible())
                return;
            confirm.stop();
            previewMs += clock.nsecsElapsed() / 1e6;
            f->Message_Button->setChecked(false);  // normal mode
            f->Load_Button->click();
        });
        confirm.start();
        st.ResumeTiming();
        clock.start();
        form->Normal_Load_ItemClick();
        QElapsedTimer limit;
        limit.start();
        while ((state.playbackRunning || state.live.trace(9).size() < 1000000) && limit.elapsed() < 120000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        st.PauseTiming();
        if (state.live.trace(9).size() != 1000000)
            st.SkipWithError("replay incomplete");
        form->close();
        w.reset();
        st.ResumeTiming();
    }
    st.counters["preview_ms"] = previewMs / double(st.iterations());
}

}  // namespace

BENCHMARK(BM_SaveTextListing_10x1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SaveChannelFile_10x1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadAndReplayNormal_10x1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadAndReplayInWindow_10x1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadReadAndSplit_10x1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReplayNormal_10x1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlaybackModeResponsiveness)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PreviewShow_10x1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ChartPicture_10x10M_Render)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ChartPicture_10x10M_Bmp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ChartPicture_10x10M_Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ChartPicture_10x10M_Png)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
