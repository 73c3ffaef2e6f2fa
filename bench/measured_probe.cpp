// The real main window for a measured run: shown at the size asked for, all ten traces on, the
// default axis modes, reading a port (a simulated device streaming sequence values). It checks
// every frame's number against the one before, and on exit prints what it saw and what it cost:
//   frames <taken> first <n> last <n> gaps <frames missing between first and last>
//   cpu_s <process CPU while listening> wall_s <seconds listening> paints <chart paints> ... in_window
//   <plot pictures drawn straight into the window>
// With --channel-view 1 the other windows are built as the program builds them and the
// channel-independent view is opened below the main window before listening starts. With
// --channels MASK (hex, default 3ff) only those channels are switched on: with 0 the window still
// reads, decodes, counts and refreshes, but draws no trace and no lit readout.
#include "app/Main.h"
#include "app/WindowSet.h"
#include "display/ChartWidget.h"
#include "tools/Waveforms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

using namespace wmx;

namespace {

double cpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct OnePort : PortLister {
    std::vector<PortEntry> list;
    std::vector<PortEntry> ports() const override { return list; }
};
struct Quiet : MessageBoxes {
    void showMessageBox(const QString& t) override { std::fprintf(stderr, "message: %s\n", qPrintable(t)); }
};

// Sequence frames carry their frame number in every value, stamped ones in the low bits of CH1-CH3.
struct SequenceCheck : FrameListener {
    bool stamped = false;
    long long first = -1, last = -1, taken = 0, gaps = 0;
    void afterFrame(const std::array<float, kChannels>& v, int) override
    {
        long long n = stamped ? Waveforms::stampOf(v.data()) : (long long)v[0];
        if (stamped && last >= 0)  // 24 bits: unwrap
            n += ((last + 1) >> 24) << 24;
        if (first < 0)
            first = n;
        else if (n > last + 1)
            gaps += n - last - 1;
        last = n;
        ++taken;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QString port;
    long long expected = 0;
    int width = 1920, height = 540, idleMs = 3000, limitS = 600;
    bool channelView = false, stamped = false;
    std::uint32_t channels = 0x3FF;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* a = argv[i];
        const char* v = argv[i + 1];
        if (!std::strcmp(a, "--port")) port = QString::fromLocal8Bit(v);
        else if (!std::strcmp(a, "--frames")) expected = std::atoll(v);
        else if (!std::strcmp(a, "--width")) width = std::atoi(v);
        else if (!std::strcmp(a, "--height")) height = std::atoi(v);
        else if (!std::strcmp(a, "--limit")) limitS = std::atoi(v);
        else if (!std::strcmp(a, "--channel-view")) channelView = std::atoi(v) != 0;
        else if (!std::strcmp(a, "--stamped")) stamped = std::atoi(v) != 0;
        else if (!std::strcmp(a, "--channels")) channels = std::uint32_t(std::strtoul(v, nullptr, 16)) & 0x3FF;
    }
    if (port.isEmpty()) {
        std::fprintf(stderr, "usage: measured_probe --port PATH [--frames N] [--width W] [--height H] [--limit S] "
                             "[--channel-view 0|1] [--stamped 0|1] [--channels HEXMASK]\n");
        return 2;
    }
    QApplication app(argc, argv);
    OnePort ports;
    ports.list = {{QStringLiteral("device"), port}};
    Quiet quiet;
    Platform platform;
    platform.ports = &ports;
    platform.messages = &quiet;
    AppState state;
    state.channelMask = channels;
    TForm1 form(state, platform);
    form.setFixedSize(width, height);
    form.show();
    if (channelView) {
        buildWindows(form, state, platform);
        form.Channel_Alone_ItemClick();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &form && w->isVisible())
                w->move(0, height + 20);
    }
    SequenceCheck check;
    check.stamped = stamped;
    state.live.addListener(&check);

    QElapsedTimer wall;
    double cpu0 = 0;
    long long seen = -1;
    QElapsedTimer idle;
    QTimer poll;
    // Start listening once the window has been shown and painted.
    QTimer::singleShot(500, &app, [&] {
        form.Open_Port_ButtonClick();
        if (!state.portOpen) {
            std::fprintf(stderr, "port not open\n");
            app.exit(1);
            return;
        }
        cpu0 = cpuSeconds();
        wall.start();
        idle.start();
        poll.start(100);
    });
    double cpu = 0, secs = 0;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (check.taken != seen) {
            seen = check.taken;
            idle.start();
            cpu = cpuSeconds() - cpu0;  // up to the last data: the idle tail is not counted
            secs = wall.nsecsElapsed() / 1e9;
        }
        const bool done = expected > 0 && check.last >= expected - 1;
        if (done || idle.elapsed() > idleMs || wall.elapsed() > limitS * 1000LL)
            app.quit();
    });
    const int rc = app.exec();
    state.live.removeListener(&check);
    std::printf("frames %lld first %lld last %lld gaps %lld counter %d\n", check.taken, check.first, check.last,
                check.gaps, state.live.frameCount());
    std::printf("cpu_s %.3f wall_s %.3f cpu_pct %.1f paints %d plot_pictures %d in_window %d backgrounds %d\n", cpu,
                secs, secs > 0 ? 100 * cpu / secs : 0.0, form.chart()->paintCount(), form.chart()->baseRenders(),
                form.chart()->windowPictures(), form.chart()->backgroundRenders());
    std::fflush(stdout);
    if (state.portOpen)
        form.Open_Port_ButtonClick();
    return rc;
}
