// The spectrum window driven headless: opened from the program's menu on fake platform pieces,
// fed frames through the receive path, and its rate, copy and save commands.
#include "FakePlatform.h"
#include "app/WindowSet.h"
#include "files/FileDialogs.h"
#include "views/Spectrum.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace wmx;
using namespace wmx::test;

namespace {

float sineAt(int i, double hz, double rate, double amplitude)
{
    return float(amplitude * std::sin(2 * M_PI * hz * i / rate));
}

struct SaveAnswer : FileDialogs {
    QString path;
    std::optional<SaveDialogAnswer> askSavePath(const SaveDialogRequest&) override
    {
        if (path.isEmpty())
            return std::nullopt;
        return SaveDialogAnswer{path, 0};
    }
    QString askOpenPath(const OpenDialogRequest&) override { return {}; }
};

// The window on its own, fed through the live model as the main window feeds it.
struct Spectrum {
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store = createFileSettingsStore(dir.path());
    SaveAnswer dialogs;
    RecordingMessages messages;
    Platform platform;
    AppState state;
    std::unique_ptr<TSpectrum_Form> form;
    QStringList copied;

    Spectrum()
    {
        platform.settings = store.get();
        platform.dialogs = &dialogs;
        platform.messages = &messages;
        state.portName = QStringLiteral("/dev/ttyACM0");
        form = std::make_unique<TSpectrum_Form>(state, platform);
        form->setClipboardSink([this](const QString& t) { copied << t; });
        state.live.addListener(form.get());
    }
    ~Spectrum() { state.live.removeListener(form.get()); }

    void frames(int n, double hz, double rate = 1000, double amplitude = 2)
    {
        for (int i = 0; i < n; ++i) {
            const float v[2] = {sineAt(int(state.live.frameCount()), hz, rate, amplitude), 0.5f};
            state.live.perFrameUpdate(v, 2);
        }
    }
    void newestPoints(int n)
    {
        form->Source_Box->setCurrentIndex(1);
        form->Points_Box->setCurrentText(QString::number(n));
    }
    void typedRate(double hz)
    {
        form->Rate_Source_Box->setCurrentIndex(1);
        form->Rate_Edit->setValue(hz);
    }
    bool peakNear(double hz, double tolerance)
    {
        const auto& r = form->readouts();
        return !form->busy() && !r.empty() && r[0].peakValid && std::fabs(r[0].peakFrequency - hz) < tolerance;
    }
};

}  // namespace

TEST(SpectrumWindow, OpensFromTheMenuAndShowsThePeakOfTheFrames)
{
    TestWindow w;
    buildWindows(*w.form, w.state, w.tp.platform);
    TSpectrum_Form* s = w.form->windows()->spectrum;
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->isOpen());
    w.form->menus().Spectrum_Item->trigger();
    ASSERT_TRUE(s->isVisible());
    EXPECT_TRUE(s->isOpen());
    EXPECT_EQ(s->windowTitle(), QStringLiteral("频谱分析"));

    s->Rate_Source_Box->setCurrentIndex(1);
    s->Rate_Edit->setValue(1000);
    s->Source_Box->setCurrentIndex(1);
    s->Points_Box->setCurrentText(QStringLiteral("1024"));
    for (int i = 0; i < 1500; ++i)
        w.feed(frame({sineAt(i, 50, 1000, 2), 0.25f}));

    // 50 Hz at 1000 frames a second: within one bin (1000/1024 Hz) and at its amplitude
    QTRY_VERIFY_WITH_TIMEOUT(!s->busy() && !s->readouts().empty() && s->readouts()[0].points == 1024, 20000);
    const SpectrumReadout r = s->readouts()[0];
    EXPECT_EQ(r.channel, 0);
    ASSERT_TRUE(r.peakValid);
    EXPECT_NEAR(r.peakFrequency, 50, 1000.0 / 1024);
    EXPECT_NEAR(r.peakMagnitude, 2, 0.03);
    EXPECT_NEAR(r.crossingFrequency, 50, 0.5);  // the band statistics agree
    QTRY_VERIFY_WITH_TIMEOUT(s->Peak_Label->text().contains(QStringLiteral("峰值 ")), 20000);

    // the chart's context menu reaches the same window
    s->close();
    EXPECT_FALSE(s->isOpen());
    w.form->menus().Spectrum_Chart_Item->trigger();
    EXPECT_TRUE(s->isVisible());
}

TEST(SpectrumWindow, IdleWhileHiddenAndFrozenWithThePause)
{
    Spectrum v;
    v.frames(2000, 50);
    EXPECT_TRUE(v.form->readouts().empty());  // never shown: nothing was worked out
    EXPECT_FALSE(v.form->busy());

    v.form->show();
    v.newestPoints(256);
    v.typedRate(1000);
    QTRY_VERIFY_WITH_TIMEOUT(v.peakNear(50, 4), 20000);

    // paused, the main chart takes no frames and the spectrum stays as it was
    v.state.live.setPaused(true);
    v.frames(500, 200);
    QTest::qWait(100);
    EXPECT_TRUE(v.peakNear(50, 4));
    v.state.live.setPaused(false);
    v.frames(500, 200);
    QTRY_VERIFY_WITH_TIMEOUT(v.peakNear(200, 4), 20000);

    // without a rate the axis is in cycles per frame
    v.form->Rate_Edit->setValue(0);
    EXPECT_EQ(v.form->sampleRate(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(v.peakNear(0.2, 0.004), 20000);
}

TEST(SpectrumWindow, TypedRateIsRememberedPerPortAndUsedByPlayback)
{
    Spectrum v;
    v.form->show();
    v.typedRate(250);
    v.state.portName = QStringLiteral("COM7");
    QTRY_COMPARE_WITH_TIMEOUT(v.form->Rate_Edit->value(), 0.0, 5000);
    v.form->Rate_Edit->setValue(80);
    v.state.portName = QStringLiteral("/dev/ttyACM0");
    QTRY_COMPARE_WITH_TIMEOUT(v.form->Rate_Edit->value(), 250.0, 5000);
    EXPECT_EQ(loadSpectrumRate(*v.store, QStringLiteral("COM7")), 80.0);

    // a playback's pace is not the device's: the typed rate holds even when measuring is chosen
    v.form->Rate_Source_Box->setCurrentIndex(0);
    v.state.playbackRunning = true;
    EXPECT_EQ(v.form->sampleRate(), 250.0);
}

TEST(SpectrumWindow, CopiesReadoutsAndSavesTheSpectrum)
{
    Spectrum v;
    v.form->show();
    v.newestPoints(256);
    v.typedRate(1000);
    v.form->CH_Box[1]->setChecked(true);
    v.frames(300, 125);
    QTRY_VERIFY_WITH_TIMEOUT(v.peakNear(125, 4) && v.form->readouts().size() == 2, 20000);

    // the cursor readout under the mouse: 125 Hz lies on a bin, so its amplitude reads whole
    SpectrumPlot* plot = v.form->Plot;
    const QPointF at(plot->xOf(125), plot->plotRect().center().y());
    QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    ASSERT_TRUE(plot->cursorShown());
    EXPECT_NEAR(plot->cursorFrequency(), 125, 1000.0 / 256 / 2);
    EXPECT_NEAR(plot->magnitudeAt(plot->curves()[0], 125), 2, 0.01);
    EXPECT_TRUE(v.form->Cursor_Label->text().contains(QStringLiteral("CH1</span> 2"))) << v.form->Cursor_Label->text().toStdString();

    v.form->Copy_ButtonClick();
    ASSERT_EQ(v.copied.size(), 1);
    const QStringList lines = v.copied[0].split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("采样率(Hz)\t1000"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("CH1\t256\t0\t125")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("CH2\t256\t0\t")));

    v.dialogs.path = v.dir.filePath("spectrum");
    v.form->Save_ButtonClick();
    QFile f(v.dir.filePath("spectrum.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = f.readAll().split('\n');
    EXPECT_EQ(rows[0], QStringLiteral("频率(Hz),CH1,CH2\r").toUtf8());
    EXPECT_EQ(rows.size(), 256 / 2 + 1 + 2);  // header, bins, the empty rest after the last line end
    EXPECT_TRUE(rows[33].startsWith("125,")) << rows[33].constData();

    // a folder in the way: the save fails, says so, and nothing is written
    QDir(v.dir.path()).mkdir("taken.csv");
    v.dialogs.path = v.dir.filePath("taken");
    v.form->Save_ButtonClick();
    ASSERT_EQ(v.messages.shown.size(), 1);
    EXPECT_TRUE(v.messages.shown[0].startsWith(QStringLiteral("保存失败：")));
}
