/*
 * Tests how channel data text is parsed, played back into a live model, and split for preview.
 * Each playback test builds text with `header` and "CHn:" rows, parses it through `gridOf`, and
 * starts a `Playback` that reports to a `RecordingSink`. The checks then look at the recorded
 * columns, the end record and the model's traces. With the second argument false, playback is
 * already over when `start` returns. With it true, columns arrive only as the Qt event loop runs,
 * so `runUntil` pumps events on the one `QCoreApplication` that `app` creates.
 */
#include "display/LiveModel.h"
#include "files/ChannelDataFile.h"
#include "files/Playback.h"
#include "files/PreviewGrid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

using namespace wmx;

namespace {

// Compares floats by their bit pattern, so -0.0f (0x80000000) and 0.0f (0) count as different;
// `memcpy` copies the bytes without breaking type aliasing.
std::uint32_t bitsOf(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A parse error fails the calling test and prints the first 80 bytes of the text; the grid is
// still wrapped in a `shared_ptr` because that is what `Playback::start` takes.
std::shared_ptr<ChannelDataGrid> gridOf(const QByteArray& text)
{
    LoadedText t = parseChannelDataText(text);
    EXPECT_EQ(t.error, QString()) << text.left(80).toStdString();
    return std::make_shared<ChannelDataGrid>(std::move(t.grid));
}

// Plays into a live model as the main window does, and records what the playback asked for.
struct RecordingSink : PlaybackSink {
    LiveModel model;
    int started = -1;
    int repaints = 0;
    // At -1 no stop is ever requested; otherwise a stop is reported once this many columns have
    // been recorded.
    int stopAfter = -1;  // columns, then the user presses "终止载入"
    std::vector<std::array<float, kChannels>> columns;
    std::optional<PlaybackEnd> end;

    void playbackStarted(int channels) override { started = channels; }
    void playbackColumn(const std::array<float, kChannels>& c) override
    {
        columns.push_back(c);
        model.playbackUpdate(c);
    }
    void playbackRepaint() override { ++repaints; }
    // The check counts columns already delivered, and the tests expect exactly `stopAfter` columns
    // before the end is reported.
    bool playbackStopRequested() override { return stopAfter >= 0 && int(columns.size()) >= stopAfter; }
    void playbackEnded(const PlaybackEnd& e) override { end = e; }
};

// For example, `header(3)` gives "Wavemonix,1,2,3\r\n", one numbered field per point.
QByteArray header(int n)
{
    QByteArray h = "Wavemonix";
    for (int i = 1; i <= n; ++i)
        h += "," + QByteArray::number(i);
    return h + "\r\n";
}

QCoreApplication& app()
{
    // Qt requires `argc` and `argv` to stay valid for the application's lifetime, hence the
    // statics.
    static int argc = 1;
    static char name[] = "files_core_tests";
    static char* argv[] = {name, nullptr};
    // Creates an application only when none exists yet; the static is set once, so later calls
    // reuse it.
    static QCoreApplication* a = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return a ? *a : *QCoreApplication::instance();
}

// Runs the event loop in slices of at most 10 ms until `done` holds or `maxMs` passes, and returns
// the final `done()`.
bool runUntil(const std::function<bool()>& done, int maxMs = 5000)
{
    app();
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < maxMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

}  // namespace

TEST(Playback, SavedTracesComeBackBitForBit)
{
    // Awkward values in every channel, then the file the program writes, then playback.
    LiveModel saved;
    // Fifteen columns are saved; column i rotates this list by i across channels and negates odd
    // channels, so each channel sees every value in both signs.
    const float awkward[] = {0.1f,
                             -0.0f,
                             0.0f,
                             FLT_MAX,
                             -FLT_MAX,
                             FLT_MIN,
                             FLT_TRUE_MIN,
                             1e-5f,
                             1e15f,
                             16777217.0f,
                             3.14159265f,
                             -2.5e-38f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             123456.789f};
    std::array<float, kChannels> col{};
    for (std::size_t i = 0; i < std::size(awkward); ++i) {
        for (int k = 0; k < kChannels; ++k)
            col[std::size_t(k)] = awkward[(i + std::size_t(k)) % std::size(awkward)] * (k % 2 ? -1.0f : 1.0f);
        saved.playbackUpdate(col);
    }
    RecordingSink sink;
    Playback p(sink);
    // A round trip: the program's own writer produces the text, which is parsed and played back
    // and must then match `saved` bit for bit.
    p.start(gridOf(QByteArray::fromStdString(channelDataText(saved.traces()))), false);
    ASSERT_TRUE(sink.end.has_value());
    EXPECT_FALSE(p.running());
    EXPECT_EQ(sink.started, 10);
    EXPECT_EQ(sink.end->columnsFed, int(std::size(awkward)));
    EXPECT_FALSE(sink.end->badCell());
    EXPECT_EQ(sink.repaints, 0);  // normal mode: no repaint until it is over
    for (int k = 0; k < kChannels; ++k) {
        ASSERT_EQ(sink.model.trace(k).size(), saved.trace(k).size());
        for (std::size_t i = 0; i < saved.trace(k).size(); ++i)
            EXPECT_EQ(bitsOf(sink.model.trace(k).at(i)), bitsOf(saved.trace(k).at(i)))
                << "CH" << k + 1 << " point " << i;
    }
}

TEST(Playback, ThreeChannelFileFillsAllTenTracesWithZerosBeyond)
{
    QByteArray text = header(100);
    for (int r = 1; r <= 3; ++r) {
        text += "CH" + QByteArray::number(r) + ":";
        for (int i = 0; i < 100; ++i)
            text += "," + QByteArray::number(r * 1000 + i);
        text += "\r\n";
    }
    RecordingSink sink;
    Playback p(sink);
    p.start(gridOf(text), false);
    EXPECT_EQ(sink.started, 3);
    ASSERT_EQ(sink.columns.size(), 100u);
    for (int k = 0; k < kChannels; ++k)
        EXPECT_EQ(sink.model.trace(k).size(), 100u);
    // Trace index 2 is CH3, whose last point is 3 * 1000 + 99.
    EXPECT_EQ(sink.model.trace(2).at(99), 3099.0f);
    for (int k = 3; k < kChannels; ++k)
        EXPECT_EQ(sink.model.trace(k).at(50), 0.0f);
}

TEST(Playback, MissingAndEmptyCellsKeepTheChannelsPreviousValue)
{
    // CH1 five points, CH2 three (the device changed its channel count), CH3 with an empty field.
    const QByteArray text = header(5) + "CH1:,1,2,3,4,5\r\nCH2:,-1,-2,-3\r\nCH3:,7,,9,, 10\r\n";
    RecordingSink sink;
    Playback p(sink);
    p.start(gridOf(text), false);
    ASSERT_EQ(sink.columns.size(), 5u);
    // CH2 has only three points, so its last value -3 repeats. CH3's empty fields keep the value
    // before them, and " 10" with a leading space still reads as 10.
    const float ch2[] = {-1, -2, -3, -3, -3};
    const float ch3[] = {7, 7, 9, 9, 10};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(sink.columns[std::size_t(i)][0], float(i + 1));
        EXPECT_EQ(sink.columns[std::size_t(i)][1], ch2[i]) << i;
        EXPECT_EQ(sink.columns[std::size_t(i)][2], ch3[i]) << i;
    }
    EXPECT_FALSE(sink.end->badCell());
}

// Normal mode converts long files in blocks of columns, channel by channel on several threads:
// across block ends every column is what one column at a time gives, up to the first cell that is
// no number (the lower channel's when two are bad in one column).
TEST(Playback, LongFilesKeepEveryRuleAcrossBlocks)
{
    // 140000 points cross two block boundaries; the test treats columns 65537 and 131073 as block
    // starts.
    constexpr int n = 140000;
    auto build = [](bool ch3AlsoBad) {
        QByteArray ch1 = "CH1:", ch2 = "CH2:", ch3 = "CH3:", ch4 = "CH4:";
        for (int i = 1; i <= n; ++i) {
            ch1 += "," + QByteArray::number(i);
            if (i <= 65540)  // shorter than the others: keeps its last value
                ch2 += "," + QByteArray::number(-i);
            if (i == 65537 || i == 131073)
                ch3 += ",";  // blanks at block starts
            else if (ch3AlsoBad && i == 135000)
                ch3 += ",bad";
            else
                ch3 += "," + QByteArray::number(i % 7);
            ch4 += i == 135000 ? QByteArray(",oops") : "," + QByteArray::number(i % 1000) + ".5";
        }
        return gridOf(header(n) + ch1 + "\r\n" + ch2 + "\r\n" + ch3 + "\r\n" + ch4 + "\r\n");
    };
    RecordingSink sink;
    Playback p(sink);
    p.start(build(false), false);
    ASSERT_TRUE(sink.end.has_value());
    EXPECT_EQ(sink.end->badLine, 5);
    EXPECT_EQ(sink.end->badField, 135001);
    EXPECT_EQ(sink.end->badText, "oops");
    // Every column before the bad one is fed: 135000 - 1 = 134999.
    ASSERT_EQ(sink.columns.size(), 134999u);
    float ch3 = 0;
    for (int i = 1; i <= 134999; ++i) {
        const auto& c = sink.columns[std::size_t(i - 1)];
        if (i != 65537 && i != 131073)
            ch3 = float(i % 7);
        ASSERT_EQ(c[0], float(i)) << i;
        ASSERT_EQ(c[1], -float(std::min(i, 65540))) << i;
        ASSERT_EQ(c[2], ch3) << i;
        ASSERT_EQ(c[3], float(i % 1000) + 0.5f) << i;
        ASSERT_EQ(c[4], 0.0f) << i;
    }

    RecordingSink twoBad;
    Playback q(twoBad);
    q.start(build(true), false);
    ASSERT_TRUE(twoBad.end.has_value());
    EXPECT_EQ(twoBad.end->badLine, 4);
    EXPECT_EQ(twoBad.end->badText, "bad");
    EXPECT_EQ(twoBad.columns.size(), 134999u);

    // Stopped in the second block, while the third is being converted.
    RecordingSink stopped;
    // 70000 falls in the second block, past 65536.
    stopped.stopAfter = 70000;
    Playback r(stopped);
    r.start(build(false), false);
    ASSERT_TRUE(stopped.end.has_value());
    EXPECT_TRUE(stopped.end->stopped);
    EXPECT_FALSE(stopped.end->badCell());
    EXPECT_EQ(stopped.end->columnsFed, 70000);
    ASSERT_EQ(stopped.columns.size(), 70000u);
    EXPECT_EQ(stopped.columns.back()[0], 70000.0f);
}

TEST(Playback, WordsTheWriterWritesLoadAsThoseValues)
{
    RecordingSink sink;
    Playback p(sink);
    p.start(gridOf(header(4) + "CH1:,NAN,INF,-INF,-0\r\n"), false);
    ASSERT_EQ(sink.columns.size(), 4u);
    EXPECT_TRUE(std::isnan(sink.columns[0][0]));
    EXPECT_EQ(sink.columns[1][0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(sink.columns[2][0], -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::signbit(sink.columns[3][0]));
}

TEST(Playback, ANonNumberCellEndsThePlaybackAndNamesItsPlace)
{
    struct {
        QByteArray body;
        int fed, line, field;
        const char* text;
    } cases[] = {
        {"CH1:,1,2,3,4\r\nCH2:,5,6,x7,8\r\n", 2, 3, 4, "x7"},
        {"CH1:,abc,2,3,4\r\n", 0, 2, 2, "abc"},
        {"CH1:,1,2,3,4\r\nCH2:,1,2,3,1.5.6\r\n", 3, 3, 5, "1.5.6"},
        {"CH1:,1,2,\"3,5\",4\r\n", 2, 2, 4, "3,5"},
    };
    for (const auto& c : cases) {
        RecordingSink sink;
        Playback p(sink);
        p.start(gridOf(header(4) + c.body), false);
        ASSERT_TRUE(sink.end.has_value());
        EXPECT_EQ(sink.end->columnsFed, c.fed) << c.body.toStdString();
        EXPECT_EQ(sink.model.trace(0).size(), std::size_t(c.fed));
        EXPECT_EQ(sink.end->badLine, c.line);
        EXPECT_EQ(sink.end->badField, c.field);
        EXPECT_EQ(sink.end->badText, c.text);
        EXPECT_FALSE(p.running());
        const QString msg = Playback::badCellMessage(*sink.end);
        EXPECT_TRUE(msg.contains(QString::number(c.line)) && msg.contains(QString::number(c.field)) &&
                    msg.contains(c.text));
    }
}

// With points + 1 passed, 600 or more points select panning only in playback mode, and fewer than
// 600 select it only in normal mode; 599 and 600 pin the boundary.
TEST(Playback, AxisRuleAtSixHundredColumns)
{
    struct {
        int points;
        bool playbackMode;
        bool panning;
    } cases[] = {
        {650, true, true}, {650, false, false}, {100, false, true}, {100, true, false},
        {600, true, true}, {600, false, false}, {599, true, false}, {599, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Playback::selectsPanning(c.points + 1, c.playbackMode), c.panning)
            << c.points << " " << c.playbackMode;
}

TEST(Playback, PlaybackModeFeedsOnePointPerTurnAndStopsWhenAsked)
{
    QByteArray text = header(100) + "CH1:";
    for (int i = 0; i < 100; ++i)
        text += "," + QByteArray::number(i);
    text += "\r\n";

    RecordingSink sink;
    sink.stopAfter = 40;
    Playback p(sink);
    app();
    // In playback mode, `start` returns while still running and feeds nothing. Columns then come
    // one per event-loop turn, each with its own repaint, so the repaint count equals the column
    // count (40).
    p.start(gridOf(text), true);
    EXPECT_TRUE(p.running());
    EXPECT_TRUE(sink.columns.empty());  // nothing before the event loop runs
    QCoreApplication::processEvents();
    // A single `processEvents` turn must not deliver all 40 columns.
    EXPECT_LT(sink.columns.size(), 40u);
    ASSERT_TRUE(runUntil([&] { return sink.end.has_value(); }));
    EXPECT_EQ(sink.columns.size(), 40u);
    EXPECT_EQ(sink.model.trace(0).size(), 40u);
    EXPECT_TRUE(sink.end->stopped);
    EXPECT_EQ(sink.end->columnsFed, 40);
    EXPECT_EQ(sink.repaints, 40);

    // Run to its end without a stop.
    RecordingSink all;
    Playback q(all);
    q.start(gridOf(text), true);
    ASSERT_TRUE(runUntil([&] { return all.end.has_value(); }));
    EXPECT_EQ(all.columns.size(), 100u);
    EXPECT_FALSE(all.end->stopped);
    EXPECT_EQ(all.columns.back()[0], 99.0f);
}

TEST(PreviewGrid, AnyTextFillsTheGridWithoutTheHeaderCheck)
{
    struct {
        QByteArray bytes;
        int rows, columns;
        std::vector<std::vector<const char*>> cells;
    } cases[] = {
        {"hello,1,2\nCH1:,5,6,7,8\n", 2, 3, {{"hello", "1", "2"}, {"CH1:", "5", "6"}}},
        {"a b,c\r\nx, y z\r", 2, 2, {{"a", "b"}, {"x", "y"}}},
        {"\xEF\xBB\xBFone,\"t,wo\"\n", 1, 3, {{"one", "t,wo", ""}}},
        {"Wavemonix,1,2\r\nCH1:,3,4\r\n", 2, 3, {{"Wavemonix", "1", "2"}, {"CH1:", "3", "4"}}},
        {"", 0, 0, {}},
    };
    for (const auto& c : cases) {
        // Spaces split cells as commas do ("a b" gives "a", "b"), a UTF-8 byte-order mark is
        // dropped, and a quoted comma stays inside its cell. Empty text gives zero rows, so
        // `columns` is checked only when there are rows.
        auto g = splitAnyText(c.bytes);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->rows(), c.rows) << c.bytes.toStdString();
        if (c.rows) {
            EXPECT_EQ(g->columns, c.columns) << c.bytes.toStdString();
        }
        for (std::size_t r = 0; r < c.cells.size(); ++r)
            for (std::size_t k = 0; k < c.cells[r].size(); ++k)
                EXPECT_EQ(g->cellText(int(r), int(k)), QString::fromUtf8(c.cells[r][k])) << c.bytes.toStdString();
    }
    // UTF-16 with its byte-order mark, not starting with the program's word.
    QStringEncoder enc(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    // The UTF-16LE byte-order mark lets `splitAnyText` read the Chinese cell back intact.
    auto g = splitAnyText(enc(QStringLiteral("通道,1\nCH1:,2.5\n")));
    ASSERT_EQ(g->rows(), 2);
    EXPECT_EQ(g->cellText(0, 0), "通道");
    EXPECT_EQ(g->cellText(1, 1), "2.5");

    // The row check judges the whole text, also without the program's word at its start.
    for (int lines : {11, 12, 20}) {
        QByteArray text;
        for (int i = 0; i < lines; ++i)
            text += "CH" + QByteArray::number(i) + ":,1,2\n";
        // `checkRowCount` accepts 11 rows and returns its error text for 12 or more, judging only
        // the row count, not the first word.
        EXPECT_EQ(checkRowCount(*splitAnyText(text)), lines <= 11 ? "" : "载入数据错误！") << lines;
    }
}
