// Raw capture: the format round trip, replay at the recorded pace and at full speed, truncated and
// damaged files, a write failure on a size-limited file system, and the logger's options.
#include "FrameBytes.h"
#include "PtyPair.h"
#include "SafetyFixtures.h"
#include "SameTraces.h"
#include "acquisition/LinkHealth.h"
#include "acquisition/RawCapture.h"
#include "acquisition/SerialPort.h"
#include "display/LiveModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace wmx;
using namespace wmx::test;

namespace {

// Every delivered frame, bit for bit.
struct Frames : FrameConsumer {
    // Each frame is stored as the bit patterns of its floats, so comparing two `got` vectors is
    // exact: NaN matches NaN, and -0 does not match +0, which a float comparison would not give.
    std::vector<std::vector<std::uint32_t>> got;
    void takeFrame(const float* v, int n) override
    {
        std::vector<std::uint32_t> f;
        for (int i = 0; i < n; ++i)
            f.push_back(bits(v[i]));
        got.push_back(std::move(f));
    }
};

// A stream that exercises the decoder: two frame lengths, text, noise with '$', split frames.
std::vector<Bytes> awkwardChunks(int frames)
{
    std::vector<Bytes> chunks;
    Bytes all;
    for (int i = 0; i < frames; ++i) {
        // Frames with i % 5 == 2 carry two values and the rest carry three, so the decoder sees
        // two frame lengths mixed in one stream.
        all += i % 5 == 2 ? frame({float(i), 0.5f}) : frame({float(i), -float(i), 1e-3f * float(i)});
        // A noise run goes in after frames 11, 48, 85 and every 37th frame after that. It holds a
        // line end, a zero and two '$' bytes, so the decoder must discard bytes that look like a
        // frame start.
        if (i % 37 == 11)
            all += Bytes{'\r', '\n', '$', 0x11, 0x00, '$'};
    }
    // A fixed seed and a linear congruential step make the chunking the same on every run, so a
    // failure can be repeated.
    std::uint32_t x = 77;
    for (std::size_t off = 0; off < all.size();) {
        x = x * 1103515245u + 12345u;
        // Chunk sizes run from 1 to 300 bytes, taken from the high bits of the step and capped at
        // what remains. This splits frames across chunks, and a chunk is never empty, which the
        // reader would treat as a damaged record.
        const std::size_t n = std::min<std::size_t>(all.size() - off, 1 + (x >> 16) % 300);
        chunks.emplace_back(all.begin() + std::ptrdiff_t(off), all.begin() + std::ptrdiff_t(off + n));
        off += n;
    }
    return chunks;
}

// Writes a capture of `chunks`, 1 ms apart from t = 0.
QString writeCapture(const QString& path, const std::vector<Bytes>& chunks, std::int64_t stepUs = 1000)
{
    RawCaptureWriter w;
    RawHeader h;
    // The round-trip test reads these header values back.
    h.startUtcUs = 1700000000000000;
    h.baud = 256000;
    // An empty string means success; any other text is the reason the writer gave, and it is
    // returned without writing records.
    if (QString why = w.start(path, h, 0); !why.isEmpty())
        return why;
    std::int64_t t = 0;
    for (const Bytes& c : chunks)
        w.takeBytes(c.data(), c.size(), t += stepUs);
    // The result is `finish`'s error text, empty on success; the round-trip test checks that no
    // ".part" file remains after it.
    return w.finish();
}

// Replays `path` through a fresh pipeline; `speed` 0 = fastest. The clock is the test's own.
struct Replay {
    Pipeline pipeline;
    Frames frames;
    LiveModel live;
    std::int64_t now = 0;
    // The source reads the time only through this lambda, so pacing follows `now`, which `run`
    // advances itself, and not the wall clock.
    RawReplaySource src{[this] { return now; }};
    // `end` starts as Record, so if `open` fails it does not read as a clean End.
    RawCaptureReader::Status end = RawCaptureReader::Status::Record;
    // This counts drain passes; the fast test expects a full-speed replay to take one.
    int turns = 0;
    QString run(const QString& path, double speed)
    {
        pipeline.attach(&frames);
        pipeline.attach(&live);
        if (QString why = src.open(path); !why.isEmpty())
            return why;
        src.setSpeed(speed);
        // Each turn feeds whatever records are due. A positive `waitUs` is added to `now` in place
        // of a timer; zero or less loops again at once.
        while (!src.atEnd()) {
            pipeline.drain(src);
            ++turns;
            const std::int64_t wait = src.waitUs();
            if (wait > 0)
                now += wait;  // the timer a window would start
        }
        // This ends the stream the same way the live pipeline is ended, so both decode the same
        // final frame before they are compared.
        pipeline.finish();
        // This is read after the loop, so it tells why the source stopped: a clean End, Truncated
        // or Damaged.
        end = src.endStatus();
        return {};
    }
};

}  // namespace

TEST(RawCapture, FormatRoundTripKeepsChunksTimesAndHeader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.wmxraw");
    const std::vector<Bytes> chunks = awkwardChunks(200);
    ASSERT_EQ(writeCapture(path, chunks), "");
    EXPECT_FALSE(QFile::exists(path + ".part"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.wmxraw"});

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    // magic, version 1, header length 16, start, baud, mode
    EXPECT_EQ(all.left(12), QByteArray("WMXRAW\x1a\n\x01\x00\x10\x00", 12));
    std::size_t payload = 0;
    for (const Bytes& c : chunks)
        payload += c.size();
    // The file holds 28 header bytes (the 12-byte prefix plus the 16-byte header), 12 bytes of
    // head per record, then the payload. Ten 10-byte chunks give 28 + 10 × 22 = 248.
    EXPECT_EQ(std::size_t(all.size()), 28 + chunks.size() * 12 + payload);

    RawCaptureReader r;
    ASSERT_EQ(r.open(path), "");
    EXPECT_EQ(r.header().startUtcUs, 1700000000000000);
    EXPECT_EQ(r.header().baud, 256000u);
    EXPECT_EQ(r.header().mode, FrameDecoder::Mode::Normal);
    RawRecord rec;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        ASSERT_EQ(r.next(rec), RawCaptureReader::Status::Record) << i;
        // Chunk i carries (i + 1) × 1000 because `writeCapture` advances the time before stamping.
        EXPECT_EQ(rec.atUs, std::int64_t(i + 1) * 1000);
        ASSERT_EQ(rec.bytes, QByteArray(reinterpret_cast<const char*>(chunks[i].data()), qsizetype(chunks[i].size())));
    }
    // End repeats: a second `next` after the end still returns End and not a failure.
    EXPECT_EQ(r.next(rec), RawCaptureReader::Status::End);
    EXPECT_EQ(r.next(rec), RawCaptureReader::Status::End);
}

TEST(RawCapture, ReplayAtAnySpeedGivesTheFramesOfTheLiveStream)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("b.wmxraw");
    const std::vector<Bytes> chunks = awkwardChunks(3000);

    // the stream as it was decoded live, with the capture tapping it
    Pipeline livePipe;
    Frames liveFrames;
    LiveModel liveModel;
    livePipe.attach(&liveFrames);
    livePipe.attach(&liveModel);
    RawCaptureWriter w;
    ASSERT_EQ(w.start(path, RawHeader{}, 0), "");
    // The tap receives the bytes exactly as they are fed, so the capture holds the live input and
    // its timestamps.
    livePipe.attachTap(&w);
    std::int64_t t = 0;
    for (const Bytes& c : chunks)
        livePipe.feed(c.data(), c.size(), t += 700);
    livePipe.finish();
    ASSERT_EQ(w.finish(), "");
    ASSERT_EQ(liveFrames.got.size(), 3000u);

    Replay paced, fast, tenfold;
    ASSERT_EQ(paced.run(path, 1), "");
    ASSERT_EQ(fast.run(path, 0), "");
    ASSERT_EQ(tenfold.run(path, 10), "");
    for (Replay* r : {&paced, &fast, &tenfold}) {
        EXPECT_EQ(r->end, RawCaptureReader::Status::End);
        EXPECT_EQ(r->frames.got, liveFrames.got);
        expectSameTraces(r->live, liveModel);
    }
    // paced replays wait the recorded time; the fast one never waits
    EXPECT_EQ(paced.now, std::int64_t(chunks.size() - 1) * 700);
    // At ten times the speed each gap is 70 µs; the tolerance of 2 µs per chunk allows for
    // rounding of each scaled wait.
    EXPECT_NEAR(double(tenfold.now), double(chunks.size() - 1) * 70, 2.0 * double(chunks.size()));
    EXPECT_EQ(fast.now, 0);
    EXPECT_EQ(fast.turns, 1);
    // A paced replay needs at least one turn per record, because each record becomes due at its
    // own time.
    EXPECT_GE(paced.turns, int(chunks.size()));
}

TEST(RawCapture, RealPortRecordingReplaysToTheSameTraces)
{
    PtyPair pty;
    ASSERT_FALSE(pty.path.empty());
    QTemporaryDir dir;
    const QString path = dir.filePath("port.wmxraw");
    // The system serial port opens the slave side of the pseudo-terminal, while the device thread
    // writes the master side.
    auto port = createSystemSerialPort();
    ASSERT_EQ(port->open(QString::fromStdString(pty.path), LineSettings{}), "");
    Pipeline pipe;
    LiveModel live;
    LinkHealth health(pipe);
    pipe.attach(&live);
    pipe.attach(&health);
    RawCaptureWriter w;
    ASSERT_EQ(w.start(path, RawHeader{}), "");
    pipe.attachTap(&w);
    // 4000 frames go out in 20 bursts of 200, with a 5 ms sleep after each burst, so the recording
    // spans about 100 ms.
    const int kFrames = 4000;
    std::thread device([&] {
        for (int i = 0; i < kFrames; i += 200) {
            Bytes b;
            for (int j = i; j < i + 200; ++j) {
                b += frame({float(j), float(j) * 0.25f, -1.0f});
                // The values j = 7, 340, 673, … 3670 give 12 text lines of 4 bytes, which is the
                // 48 discarded bytes checked below.
                if (j % 333 == 7)
                    b += Bytes{'o', 'k', '\r', '\n'};
            }
            pty.writeAll(b.data(), b.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    QElapsedTimer timer;
    timer.start();
    // The loop waits for kFrames − 1 because the last frame can stay pending until the stream
    // ends; `finish` below releases it. The 20 s bound stops a stalled pty from hanging the test.
    while (live.frameCount() < kFrames - 1 && timer.elapsed() < 20000) {
        pipe.drain(*port);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    device.join();
    // This last drain, after a pause, picks up bytes still in transit when the device thread
    // finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pipe.drain(*port);
    port->close();
    pipe.finish();
    ASSERT_EQ(w.finish(), "");
    ASSERT_EQ(live.frameCount(), kFrames);
    const HealthSnapshot s = health.snapshot(health.lastFrameUs());
    EXPECT_EQ(s.frames, std::uint64_t(kFrames));
    EXPECT_EQ(s.bytesDiscarded, 12u * 4);  // the "ok\r\n" lines
    EXPECT_GT(s.frameRate, 0);

    Replay fast, paced;
    ASSERT_EQ(fast.run(path, 0), "");
    ASSERT_EQ(paced.run(path, 1), "");
    expectSameTraces(fast.live, live);
    expectSameTraces(paced.live, live);
    // 50 ms is a loose floor under the roughly 100 ms the bursts took.
    EXPECT_GE(paced.now, 50000) << "a paced replay takes about the recorded time";
}

TEST(RawCapture, TruncatedAndDamagedFilesReplayUpToTheLastCompleteRecord)
{
    QTemporaryDir dir;
    const QString whole = dir.filePath("whole.wmxraw");
    std::vector<Bytes> chunks;
    for (int i = 0; i < 10; ++i)
        chunks.push_back(frame({float(i), 1.0f}));  // 10 bytes a chunk, 22 a record
    ASSERT_EQ(writeCapture(whole, chunks), "");
    QFile f(whole);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_EQ(bytes.size(), 28 + 10 * 22);

    // The helper writes `content` to `name` in the folder and returns the path. Opening WriteOnly
    // truncates, so reusing a name replaces the earlier variant.
    auto variant = [&](const char* name, QByteArray content) {
        const QString p = dir.filePath(name);
        QFile o(p);
        o.open(QIODevice::WriteOnly);
        o.write(content);
        return p;
    };
    QByteArray zeroLength = bytes;
    // 28 + 4 × 22 is the start of the fifth record. These offsets assume an 8-byte time followed
    // by a 4-byte little-endian length, so byte 8 is the low byte of length 10.
    zeroLength[28 + 4 * 22 + 8] = 0;  // fifth record claims no bytes
    QByteArray huge = bytes;
    // Setting the length's third byte to 0x7F makes it 0x7F000A, which is 8,323,082 bytes.
    huge[28 + 4 * 22 + 10] = 0x7F;  // fifth record claims 8 MiB
    QByteArray backwards = bytes;
    // The fifth time is 5000 (0x1388); clearing its second byte leaves 0x88 = 136, which is
    // earlier than the fourth record's 4000.
    backwards[28 + 4 * 22 + 1] = 0;  // fifth record earlier than the fourth
    struct Case {
        const char* name;
        QByteArray content;
        RawCaptureReader::Status end;
        std::uint64_t records;
    };
    // Cutting 15 bytes into the fourth record's 22 keeps 3 records; cutting 5 bytes into the
    // eighth record's 12-byte head keeps 7. A cut exactly at a record boundary reads as a clean
    // End. A damaged fifth record stops the replay after the four before it.
    const Case cases[] = {
        {"cut in a record's body", bytes.left(28 + 3 * 22 + 15), RawCaptureReader::Status::Truncated, 3},
        {"cut in a record's head", bytes.left(28 + 7 * 22 + 5), RawCaptureReader::Status::Truncated, 7},
        {"cut after a whole record", bytes.left(28 + 6 * 22), RawCaptureReader::Status::End, 6},
        {"zero length", zeroLength, RawCaptureReader::Status::Damaged, 4},
        {"length over the bound", huge, RawCaptureReader::Status::Damaged, 4},
        {"time going back", backwards, RawCaptureReader::Status::Damaged, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Replay r;
        ASSERT_EQ(r.run(variant("v.wmxraw", c.content), 0), "");
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(r.src.chunksTaken(), c.records);
        ASSERT_EQ(r.frames.got.size(), c.records);
        for (std::size_t i = 0; i < c.records; ++i)
            EXPECT_EQ(r.frames.got[i][0], bits(float(i)));
        const QString said = rawEndText(r.end, r.src.chunksTaken());
        // `rawEndText` is empty only for a clean End; truncated and damaged replays get a message.
        EXPECT_EQ(said.isEmpty(), c.end == RawCaptureReader::Status::End);
        if (c.end == RawCaptureReader::Status::Truncated) {
            EXPECT_EQ(said, QString("原始录制不完整：已回放到最后一条完整记录（共 %1 条）。").arg(c.records));
        }
    }

    // files that are not captures are refused before anything is fed
    QByteArray later = bytes;
    // Byte 8 is the low byte of the version that follows the 8-byte magic, so 2 stands for a later
    // version.
    later[8] = 2;
    // 20 bytes is shorter than the 28-byte header; the second file is not a capture at all.
    for (const auto& [name, content] : {std::pair{"short header", bytes.left(20)}, std::pair{"not a capture", QByteArray("$\x01\x02\x03\x04\x05")},
                                        std::pair{"later version", later}}) {
        SCOPED_TRACE(name);
        RawCaptureReader r;
        EXPECT_NE(r.open(variant("bad.wmxraw", content)), "");
    }
    RawCaptureReader r;
    EXPECT_NE(r.open(dir.path()), "") << "a folder";
    EXPECT_NE(r.open(dir.filePath("missing")), "");
}

TEST(RawCapture, WriteFailureIsReportedAndTheOldFileSurvives)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("c.wmxraw");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older capture");
    }
    // 200 KB through a file-size limit of 20 KB
    const int code = runInChild([&] {
        limitFileSize(20000);
        RawCaptureWriter w;
        if (!w.start(path, RawHeader{}, 0).isEmpty())
            return 10;
        // Each record is 1012 bytes, so 200 of them would be about 202 KB against the 20 KB limit.
        const Bytes chunk(1000, 0x42);
        bool sawFailure = false;
        for (int i = 0; i < 200; ++i) {
            w.takeBytes(chunk.data(), chunk.size(), i);
            if (w.failed())
                sawFailure = true;
        }
        // Once a write has failed, `flush` must also report failure, returning false.
        if (!sawFailure || w.flush())
            return 11;
        const QString why = w.finish();
        // A failed finish reports a reason and keeps the partial file, leaving the target
        // untouched.
        if (why.isEmpty() || !QFile::exists(w.partialPath()))
            return 12;
        QFile p(dir.filePath("partial.txt"));
        p.open(QIODevice::WriteOnly);
        // Only the exit code comes back from the child, so the partial file's path is passed back
        // through a file.
        p.write(QFile::encodeName(w.partialPath()));
        return 0;
    });
    ASSERT_EQ(code, 0);
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "older capture");
    QFile pp(dir.filePath("partial.txt"));
    ASSERT_TRUE(pp.open(QIODevice::ReadOnly));
    const QString partial = QFile::decodeName(pp.readAll());
    EXPECT_LE(QFileInfo(partial).size(), 20000);
    // what reached the disk replays up to its last complete record
    Replay r;
    ASSERT_EQ(r.run(partial, 0), "");
    EXPECT_EQ(r.end, RawCaptureReader::Status::Truncated);
    // (20000 − 28) / 1012 = 19 whole records (28 + 19 × 1012 = 19,256); a 20th would need 20,268
    // bytes.
    EXPECT_EQ(r.src.chunksTaken(), std::uint64_t((20000 - 28) / 1012));

    // a target that cannot hold a file is refused before anything is written
    RawCaptureWriter w;
    // A folder cannot hold the capture, so `start` refuses it and recording never begins.
    EXPECT_NE(w.start(dir.path(), RawHeader{}), "");
    EXPECT_FALSE(w.recording());
}

TEST(RawCapture, TargetsAreCheckedAndALinkStaysALink)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("real.wmxraw"), link = dir.filePath("link.wmxraw");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    ASSERT_TRUE(QFile::link(file, link));
    ASSERT_EQ(writeCapture(link, {frame({1.0f})}), "");
    // The link is still a link after writing; the new content went to the file it points to, as
    // reading `file` next shows.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    RawCaptureReader r;
    ASSERT_EQ(r.open(file), "");
    RawRecord rec;
    EXPECT_EQ(r.next(rec), RawCaptureReader::Status::Record);

    ASSERT_TRUE(makeFifo(dir.filePath("fifo")));
    EXPECT_NE(writeCapture(dir.filePath("fifo"), {frame({1.0f})}), "");
    // The three entries are the real file, the link and the fifo (QDir::System lists fifos); a
    // leftover ".part" file would make four.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System).size(), 3) << "no part file left behind";
}

// ---- the logger ----

namespace {

struct LoggerRun {
    int code = -1;
    QString err;
};

LoggerRun runLogger(const QStringList& args)
{
    QProcess p;
    p.start(WMX_LOGGER, args);
    // The wait is bounded at 30 s; the caller checks the exit code and the standard error text.
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty array, which makes the CSV comparisons fail
    // instead of crashing.
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

}  // namespace

TEST(RawCaptureLogger, RecordsAndReplaysToTheSameFile)
{
    QTemporaryDir dir;
    Bytes stream;
    for (const Bytes& c : awkwardChunks(2000))
        stream += c;
    const QString in = dir.filePath("in.bin");
    {
        QFile f(in);
        f.open(QIODevice::WriteOnly);
        f.write(reinterpret_cast<const char*>(stream.data()), qsizetype(stream.size()));
    }
    const QString raw = dir.filePath("cap.wmxraw");
    // The first run decodes the plain stream file, writes the CSV and records the raw capture
    // alongside it.
    const LoggerRun first = runLogger({"--file", in, "--raw", raw, "-o", dir.filePath("a.csv")});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains("frames taken: 2000")) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains("inter-frame gap")) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains("raw capture written: " + raw)) << first.err.toStdString();

    for (const char* speed : {"max", "50"}) {
        SCOPED_TRACE(speed);
        const QString out = dir.filePath(QString("b%1.csv").arg(speed));
        const LoggerRun again = runLogger({"--replay", raw, "--speed", speed, "-o", out});
        ASSERT_EQ(again.code, 0) << again.err.toStdString();
        EXPECT_TRUE(again.err.contains("frames taken: 2000")) << again.err.toStdString();
        // Replay at full speed and at 50 times the speed must each give a CSV byte-identical to
        // the live run's.
        EXPECT_EQ(readAll(out), readAll(dir.filePath("a.csv")));
    }

    // a truncated capture replays up to its last complete record and says so
    const QString many = dir.filePath("many.wmxraw");
    ASSERT_EQ(writeCapture(many, awkwardChunks(300)), "");
    const QByteArray whole = readAll(many);
    {
        QFile f(dir.filePath("cut.wmxraw"));
        f.open(QIODevice::WriteOnly);
        // Dropping the last 3 bytes leaves the final record incomplete.
        f.write(whole.left(whole.size() - 3));
    }
    const LoggerRun cut = runLogger({"--replay", dir.filePath("cut.wmxraw"), "-o", dir.filePath("c.csv")});
    EXPECT_EQ(cut.code, 0) << cut.err.toStdString();
    EXPECT_TRUE(cut.err.contains("truncated")) << cut.err.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("c.csv")));

    const LoggerRun notRaw = runLogger({"--replay", in, "-o", dir.filePath("d.csv")});
    // A file that is not a capture gives exit code 1 and no CSV.
    EXPECT_EQ(notRaw.code, 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("d.csv")));
    // An unknown speed word, and `--speed` without `--replay`, are both rejected with exit code 2.
    EXPECT_EQ(runLogger({"--replay", raw, "--speed", "fast", "-o", dir.filePath("e.csv")}).code, 2);
    EXPECT_EQ(runLogger({"--file", in, "--speed", "2", "-o", dir.filePath("e.csv")}).code, 2);
}

// A mode byte the reader does not know is replayed as the normal mode and said in the summary,
// by the reader, the window's replay note and the logger.
TEST(RawCaptureLogger, AnUnknownModeByteIsSaid)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.wmxraw");
    ASSERT_EQ(writeCapture(good, {frame({1.5f}), frame({2.5f})}), "");
    QByteArray bytes = readAll(good);
    // After the 12-byte prefix, the start time takes 8 bytes and the baud 4, which puts the mode
    // at offset 24.
    ASSERT_EQ(bytes[24], '\0');  // the mode byte
    struct Case {
        char mode;
        bool known;
    } cases[] = {{0, true}, {1, true}, {7, false}, {char(0xFF), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(std::uint8_t(c.mode)));
        bytes[24] = c.mode;
        const QString path = dir.filePath("mode.wmxraw");
        ASSERT_TRUE(writeFile(path, bytes));
        Replay r;
        ASSERT_EQ(r.run(path, 0), "");
        EXPECT_EQ(r.src.header().modeKnown(), c.known);
        // An unknown mode falls back to Normal; only 1 selects Bluetooth.
        EXPECT_EQ(r.src.header().mode, c.mode == 1 ? FrameDecoder::Mode::Bluetooth : FrameDecoder::Mode::Normal);
        const QString note = rawReplayNote(r.src);
        EXPECT_EQ(note.contains("未知的解码模式"), !c.known) << note.toStdString();
        // The value goes through uint8_t so that 0xFF prints as 255, not −1.
        EXPECT_EQ(note.contains(QString::number(std::uint8_t(c.mode))), !c.known) << note.toStdString();
        // Under Bluetooth decoding these normal frames are not taken, so the frame count is
        // checked only for the other modes.
        if (c.mode != 1) {
            EXPECT_EQ(r.frames.got.size(), 2u);
        }
        const LoggerRun run = runLogger({"--replay", path, "-o", dir.filePath("out.csv")});
        EXPECT_EQ(run.code, c.mode == 1 ? 1 : 0) << run.err.toStdString();  // no 42-byte frame in it
        EXPECT_EQ(run.err.contains(QString("unknown decoder mode %1").arg(std::uint8_t(c.mode))), !c.known)
            << run.err.toStdString();
        QFile::remove(dir.filePath("out.csv"));
    }
    // the note still tells how a short replay ended
    bytes[24] = 9;
    const QString cut = dir.filePath("cut.wmxraw");
    ASSERT_TRUE(writeFile(cut, bytes.left(bytes.size() - 3)));
    Replay r;
    ASSERT_EQ(r.run(cut, 0), "");
    const QString note = rawReplayNote(r.src);
    EXPECT_TRUE(note.contains("未知的解码模式")) << note.toStdString();
    EXPECT_TRUE(note.contains("不完整")) << note.toStdString();
}

TEST(RawCaptureLogger, StatsOnceASecondFromAPort)
{
    PtyPair pty;
    QTemporaryDir dir;
    QProcess logger;
    logger.start(WMX_LOGGER, {"--port", QString::fromStdString(pty.path), "--stats", "--raw",
                              dir.filePath("p.wmxraw"), "-o", dir.filePath("p.csv")});
    ASSERT_TRUE(logger.waitForStarted());
    QString err;
    // Standard error is gathered into `err` until the pattern appears, within 60 s. The timer
    // starts on the first pass, because a default QElapsedTimer is invalid.
    auto readUntil = [&](const QRegularExpression& text) {
        for (QElapsedTimer t; !t.isValid() || t.elapsed() < 60000;) {
            if (!t.isValid())
                t.start();
            err += QString::fromLocal8Bit(logger.readAllStandardError());
            if (err.contains(text))
                return true;
            logger.waitForReadyRead(200);
        }
        return false;
    };
    // The first line of figures comes once the port is open: bytes written before would be flushed.
    ASSERT_TRUE(readUntil(QRegularExpression("frames/s"))) << err.toStdString();
    // 150 frames 10 ms apart take about 1.5 s, long enough for at least two stats lines.
    for (int i = 0; i < 150; ++i) {
        const Bytes f = frame({float(i)});
        pty.writeAll(f.data(), f.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The stream's last frame may wait for a next "$" or the end: a line says 149 or 150.
    ASSERT_TRUE(readUntil(QRegularExpression("frames 1(49|50),"))) << err.toStdString();
    // The logger must stop cleanly on terminate: exit code 0 and a final summary that counts the
    // last frame.
    logger.terminate();
    ASSERT_TRUE(logger.waitForFinished(60000));
    err += QString::fromLocal8Bit(logger.readAllStandardError());
    EXPECT_EQ(logger.exitCode(), 0) << err.toStdString();
    EXPECT_GE(err.count("frames/s"), 2) << err.toStdString();
    EXPECT_TRUE(err.contains("frames taken: 150")) << err.toStdString();
    // the capture holds the 150 frames as they came
    Replay r;
    // Replay ends the stream, so all 150 frames come out, including the one that was pending.
    ASSERT_EQ(r.run(dir.filePath("p.wmxraw"), 0), "");
    EXPECT_EQ(r.frames.got.size(), 150u);
}
