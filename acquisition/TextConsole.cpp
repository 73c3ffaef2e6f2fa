/*
 * Holds the terminal's logic that needs no widgets. TextLineStore keeps arriving lines in a
 * bounded deque, each stamped with wall-clock time. It also counts additions and clears, so a view
 * can tell which lines it has not shown yet. SendHistory remembers sent lines for recall with the
 * arrow keys. parseHexBytes and sendPayload turn a send box's text into wire bytes, and PortWriter
 * writes those bytes on a worker thread, one request at a time, reporting back through its written
 * signal on the object's own thread.
 */
#include "acquisition/TextConsole.h"

#include <QDateTime>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace wmx {

// The bytes are decoded as UTF-8 and stamped with the current wall-clock time; the monotonic stamp
// passed in is not used.
void TextLineStore::textLine(std::string_view line, std::int64_t)
{
    // the arrival stamp is on the monotonic clock; a person reads the wall clock
    add(QString::fromUtf8(line.data(), qsizetype(line.size())), QDateTime::currentMSecsSinceEpoch());
}

void TextLineStore::add(const QString& text, std::int64_t wallMs)
{
    // When the store is full, the oldest line goes first. added_ still counts that line, which
    // keeps added() - size() equal to the index of the oldest kept line.
    if (lines_.size() == kMaxLines)
        lines_.pop_front();
    lines_.push_back({text, wallMs});
    ++added_;
}

void TextLineStore::clear()
{
    lines_.clear();
    // Counted apart from added_ so a view notices a clear even when no line arrives after it.
    ++clears_;
}

QString TextLineStore::timeText(std::int64_t wallMs)
{
    return QDateTime::fromMSecsSinceEpoch(wallMs).toString(QStringLiteral("hh:mm:ss.zzz"));
}

QString TextLineStore::text(std::size_t first, std::size_t last, bool withTime) const
{
    QString out;
    // The range is inclusive and clamped to what is kept, so text(5, 2, ...) or an empty store
    // yields an empty string.
    for (std::size_t i = first; i <= last && i < lines_.size(); ++i) {
        if (withTime)
            out += timeText(lines_[i].wallMs) + QLatin1Char(' ');
        out += lines_[i].text;
        out += QLatin1Char('\n');
    }
    return out;
}

void SendHistory::push(const QString& line)
{
    // Any send ends a walk and forgets the text that was being typed.
    pos_ = -1;
    typing_.clear();
    // Empty lines and a repeat of the newest are not stored; sending "AT" twice in a row keeps one
    // "AT".
    if (line.isEmpty() || (!lines_.isEmpty() && lines_.last() == line))
        return;
    lines_.append(line);
    while (lines_.size() > kMax)
        lines_.removeFirst();
}

QString SendHistory::up(const QString& typing)
{
    if (lines_.isEmpty())
        return typing;
    // Starting a walk saves the edit's text for down() to restore and places pos_ one past the
    // newest line.
    if (pos_ < 0) {
        typing_ = typing;
        pos_ = int(lines_.size());
    }
    // The walk stops at the oldest line: with lines [a, b], up gives b, then a, then a again.
    if (pos_ > 0)
        --pos_;
    return lines_[pos_];
}

QString SendHistory::down()
{
    if (pos_ < 0)
        return typing_;
    // Stepping past the newest ends the walk and gives back the saved text; with [a, b] and the
    // walk at a, down gives b, then the saved text.
    if (++pos_ >= int(lines_.size())) {
        pos_ = -1;
        return typing_;
    }
    return lines_[pos_];
}

std::optional<QByteArray> parseHexBytes(const QString& text, QString* error)
{
    QByteArray out;
    const QString t = text.trimmed();
    int i = 0;
    auto hexValue = [](QChar c) {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            return int(u - '0');
        if (u >= 'a' && u <= 'f')
            return int(u - 'a' + 10);
        if (u >= 'A' && u <= 'F')
            return int(u - 'A' + 10);
        return -1;
    };
    while (i < t.size()) {
        const QChar c = t[i];
        if (c.isSpace() || c == QLatin1Char(',')) {
            ++i;
            continue;
        }
        // An optional 0x or 0X before a byte is skipped; the two characters after it must both be
        // hex digits.
        if (c == QLatin1Char('0') && i + 1 < t.size() && (t[i + 1] == QLatin1Char('x') || t[i + 1] == QLatin1Char('X')))
            i += 2;
        const int hi = i < t.size() ? hexValue(t[i]) : -1;
        const int lo = i + 1 < t.size() ? hexValue(t[i + 1]) : -1;
        // Each byte takes exactly two digits, so an odd count fails: "0102F" stops at "F", and the
        // error quotes up to eight characters from there.
        if (hi < 0 || lo < 0) {
            if (error)
                *error = QStringLiteral("不是十六进制字节：“%1”").arg(t.mid(i, 8));
            return std::nullopt;
        }
        out.append(char(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::optional<QByteArray> sendPayload(const QString& text, bool hex, LineEnding ending, QString* error)
{
    QByteArray out;
    if (hex) {
        const std::optional<QByteArray> b = parseHexBytes(text, error);
        if (!b)
            return std::nullopt;
        out = *b;
    } else {
        out = text.toUtf8();
    }
    // The line end is appended after hex bytes as well as after text.
    switch (ending) {
    case LineEnding::None: break;
    case LineEnding::LF: out += '\n'; break;
    case LineEnding::CR: out += '\r'; break;
    case LineEnding::CRLF: out += "\r\n"; break;
    }
    return out;
}

PortWriter::PortWriter(QObject* parent) : QObject(parent) {}

PortWriter::~PortWriter()
{
    if (worker_.joinable())
        worker_.join();
}

bool PortWriter::write(int fd, const QByteArray& bytes, QString* why)
{
    // One request at a time: busy_ is set here and cleared only by the queued call at the end of
    // the worker, on this object's thread.
    if (busy_) {
        if (why)
            *why = QStringLiteral("上一次发送尚未完成");
        return false;
    }
    // A thread that already posted its result may still be exiting, so it is joined before worker_
    // is reassigned; assigning to a joinable std::thread terminates the program.
    if (worker_.joinable())
        worker_.join();  // finished: its result came back already
    // The worker writes to its own close-on-exec duplicate and closes it itself, so closing the
    // port's descriptor meanwhile leaves this one open.
    const int own = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (own < 0) {
        if (why)
            *why = fd < 0 ? QStringLiteral("端口未开启") : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    busy_ = true;
    // The timeout is copied so a change to timeoutMs does not affect a write under way.
    const int limit = timeoutMs;
    worker_ = std::thread([this, own, bytes, limit] {
        qint64 done = 0;
        QString error;
        const qint64 n = bytes.size();
        while (done < n) {
            // A partial write advances done, and the loop continues until every byte is written.
            const ssize_t w = ::write(own, bytes.constData() + done, std::size_t(n - done));
            if (w > 0) {
                done += w;
                continue;
            }
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                error = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            // EAGAIN from a non-blocking port, or a write of zero bytes, waits up to limit ms for
            // room; with a limit of 3000 the error text says 3 seconds.
            pollfd p{own, POLLOUT, 0};
            const int r = ::poll(&p, 1, limit);
            if (r == 0) {
                error = QStringLiteral("端口在 %1 秒内未接收数据").arg(limit / 1000.0);
                break;
            }
            if (r < 0 && errno != EINTR) {
                error = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            // An error or hangup flag without POLLOUT means the device went away.
            if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLOUT)) {
                error = QStringLiteral("设备已断开");
                break;
            }
        }
        ::close(own);
        // The result is posted to this object's thread, where busy_ is cleared and written reports
        // the bytes done and the error text, empty on success.
        QMetaObject::invokeMethod(
            this,
            [this, done, error] {
                busy_ = false;
                emit written(done, error);
            },
            Qt::QueuedConnection);
    });
    return true;
}

}  // namespace wmx
