// wavemonix-logger: unattended capture without a screen. Reads a serial port, a raw byte file or
// standard input through the same decoder as the program and writes the channel data file on exit
// (Ctrl+C, a frame count or a duration). Prints frame-health figures at the end.
#include "acquisition/FrameDecoder.h"
#include "acquisition/SerialPort.h"
#include "display/LiveModel.h"
#include "files/ChannelDataFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace wmx;

namespace {

int g_sigPipe[2] = {-1, -1};
void onSignal(int)
{
    const char c = 1;
    (void)!::write(g_sigPipe[1], &c, 1);
}

struct Capture : FrameSink {
    LiveModel model;
    long long limit = -1;
    bool done() const { return limit >= 0 && model.frameCount() >= limit; }
    void onFrame(const Frame& f) override
    {
        if (done())
            return;
        float v[kChannels];
        const int n = std::min(f.valueCount(), kChannels);
        std::memcpy(v, f.bytes + 1, std::size_t(n) * 4);
        model.perFrameUpdate(v, n);
    }
};

void usage()
{
    std::fputs("usage: wavemonix-logger (--port PATH | --file PATH | --stdin) --output FILE.csv\n"
               "                        [--baud N] [--bluetooth] [--frames N] [--seconds S]\n",
               stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString port, file, output;
    bool fromStdin = false, bluetooth = false;
    int baud = 128000;
    long long frames = -1;
    double seconds = -1;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        auto next = [&]() -> QString {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return QString::fromLocal8Bit(argv[++i]);
        };
        if (a == "--port") port = next();
        else if (a == "--file") file = next();
        else if (a == "--stdin") fromStdin = true;
        else if (a == "--output" || a == "-o") output = next();
        else if (a == "--baud") baud = next().toInt();
        else if (a == "--bluetooth") bluetooth = true;
        else if (a == "--frames") frames = next().toLongLong();
        else if (a == "--seconds") seconds = next().toDouble();
        else {
            usage();
            return 2;
        }
    }
    if (output.isEmpty() || (int(!port.isEmpty()) + int(!file.isEmpty()) + int(fromStdin)) != 1 || baud <= 0) {
        usage();
        return 2;
    }

    Capture cap;
    cap.limit = frames;
    FrameDecoder decoder;
    decoder.setMode(bluetooth ? FrameDecoder::Mode::Bluetooth : FrameDecoder::Mode::Normal);

    auto finish = [&]() -> int {
        decoder.finish(cap);
        const DecoderStats& s = decoder.stats();
        std::fprintf(stderr, "frames taken: %d\nbytes discarded: %llu\nresynchronisations: %llu\n",
                     cap.model.frameCount(), (unsigned long long)s.bytesDiscarded, (unsigned long long)s.resyncs);
        if (cap.model.longestTrace() == 0) {
            std::fputs("no frame received: nothing written\n", stderr);
            return 1;
        }
        const QString err = saveChannelData(output, cap.model.traces());
        if (!err.isEmpty()) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(output), qPrintable(err));
            return 1;
        }
        std::fprintf(stderr, "written: %s\n", qPrintable(output));
        return 0;
    };

    if (!port.isEmpty()) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_sigPipe) != 0)
            return 1;
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        QSocketNotifier sig(g_sigPipe[0], QSocketNotifier::Read);
        QObject::connect(&sig, &QSocketNotifier::activated, &app, [&] { app.exit(0); });
        auto serial = createSystemSerialPort();
        LineSettings ls;
        ls.baud = baud;
        ls.readIntervalMs = baud <= 9600 ? 20 : 1;
        const QString err = serial->open(port, ls);
        if (!err.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(port), qPrintable(err));
            return 1;
        }
        QObject::connect(serial.get(), &SerialPort::chunksReady, &app, [&] {
            QByteArray chunk;
            while (serial->takeChunk(chunk))
                decoder.feed(reinterpret_cast<const std::uint8_t*>(chunk.constData()), std::size_t(chunk.size()), cap);
            if (cap.done())
                app.exit(0);
        }, Qt::QueuedConnection);
        QObject::connect(serial.get(), &SerialPort::failed, &app, [&](const QString& why) {
            std::fprintf(stderr, "port closed: %s\n", qPrintable(why));
            app.exit(0);
        }, Qt::QueuedConnection);
        if (seconds > 0)
            QTimer::singleShot(int(seconds * 1000), &app, [&] { app.exit(0); });
        app.exec();
        QByteArray chunk;
        while (serial->takeChunk(chunk))
            decoder.feed(reinterpret_cast<const std::uint8_t*>(chunk.constData()), std::size_t(chunk.size()), cap);
        serial->close();
        return finish();
    }

    const int fd = fromStdin ? 0 : ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(file), std::strerror(errno));
        return 1;
    }
    static std::uint8_t buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        decoder.feed(buf, std::size_t(n), cap);
        if (cap.done())
            break;
    }
    return finish();
}
