// wavemonix-devsim: a simulated serial device. It creates a pseudo-terminal, publishes it as a
// virtual port (a symbolic link in <runtime dir>/wavemonix/ports/) and streams frames into it.
#include "acquisition/PortDiscovery.h"
#include "tools/DevsimNet.h"
#include "tools/Waveforms.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Only the signal handler sets this flag. The delay loop, DevsimNet::waitForPeer, DevsimNet::send
// and the streaming loop all test it, so SIGINT or SIGTERM ends whichever of them is running
// within one sleep or poll step.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

// Writes the help text to standard output. main calls it for --help (status 0), for an unknown
// option or a missing value (status 2), and for values out of range (status 2).
void usage()
{
    std::puts("usage: wavemonix-devsim [options]\n"
              "  --name NAME       virtual port name (default WavemonixSim)\n"
              "  --tcp-listen PORT instead of a port: listen on 127.0.0.1:PORT and stream to\n"
              "                    one connection at a time (open tcp://127.0.0.1:PORT)\n"
              "  --udp HOST:PORT   instead of a port: send datagrams to HOST:PORT, one burst\n"
              "                    of frames each (open udp://:PORT)\n"
              "  --rate N          frames per second, 0 = as fast as possible (default 200)\n"
              "  --channels N      values per frame, 1..63 (default 10)\n"
              "  --bluetooth       ten-channel 42-byte frames only\n"
              "  --burst N         send frames in bursts of N\n"
              "  --garbage         put random bytes between frames now and then\n"
              "  --sequence        every value encodes the frame number (for loss checks)\n"
              "  --stamped         the usual waveforms, the frame number hidden in the lowest\n"
              "                    bits of CH1 ... CH3 (loss checks on real-looking signals)\n"
              "  --count N         stop after N frames\n"
              "  --text            print text lines (\"%.4f,%.4f,...\" and CR LF) instead of frames\n"
              "  --print-path      print the pseudo-terminal path and the link, then stream\n"
              "  --delay S         wait S seconds after publishing the port before streaming\n"
              "  --hold            after the last frame keep the port open until stopped\n"
              "                    (closing it looks like an unplug to the reader)\n"
              "On exit it prints to standard error how many frames it sent and how many it\n"
              "skipped: a device does not wait, so frames whose time passed while the port was\n"
              "full (nobody read) are never sent.");
}

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit fails a write instead of killing the process
    QCoreApplication app(argc, argv);
    std::string name = "WavemonixSim";
    double rate = 200;
    int channels = 10;
    int burst = 1;
    bool garbage = false, sequence = false, stamped = false, printPath = false, hold = false;
    bool text = false;
    long long count = -1;
    double delay = 0;
    int tcpListen = 0;
    std::string udpTo;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the value that follows an option and moves `i` past it. An option given last, with
        // no value after it, prints the usage and exits with status 2.
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        // Options are read left to right. atoi and atof turn text that is not a number into 0, so
        // "--rate abc" means as fast as possible. --bluetooth only sets channels to 10, so a later
        // --channels overrides it.
        if (a == "--name") name = next();
        else if (a == "--tcp-listen") tcpListen = std::atoi(next());
        else if (a == "--udp") udpTo = next();
        else if (a == "--rate") rate = std::atof(next());
        else if (a == "--channels") channels = std::atoi(next());
        else if (a == "--bluetooth") channels = 10;
        else if (a == "--burst") burst = std::max(1, std::atoi(next()));
        else if (a == "--garbage") garbage = true;
        else if (a == "--sequence") sequence = true;
        else if (a == "--stamped") stamped = true;
        else if (a == "--count") count = std::atoll(next());
        else if (a == "--text") text = true;
        else if (a == "--print-path") printPath = true;
        else if (a == "--hold") hold = true;
        else if (a == "--delay") delay = std::atof(next());
        else {
            // --help matches none of the options above, so it ends here too and returns 0 instead
            // of 2.
            usage();
            return a == "--help" ? 0 : 2;
        }
    }
    // `!(delay >= 0)` also rejects a NaN from atof("nan"). At most 63 channels keeps the frame's
    // length byte, 4*channels+1, within one byte: 63 channels gives 253.
    if (channels < 1 || channels > 63 || rate < 0 || !(delay >= 0)) {
        usage();
        return 2;
    }

    // DevsimNet prefers --tcp-listen over --udp. When neither is given it stays inactive and a
    // pseudo-terminal is used instead. Its error text is already a full message.
    wmx::DevsimNet net(tcpListen, udpTo);
    if (!net.error().empty()) {
        std::fprintf(stderr, "%s\n", net.error().c_str());
        return 1;
    }
    int master = -1, slave = -1;
    char path[256] = {};
    QString link;
    if (!net.active()) {
        // openpty fills `path` with the slave's name. The slave stays open in this process until
        // the end, so the master never sees the far side closed while no reader has the port open.
        if (openpty(&master, &slave, path, nullptr, nullptr) != 0) {
            std::perror("openpty");
            return 1;
        }
        // Raw mode on the slave stops the terminal line discipline from changing bytes such as CR
        // or LF inside binary frames, and from echoing them back.
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);

        const QString dir = wmx::virtualPortDirectory();
        if (dir.isEmpty()) {
            std::fprintf(stderr, "no private runtime folder to publish the port in (is XDG_RUNTIME_DIR yours and 0700?)\n");
            return 1;
        }
        // A name with a slash, ".", ".." or nothing at all would put the link outside the ports
        // folder or on the folder itself.
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
            std::fprintf(stderr, "--name must be a plain name\n");
            return 2;
        }
        link = dir + "/" + QString::fromStdString(name);
        // An older link with the same name, for example one left by a killed run, is removed first
        // because QFile::link does not replace an existing file.
        QFile::remove(link);
        if (!QFile::link(QString::fromLocal8Bit(path), link)) {
            std::fprintf(stderr, "cannot publish %s\n", qPrintable(link));
            return 1;
        }
    }
    // SIGPIPE is ignored so that writing to a peer that has gone returns an error instead of
    // ending the process. DevsimNet::send also passes MSG_NOSIGNAL.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    // Printed as a single line and flushed at once, so a script reading the output through a pipe
    // learns the address before any frames flow.
    if (printPath) {
        if (net.active())
            std::printf("%s\n", net.where().c_str());
        else
            std::printf("%s %s\n", path, qPrintable(link));
        std::fflush(stdout);
    }

    // The delay is waited out in 10 ms steps so that a signal can cut it short.
    const auto streamAt = std::chrono::steady_clock::now() + std::chrono::duration<double>(delay);
    while (!g_stop && std::chrono::steady_clock::now() < streamAt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // In TCP mode this blocks until the first connection arrives. It returns false only when a
    // signal came first, and that counts as a normal exit.
    if (!net.waitForPeer(g_stop))
        return 0;
    wmx::Waveforms wave(channels, sequence, stamped);
    // The schedule starts only after the peer is there, so frame 0 is due at once and later frames
    // follow `rate` from this moment.
    const auto start = std::chrono::steady_clock::now();
    long long sent = 0;
    long long lag = 0;  // frames skipped while nobody read: a device does not catch up later
    std::vector<std::uint8_t> out;
    std::vector<std::size_t> cuts;  // where each burst ends (a datagram each)
    // Seed of the linear congruential generator used for --garbage. The seed is fixed, so the
    // garbage lands in the same places on every run.
    unsigned noise = 12345;
    while (!g_stop && (count < 0 || sent < count)) {
        long long due;
        // With no rate, each pass produces 256 frames and then writes them. Only the write itself
        // paces the stream.
        if (rate <= 0) {
            due = sent + 256;
        } else {
            const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Frames whose time has come, counted from `start`, plus one so that frame 0 goes out
            // at time zero, minus the frames already given up. For example, at 200/s and 0.5 s:
            // 100 + 1 − lag.
            due = (long long)(secs * rate) + 1 - lag;
            // The backlog allowed is about a fifth of a second of frames, and at least one burst.
            // Anything beyond it is added to `lag` and never sent. For example, at 200/s with
            // burst 1 the cap is 41. After a stall that leaves 300 frames due, lag grows by 299
            // and only one frame is sent.
            const long long cap = std::max<long long>(burst, (long long)(rate / 5)) + 1;
            if (due - sent > cap) {
                lag += due - sent - burst;
                due = sent + burst;
            }
            // Rounded down to whole bursts. When less than one burst is due, the loop sleeps 0.5
            // ms and looks again, so bursts leave complete.
            due = sent + ((due - sent) / burst) * burst;
            if (due <= sent) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                continue;
            }
        }
        // --count can cut the last batch short, so its final burst may hold fewer than `burst`
        // frames.
        if (count >= 0)
            due = std::min(due, count);
        out.clear();
        cuts.clear();
        for (; sent < due; ++sent) {
            if (text) {
                char b[48];
                for (int k = 0; k < channels; ++k) {
                    // Each value is written with four decimals, with a comma before every value
                    // except the first. `m` is the length snprintf reports, so only the formatted
                    // characters are appended.
                    const int m = std::snprintf(b, sizeof b, k ? ",%.4f" : "%.4f", double(wave.value(sent, k)));
                    out.insert(out.end(), b, b + m);
                }
                out.push_back('\r');
                out.push_back('\n');
            } else {
                wave.appendFrame(sent, out);
            }
            // After a frame whose generator value is divisible by 97, between 1 and 9 bytes taken
            // from the generator state are appended. They stay in the same batch, so in UDP mode
            // they travel inside that burst's datagram.
            if (garbage && (noise = noise * 1103515245u + 12345u) % 97 == 0)
                for (unsigned g = (noise >> 8) % 9 + 1; g > 0; --g)
                    out.push_back(std::uint8_t(noise >> (g % 24)));
            // `cuts` marks the end of each full burst and the end of the batch. In UDP mode each
            // stretch becomes one datagram. TCP sends the whole buffer and ignores the cuts.
            if ((sent + 1) % burst == 0 || sent + 1 == due)
                cuts.push_back(out.size());
        }
        // DevsimNet::send handles a TCP peer that left by waiting for the next one. It returns
        // false only when stopped, and `continue` skips the pseudo-terminal writes below.
        if (net.active()) {
            if (!net.send(out, cuts, g_stop))
                break;
            continue;
        }
        std::size_t off = 0;
        while (off < out.size() && !g_stop) {
            // The master may accept fewer bytes than asked for, so the loop writes the rest. While
            // a write waits on a full terminal, time passes, and the next pass counts the frames
            // beyond the cap as skipped.
            const ssize_t n = ::write(master, out.data() + off, out.size() - off);
            if (n < 0) {
                if (errno == EINTR) continue;
                // Any write error other than EINTR stops the whole stream as if a signal had come.
                // The tcdrain below is then skipped.
                g_stop = 1;
                break;
            }
            off += std::size_t(n);
        }
    }
    // let a reader take the tail before the pty goes away
    if (!g_stop && !net.active())
        tcdrain(master);
    // The totals are printed before any --hold wait, so a script sees them as soon as the last
    // frame has gone out.
    std::fprintf(stderr, "devsim: sent %lld frames, skipped %lld\n", sent, lag);
    // With --hold, the link and the pseudo-terminal stay in place until a signal comes, so the
    // reader does not see the port disappear.
    while (hold && !g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The link is removed first so that it never points at a pseudo-terminal that is already
    // closed. Network mode has no link, and DevsimNet's destructor closes its sockets.
    if (!net.active()) {
        QFile::remove(link);
        ::close(slave);
        ::close(master);
    }
    return 0;
}
