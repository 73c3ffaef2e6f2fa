/*
 * Records incoming frames in a spool file and reads such files back to count them or to rebuild
 * the channel data file. SpoolWriter::create writes the magic and refuses an existing file.
 * takeFrame appends checked records to a buffer that is written out at about a megabyte, and flush
 * writes and syncs it. The first failure sticks in error_, and after that nothing more is written.
 * forEachRecord is the only reader: it checks the magic, walks the records, resynchronises after
 * damage, and reports skipped and torn bytes. saveChannelDataFromSpool summarises first to size
 * the header, then rereads the spool once for each channel that has points, so memory stays
 * bounded.
 */
#include "CaptureSpool.h"

#include "files/ChannelDataFile.h"
#include "files/SafeSave.h"

#include <QFile>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace wmx {

// Floats are copied into records with memcpy, so the bytes on disk are whatever the host order
// gives.
static_assert(std::endian::native == std::endian::little, "spool records are stored in host order");

namespace {

constexpr std::size_t kBufferLimit = 1 << 20;
// A record is a count byte, up to kChannels floats and a check byte; for example, 3 values take 1
// + 12 + 1 = 14 bytes.
constexpr std::size_t kMaxRecord = 1 + 4 * kChannels + 1;

QString reasonOf(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

std::uint8_t checkByte(const char* p, std::size_t n)
{
    // Starts from a fixed seed and folds in each byte as s * 31 + b, modulo 256.
    std::uint8_t s = 0x5A;
    for (std::size_t i = 0; i < n; ++i)
        s = std::uint8_t(s * 31u + std::uint8_t(p[i]));
    return s;
}

// Retries after partial writes and EINTR. On any other error it stores errno and returns false;
// how much was already written is then unknown.
bool writeAll(int fd, const char* p, std::size_t n, int& err)
{
    while (n) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return false;
        }
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

// The length of the record at p when it is whole and checks, else 0 (`n` bytes are there).
std::size_t goodRecordAt(const char* p, std::size_t n)
{
    if (n == 0)
        return 0;
    const int values = std::uint8_t(p[0]);
    // A count of 0 or above kChannels cannot start a record, so the byte is rejected before any
    // length is trusted.
    if (values < 1 || values > kChannels)
        return 0;
    const std::size_t len = 1 + 4 * std::size_t(values) + 1;
    // The check covers the count byte and the floats, but not the check byte itself.
    if (n < len || checkByte(p, len - 1) != std::uint8_t(p[len - 1]))
        return 0;
    return len;
}

// Calls `record(values, n)` for each good record, in order, at most `limit` of them. After damage
// the reading resynchronises: from the next byte on, the first place where a good record starts
// and is followed by another good record (or by the end of the file) is taken as the next record;
// a check byte alone would be met by chance once in a few thousand bytes. Empty on success,
// otherwise the reason; `damage` receives the bytes skipped between good records and the tail
// after the last one.
QString forEachRecord(const QString& path, std::uint64_t limit, SpoolSummary* damage,
                      const std::function<bool(const float*, int)>& record)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return reasonOf(errno);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("不是普通文件");
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return reasonOf(errno);
    // not cleared first: only what read() filled is ever looked at
    const std::unique_ptr<char[]> store(new char[kBufferLimit + 2 * kMaxRecord]);
    // Room for kBufferLimit plus two largest records, so a refill always leaves space for a full
    // read after the look-ahead moves to the front.
    const std::span<char> buf(store.get(), kBufferLimit + 2 * kMaxRecord);
    std::size_t have = 0, at = 0;
    std::uint64_t base = 0;  // file offset of buf[0]
    bool eof = false, magicSeen = false, resyncing = false;
    std::uint64_t skipFrom = 0, count = 0;
    QString why;
    for (;;) {
        // two records' look-ahead, except at the end of the file
        if (!eof && have - at < 2 * kMaxRecord) {
            std::memmove(buf.data(), buf.data() + at, have - at);
            base += at;
            have -= at;
            at = 0;
            const ssize_t n = ::read(fd, buf.data() + have, buf.size() - have);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                why = reasonOf(errno);
                break;
            }
            // End of file is known only after a read returns 0, so the loop makes one more pass
            // before treating the buffered bytes as final.
            eof = n == 0;
            have += std::size_t(n);
            continue;
        }
        if (!magicSeen) {
            // The loop always fills the buffer before reaching here, so a file shorter than the
            // magic fails this test.
            if (have < sizeof kSpoolMagic || std::memcmp(buf.data(), kSpoolMagic, sizeof kSpoolMagic) != 0) {
                why = QStringLiteral("不是采集缓存文件");
                break;
            }
            magicSeen = true;
            at = sizeof kSpoolMagic;
            continue;
        }
        // Stopping at `limit` leaves the rest unread, and tornBytes then counts it.
        if (at >= have || count >= limit)
            break;
        const char* p = buf.data() + at;
        std::size_t len = goodRecordAt(p, have - at);
        if (len && resyncing) {
            const bool atEnd = eof && at + len == have;
            // While resynchronising, a candidate must be followed by another good record or end
            // exactly at the end of the file; otherwise it is rejected as a chance match.
            if (!atEnd && !goodRecordAt(p + len, have - at - len))
                len = 0;
        }
        if (!len) {
            if (!resyncing) {
                resyncing = true;
                // skipFrom is the absolute file offset of the first bad byte in this stretch.
                skipFrom = base + at;
            }
            ++at;
            continue;
        }
        if (resyncing) {
            resyncing = false;
            if (damage) {
                const std::uint64_t skipped = base + at - skipFrom;
                damage->skippedBytes += skipped;
                // Only the first kSpoolSkipsKept stretches are listed, while skippedBytes and
                // skipCount count every stretch.
                if (damage->skips.size() < kSpoolSkipsKept)
                    damage->skips.push_back({skipFrom, skipped});
                ++damage->skipCount;
            }
        }
        // The floats are copied out because p can sit at any byte offset.
        float v[kChannels];
        const int values = std::uint8_t(p[0]);
        std::memcpy(v, p + 1, 4 * std::size_t(values));
        // A false return from the callback ends reading without an error.
        if (!record(v, values))
            break;
        at += len;
        ++count;
    }
    ::close(fd);
    if (!why.isEmpty())
        return why;
    if (damage) {
        // what follows the last good record, including what was not read
        const std::uint64_t end = resyncing ? skipFrom : base + at;
        // Uses the size from stat before open. The guard keeps the result at 0 when more was read
        // than that size.
        damage->tornBytes = std::uint64_t(st.st_size) > end ? std::uint64_t(st.st_size) - end : 0;
    }
    return {};
}

}  // namespace

SpoolWriter::~SpoolWriter()
{
    close();
}

QString SpoolWriter::create(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes creation fail if the file exists, and the 0666 mode is reduced by the umask.
    fd_ = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        const int err = errno;
        if (err == EEXIST)
            return QStringLiteral("%1 已存在：其中可能有上次未完成的采集。请先用 --recover 恢复或移走它。\n%2")
                .arg(path, reasonOf(err));
        return QStringLiteral("不能创建 %1：%2").arg(path, reasonOf(err));
    }
    buf_.reserve(kBufferLimit + kMaxRecord);
    // The magic goes through the first flush, so the file is valid on disk before any frame
    // arrives.
    buf_.assign(kSpoolMagic, kSpoolMagic + sizeof kSpoolMagic);
    return flush() ? QString() : error_;
}

void SpoolWriter::takeFrame(const float* values, int count)
{
    // Once an error is held, frames are dropped and no longer counted.
    if (fd_ < 0 || !error_.isEmpty())
        return;
    const int n = std::min(count, kChannels);
    const std::size_t at = buf_.size();
    buf_.resize(at + 1 + 4 * std::size_t(n) + 1);
    char* o = buf_.data() + at;
    o[0] = char(n);
    std::memcpy(o + 1, values, 4 * std::size_t(n));
    o[1 + 4 * n] = char(checkByte(o, 1 + 4 * std::size_t(n)));
    ++frames_;
    for (int k = 0; k < n; ++k)
        ++points_[std::size_t(k)];
    // This write does not sync; only flush syncs. The buffer is cleared even when the write fails.
    if (buf_.size() >= kBufferLimit) {
        int err = 0;
        if (!writeAll(fd_, buf_.data(), buf_.size(), err))
            error_ = reasonOf(err);
        buf_.clear();
    }
}

bool SpoolWriter::flush()
{
    if (fd_ < 0 || !error_.isEmpty())
        return error_.isEmpty();
    int err = 0;
    if (!writeAll(fd_, buf_.data(), buf_.size(), err)) {
        error_ = reasonOf(err);
    } else if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        error_ = reasonOf(errno);
    }
    buf_.clear();
    return error_.isEmpty();
}

bool SpoolWriter::close()
{
    if (fd_ < 0)
        return error_.isEmpty();
    flush();
    // An error from close is kept only when there is no earlier one, so error() reports the first
    // cause.
    if (::close(fd_) != 0 && error_.isEmpty())
        error_ = reasonOf(errno);
    // With fd_ at -1, a later close or the destructor does nothing more.
    fd_ = -1;
    return error_.isEmpty();
}

QString summariseSpool(const QString& spoolPath, SpoolSummary& out)
{
    out = SpoolSummary();
    // Reads without a frame limit and records the damage found into the same summary.
    return forEachRecord(spoolPath, UINT64_MAX, &out, [&out](const float*, int n) {
        ++out.frames;
        for (int k = 0; k < n; ++k)
            ++out.points[std::size_t(k)];
        return true;
    });
}

QString saveChannelDataFromSpool(const QString& spoolPath, const QString& outputPath, SpoolSummary& summary)
{
    if (QString why = summariseSpool(spoolPath, summary); !why.isEmpty())
        return QStringLiteral("不能读取 %1：%2").arg(spoolPath, why);
    // The longest channel sets how many column numbers the header gets.
    std::uint64_t longest = 0;
    for (std::uint64_t p : summary.points)
        longest = std::max(longest, p);
    if (longest == 0)
        return QStringLiteral("%1 中没有完整的帧").arg(spoolPath);

    QString readError;
    const QString why = saveAtomically(outputPath, [&](QIODevice& d) {
        std::string piece;
        piece.reserve(kBufferLimit + 64);
        // put writes only once piece reaches kBufferLimit, unless `force` is set for the last
        // piece.
        auto put = [&](bool force) {
            if (!force && piece.size() < kBufferLimit)
                return true;
            const bool ok = d.write(piece.data(), qint64(piece.size())) == qint64(piece.size());
            piece.clear();
            return ok;
        };
        piece += "Wavemonix";
        char num[24];
        for (std::uint64_t i = 1; i <= longest; ++i) {
            piece += ',';
            piece.append(num, std::to_chars(num, num + sizeof num, i).ptr);
            if (!put(false))
                return false;
        }
        piece += "\r\n";
        for (int k = 0; k < kChannels; ++k) {
            if (!summary.points[std::size_t(k)])
                continue;
            piece += "CH";
            piece += std::to_string(k + 1);
            piece += ':';
            bool ok = true;
            // Limiting the reread to summary.frames keeps every pass to the frames that were
            // counted, even if the file has grown since. Frames with k or fewer values are
            // skipped, so each row holds summary.points[k] values.
            readError = forEachRecord(spoolPath, summary.frames, nullptr, [&](const float* v, int n) {
                if (n <= k)
                    return true;
                piece += ',';
                appendChannelValue(piece, double(v[k]));
                ok = put(false);
                return ok;
            });
            // readError lives outside the writer, so a read failure can be told apart from a write
            // failure.
            if (!ok || !readError.isEmpty())
                return false;
            piece += "\r\n";
        }
        return put(true);
    });
    // A read failure is reported in place of whatever saveAtomically returned.
    if (!readError.isEmpty())
        return QStringLiteral("不能读取 %1：%2").arg(spoolPath, readError);
    return why;
}

}  // namespace wmx
