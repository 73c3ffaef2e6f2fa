#pragma once
// An X server of a test's own. The server chooses a free display number itself and names it only
// once it accepts connections (-displayfd): a number probed by hand can belong to another test's
// server, or not be ready yet on a loaded machine.
#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace wmx::test {

// Starts Xvfb in `xvfb`; the display (":N") once it is ready, or empty.
inline QString startOwnXServer(QProcess& xvfb, const QString& screen = QStringLiteral("1280x1024x24"))
{
    // -noreset: by default the server starts over whenever its last client leaves, and a program
    // that connects in that moment is turned away
    xvfb.start("Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0", screen, "-nolisten", "tcp"});
    if (!xvfb.waitForStarted(10000))
        return {};
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains('\n') && xvfb.state() == QProcess::Running && t.elapsed() < 120000) {
        xvfb.waitForReadyRead(1000);
        out += xvfb.readAllStandardOutput();
    }
    const QByteArray number = out.left(out.indexOf('\n')).trimmed();
    if (number.isEmpty())
        return {};
    return QStringLiteral(":") + QString::fromLatin1(number);
}

}  // namespace wmx::test
