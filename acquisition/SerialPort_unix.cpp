#include "SerialPort.h"

#include "LineSetup.h"
#include "PortAccess.h"

#include <QFileInfo>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace wmx {

namespace {

constexpr std::size_t kQueueLimit = 32u << 20;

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
        std::lock_guard<std::mutex> lk(m_);
        queue_.clear();
        queued_ = 0;
    }

    bool isOpen() const override { return fd_ >= 0; }
    int actualBaud() const override { return actualBaud_; }
    int readIntervalMs() const override { return readInterval_; }

    bool takeChunk(QByteArray& out) override
    {
        std::lock_guard<std::mutex> lk(m_);
        if (queue_.empty())
            return false;
        out = std::move(queue_.front());
        queue_.pop_front();
        queued_ -= std::size_t(out.size());
        if (queued_ < kQueueLimit / 2)
            spaceCv_.notify_all();
        return true;
    }

private:
    void readLoop()
    {
        static thread_local char buf[64 * 1024];
        while (!stop_) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            const int r = ::poll(fds, 2, -1);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return fail(QString::fromLocal8Bit(strerror(errno)));
            }
            if (stop_ || (fds[1].revents & POLLIN))
                return;
            if (fds[0].revents & (POLLERR | POLLNVAL))
                return fail(QStringLiteral("设备已断开"));
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                return fail(QString::fromLocal8Bit(strerror(errno)));
            }
            if (n == 0) {
                if (fds[0].revents & POLLHUP)
                    return fail(QStringLiteral("设备已断开"));
                continue;
            }
            push(buf, std::size_t(n));
        }
    }

    void push(const char* data, std::size_t n)
    {
        std::unique_lock<std::mutex> lk(m_);
        spaceCv_.wait(lk, [&] { return stop_ || queued_ < kQueueLimit; });
        if (stop_)
            return;
        const bool wasEmpty = queue_.empty();
        for (std::size_t off = 0; off < n; off += kMaxChunk) {
            const std::size_t len = std::min<std::size_t>(kMaxChunk, n - off);
            queue_.emplace_back(data + off, qsizetype(len));
        }
        queued_ += n;
        lk.unlock();
        if (wasEmpty)
            emit chunksReady();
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
    std::mutex m_;
    std::condition_variable spaceCv_;
    std::deque<QByteArray> queue_;
    std::size_t queued_ = 0;
};

}  // namespace

std::unique_ptr<SerialPort> createSystemSerialPort()
{
    return std::make_unique<PosixSerialPort>();
}

}  // namespace wmx
