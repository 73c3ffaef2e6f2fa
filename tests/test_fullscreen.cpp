// Full screen under a real window manager: an X server and openbox of the test's own, so that
// maximising is done by a window manager as on a desktop, not just a flag.
#include "OwnXServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Owns an Xvfb server and an openbox session on it; start brings them up in that order, and the
// destructor stops them in the reverse order.
struct OwnDisplay {
    QProcess xvfb, wm;
    QString display;
    // Returns false, so the caller skips, when either program is not on the path, the server gives
    // no display name, or openbox fails to start or exits within 700 ms.
    bool start(const QString& screen = "1280x1024x24")
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("openbox").isEmpty())
            return false;
        display = wmx::test::startOwnXServer(xvfb, screen);
        if (display.isEmpty())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        wm.setProcessEnvironment(env);
        wm.start("openbox", {"--sm-disable"});
        // waitForFinished(700) returning false means openbox was still running after 700 ms, which
        // is what start counts as success.
        return wm.waitForStarted(5000) && !wm.waitForFinished(700);
    }
    ~OwnDisplay()
    {
        // The window manager is stopped while its server is still up; each process gets up to 3 s
        // to exit.
        for (QProcess* p : {&wm, &xvfb})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                p->waitForFinished(3000);
            }
    }
};

// Reads a line such as "normal 1194x600+43+212 status=1" from the probe's output as QRect(43, 212,
// 1194, 600) with the status visible; with no match it returns an empty rectangle and leaves
// *statusVisible as it was.
QRect rectOf(const QString& out, const QString& what, bool* statusVisible)
{
    const QRegularExpression re(what + R"( (\d+)x(\d+)\+(-?\d+)\+(-?\d+) status=(\d))");
    const auto m = re.match(out);
    if (!m.hasMatch())
        return {};
    *statusVisible = m.captured(5) == "1";
    return QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
}

}  // namespace

// Runs the probe on the test's own display under the xcb platform for up to 30 s; a timeout or a
// non-zero exit gives an empty string, which the tests assert against.
QString runProbe(const OwnDisplay& d)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", d.display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    probe.setProcessEnvironment(env);
    probe.start(WMX_FULLSCREEN_PROBE, {});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(probe.readAllStandardOutput());
}

TEST(FullScreen, FillsTheScreenUnderAWindowManagerAndComesBack)
{
    OwnDisplay d;
    if (!d.start())
        GTEST_SKIP() << "no Xvfb or openbox";
    const QString out = runProbe(d);
    ASSERT_FALSE(out.isEmpty());

    bool status = false;
    const QRect normal = rectOf(out, "normal", &status);
    EXPECT_TRUE(status);
    EXPECT_EQ(normal.size(), QSize(1194, 600)) << out.toStdString();
    // centred on the 1280 x 1024 screen
    EXPECT_NEAR(normal.center().x(), 640, 2) << out.toStdString();
    EXPECT_NEAR(normal.center().y(), 512, 2) << out.toStdString();

    // status carries over from the previous call, so a missing "full" line leaves it true and
    // fails the check below.
    const QRect full = rectOf(out, "full", &status);
    EXPECT_FALSE(status);
    // Qt's idea of the position can lag behind the window manager's move; the size cannot
    EXPECT_EQ(full.size(), QSize(1280, 1024)) << out.toStdString();
    EXPECT_TRUE(out.contains("caption 退出全屏"));

    const QRect back = rectOf(out, "back", &status);
    EXPECT_TRUE(status);
    // The restored window must match the normal one in position as well as size.
    EXPECT_EQ(back, normal) << out.toStdString();
    EXPECT_TRUE(out.contains("caption 全屏显示"));
}

TEST(FullScreen, ASmallScreenKeepsEverythingReachable)
{
    OwnDisplay d;
    // At 1024 x 600 the 1194 x 600 size seen on the larger screen would not fit, so only
    // containment is checked, plus the probe's sysbutton-inside and readouts-inside lines.
    if (!d.start("1024x600x24"))
        GTEST_SKIP() << "no Xvfb or openbox";
    const QString out = runProbe(d);
    ASSERT_FALSE(out.isEmpty());
    bool status = false;
    const QRect normal = rectOf(out, "normal", &status);
    EXPECT_TRUE(status);
    EXPECT_TRUE(QRect(0, 0, 1024, 600).contains(normal)) << out.toStdString();
    EXPECT_TRUE(out.contains("sysbutton-inside 1")) << out.toStdString();
    EXPECT_TRUE(out.contains("readouts-inside 1")) << out.toStdString();
}
