#include "SerialPort.h"

#include "LineSetup.h"
#include "PortAccess.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace wmx {

namespace {

constexpr std::size_t kQueueLimit = 32u << 20;
constexpr std::size_t kNotifyBytes = 64u << 10;
constexpr auto kNotifyDelay = std::chrono::milliseconds(16);  // about twice the window's refresh rate
// A read below this is a trickle and the reader may pause before the next one. Well below the
// 4 KiB a tty hands over per read at most: with 4096 every read counted as small, and a fast device
// was held to 4 KiB per pause (about 2 MB/s).
constexpr std::size_t kSmallRead = 1024;
// The longest pause after a trickle: at 1 k frames/s about 200 wake-ups a second, not 1000.
constexpr auto kMaxPause = std::chrono::microseconds(5000);
// A pause never lets more than this gather in the kernel at the rate the device sends: a quarter of
// the line discipline's 4 KiB. A tty holds little more than that (a pty writer then waits, a USB
// adapter drops bytes), so at 30 k ten-value frames a second the pause shrinks below a millisecond,
// and a faster device is read without pauses.
constexpr double kPauseFillBytes = 1024;
constexpr auto kMinPause = std::chrono::microseconds(200);
// The send rate is worked out over windows of this length.
constexpr auto kRateWindow = std::chrono::milliseconds(50);

// Bytes a second the device sends, over the last window, and the pause it allows.
class SendRate {
public:
    void add(std::size_t n, std::chrono::steady_clock::time_point now)
    {
        if (bytes_ == 0 && start_ == std::chrono::steady_clock::time_point{})
            start_ = now;
        bytes_ += n;
        const auto span = now - start_;
        if (span >= kRateWindow) {
            perSecond_ = double(bytes_) / std::chrono::duration<double>(span).count();
            start_ = now;
            bytes_ = 0;
        }
    }
    std::chrono::microseconds pauseAt(std::chrono::steady_clock::time_point now) const
    {
        // Within a window the bytes so far count too, so a device that just sped up is seen at once.
        double rate = perSecond_;
        const double span = std::chrono::duration<double>(now - start_).count();
        if (span > 1e-3)
            rate = std::max(rate, double(bytes_) / span);
        if (rate <= 0)
            return kMaxPause;
        const auto fill = std::chrono::microseconds(std::int64_t(kPauseFillBytes / rate * 1e6));
        return std::min(fill, kMaxPause);
    }

private:
    std::chrono::steady_clock::time_point start_{};
    std::size_t bytes_ = 0;
    double perSecond_ = 0;
};

class PosixSerialPort final : public SerialPort {
public:
    ~PosixSerialPort() override { close(); }

    QString open(const QString& path, const LineSettings& s) override
    {
        if (fd_ >= 0)
            return QStringLiteral("此端口已经打开！");
        const QByteArray p = QFile::encodeName(path);
        int fd = ::open(p.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return portOpenErrorText(examinePortAccess(path, errno));
        if (!isatty(fd)) {
            ::close(fd);
            return QStringLiteral("File handle is not a comm handle ");
        }
        // Another program (or another of us) holding the port counts as busy.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return QStringLiteral("端口打开错误！");
        }
        ioctl(fd, TIOCEXCL);
        int actual = 0;
        if (wmxSetupLine(fd, s.baud, &actual) != 0) {
            ::close(fd);
            return QStringLiteral("端口打开错误！");
        }
        int lines = TIOCM_DTR | TIOCM_RTS;
        ioctl(fd, TIOCMBIC, &lines);  // held inactive; ptys do not have them
        tcflush(fd, TCIOFLUSH);
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            ::close(fd);
            return QStringLiteral("Unable to create event");
        }
        fd_ = fd;
        actualBaud_ = actual;
        readInterval_ = s.readIntervalMs;
        stop_ = false;
        queue_.clear();  // anything the last stream left untaken is not part of this one
        queued_ = 0;
        reader_ = std::thread([this] { readLoop(); });
        return {};
    }

    void close() override
    {
        if (fd_ < 0)
            return;
        stop_ = true;
        {
            std::lock_guard<std::mutex> lk(m_);
            spaceCv_.notify_all();
        }
        const char c = 1;
        (void)!::write(wake_[1], &c, 1);
        if (reader_.joinable())
            reader_.join();
        ::close(wake_[0]);
        ::close(wake_[1]);
        ::close(fd_);
        fd_ = -1;
        // What the reader queued stays for takeChunk: closing must not lose what already arrived.
    }

    bool isOpen() const override { return fd_ >= 0; }
    int actualBaud() const override { return actualBaud_; }
    int nativeHandle() const override { return fd_; }
    int readIntervalMs() const override { return readInterval_; }

    bool takeChunk(QByteArray& out) override
    {
        std::int64_t arrived;
        return takeTimedChunk(out, arrived);
    }

    bool takeTimedChunk(QByteArray& out, std::int64_t& arrivedUs) override
    {
        std::lock_guard<std::mutex> lk(m_);
        if (queue_.empty())
            return false;
        out = std::move(queue_.front().bytes);
        arrivedUs = queue_.front().arrivedUs;
        queue_.pop_front();
        queued_ -= std::size_t(out.size());
        if (queued_ < kQueueLimit / 2)
            spaceCv_.notify_all();
        return true;
    }

    std::size_t queuedBytes() const override
    {
        std::lock_guard<std::mutex> lk(m_);
        return queued_;
    }

private:
    struct Chunk {
        QByteArray bytes;
        std::int64_t arrivedUs;
    };

    void readLoop()
    {
        pthread_setname_np(pthread_self(), "serial-reader");  // found in /proc by name
        raiseReaderPriority();
        static thread_local char buf[64 * 1024];
        bool notifyPending = false;  // chunks queued, the window not told yet
        std::chrono::steady_clock::time_point notifyAt;
        // After bytes came, read again before polling: a fast device then costs one call per read
        // (polling a tty also waits for the kernel's worker that moves bytes into it).
        bool readable = false;
        short revents = 0;
        bool pauseOnEmpty = false;  // the last read was large: more is on its way
        SendRate rate;
        // The end of a burst (a small read, or nothing after a large one): let a few frames gather
        // in the kernel before the next read, which spares a wake-up per frame, but never so long
        // that the kernel's buffer could fill at the rate the device sends. close() ends it at once.
        // Returns whether it paused.
        auto trickle = [&](std::chrono::steady_clock::time_point now) {
            const auto pause = rate.pauseAt(now);
            if (pause < kMinPause)
                return false;
            pollfd w = {wake_[0], POLLIN, 0};
            timespec ts{0, long(std::chrono::duration_cast<std::chrono::nanoseconds>(pause).count())};
            (void)::ppoll(&w, 1, &ts, nullptr);
            return true;
        };
        while (!stop_) {
            if (!readable) {
                int timeout = -1;
                if (notifyPending) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        notifyAt - std::chrono::steady_clock::now());
                    timeout = int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
                }
                pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
                const int r = ::poll(fds, 2, timeout);
                if (r < 0) {
                    if (errno == EINTR)
                        continue;
                    return fail(QString::fromLocal8Bit(strerror(errno)));
                }
                if (r == 0) {
                    notifyPending = false;
                    emit chunksReady();
                    continue;
                }
                if (stop_ || (fds[1].revents & POLLIN))
                    return;
                if (fds[0].revents & (POLLERR | POLLNVAL))
                    return fail(deviceGoneReason());
                revents = fds[0].revents;
            }
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    // a steady stream just drained: wait out a pause rather than wake on its next byte
                    if (errno == EAGAIN && pauseOnEmpty && trickle(std::chrono::steady_clock::now())) {
                        pauseOnEmpty = false;
                        continue;
                    }
                    pauseOnEmpty = false;
                    readable = false;
                    continue;
                }
                // A pty whose other end closed answers with EIO until its hang-up is complete,
                // and a vanished device does the same: both are the unplug, not a fault.
                if (errno == EIO || errno == ENXIO || errno == ENODEV)
                    return fail(deviceGoneReason());
                return fail(QString::fromLocal8Bit(strerror(errno)));
            }
            if (n == 0) {
                if (!readable && (revents & POLLHUP))
                    return fail(deviceGoneReason());
                readable = false;  // the poll tells what the end of the bytes means
                continue;
            }
            readable = true;
            const std::size_t queued = push(buf, std::size_t(n), steadyMicros(), notifyPending);
            if (queued == 0)
                continue;  // stopping
            // The window is told 16 ms after the first chunk, so that a device sending small frames
            // one by one wakes it about sixty times a second, not once per frame: it repaints 30
            // times a second anyway. A large backlog is handed over at once.
            const auto now = std::chrono::steady_clock::now();
            if (!notifyPending && queued == std::size_t(n)) {
                notifyPending = true;
                notifyAt = now + kNotifyDelay;
            }
            if (notifyPending && (queued >= kNotifyBytes || now >= notifyAt)) {
                notifyPending = false;
                emit chunksReady();
            }
            rate.add(std::size_t(n), now);
            pauseOnEmpty = std::size_t(n) >= kSmallRead;
            if (!pauseOnEmpty)
                trickle(now);
        }
    }

    // The reader only moves bytes out of the small kernel buffer of the port; when the machine is
    // busy it must still run at once, or the device's writes stall (a pty) or are dropped (a USB
    // adapter). It takes the highest priority the system grants: the lowest real-time priority
    // (above every ordinary thread, and it only ever runs to move bytes), else the lowest nice value
    // allowed, else it keeps the normal priority.
    static void raiseReaderPriority()
    {
        sched_param sp{};
        sp.sched_priority = sched_get_priority_min(SCHED_FIFO);
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0)
            return;
        const pid_t tid = pid_t(::syscall(SYS_gettid));
        for (int nice = -20; nice < ::getpriority(PRIO_PROCESS, id_t(tid)); ++nice)
            if (::setpriority(PRIO_PROCESS, id_t(tid), nice) == 0)
                return;
    }

    // Queues the bytes; returns how many bytes are queued now (0 when stopping).
    std::size_t push(const char* data, std::size_t n, std::int64_t arrivedUs, bool notifyPending)
    {
        std::unique_lock<std::mutex> lk(m_);
        if (notifyPending && queued_ >= kQueueLimit) {
            // the window has not been told yet: tell it before waiting for room
            lk.unlock();
            emit chunksReady();
            lk.lock();
        }
        spaceCv_.wait(lk, [&] { return stop_ || queued_ < kQueueLimit; });
        if (stop_)
            return 0;
        for (std::size_t off = 0; off < n; off += kMaxChunk) {
            const std::size_t len = std::min<std::size_t>(kMaxChunk, n - off);
            queue_.push_back({QByteArray(data + off, qsizetype(len)), arrivedUs});
        }
        queued_ += n;
        return queued_;
    }

    void fail(const QString& why)
    {
        if (!stop_)
            emit failed(why);
    }

    int fd_ = -1;
    int wake_[2] = {-1, -1};
    int actualBaud_ = 0;
    int readInterval_ = 1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    mutable std::mutex m_;
    std::condition_variable spaceCv_;
    std::deque<Chunk> queue_;
    std::size_t queued_ = 0;
};

}  // namespace

std::unique_ptr<SerialPort> createSystemSerialPort()
{
    return std::make_unique<PosixSerialPort>();
}

}  // namespace wmx
