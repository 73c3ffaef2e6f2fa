// The program as a user starts it (build/wavemonix --port PTY), on displays without OpenGL: the X
// server without GLX/EGL, and no display at all. It must start, read, plot and save, and the cube
// must show its notice instead of ending the program.
#include "FrameBytes.h"
#include "PtyPair.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace wmx::test;

namespace {

bool waitFor(const std::function<bool()>& ready, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!ready()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// A home of its own with the settings of a program started before (no agreement), CH1 to CH10 on.
struct Home {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    Home()
    {
        const QString settings = dir.path() + "/config/{BDED78D7-F6DA-6067-1973-1D9C76A2F2BC}";
        QDir().mkpath(settings);
        QFile f(settings + "/{1EB6E5DE-4129-4F5C-DF26-30F579842184}.json");
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"D3635DD6-74B6-A042-F8FB-AF8226A46CC0":{"REG_BINARY_DOUBLE":5},)"
                R"("D7AC265A-A874-0C7A-29FC-18898A6BBF25":{"REG_DWORD":1023}})");
        f.close();
        QDir().mkpath(dir.path() + "/run");
        QFile::setPermissions(dir.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("HOME", dir.path());
        env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
        env.insert("XDG_RUNTIME_DIR", dir.path() + "/run");
        env.insert("WAVEMONIX_FEED_BASE", "none");
    }
    QString outputFolder() const { return dir.path() + "/Documents/Tervane/Wavemonix"; }
};

void streamFrames(const PtyPair& pty, int first, int count)
{
    Bytes b;
    for (int i = first; i < first + count; ++i)
        b += frame(std::vector<float>(10, float(i)));
    ASSERT_TRUE(pty.writeAll(b.data(), b.size()));
}

// Starts the program on the X server and waits for its main window: the window's id, or empty when
// none appeared (then the program has ended, or it never showed one).
QString startShown(QProcess& app, const Home& home, const QStringList& args)
{
    app.setProcessEnvironment(home.env);
    app.start(WMX_APP, args);
    if (!app.waitForStarted())
        return {};
    const QString pid = QString::number(app.processId());
    QString window;
    waitFor([&] {
        window = run("xdotool", {"search", "--onlyvisible", "--pid", pid, "--name", "^Wavemonix"});
        return !window.isEmpty() || app.state() != QProcess::Running;
    });
    return window.section('\n', 0, 0);
}

// The program started on the X server with a device on a pseudo-terminal: skipped without an X
// server or xdotool; the program ends with the test.
class ShownProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server";
        if (QStandardPaths::findExecutable("xdotool").isEmpty())
            GTEST_SKIP() << "needs xdotool";
        home.env.insert("QT_QPA_PLATFORM", "xcb");
    }
    void TearDown() override
    {
        if (app.state() == QProcess::NotRunning)
            return;
        app.terminate();
        EXPECT_TRUE(app.waitForFinished(60000));
    }
    // Starts it on the port with `more` arguments; true once its main window is shown.
    bool start(const QStringList& more)
    {
        window = startShown(app, home, QStringList{"--port", QString::fromStdString(pty.path)} + more);
        pid = QString::number(app.processId());
        return app.state() == QProcess::Running && !window.isEmpty();
    }
    QString errors() { return QString::fromLocal8Bit(app.readAllStandardError()); }

    PtyPair pty;
    Home home;
    QProcess app;
    QString window, pid;
};

}  // namespace

// Under an X server without GL the cube's window opens with its notice, and a quick save (F11)
// holds every frame the device sent.
TEST_F(ShownProgram, WithoutOpenGlReadsPlotsAndSaves)
{
    home.env.insert("QT_XCB_GL_INTEGRATION", "none");
    ASSERT_TRUE(start({"--view", "cube"})) << errors().toStdString();
    // the cube's window comes after the main window
    EXPECT_TRUE(waitFor([&] { return !run("xdotool", {"search", "--onlyvisible", "--pid", pid, "--name", "立方体"}).isEmpty(); }));

    // The port is open once the window is; more than the kernel holds proves that it is read.
    streamFrames(pty, 0, 3000);
    streamFrames(pty, 3000, 1);  // the frame that settles the one before
    // Each quick save writes a new file: press F11 until one holds every frame.
    QString csv;
    ASSERT_TRUE(waitFor([&] {
        run("xdotool", {"windowfocus", "--sync", window});
        run("xdotool", {"key", "--window", window, "F11"});
        for (const QString& name : QDir(home.outputFolder()).entryList({"*.csv"}, QDir::Files)) {
            QFile f(home.outputFolder() + "/" + name);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            f.readLine();
            csv = QString::fromLatin1(f.readLine());
            if (csv.count(',') >= 3000)
                return true;
        }
        return false;
    }, 120000)) << csv.left(200).toStdString();
    const QStringList row = csv.trimmed().split(',');
    EXPECT_EQ(row.first(), "CH1:");
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(row.at(i + 1), QString::number(i)) << i;
    EXPECT_EQ(app.state(), QProcess::Running);
}

// The GL driver (with a software renderer, tens of MB) is loaded when a GL view or the browser is
// first used, not at every start: the started program, window shown and reading, maps none of it.
TEST_F(ShownProgram, NoGlDriverUntilAViewNeedsIt)
{
    home.env.remove("QT_XCB_GL_INTEGRATION");
    ASSERT_TRUE(start({})) << errors().toStdString();
    for (int i = 0; i < 5; ++i)
        streamFrames(pty, i * 1000, 1000);  // reading: a pty holds a few KiB
    ASSERT_EQ(app.state(), QProcess::Running) << errors().toStdString();
    QFile maps("/proc/" + pid + "/maps");
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("_dri.so"));
    EXPECT_FALSE(mapped.contains("libLLVM"));
}

// Without any display (the offscreen platform) it starts, reads the port and keeps running.
TEST(ProgramStart, OffscreenReads)
{
    PtyPair pty;
    Home home;
    home.env.insert("QT_QPA_PLATFORM", "offscreen");
    home.env.remove("DISPLAY");
    QProcess app;
    app.setProcessEnvironment(home.env);
    app.start(WMX_APP, {"--port", QString::fromStdString(pty.path), "--view", "cube"});
    ASSERT_TRUE(app.waitForStarted());
    // The writes below finish only if the program reads: a pty holds a few KiB. Bytes written
    // before the port opens are flushed by the opening, which costs nothing here.
    for (int i = 0; i < 20; ++i)
        streamFrames(pty, i * 1000, 1000);
    EXPECT_EQ(app.state(), QProcess::Running) << app.readAllStandardError().toStdString();
    app.terminate();
    EXPECT_TRUE(app.waitForFinished(60000));
}
