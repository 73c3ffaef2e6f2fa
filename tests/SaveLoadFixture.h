/*
 * Drives SaveLoadController against test doubles. RecordingHost counts each request the controller
 * makes of the window and applies its effect to state.live. ScriptedDialogs answers file dialogs
 * from queues, and FakeScreen returns a solid green image, or an empty one when told to fail.
 * Commands owns them all with a temporary output folder and a fixed clock; restart() builds a
 * fresh controller on the same state. waitFor spins the event loop while asynchronous steps
 * finish.
 */
#pragma once
// The save and load commands on a real chart and real dialogs' stand-ins: the host records what
// the commands asked of the main window and applies it to the live model as the window does.
#include "app/AppState.h"
#include "display/ChartWidget.h"
#include "files/Data_In_Form.h"
#include "files/FileDialogs.h"
#include "files/ImageExport.h"
#include "files/SaveLoadController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <deque>
#include <functional>

namespace wmx::test {

struct RecordingHost : SaveLoadHost {
    AppState& state;
    ChartWidget chart;
    QStringList messages;      // the program's message box
    QStringList messageBoxes;  // the platform's plain box
    QStringList notices;
    int stayOnTopReleased = 0, pauses = 0, portCloses = 0, clears = 0, panningSelected = 0, repaints = 0;
    int startedChannels = -1, ended = 0;
    // Returned by windowFrame(); FakeScreen keeps every rectangle it is asked for, so tests can
    // compare the two.
    QRect frame{40, 30, 320, 200};
    std::function<void(int)> onColumn;  // called with the number of columns fed so far

    // The chart reads s.live, so it shows the same model the host's overrides change.
    explicit RecordingHost(AppState& s) : state(s), chart(s.live) { chart.resize(640, 360); }

    void releaseStayOnTop() override { ++stayOnTopReleased; }
    void pauseDisplay() override
    {
        ++pauses;
        state.live.setPaused(true);
    }
    void setReadoutsHidden(bool h) override
    {
        state.live.setReadoutsHidden(h);
        // The right margin is 15 with readouts hidden and 215 with them shown.
        chart.setRightMargin(h ? 15 : 215);
    }
    void closePort() override
    {
        ++portCloses;
        state.portOpen = false;
    }
    void clearChart() override
    {
        ++clears;
        state.live.clearChart();
    }
    void selectFixedPanning() override
    {
        ++panningSelected;
        state.live.setHorizontalMode(HorizontalMode::Panning);
    }
    void showNotice(const QString& t) override { notices << t; }
    void showMessage(const QString& t) override { messages << t; }
    void showMessageBox(const QString& t) override { messageBoxes << t; }
    QWidget* chartWidget() override { return &chart; }
    QRect windowFrame() override { return frame; }
    void playbackStarted(int channels) override
    {
        startedChannels = channels;
        state.live.setPaused(false);
        for (int k = 0; k < kChannels; ++k)
            state.live.setChannelOn(k, k < channels);
    }
    void playbackColumn(const std::array<float, kChannels>& c) override
    {
        state.live.playbackUpdate(c);
        if (onColumn)
            onColumn(int(state.live.trace(0).size()));
    }
    void repaintNow() override { ++repaints; }
    void playbackEnded() override
    {
        ++ended;
        state.live.setPaused(true);
    }
};

// Answers the dialogs from a script and remembers what they were asked.
struct ScriptedDialogs : FileDialogs {
    std::vector<SaveDialogRequest> saveRequests;
    std::vector<OpenDialogRequest> openRequests;
    std::deque<std::optional<SaveDialogAnswer>> saveAnswers;
    std::deque<QString> openAnswers;
    // Runs before an answer is taken, so a test can change state while the dialog is up.
    std::function<void()> whileSaveDialogOpen;

    std::optional<SaveDialogAnswer> askSavePath(const SaveDialogRequest& r) override
    {
        saveRequests.push_back(r);
        if (whileSaveDialogOpen)
            whileSaveDialogOpen();
        // An exhausted script answers as a cancelled dialog: nullopt here, an empty path for open.
        if (saveAnswers.empty())
            return std::nullopt;
        auto a = saveAnswers.front();
        saveAnswers.pop_front();
        return a;
    }
    QString askOpenPath(const OpenDialogRequest& r) override
    {
        openRequests.push_back(r);
        if (openAnswers.empty())
            return {};
        const QString a = openAnswers.front();
        openAnswers.pop_front();
        return a;
    }
};

struct FakeScreen : ScreenCapture {
    std::vector<QRect> asked;
    bool fail = false;
    QImage grab(const QRect& r) override
    {
        asked.push_back(r);
        if (fail)
            return {};
        QImage img(r.size(), QImage::Format_RGB32);
        img.fill(QColor(10, 200, 30));
        return img;
    }
};

struct Commands {
    QTemporaryDir tmp;
    AppState state;
    RecordingHost host{state};
    ScriptedDialogs dialogs;
    FakeScreen screen;
    // Captured by reference in the clock, so a test that changes now changes what the controller
    // reads next.
    QDateTime now{QDate(2026, 12, 13), QTime(9, 7, 12)};
    std::unique_ptr<SaveLoadController> c;

    Commands()
    {
        // The folder is not created here, which matches outputDirectoryExists being false.
        state.outputDirectory = tmp.path() + "/Docs/Tervane/Wavemonix/";
        state.outputDirectoryExists = false;
        restart();
    }
    // A new run of the program: counters and remembered choices start again.
    void restart()
    {
        // Replacing c destroys the previous controller; state, host, dialogs and screen carry over
        // unchanged.
        c = std::make_unique<SaveLoadController>(state, host, dialogs, screen);
        c->setClock([this] { return now; });
    }
    QString out(const QString& name) const { return state.outputDirectory + name; }
    // n frames on `channels` channels, values i + k / 10
    void frames(int n, int channels = 2)
    {
        std::vector<float> v(static_cast<std::size_t>(channels));
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < channels; ++k)
                v[std::size_t(k)] = float(i) + float(k) / 10.0f;
            state.live.perFrameUpdate(v.data(), channels);
        }
    }
    QString write(const QString& name, const QByteArray& bytes) const
    {
        // Written under tmp, outside the output folder; if the open fails the path is still
        // returned and no file exists.
        const QString p = tmp.path() + "/" + name;
        QFile f(p);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return p;
    }
};

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    // An unreadable file reads as empty, the same as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool waitFor(const std::function<bool()>& done, int maxMs = 10000)
{
    QElapsedTimer t;
    t.start();
    // Processes events for up to 10 ms at a time, then checks done once more after the loop, so a
    // condition met at the deadline still counts.
    while (!done() && t.elapsed() < maxMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

}  // namespace wmx::test
