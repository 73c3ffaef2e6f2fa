// The chart's layered, partial repaint must show exactly what a full redraw shows, and a live
// refresh must leave the readouts beside the plot alone.
#include "FakePlatform.h"
#include "PtyPair.h"
#include "acquisition/SerialPort.h"
#include "display/ChartWidget.h"
#include "display/DisplayControls.h"
#include "display/SevenSegment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace wmx;

namespace {

struct Scenario {
    const char* name;
    HorizontalMode mode;
    int framesPerStep;  // a few (polyline) or many (one bar per pixel column)
    bool inverted;
    bool gridHidden;
    bool bands;
    bool fixedLeft;
    bool title;
    bool resetCount;  // the frame count restarts half way: new bottom labels
    bool thin = false;  // slow, smooth values: thin bars, so only the last picture's bars are cleared
};

const Scenario kScenarios[] = {
    {"automatic, polyline", HorizontalMode::Automatic, 7, false, false, false, false, false, false},
    {"automatic, bars", HorizontalMode::Automatic, 3000, false, false, false, false, false, false},
    {"automatic, bars, inverted, title", HorizontalMode::Automatic, 2500, true, false, false, false, true, false},
    {"panning", HorizontalMode::Panning, 37, false, false, false, false, false, false},
    {"page by page", HorizontalMode::PageRefresh, 41, false, false, false, false, false, false},
    {"grid hidden, bands", HorizontalMode::Automatic, 900, false, true, true, false, false, false},
    {"fixed left axis, values off the scale", HorizontalMode::Automatic, 1500, false, false, false, true, false, false},
    {"count reset", HorizontalMode::Automatic, 400, false, false, false, false, false, true},
    {"automatic, thin bars", HorizontalMode::Automatic, 3000, false, false, false, false, false, false, true},
    {"automatic, thin bars, inverted, fixed left axis", HorizontalMode::Automatic, 2000, true, false, false, true, false, false, true},
    {"panning, thin bars", HorizontalMode::Panning, 5000, false, false, false, false, false, false, true},
};

// Values that move the automatic scales now and then, with NaN gaps and infinities. The noise is a
// function of the point's place, so a test's data does not depend on which tests ran before it.
void appendFrames(LiveModel& m, int n, int step, bool thin = false)
{
    float v[kChannels];
    const int base = int(m.longestTrace());
    for (int i = 0; i < n; ++i) {
        const int at = base + i;
        for (int k = 0; k < kChannels; ++k) {
            std::uint32_t noise = std::uint32_t(at) * 2654435761u ^ std::uint32_t(k + 1) * 40503u;
            noise ^= noise >> 15;
            noise *= 2246822519u;
            noise ^= noise >> 13;
            v[k] = thin ? float(std::sin(at * 0.0002 * (k + 1)) * (2 + step) + k * 1.5)
                        : float(std::sin(at * 0.01 * (k + 1)) * (5 + step * 3) + k + double(noise >> 28) * 0.1);
        }
        if (at % 997 == 5)
            v[2] = std::numeric_limits<float>::quiet_NaN();
        if (at % 1499 == 7)
            v[4] = std::numeric_limits<float>::infinity();
        m.perFrameUpdate(v, kChannels);
    }
}

void configure(ChartWidget& c, const Scenario& s)
{
    c.resize(900, 420);
    if (s.title) {
        c.setTitleText(QStringLiteral("标题"));
        c.setSubtitleText(QStringLiteral("subtitle"));
    }
    if (s.bands) {
        c.band(0).start = 100;
        c.band(0).end = 700;
        c.setBandActive(0, true);
        c.band(1).start = -2;
        c.band(1).end = 3;
        c.setBandActive(1, true);
    }
}

}  // namespace

TEST(DisplayPerf, LayeredRepaintMatchesAFullRedraw)
{
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        LiveModel m;
        m.setHorizontalMode(s.mode);
        m.leftAxis().inverted = s.inverted;
        if (s.gridHidden)
            m.setGridVisible(false);
        if (s.fixedLeft) {
            m.leftAxis().automatic = false;
            m.leftAxis().setMinMax(-4, 6);
        }
        ChartWidget live(m);
        configure(live, s);
        m.setChannelOn(7, false);  // a switched-off channel is not drawn
        for (int step = 0; step < 8; ++step) {
            appendFrames(m, s.framesPerStep, step, s.thin);
            if (s.resetCount && step == 4)
                m.resetFrameCount();
            live.requestRepaint();
            (void)live.grab();  // each step paints, as a live refresh does
        }
        ChartWidget fresh(m);
        configure(fresh, s);
        fresh.setComposedColumns(false);  // the plain way: a fill, then each trace over the last
        const QImage a = live.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage b = fresh.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(a.size(), b.size());
        int differing = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y) && differing++ == 0)
                    first = QPoint(x, y);
        EXPECT_EQ(differing, 0) << "first at " << first.x() << "," << first.y() << std::hex << ": "
                                << a.pixel(first) << " instead of " << b.pixel(first);
        EXPECT_GT(live.baseRenders(), 7);  // every step drew the traces again
    }
}

namespace {

QImage rgb32(const QImage& i)
{
    return i.convertToFormat(QImage::Format_RGB32);
}

int differingPixels(const QImage& a, const QImage& b, QPoint* first)
{
    int differing = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && differing++ == 0)
                *first = QPoint(x, y);
    return differing;
}

}  // namespace

TEST(DisplayPerf, PlotDrawnIntoTheWindowShowsWhatAFullRedrawShows)
{
    // A shown chart draws its plot area straight into the window's picture, changing only what
    // moved since the last picture; that picture, and a grab taken between live refreshes (drawn
    // from the kept picture, left behind meanwhile), must match a chart drawn whole. A widget over
    // the plot stops it until it is gone.
    struct Case {
        const char* name;
        int framesPerStep;
        bool thin;
        int coverFrom, coverTo;  // steps with a widget over the plot
        bool tool = false;  // the thing over the plot is a chart tool (a note), not a widget
    };
    const Case cases[] = {{"thin bars", 3000, true, -1, -1},
                          {"thick bars", 3000, false, -1, -1},
                          {"a widget over the plot for a while", 2000, true, 3, 5},
                          {"a widget over the plot from then on", 2000, true, 3, 9},
                          {"a note over the plot for a while", 2000, true, 3, 5, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LiveModel m;
        ChartWidget live(m);
        live.resize(960, 420);  // rows of whole cache lines, as at 1920 pixels
        live.show();
        QCoreApplication::processEvents();
        QLabel cover(QStringLiteral("over the plot"), &live);
        cover.setGeometry(200, 100, 150, 40);
        cover.hide();
        const QString note = QStringLiteral("注释 note");
        bool noteShown = false;
        auto drawnWhole = [&] {  // the plain way, with the same things over it
            ChartWidget fresh(m);
            fresh.resize(live.size());
            fresh.setComposedColumns(false);
            QLabel over(cover.text(), &fresh);
            over.setGeometry(cover.geometry());
            over.setVisible(cover.isVisible());
            if (noteShown)
                fresh.setAnnotation(true, note, QPoint(300, 150));
            return rgb32(fresh.grab().toImage());
        };
        appendFrames(m, 20000, 0, k.thin);
        for (int step = 0; step < 10; ++step) {
            appendFrames(m, k.framesPerStep, step, k.thin);
            const bool over = step >= k.coverFrom && step <= k.coverTo;
            if (k.tool)
                live.setAnnotation(noteShown = over, note, QPoint(300, 150));
            else
                cover.setVisible(over);
            const int paints = live.paintCount(), inWindow = live.windowPictures();
            live.requestRepaint();
            QElapsedTimer t;
            t.start();
            // (past the refresh interval: a widget that goes is painted over at once, the
            // refresh comes after)
            while ((live.paintCount() == paints || t.elapsed() < 100) && t.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // straight into the window unless something is over the plot
            EXPECT_EQ(live.windowPictures() > inWindow, !over) << "step " << step;
            if (step == 4) {
                QPoint first;
                EXPECT_EQ(differingPixels(rgb32(live.grab().toImage()), drawnWhole(), &first), 0)
                    << "grab, first at " << first.x() << "," << first.y();
            }
        }
        const QImage shown = rgb32(live.screen()->grabWindow(live.winId()).toImage());
        QPoint first;
        EXPECT_EQ(differingPixels(shown, drawnWhole(), &first), 0) << "window, first at " << first.x() << "," << first.y();
    }
}

TEST(DisplayPerf, TracesAreDrawnInTheirColours)
{
    // A flat trace per channel, far apart: each channel's colour is found on its own row.
    LiveModel m;
    for (int i = 0; i < 5000; ++i) {
        float v[kChannels];
        for (int k = 0; k < kChannels; ++k)
            v[k] = float(k * 10);
        m.perFrameUpdate(v, kChannels);
    }
    ChartWidget c(m);
    c.resize(800, 500);
    const QImage img = c.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect r = c.plotRect();
    for (int k = 0; k < kChannels; ++k) {
        SCOPED_TRACE(k);
        const int y = int(std::lround(c.yToPixel(k * 10)));
        const int x = r.center().x();
        bool found = false;
        for (int dy = -1; dy <= 1 && !found; ++dy)
            found = img.pixel(x, y + dy) == ChartWidget::traceColours()[std::size_t(k)].rgb();
        EXPECT_TRUE(found);
    }
}

TEST(DisplayPerf, AFlatTraceFarFromZeroIsDrawnAndLabelled)
{
    // 3e15 once hung the first paint (its tick steps were lost in the sum); 1e20 drew nothing.
    for (float value : {3e15f, 1e20f, -7e25f}) {
        SCOPED_TRACE(value);
        LiveModel m;
        for (int i = 0; i < 3000; ++i) {
            float v[1] = {value};
            m.perFrameUpdate(v, 1);
        }
        ChartWidget c(m);
        c.resize(800, 500);
        const QImage img = c.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect r = c.plotRect();
        int traced = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            traced += img.pixel(r.center().x(), y) == ChartWidget::traceColours()[0].rgb();
        EXPECT_GT(traced, 0);
    }
}

TEST(DisplayPerf, LiveRefreshLeavesUnchangedReadoutsAlone)
{
    test::TestWindow w(0x3FF);
    w.form->show();
    QCoreApplication::processEvents();
    struct PaintCounter : QObject {
        int paints = 0, layouts = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            if (e->type() == QEvent::LayoutRequest)
                ++layouts;
            return false;
        }
    } counter, statusBar;
    w.frames(200);  // values 0 ... 199
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    SevenSegment* ch1 = w.form->readout(1);
    const QString shown = ch1->text();
    ch1->installEventFilter(&counter);
    QLabel* count = w.form->display().Rcv_Count_Label;
    count->parentWidget()->installEventFilter(&statusBar);
    const int chartPaints = w.form->chart()->paintCount();
    // Frames with the same value as the last: the chart moves on, the readouts show the same text,
    // the frame count changes without laying out the status bar again.
    for (int i = 0; i < 5; ++i) {
        const test::Bytes f = test::frame(std::vector<float>(kChannels, 199.0f));
        w.form->CommReceiveData(f.data(), std::uint16_t(f.size()));
        w.form->refreshView();
        t.restart();
        while (t.elapsed() < 60)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_GT(w.form->chart()->paintCount(), chartPaints);
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(ch1->text(), shown);
    EXPECT_EQ(count->text(), " R：205");
    EXPECT_EQ(statusBar.layouts, 0);
    ch1->removeEventFilter(&counter);
    count->parentWidget()->removeEventFilter(&statusBar);
}

TEST(DisplayPerf, ReadoutsAndPlotAreRepaintedTogether)
{
    // A refresh puts new values into the readouts and the plot in the same paint, however soon
    // after the last one it comes: on separate clocks the window is painted and sent to the screen
    // twice for one refresh, and the numbers run ahead of the traces.
    test::TestWindow w(0x3FF);
    w.form->show();
    QCoreApplication::processEvents();
    SevenSegment* ch1 = w.form->readout(1);
    ChartWidget* chart = w.form->chart();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const test::Bytes f = test::frame(std::vector<float>(kChannels, float(10 + i)));
        w.form->CommReceiveData(f.data(), std::uint16_t(f.size()));
        w.form->refreshView();
        const int before = chart->paintCount();
        QCoreApplication::sendPostedEvents();  // one pass of posted events, no timer
        EXPECT_EQ(chart->paintCount(), before + 1);
        EXPECT_EQ(ch1->text().trimmed(), QString::number(10 + i) + ".000");
    }
}

TEST(DisplayPerf, ReadoutRepaintsOnlyChangedCellsAndShowsWhatAFullDrawShows)
{
    // A shown readout is painted again only where a cell's glyph changed; what the window then
    // holds must be what a readout drawn whole shows. Sizes from too tight for cell strips (drawn
    // whole) to wide; texts with every segment, points, signs and the words for non-numbers.
    const QSize sizes[] = {{60, 30}, {110, 34}, {150, 52}, {233, 77}};
    const float values[] = {0.0f, 12345.6f, 12345.7f, 12355.7f, -1.234f, 88888.8f, -0.0005f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 7.0f};
    struct PaintRegions : QObject {
        QRegion last;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                last += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } regions;
    for (const QSize& size : sizes) {
        SevenSegment shown(QColor(255, 128, 0));
        shown.resize(size);
        shown.installEventFilter(&regions);
        shown.show();
        QCoreApplication::processEvents();
        for (int powered = 0; powered < 3; ++powered)
            for (float v : values) {
                SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " " << v
                                                << " powered " << powered);
                const QString before = shown.text();
                regions.last = QRegion();
                shown.setPowered(powered != 1);
                shown.setValue(v);
                QCoreApplication::processEvents();
                SevenSegment whole(QColor(255, 128, 0));
                whole.resize(size);
                whole.setPowered(powered != 1);
                whole.setValue(v);
                const QImage want = whole.grab().toImage().convertToFormat(QImage::Format_RGB32);
                const QImage got = shown.screen()->grabWindow(shown.winId()).toImage().convertToFormat(QImage::Format_RGB32);
                ASSERT_EQ(got, want);
                if (powered == 2 && before == "12345.6" && shown.text() == "12345.7" && !shown.cellStrip(6).isEmpty()) {
                    EXPECT_EQ(regions.last.boundingRect(), shown.cellStrip(6));  // the last digit alone
                }
            }
    }
}

TEST(DisplayPerf, SteadyLiveDataReuseTheBackgroundAtThirtyRefreshesOrMore)
{
    LiveModel m;
    ChartWidget c(m);
    c.resize(2200, 540);
    appendFrames(m, 200000, 1);
    c.requestRepaint();
    (void)c.grab();
    const int backgrounds = c.backgroundRenders(), plots = c.baseRenders();
    for (int i = 0; i < 20; ++i) {
        appendFrames(m, 100, 1);
        c.requestRepaint();
        (void)c.grab();
        EXPECT_GE(c.refreshInterval(), 0);
        EXPECT_LE(c.refreshInterval(), ChartWidget::kSlowestRefreshMs);
    }
    EXPECT_EQ(c.baseRenders() - plots, 20);
    EXPECT_LT(c.backgroundRenders() - backgrounds, 5);  // the left axis did not move
}

TEST(DisplayPerf, ReaderHandsOverALoneFrameAndEveryByteInOrder)
{
    test::PtyPair pty;
    ASSERT_FALSE(pty.path.empty());
    auto port = createSystemSerialPort();
    ASSERT_TRUE(port->open(QString::fromStdString(pty.path), LineSettings{}).isEmpty());
    QByteArray got;
    auto takeAll = [&] {
        QByteArray chunk;
        while (port->takeChunk(chunk))
            got += chunk;
    };
    QObject::connect(port.get(), &SerialPort::chunksReady, port.get(), takeAll, Qt::QueuedConnection);
    auto waitFor = [&](qsizetype n) {
        QElapsedTimer t;
        t.start();
        while (got.size() < n && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    // one small write and nothing after it: told about it without more data coming
    const test::Bytes one = test::frame(std::vector<float>(kChannels, 1.5f));
    ASSERT_TRUE(pty.writeAll(one.data(), one.size()));
    waitFor(qsizetype(one.size()));
    ASSERT_EQ(got, QByteArray(reinterpret_cast<const char*>(one.data()), qsizetype(one.size())));

    // many small writes, then a burst larger than the read buffer
    QByteArray sent = got;
    for (int i = 0; i < 300; ++i) {
        const test::Bytes f = test::frame(std::vector<float>(kChannels, float(i)));
        ASSERT_TRUE(pty.writeAll(f.data(), f.size()));
        sent.append(reinterpret_cast<const char*>(f.data()), qsizetype(f.size()));
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    QByteArray burst(200000, '\0');
    for (qsizetype i = 0; i < burst.size(); ++i)
        burst[i] = char(i * 7);
    std::thread writer([&] { pty.writeAll(burst.constData(), std::size_t(burst.size())); });
    sent += burst;
    waitFor(sent.size());
    writer.join();
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    port->close();
}

TEST(DisplayPerf, ReceiveCounterDrawnFromKeptGlyphsLooksLikeAPlainLabel)
{
    // The counter draws its prefix and digits from glyphs laid out once; in the styled status bar
    // it must show what a plain label of the same size shows, for every digit, the sign and a
    // text that is not a count (drawn the plain way).
    test::TestWindow w(0x3FF);
    w.form->show();
    QCoreApplication::processEvents();
    CountLabel* count = w.form->display().Rcv_Count_Label;
    ClickLabel plain(count->parentWidget());
    plain.setFixedSize(count->size());
    plain.move(0, 0);
    plain.show();
    EXPECT_TRUE(count->drawsQuickly());  // this machine's fonts pass the check
    const QString texts[] = {QStringLiteral(" R：0"), QStringLiteral(" R：1234567890"), QStringLiteral(" R：-2147483648"),
                             QStringLiteral(" R：99"), QStringLiteral(" R：12x"), QStringLiteral("R 7")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        count->setText(text);
        plain.setText(text);
        const QImage a = count->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage b = plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(a, b);
    }
}
