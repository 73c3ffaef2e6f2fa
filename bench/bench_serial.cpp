// Serial path measured through a real pseudo-terminal, in one run:
//  1. plain reader: a thread reading the pty into a buffer (the limit of the pty here)
//  2. the program's reader thread + decoder + per-frame update, device writing as fast as it can
//  3. the program at 30k frames/s for 3 s with the main window shown: lost frames and CPU share
// Run under Xvfb (QT_QPA_PLATFORM=xcb) for the shown-window figure, or offscreen.
#include "app/Main.h"
#include "../tests/PtyPair.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <thread>
#include <poll.h>

using namespace wmx;

namespace {

std::vector<std::uint8_t> frames(int first, int count)
{
    std::vector<std::uint8_t> s;
    s.reserve(std::size_t(count) * 42);
    for (int i = first; i < first + count; ++i) {
        s.push_back('$');
        for (int k = 0; k < 10; ++k) {
            const float v = float(i % 16777216);
            std::uint8_t b[4];
            std::memcpy(b, &v, 4);
            s.insert(s.end(), b, b + 4);
        }
        s.push_back(41);
    }
    return s;
}

double cpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Ports : PortLister {
    std::vector<PortEntry> list;
    std::vector<PortEntry> ports() const override { return list; }
};
struct Quiet : MessageBoxes {
    void showMessageBox(const QString& t) override { std::fprintf(stderr, "message: %s\n", qPrintable(t)); }
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int total = 1000000;
    const auto data = frames(0, total);

    {  // 1. plain reader
        test::PtyPair pty;
        std::size_t got = 0;
        QElapsedTimer t;
        t.start();
        std::thread w([&] { pty.writeAll(data.data(), data.size()); });
        static char buf[65536];
        while (got < data.size()) {
            const ssize_t n = ::read(pty.slave, buf, sizeof buf);
            if (n > 0) got += std::size_t(n);
        }
        w.join();
        std::printf("plain pty reader:            %8.2f M frames/s\n", total / (t.nsecsElapsed() / 1e9) / 1e6);
    }

    Ports ports;
    Quiet quiet;
    Platform platform;
    platform.ports = &ports;
    platform.messages = &quiet;
    {  // 2. the program's path, headless, device as fast as possible
        test::PtyPair pty;
        ports.list = {{"bench", QString::fromStdString(pty.path)}};
        AppState state;
        TForm1 form(state, platform);
        form.Open_Port_ButtonClick();
        QElapsedTimer t;
        t.start();
        std::thread w([&] { pty.writeAll(data.data(), data.size()); });
        // Waits for events as the program's own loop does: a loop that polls without waiting
        // takes a core from the reader and the device and measures itself.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        giveUp.start(60000);
        while (state.live.frameCount() < total && giveUp.isActive())
            app.processEvents(QEventLoop::WaitForMoreEvents);
        w.join();
        const double secs = t.nsecsElapsed() / 1e9;
        std::printf("pty -> decoder -> store:     %8.2f M frames/s (%d of %d frames)\n", state.live.frameCount() / secs / 1e6,
                    state.live.frameCount(), total);
        form.Open_Port_ButtonClick();
    }
    {  // 3. 30k frames/s with the window shown
        test::PtyPair pty;
        ports.list = {{"bench", QString::fromStdString(pty.path)}};
        AppState state;
        state.channelMask = 0x3FF;
        TForm1 form(state, platform);
        form.show();
        form.Open_Port_ButtonClick();
        const int rate = 30000, seconds = 3, n = rate * seconds;
        const auto paced = frames(0, n);
        const double cpu0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        double writerCpu = 0;
        std::thread w([&] {
            const auto start = std::chrono::steady_clock::now();
            int sent = 0;
            while (sent < n) {
                const double el = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const int due = std::min(n, int(el * rate));
                if (due > sent) {
                    pty.writeAll(paced.data() + std::size_t(sent) * 42, std::size_t(due - sent) * 42);
                    sent = due;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            rusage ru{};
            getrusage(RUSAGE_THREAD, &ru);
            writerCpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                        double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        });
        QTimer::singleShot(seconds * 1000 + 500, &app, &QApplication::quit);
        app.exec();
        w.join();
        const double cpu = cpuSeconds() - cpu0 - writerCpu;
        const double wall = t.nsecsElapsed() / 1e9;
        std::printf("30k frames/s, window shown:  %d of %d frames, lost %d, CPU %.1f %% of one core (device thread excluded)\n",
                    state.live.frameCount(), n, n - state.live.frameCount(), 100 * cpu / wall);
        form.Open_Port_ButtonClick();
    }
    return 0;
}
