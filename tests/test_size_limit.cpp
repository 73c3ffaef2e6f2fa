// A file-size limit (`ulimit -f`) on the real programs, set in the child as a shell sets it and
// with the signal as a shell leaves it: a write past the limit fails and is reported as a failed
// save; it never kills the process (and with it the traces not yet saved).
#include "FrameBytes.h"
#include "OwnXServer.h"
#include "PtyPair.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace wmx::test;

namespace {

// Whether the process ignores SIGXFSZ, from the kernel's own account of it.
bool ignoresSizeSignal(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith("SigIgn:"))
            continue;
        bool ok = false;
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask & (1ull << (SIGXFSZ - 1)));
    }
    return false;
}

bool waitFor(const std::function<bool()>& ready, int ms = 60000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

// A home of the test's own: settings, documents and the runtime folder in a temporary folder.
struct Sandbox {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    Sandbox()
    {
        QDir(home.path()).mkpath("run");
        ::chmod(QFile::encodeName(home.filePath("run")).constData(), 0700);
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        env.insert("WAVEMONIX_FEED_BASE", "none");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("XDG_DOCUMENTS_DIR");
    }
    QString outputFolder() const { return home.filePath("Documents/Tervane/Wavemonix"); }
};

// The limit as `ulimit -f` leaves it, and the signal at its default whatever the test runner does.
void limitFileSize(QProcess& p, rlim_t bytes)
{
    p.setChildProcessModifier([bytes] {
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit rl{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &rl);
    });
}

// Whether the process has ended; state() alone learns it only in an event loop or a wait.
bool ended(QProcess& p)
{
    return p.state() == QProcess::NotRunning || p.waitForFinished(0);
}

void stop(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(10000);
    }
}

QString describeEnd(const QProcess& p)
{
    if (p.state() != QProcess::NotRunning)
        return QStringLiteral("running");
    if (p.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("killed by signal %1").arg(p.exitCode());
    return QStringLiteral("exited with %1").arg(p.exitCode());
}

}  // namespace

// Every program ignores the signal from its start, before it writes anything.
TEST(SizeLimit, EveryProgramIgnoresTheSignalFromItsStart)
{
    Sandbox box;
    struct Program {
        const char* name;
        QString path;
        QStringList args;
        std::function<bool(QProcess&)> started;  // true once the program is past its start
    };
    const QString out = box.home.filePath("cap.csv");
    const Program programs[] = {
        {"window", WMX_PROGRAM, {},
         [&](QProcess&) { return QFile::exists(box.home.filePath("run/wavemonix.lock")); }},
        {"device simulator", WMX_DEVSIM, {"--print-path", "--rate", "10"},
         [](QProcess& p) { return p.canReadLine() || (p.waitForReadyRead(20) && p.canReadLine()); }},
        {"logger", WMX_LOGGER, {"--stdin", "-o", out}, [&](QProcess&) { return QFile::exists(out + ".spool"); }},
    };
    for (const Program& prog : programs) {
        SCOPED_TRACE(prog.name);
        QProcess p;
        p.setProcessEnvironment(box.env);
        limitFileSize(p, 1 << 20);
        p.start(prog.path, prog.args);
        ASSERT_TRUE(p.waitForStarted(10000));
        EXPECT_TRUE(waitFor([&] { return prog.started(p) || ended(p); })) << prog.name;
        ASSERT_EQ(p.state(), QProcess::Running) << describeEnd(p).toStdString();
        EXPECT_TRUE(ignoresSizeSignal(p.processId()));
        stop(p);
    }
}

namespace {

// An X server of the test's own, so keys can be typed into the real window.
struct OwnDisplay {
    QProcess xvfb;
    QString display;
    bool start()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
            return false;
        display = startOwnXServer(xvfb);
        return !display.isEmpty();
    }
    QStringList xdotool(const QStringList& args) const
    {
        QProcess x;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        x.setProcessEnvironment(env);
        x.start("xdotool", args);
        if (!x.waitForFinished(15000)) {
            x.kill();
            x.waitForFinished();
            return {};
        }
        return QString::fromLocal8Bit(x.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
    ~OwnDisplay()
    {
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(5000);
        }
    }
};

// The device: frames of three channels, written from a thread so the port never waits on the test.
struct Device {
    PtyPair pty;
    std::atomic<bool> quit{false};
    std::atomic<int> burst{0};  // frames to send at once, taken by the thread
    std::atomic<long long> sent{0};
    std::thread thread;
    Device()
    {
        ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK);
        thread = std::thread([this] {
            int i = 0;
            while (!quit) {
                const int n = std::max(burst.exchange(0), 5);  // a trickle between bursts: 100 frames a second
                Bytes out;
                for (int k = 0; k < n; ++k, ++i)
                    out += frame({float(i), -float(i), 0.125f * float(i)});
                if (!writeAll(out))
                    return;
                sent += n;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    // Gives up when told to quit: a port nobody reads any more must not hold the test.
    bool writeAll(const Bytes& b)
    {
        std::size_t at = 0;
        while (at < b.size()) {
            const ssize_t n = ::write(pty.master, b.data() + at, b.size() - at);
            if (n > 0) {
                at += std::size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (quit)
                return false;
            pollfd p{pty.master, POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
        return true;
    }
    ~Device()
    {
        quit = true;
        thread.join();
    }
};

QStringList settingsFiles(const QString& dir)
{
    QStringList all;
    for (QDirIterator it(dir, {"*.json"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        all << it.next();
    return all;
}

QStringList csvFiles(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

// Streaming, then F11 (quick save) typed into the real window: a save under the limit is written,
// one past it fails with "File too large" in the failure message and the window stays.
TEST(SizeLimit, AQuickSavePastTheLimitFailsAndTheWindowStays)
{
    OwnDisplay x;
    if (!x.start())
        GTEST_SKIP() << "no Xvfb or xdotool";
    Sandbox box;
    box.env.insert("DISPLAY", x.display);
    box.env.insert("QT_QPA_PLATFORM", "xcb");
    const auto windows = [&] { return x.xdotool({"search", "--onlyvisible", "--class", "wavemonix"}); };
    {
        // The first start asks for the licence agreement; the start after it goes straight to
        // work. The settings are written once read, before the agreement shows.
        QProcess first;
        first.setProcessEnvironment(box.env);
        first.start(WMX_PROGRAM, {});
        ASSERT_TRUE(first.waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return windows().size() >= 2 || ended(first); }));
        ASSERT_FALSE(ended(first)) << describeEnd(first).toStdString() << ": "
                                   << first.readAllStandardError().right(3000).toStdString();
        ASSERT_TRUE(waitFor([&] { return !settingsFiles(box.home.filePath("config")).isEmpty(); }));
        stop(first);
    }
    Device device;
    ASSERT_FALSE(device.pty.path.empty());
    constexpr rlim_t kLimit = 64 << 10;  // about 2500 frames as text
    QProcess app;
    app.setProcessEnvironment(box.env);
    limitFileSize(app, kLimit);
    app.start(WMX_PROGRAM, {"--port", QString::fromStdString(device.pty.path), "--baud", "115200"});
    ASSERT_TRUE(app.waitForStarted(10000));
    QString window;
    ASSERT_TRUE(waitFor([&] {
        const QStringList w = windows();
        window = w.isEmpty() ? QString() : w.first();
        return !window.isEmpty() || ended(app);
    }));
    ASSERT_EQ(app.state(), QProcess::Running)
        << describeEnd(app).toStdString() << ": " << app.readAllStandardError().right(2000).toStdString();
    ASSERT_EQ(windows().size(), 1);
    const auto pressF11 = [&] { x.xdotool({"windowfocus", "--sync", window, "key", "F11"}); };

    // a few frames in: the quick save is written
    const QString folder = box.outputFolder();
    ASSERT_TRUE(waitFor([&] {
        if (device.sent < 100)
            return false;
        pressF11();  // again when the traces were still empty
        return waitFor([&] { return !csvFiles(folder).isEmpty() || ended(app); }, 2000);
    }));
    ASSERT_EQ(app.state(), QProcess::Running) << describeEnd(app).toStdString();
    const QStringList first = csvFiles(folder);
    ASSERT_GE(first.size(), 1);
    const QByteArray firstSaved = [&] {
        QFile f(folder + "/" + first.first());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_TRUE(firstSaved.startsWith("Wavemonix,1,")) << firstSaved.left(100).toStdString();
    ASSERT_LT(firstSaved.size(), qsizetype(kLimit));

    const int shown = int(windows().size());

    // far more than the limit holds, then F11 again
    const long long before = device.sent;
    device.burst = 60000;  // about 1.5 MB of values as text
    ASSERT_TRUE(waitFor([&] { return device.sent >= before + 60000; }));
    pressF11();
    // the failure is shown in a message window of its own, over the main window
    const bool answered =
        waitFor([&] { return int(windows().size()) > shown || ended(app) || csvFiles(folder) != first; });
    QStringList sizes;
    for (const QString& f : csvFiles(folder))
        sizes << f + " " + QString::number(QFileInfo(folder + "/" + f).size());
    EXPECT_TRUE(answered) << sizes.join(", ").toStdString();

    EXPECT_FALSE(ended(app)) << describeEnd(app).toStdString();
    EXPECT_GT(int(windows().size()), shown);
    EXPECT_EQ(csvFiles(folder), first) << sizes.join(", ").toStdString();  // no partial file, no temporary file left
    stop(app);
}
