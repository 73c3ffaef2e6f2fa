// The headless logger through a real pseudo-terminal, and on a raw byte file.
#include "FrameBytes.h"
#include "PtyPair.h"
#include "SafetyFixtures.h"
#include "files/CaptureSpool.h"
#include "files/ChannelDataFile.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <set>
#include <thread>

using namespace wmx;
using namespace wmx::test;

TEST(Logger, PortCaptureLoadsBackWithoutLoss)
{
    PtyPair pty;
    QTemporaryDir dir;
    const QString out = dir.filePath("cap.csv");
    const int kFrames = 30000;
    QProcess logger;
    logger.start(WMX_LOGGER, {"--port", QString::fromStdString(pty.path), "--baud", "256000", "--frames",
                              QString::number(kFrames), "--output", out});
    ASSERT_TRUE(logger.waitForStarted());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let it open and purge the port
    Bytes stream;
    for (int i = 0; i < kFrames; ++i) {
        stream += frame({float(i), -float(i), 0.1f});
        if (i % 1000 == 3)
            stream += Bytes{'x', '$', 0x00};
    }
    ASSERT_TRUE(pty.writeAll(stream.data(), stream.size()));
    ASSERT_TRUE(logger.waitForFinished(30000));
    const QString report = QString::fromLocal8Bit(logger.readAllStandardError());
    EXPECT_EQ(logger.exitCode(), 0) << report.toStdString();
    EXPECT_TRUE(report.contains(QString("frames taken: %1").arg(kFrames))) << report.toStdString();

    const LoadedText lt = readChannelDataFile(out);
    ASSERT_TRUE(lt.error.isEmpty());
    ASSERT_EQ(lt.grid.rows(), 4);
    ASSERT_EQ(lt.grid.columns, kFrames + 1);
    int wrong = 0;
    for (int i = 0; i < kFrames; ++i)
        wrong += parseChannelValue(lt.grid.cell(1, i + 1)) != float(i);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(lt.grid.cellText(3, 1), "0.100000001490116");
}

TEST(Logger, RawFileAndErrors)
{
    QTemporaryDir dir;
    Bytes raw = frame({1.5f});
    raw += frame({2.5f});
    QFile f(dir.filePath("raw.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(raw.data()), qint64(raw.size()));
    f.close();
    QProcess p;
    p.start(WMX_LOGGER, {"--file", f.fileName(), "-o", dir.filePath("a.csv")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    QFile a(dir.filePath("a.csv"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), "Wavemonix,1,2\r\nCH1:,1.5,2.5\r\n");

    p.start(WMX_LOGGER, {"--port", "/nonexistent/tty", "-o", dir.filePath("b.csv")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardError()).contains("端口打开错误！"));
    EXPECT_FALSE(QFile::exists(dir.filePath("b.csv")));
}

namespace {

// A capture's stream: frames of one to three channels (unequal trace lengths), some noise.
Bytes captureStream(int frames)
{
    Bytes stream;
    for (int i = 0; i < frames; ++i) {
        if (i % 7 == 3)
            stream += frame({float(i), 0.1f});
        else
            stream += frame({float(i), -float(i), 1e-7f * float(i)});
        if (i % 500 == 9)
            stream += Bytes{'n', 'o', 'i', 's', 'e'};
    }
    return stream;
}

// What the program's own save writes for the frames of `stream`.
QByteArray expectedFile(int frames)
{
    std::array<Trace, kChannels> t;
    for (int i = 0; i < frames; ++i) {
        t[0].append(float(i), i + 1);
        if (i % 7 == 3) {
            t[1].append(0.1f, i + 1);
        } else {
            t[1].append(-float(i), i + 1);
            t[2].append(1e-7f * float(i), i + 1);
        }
    }
    return QByteArray::fromStdString(channelDataText(t));
}

// Size of the spool holding those frames: a magic, then per frame a count, the values, a check byte.
qint64 spoolBytes(int frames)
{
    qint64 n = 8;
    for (int i = 0; i < frames; ++i)
        n += i % 7 == 3 ? 10 : 14;
    return n;
}

bool writeAllFd(int fd, const Bytes& b)
{
    std::size_t at = 0;
    while (at < b.size()) {
        const ssize_t n = ::write(fd, b.data() + at, b.size() - at);
        if (n <= 0)
            return false;
        at += std::size_t(n);
    }
    return true;
}

// Hands all of `b` to the child's standard input (QProcess writes only while it is waited on).
bool writeToChild(QProcess& p, const Bytes& b)
{
    p.write(reinterpret_cast<const char*>(b.data()), qint64(b.size()));
    while (p.bytesToWrite() > 0)
        if (!p.waitForBytesWritten(5000))
            return false;
    return true;
}

qint64 sizeOf(const QString& path)
{
    return QFileInfo(path).size();
}

bool waitFor(const std::function<bool()>& ready, int ms = 10000)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ready();
}

struct LoggerRun {
    int code;
    QString err;
    QString out;
};

LoggerRun runLogger(const QStringList& args, int timeoutMs = 10000)
{
    QProcess p;
    p.start(WMX_LOGGER, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {-1, "timed out", {}};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardError()),
            QString::fromLocal8Bit(p.readAllStandardOutput())};
}

}  // namespace

// Every input mode stops on Ctrl+C, SIGTERM or --seconds, and writes what it took.
TEST(Logger, EveryInputModeEndsCleanly)
{
    constexpr int kFrames = 3001;  // the last frame has the usual length, so nothing waits for more
    const Bytes stream = captureStream(kFrames);
    enum class Input { Stdin, Fifo, Port };
    struct Case {
        const char* name;
        Input input;
        int signal;  // 0: --seconds ends it
        const char* farDeadline = nullptr;  // --seconds that must not end it before the signal
    } cases[] = {
        {"stdin, Ctrl+C", Input::Stdin, SIGINT},   {"stdin, SIGTERM", Input::Stdin, SIGTERM},
        {"stdin, --seconds", Input::Stdin, 0},    {"file, Ctrl+C", Input::Fifo, SIGINT},
        {"file, --seconds", Input::Fifo, 0},      {"port, SIGTERM", Input::Port, SIGTERM},
        {"port, --seconds", Input::Port, 0},
        // 49.7 days: more milliseconds than 32 bits hold (it once ended the capture after 0.7 s)
        {"port, SIGTERM, far deadline", Input::Port, SIGTERM, "4294968"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString out = dir.filePath("cap.csv");
        QStringList args = {"-o", out};
        if (c.signal == 0)
            args << "--seconds" << "1.5";
        if (c.farDeadline)
            args << "--seconds" << c.farDeadline;
        QProcess logger;
        int feed = -1;
        PtyPair pty;
        const QString fifo = dir.filePath("in.fifo");
        switch (c.input) {
        case Input::Stdin:
            args << "--stdin";
            break;
        case Input::Fifo:
            ASSERT_TRUE(makeFifo(fifo));
            args << "--file" << fifo;
            break;
        case Input::Port:
            args << "--port" << QString::fromStdString(pty.path);
            break;
        }
        logger.start(WMX_LOGGER, args);
        ASSERT_TRUE(logger.waitForStarted());
        if (c.input == Input::Stdin) {
            ASSERT_TRUE(writeToChild(logger, stream));
        } else if (c.input == Input::Fifo) {
            feed = ::open(native(fifo).constData(), O_WRONLY);  // waits for the logger to open it
            ASSERT_GE(feed, 0);
            ASSERT_TRUE(writeAllFd(feed, stream));
        } else {
            ASSERT_TRUE(waitFor([&] { return QFile::exists(out + ".spool"); }));  // the port is open
            ASSERT_TRUE(pty.writeAll(stream.data(), stream.size()));
        }
        // the input stays open: only the signal or the deadline can end the capture
        if (c.signal) {
            ASSERT_TRUE(waitFor([&] { return sizeOf(out + ".spool") >= spoolBytes(kFrames); }));
            if (c.farDeadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                ASSERT_EQ(logger.state(), QProcess::Running);
            }
            ::kill(pid_t(logger.processId()), c.signal);
        }
        const bool ended = logger.waitForFinished(8000);
        if (!ended)
            logger.kill();
        if (feed >= 0)
            ::close(feed);
        ASSERT_TRUE(ended);
        const QString report = QString::fromLocal8Bit(logger.readAllStandardError());
        EXPECT_EQ(logger.exitCode(), 0) << report.toStdString();
        EXPECT_TRUE(report.contains(QString("frames taken: %1").arg(kFrames))) << report.toStdString();
        EXPECT_EQ(contents(out), expectedFile(kFrames));
        EXPECT_FALSE(QFile::exists(out + ".spool"));
    }
}

TEST(Logger, AKilledCaptureIsRecoveredFromItsSpool)
{
    constexpr int kFrames = 20000;
    QTemporaryDir dir;
    const QString out = dir.filePath("cap.csv");
    const QString spool = out + ".spool";
    QProcess logger;
    logger.start(WMX_LOGGER, {"--stdin", "-o", out});
    ASSERT_TRUE(logger.waitForStarted());
    const Bytes stream = captureStream(kFrames);
    ASSERT_TRUE(writeToChild(logger, stream));
    // every frame reaches the disk within about a second, without the capture ending
    const qint64 full = spoolBytes(kFrames);
    ASSERT_TRUE(waitFor([&] { return sizeOf(spool) >= full; }, 5000)) << sizeOf(spool);
    ::kill(pid_t(logger.processId()), SIGKILL);
    ASSERT_TRUE(logger.waitForFinished(5000));
    EXPECT_FALSE(QFile::exists(out));

    // a torn last record (a power cut mid-write) is left out
    {
        QFile f(spool);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("\x03\x00\x00\x80", 4);
    }
    ASSERT_TRUE(writeFile(out, "older capture"));
    LoggerRun r = runLogger({"--recover", spool, "-o", out});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString("frames recovered: %1").arg(kFrames))) << r.err.toStdString();
    EXPECT_EQ(contents(out), expectedFile(kFrames));
    EXPECT_TRUE(QFile::exists(spool));  // recovery never removes what it read

    // a spool left behind is never overwritten by a new capture
    r = runLogger({"--file", "/dev/null", "-o", out});
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.err.contains("--recover")) << r.err.toStdString();
    EXPECT_EQ(sizeOf(spool), full + 4);

    // what is not a spool is refused
    ASSERT_TRUE(writeFile(dir.filePath("other"), "Wavemonix,1\r\n"));
    r = runLogger({"--recover", dir.filePath("other"), "-o", dir.filePath("x.csv")});
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("x.csv")));
}

TEST(Logger, CommandLineMistakesAreNamed)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("a.csv");
    struct {
        QStringList args;
        QString mention;
    } cases[] = {
        {{"--stdin", "-o", out, "--frames", "abc"}, "--frames"},
        {{"--stdin", "-o", out, "--frames", "0"}, "--frames"},
        {{"--stdin", "-o", out, "--frames", "-5"}, "--frames"},
        {{"--stdin", "-o", out, "--frames", "99999999999999999999"}, "--frames"},
        {{"--stdin", "-o", out, "--seconds", "soon"}, "--seconds"},
        {{"--stdin", "-o", out, "--seconds", "nan"}, "--seconds"},
        {{"--port", "/dev/ttyS0", "-o", out, "--baud", "9600x"}, "--baud"},
        {{"--stdin", "-o", out, "--frames"}, "--frames"},
        {{"--stdin"}, "--output"},
        {{"--stdin", "--file", "x", "-o", out}, "exactly one"},
        {{"--stdin", "-o", out, "--verbose"}, "--verbose"},
    };
    for (const auto& c : cases) {
        const LoggerRun r = runLogger(c.args);
        EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.mention)) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
    const LoggerRun help = runLogger({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* option : {"--port", "--file", "--stdin", "--output", "--baud", "--bluetooth", "--frames",
                               "--seconds", "--recover", "--help"})
        EXPECT_TRUE(help.out.contains(option)) << option;
}

// The output location is checked before anything is read: a bad one ends the logger at once
// even while its input stays open.
TEST(Logger, ABadOutputOrInputIsReportedBeforeCapturing)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_TRUE(makeFifo(fifo));
    QDir().mkdir(dir.filePath("folder"));
    struct {
        QStringList args;
        QString mention;
    } cases[] = {
        {{"--stdin", "-o", dir.filePath("missing/dir/x.csv")}, "No such file or directory"},
        {{"--stdin", "-o", dir.filePath("folder")}, "文件夹"},
        {{"--stdin", "-o", fifo}, "管道"},
        {{"--file", dir.filePath("folder"), "-o", dir.filePath("x.csv")}, "Is a directory"},
        {{"--file", dir.filePath("absent.bin"), "-o", dir.filePath("x.csv")}, "No such file or directory"},
    };
    for (const auto& c : cases) {
        QProcess p;
        p.start(WMX_LOGGER, c.args);  // standard input stays open and silent
        ASSERT_TRUE(p.waitForFinished(5000)) << c.args.join(' ').toStdString();
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(c.mention)) << err.toStdString();
        EXPECT_FALSE(err.contains("no frame received")) << err.toStdString();
    }
    EXPECT_EQ(fileKind(fifo), mode_t(S_IFIFO));
    EXPECT_FALSE(QFile::exists(dir.filePath("x.csv.spool")));
}

// A file system that fills up: the older capture survives, the failure is reported, and what was
// spooled can still be rebuilt once there is room.
TEST(Logger, AFullDiskNeverCostsTheOlderCapture)
{
    constexpr int kFrames = 1000;
    QTemporaryDir dir;
    const QString raw = dir.filePath("raw.bin");
    const Bytes stream = captureStream(kFrames);
    ASSERT_TRUE(writeFile(raw, QByteArray(reinterpret_cast<const char*>(stream.data()), qsizetype(stream.size()))));
    const QString out = dir.filePath("cap.csv");
    ASSERT_TRUE(writeFile(out, "precious older capture"));

    // the spool fits under the limit, the channel data file does not
    const qint64 csvBytes = expectedFile(kFrames).size();
    ASSERT_LT(spoolBytes(kFrames) + 1024, csvBytes);
    const int code = runInChild([&] {
        limitFileSize(rlim_t(spoolBytes(kFrames) + 1024));
        ::signal(SIGXFSZ, SIG_DFL);  // as a shell leaves it: the logger must ignore it itself
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        ::execl(WMX_LOGGER, WMX_LOGGER, "--file", native(raw).constData(), "-o", native(out).constData(),
                static_cast<char*>(nullptr));
        return 98;
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(contents(out), "precious older capture");
    ASSERT_TRUE(QFile::exists(out + ".spool"));
    const LoggerRun r = runLogger({"--recover", out + ".spool", "-o", out});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(contents(out), expectedFile(kFrames));

    TinyFs fs(dir.filePath("tiny"), 64);
    if (!fs.mounted())
        return;  // a full tmpfs needs root; the size limit above covers the same failure
    const QString small = fs.dir + "/cap.csv";
    ASSERT_TRUE(writeFile(small, "precious older capture"));
    const Bytes big = captureStream(20000);  // its spool alone is larger than the file system
    ASSERT_TRUE(writeFile(raw, QByteArray(reinterpret_cast<const char*>(big.data()), qsizetype(big.size()))));
    const LoggerRun full = runLogger({"--file", raw, "-o", small});
    EXPECT_EQ(full.code, 1);
    EXPECT_TRUE(full.err.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << full.err.toStdString();
    EXPECT_FALSE(full.err.contains("written:")) << full.err.toStdString();
    EXPECT_EQ(contents(small), "precious older capture");
}

// A size limit met while recovering is a failed write: said, exit 1, the older file kept. The
// child's signal is left as a user's shell leaves it (not ignored).
TEST(Logger, ASizeLimitFailsARecoveryWithAMessage)
{
    constexpr int kFrames = 3000;
    QTemporaryDir dir;
    const QString spool = dir.filePath("cap.csv.spool");
    {
        SpoolWriter w;
        ASSERT_EQ(w.create(spool), "");
        for (int i = 0; i < kFrames; ++i) {
            const float v[3] = {float(i), -float(i), 1e-7f * float(i)};
            w.takeFrame(v, 3);
        }
        ASSERT_TRUE(w.close());
    }
    const QString out = dir.filePath("cap.csv");
    ASSERT_TRUE(writeFile(out, "precious older capture"));
    const QString err = dir.filePath("err.txt");
    const int code = runInChild([&] {
        ::signal(SIGXFSZ, SIG_DFL);
        rlimit rl{16384, 16384};  // the spool is read whole; the channel data file does not fit
        ::setrlimit(RLIMIT_FSIZE, &rl);
        const int fd = ::open(native(err).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::execl(WMX_LOGGER, WMX_LOGGER, "--recover", native(spool).constData(), "-o", native(out).constData(),
                static_cast<char*>(nullptr));
        return 98;
    });
    const QString said = QString::fromLocal8Bit(contents(err));
    EXPECT_EQ(code, 1) << "128 + " << (code - 128) << ": " << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << said.toStdString();
    EXPECT_TRUE(said.contains("cannot recover")) << said.toStdString();
    EXPECT_EQ(contents(out), "precious older capture");
    EXPECT_TRUE(QFile::exists(spool));
}

namespace {

// The frames of a spool for the damage tests: one to three values, so lengths vary.
std::vector<std::vector<float>> spoolFrames(int frames)
{
    std::vector<std::vector<float>> all;
    for (int i = 0; i < frames; ++i) {
        if (i % 7 == 3)
            all.push_back({float(i)});
        else if (i % 5 == 1)
            all.push_back({float(i), 0.25f});
        else
            all.push_back({float(i), -float(i), 1e-7f * float(i)});
    }
    return all;
}

// What saving the frames but `lost` writes.
QByteArray expectedWithout(const std::vector<std::vector<float>>& frames, const std::set<int>& lost)
{
    std::array<Trace, kChannels> t;
    for (int i = 0; i < int(frames.size()); ++i) {
        if (lost.count(i))
            continue;
        for (std::size_t k = 0; k < frames[std::size_t(i)].size(); ++k)
            t[k].append(frames[std::size_t(i)][k], int(t[k].size()) + 1);
    }
    return QByteArray::fromStdString(channelDataText(t));
}

}  // namespace

// One damaged stretch costs the records it touches, not all that follow: the reading finds the
// next good record and says how many bytes it skipped and where.
TEST(Logger, ADamagedSpoolLosesOnlyTheDamagedRecords)
{
    constexpr int kFrames = 20000;
    const auto frames = spoolFrames(kFrames);
    QTemporaryDir dir;
    const QString clean = dir.filePath("clean.spool");
    std::vector<qint64> offset;  // of each record
    {
        SpoolWriter w;
        ASSERT_EQ(w.create(clean), "");
        qint64 at = 8;
        for (const auto& f : frames) {
            offset.push_back(at);
            at += 2 + 4 * qint64(f.size());
            w.takeFrame(f.data(), int(f.size()));
        }
        offset.push_back(at);
        ASSERT_TRUE(w.close());
    }
    const QByteArray whole = contents(clean);
    ASSERT_EQ(whole.size(), offset.back());
    auto len = [&](int i) { return offset[std::size_t(i) + 1] - offset[std::size_t(i)]; };

    struct Case {
        const char* name;
        std::function<QByteArray()> damage;
        std::set<int> lost;
        std::vector<SpoolSkip> skips;
        std::uint64_t torn = 0;
    };
    auto flipped = [&](qint64 at, char mask = char(0xFF)) {
        QByteArray b = whole;
        b[at] = char(b[at] ^ mask);
        return b;
    };
    const int mid = kFrames / 2;
    const std::uint64_t m = std::uint64_t(offset[mid]);
    const Case cases[] = {
        {"a byte in the middle flipped", [&] { return flipped(whole.size() / 2); }, {}, {}},  // filled in below
        {"a count byte made another valid count", [&] { return flipped(offset[mid], 0x02); }, {mid},
         {{m, std::uint64_t(len(mid))}}},
        {"a value byte flipped", [&] { return flipped(offset[mid] + 3); }, {mid}, {{m, std::uint64_t(len(mid))}}},
        {"a check byte flipped", [&] { return flipped(offset[mid + 1] - 1, 0x01); }, {mid},
         {{m, std::uint64_t(len(mid))}}},
        {"the first record damaged", [&] { return flipped(offset[0] + 1); }, {0}, {{8, std::uint64_t(len(0))}}},
        {"garbage put between records",
         [&] { return QByteArray(whole).insert(offset[mid], QByteArray(37, char(0xEE))); }, {}, {{m, 37}}},
        {"bytes cut out of a record",
         [&] { return QByteArray(whole).remove(offset[mid] + 2, 5); }, {mid}, {{m, std::uint64_t(len(mid) - 5)}}},
        {"three places and a torn tail",
         [&] {
             QByteArray b = whole;
             for (int i : {100, 5000, 15000})
                 b[offset[i] + 1] = char(b[offset[i] + 1] ^ 0x5A);
             return b.left(offset[kFrames - 1] + 3);
         },
         {100, 5000, 15000, kFrames - 1},
         {{std::uint64_t(offset[100]), std::uint64_t(len(100))},
          {std::uint64_t(offset[5000]), std::uint64_t(len(5000))},
          {std::uint64_t(offset[15000]), std::uint64_t(len(15000))}},
         3},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray damaged = c.damage();
        if (c.lost.empty() && c.skips.empty()) {  // the flipped byte's record
            const auto it = std::upper_bound(offset.begin(), offset.end(), qint64(whole.size() / 2)) - 1;
            const int i = int(it - offset.begin());
            c.lost = {i};
            c.skips = {{std::uint64_t(offset[std::size_t(i)]), std::uint64_t(len(i))}};
        }
        const QString spool = dir.filePath("damaged.spool");
        ASSERT_TRUE(writeFile(spool, damaged));
        SpoolSummary s;
        const QString out = dir.filePath("out.csv");
        ASSERT_EQ(saveChannelDataFromSpool(spool, out, s), "");
        EXPECT_EQ(s.frames, std::uint64_t(kFrames) - c.lost.size());
        EXPECT_EQ(s.tornBytes, c.torn);
        ASSERT_EQ(s.skips.size(), c.skips.size());
        std::uint64_t skipped = 0;
        for (std::size_t k = 0; k < c.skips.size(); ++k) {
            EXPECT_EQ(s.skips[k].offset, c.skips[k].offset) << k;
            EXPECT_EQ(s.skips[k].bytes, c.skips[k].bytes) << k;
            skipped += c.skips[k].bytes;
        }
        EXPECT_EQ(s.skippedBytes, skipped);
        EXPECT_EQ(s.skipCount, c.skips.size());
        EXPECT_EQ(contents(out), expectedWithout(frames, c.lost));
    }

    // the logger says it: how many bytes, in how many places, and where
    QByteArray damaged = whole;
    damaged[offset[mid] + 3] = char(damaged[offset[mid] + 3] ^ 0xFF);
    const QString spool = dir.filePath("cap.csv.spool");
    ASSERT_TRUE(writeFile(spool, damaged));
    const LoggerRun r = runLogger({"--recover", spool, "-o", dir.filePath("cap.csv")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString("frames recovered: %1").arg(kFrames - 1))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString("damaged bytes skipped: %1 in 1 place").arg(len(mid)))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString("skipped %1 bytes at offset %2").arg(len(mid)).arg(offset[mid])))
        << r.err.toStdString();
}

// Two of input, output, spool and raw capture naming one file are refused before anything is
// written, however the names are spelled.
TEST(Logger, OutputsThatWouldOverwriteEachOtherOrTheInputAreRefused)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.bin");
    const QByteArray input = QByteArray::fromRawData("$\0\0\xC0\x3F\x05", 6);  // one frame
    ASSERT_TRUE(writeFile(a, input));
    ASSERT_TRUE(QFile::link(a, dir.filePath("link-to-a")));
    ASSERT_EQ(::link(native(a).constData(), native(dir.filePath("hard-a")).constData()), 0);
    ASSERT_TRUE(QFile::link(dir.filePath("later.csv"), dir.filePath("dangling")));
    QDir().mkdir(dir.filePath("sub"));
    ASSERT_TRUE(writeFile(dir.filePath("b.csv.spool"), input));
    const QString x = dir.filePath("x.csv");
    struct Case {
        QStringList args;
        QString stdinFile = {};
    } cases[] = {
        {{"--file", a, "-o", a}},
        {{"--file", a, "--raw", x, "-o", x}},
        {{"--file", a, "--raw", x + ".spool", "-o", x}},
        {{"--file", a, "--raw", a, "-o", x}},
        {{"--replay", a, "-o", a}},
        {{"--recover", a, "-o", a}},
        {{"--file", a, "-o", dir.filePath("link-to-a")}},
        {{"--file", a, "-o", dir.filePath("hard-a")}},
        {{"--file", a, "-o", dir.filePath("sub/../a.bin")}},
        {{"--file", a, "--raw", "x.csv", "-o", x}},  // relative, from the working folder
        {{"--file", a, "--raw", dir.filePath("dangling"), "-o", dir.filePath("later.csv")}},
        {{"--file", dir.filePath("b.csv.spool"), "-o", dir.filePath("b.csv")}},
        {{"--stdin", "-o", a}, a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        p.setWorkingDirectory(dir.path());
        if (!c.stdinFile.isEmpty())
            p.setStandardInputFile(c.stdinFile);
        p.start(WMX_LOGGER, c.args);
        ASSERT_TRUE(p.waitForFinished(10000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 2) << err.toStdString();
        EXPECT_TRUE(err.contains("same file")) << err.toStdString();
        EXPECT_EQ(contents(a), input);
        EXPECT_EQ(contents(dir.filePath("b.csv.spool")), input);
        EXPECT_FALSE(QFile::exists(x));
        EXPECT_FALSE(QFile::exists(x + ".spool"));
        EXPECT_FALSE(QFile::exists(dir.filePath("later.csv")));
        EXPECT_FALSE(QFile::exists(a + ".spool"));
    }
    // different files still pass
    const LoggerRun ok = runLogger({"--file", a, "--raw", dir.filePath("a.wmxraw"), "-o", x});
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
    EXPECT_EQ(contents(x), "Wavemonix,1\r\nCH1:,1.5\r\n");
}

// What the decoder still holds when the stream ends is waiting in the last once-a-second line, and
// the end report's discarded bytes are that line's discarded and waiting bytes.
TEST(Logger, StatsLinesAndTheEndReportAddUp)
{
    constexpr int kFrames = 1000;
    QTemporaryDir dir;
    QProcess logger;
    logger.start(WMX_LOGGER, {"--stdin", "--stats", "-o", dir.filePath("s.csv")});
    ASSERT_TRUE(logger.waitForStarted());
    Bytes stream = captureStream(kFrames);
    const Bytes tail{'$', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M'};
    stream += tail;
    ASSERT_TRUE(writeToChild(logger, stream));
    const QRegularExpression line(QString(R"(frames %1, discarded (\d+) B, .*waiting (\d+) B)").arg(kFrames));
    QString err;
    QRegularExpressionMatch last;
    int seen = 0;
    // two lines with every frame: the second comes after all that was written was read
    for (int turns = 0; seen < 2 && turns < 300 && logger.state() == QProcess::Running; ++turns) {
        logger.waitForReadyRead(100);
        err += QString::fromLocal8Bit(logger.readAllStandardError());
        seen = 0;
        for (auto it = line.globalMatch(err); it.hasNext();) {
            last = it.next();
            ++seen;
        }
    }
    ASSERT_EQ(seen, 2) << err.toStdString();
    logger.closeWriteChannel();
    ASSERT_TRUE(logger.waitForFinished(10000));
    err += QString::fromLocal8Bit(logger.readAllStandardError());
    const auto end = QRegularExpression(R"(bytes discarded: (\d+)\n)").match(err);
    ASSERT_TRUE(end.hasMatch()) << err.toStdString();
    EXPECT_EQ(last.captured(2).toULongLong(), tail.size()) << err.toStdString();
    EXPECT_EQ(end.captured(1).toULongLong(), last.captured(1).toULongLong() + last.captured(2).toULongLong())
        << err.toStdString();
    EXPECT_TRUE(err.contains(QString("frames taken: %1").arg(kFrames))) << err.toStdString();
    EXPECT_TRUE(err.contains("bytes waiting: 0")) << err.toStdString();
}
