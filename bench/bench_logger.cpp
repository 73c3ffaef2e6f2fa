// Measured run of the headless logger: 10 M ten-channel frames piped into `--stdin` as fast as it
// takes them, then the channel data file built from the spool. Reports the logger process's
// resident memory (sampled while capturing, and its peak over the whole run from the kernel),
// capture rate and build time by the wall clock.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Reads the VmRSS line of the process's /proc status file and returns its figure in kB, or -1 if
// the file cannot be opened or has no such line.
long rssKb(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    // The frame count comes from the first argument, 10 M by default; a non-numeric argument gives
    // 0, so nothing is written.
    const long long frames = argc > 1 ? std::atoll(argv[1]) : 10000000;
    // The XXXXXX suffix becomes a unique name, and the directory and cap.csv inside it are removed
    // when main returns.
    QTemporaryDir dir(QDir::temp().filePath("wavemonix-bench-logger-XXXXXX"));
    const QByteArray out = QFile::encodeName(dir.filePath("cap.csv"));

    int in[2];
    if (::pipe(in) != 0)
        return 1;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    // In the child, the pipe's read end becomes stdin and stderr goes to /dev/null, so the
    // logger's messages stay out of the report; 127 means exec failed.
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::close(in[0]);
        ::close(in[1]);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        ::execl(WMX_LOGGER, WMX_LOGGER, "--stdin", "-o", out.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);

    // fresh values for every frame, written in blocks of 4096 frames
    constexpr int kBlock = 4096;
    // Each frame is '$', ten 4-byte floats and byte 41, so a full block is 4096 x 42 = 172032
    // bytes.
    constexpr int kFrameBytes = 1 + 40 + 1;
    std::vector<unsigned char> block(std::size_t(kBlock) * kFrameBytes);
    long maxCaptureRss = 0;
    auto lastSample = std::chrono::steady_clock::now();
    for (long long done = 0; done < frames;) {
        // The last block may be short: 10000 frames go out as 4096, 4096 and 1808.
        const int n = int(std::min<long long>(kBlock, frames - done));
        unsigned char* o = block.data();
        for (int i = 0; i < n; ++i) {
            *o++ = '$';
            for (int k = 0; k < 10; ++k) {
                // Frame 2000 on channel 3 carries 2000 x 0.001 + 3 = 5.0.
                const float v = float(done + i) * 0.001f + float(k);
                std::memcpy(o, &v, 4);
                o += 4;
            }
            *o++ = 41;
        }
        const unsigned char* p = block.data();
        // A pipe write can take fewer bytes than asked, so the rest is resent until the block is
        // gone; a failed write ends the run with 1.
        for (std::size_t left = std::size_t(o - block.data()); left;) {
            const ssize_t w = ::write(in[1], p, left);
            if (w <= 0)
                return 1;
            p += w;
            left -= std::size_t(w);
        }
        done += n;
        // The logger's RSS is sampled at most about every 100 ms, so reading /proc does not slow
        // the feed.
        if (std::chrono::steady_clock::now() - lastSample > std::chrono::milliseconds(100)) {
            maxCaptureRss = std::max(maxCaptureRss, rssKb(pid));
            lastSample = std::chrono::steady_clock::now();
        }
    }
    const long endOfCaptureRss = rssKb(pid);
    maxCaptureRss = std::max(maxCaptureRss, endOfCaptureRss);
    const auto t1 = std::chrono::steady_clock::now();
    ::close(in[1]);  // end of input: the logger builds the file
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    const auto t2 = std::chrono::steady_clock::now();

    const double capture = std::chrono::duration<double>(t1 - t0).count();
    const double build = std::chrono::duration<double>(t2 - t1).count();
    std::printf("frames                          %lld (ten channels)\n", frames);
    // A logger killed by a signal shows as -1.
    std::printf("logger exit status              %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::printf("capture, wall clock             %.2f s (%.2f M frames/s)\n", capture, double(frames) / capture / 1e6);
    std::printf("RSS at the end of the capture   %.1f MB\n", double(endOfCaptureRss) / 1024);
    std::printf("RSS while capturing, max sample %.1f MB\n", double(maxCaptureRss) / 1024);
    std::printf("peak RSS over the whole run     %.1f MB (kernel ru_maxrss)\n", double(ru.ru_maxrss) / 1024);
    std::printf("building the file, wall clock   %.2f s\n", build);
    std::printf("channel data file               %.1f MB\n", double(QFileInfo(dir.filePath("cap.csv")).size()) / (1 << 20));
    // The bench's exit code is 0 only if the logger exited normally with 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
