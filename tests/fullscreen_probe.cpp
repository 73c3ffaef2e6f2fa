// Shows the real main window on the display it is given, switches full screen on and off and
// prints the geometry at each step: "normal WxH+X+Y", "full ...", "back ...", "screen WxH".
#include "FakePlatform.h"
#include "display/ChartWidget.h"
#include "display/SevenSegment.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>

using namespace wmx;

namespace {
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void print(const char* what, const QWidget& w)
{
    const QRect r = w.frameGeometry();
    std::printf("%s %dx%d+%d+%d status=%d\n", what, r.width(), r.height(), r.x(), r.y(),
                int(w.findChild<QWidget*>("StatusBar")->isVisible()));
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    test::TestWindow w;
    w.form->show();
    // the window manager maps and places the window asynchronously: wait until it has
    settle(200);
    for (int i = 0; i < 300 && w.form->frameGeometry().width() < 100; ++i)
        settle(100);
    const QRect s = w.form->screen()->geometry();
    std::printf("screen %dx%d\n", s.width(), s.height());
    print("normal", *w.form);
    const QRect sys(w.form->SystemMenuButton->mapToGlobal(QPoint(0, 0)), w.form->SystemMenuButton->size());
    std::printf("sysbutton-inside %d\n", int(s.contains(sys)));
    const QWidget* last = w.form->readout(kChannels);
    std::printf("readouts-inside %d\n", int(last->geometry().bottom() < w.form->chart()->height()));
    const QRect before = w.form->frameGeometry();
    w.form->Full_Screen_ItemClick();
    // the window manager answers asynchronously: wait until it has, or give up after a while
    for (int i = 0; i < 50 && w.form->frameGeometry().size() != s.size(); ++i)
        settle(100);
    print("full", *w.form);
    if (qEnvironmentVariableIsSet("WMX_PROBE_XWININFO"))
        std::system(qPrintable(QStringLiteral("xwininfo -id %1 | grep -E 'Absolute|Width|Height'").arg(w.form->winId())));
    std::printf("caption %s\n", qPrintable(w.form->menus().Full_Screen_Item->text()));
    w.form->Full_Screen_ItemClick();
    for (int i = 0; i < 50 && w.form->frameGeometry() != before; ++i)
        settle(100);
    print("back", *w.form);
    std::printf("caption %s\n", qPrintable(w.form->menus().Full_Screen_Item->text()));
    std::fflush(stdout);
    return 0;
}
