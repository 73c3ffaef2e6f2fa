/*
 * Writes and reads raw captures: a header, then records of a time relative to the recording's
 * start, a length and the bytes as they arrived, all little-endian. RawCaptureWriter buffers
 * records into a temporary file beside the target and renames it over the target only in finish(),
 * after fsync and close succeed. RawCaptureReader checks the header and returns records one at a
 * time, stopping for good at the end or at the first truncated or damaged record. RawReplaySource
 * reads one record ahead and releases it once its time, divided by the speed, has passed on its
 * clock.
 */
#include "acquisition/RawCapture.h"

#include "files/SafeSave.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace wmx {

namespace {

// The buffer is written out once it reaches 64 KiB.
constexpr std::size_t kFlushAt = 64u << 10;
// The reader treats any record time above this value as damage.
constexpr std::int64_t kMaxTimeUs = std::int64_t(1) << 52;  // 142 years: anything later is damage

template <typename T>
void putLE(QByteArray& out, T v)
{
    using U = std::make_unsigned_t<T>;
    // Shifting is done on the unsigned type so negative values are well defined; uint16 0x0102
    // becomes the bytes 02 01.
    U u = U(v);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.append(char(u & 0xFF));
        u = U(u >> 8);
    }
}

template <typename T>
T getLE(const char* p)
{
    using U = std::make_unsigned_t<T>;
    U u = 0;
    // Bytes are read from the last one down, so 02 01 gives back 0x0102.
    for (std::size_t i = sizeof(T); i-- > 0;)
        u = U((u << 8) | U(std::uint8_t(p[i])));
    return T(u);
}

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

QByteArray encodeRawHeader(const RawHeader& h)
{
    // The magic comes first, then the version and header size (the first 12 bytes the reader
    // checks), then the start time, baud, mode byte and three zero bytes.
    QByteArray out(kRawMagic, sizeof kRawMagic);
    putLE<std::uint16_t>(out, kRawVersion);
    putLE<std::uint16_t>(out, kRawHeaderBytes);
    putLE<std::int64_t>(out, h.startUtcUs);
    putLE<std::uint32_t>(out, h.baud);
    // Only Bluetooth is written as 1; every other mode is written as 0.
    out.append(char(h.mode == FrameDecoder::Mode::Bluetooth ? 1 : 0));
    out.append(3, '\0');
    return out;
}

void appendRawRecord(QByteArray& out, std::int64_t atUs, const std::uint8_t* data, std::size_t n)
{
    // Each record is an 8-byte time, a 4-byte length and the bytes; takeBytes keeps n within
    // kMaxRawRecord.
    putLE<std::int64_t>(out, atUs);
    putLE<std::uint32_t>(out, std::uint32_t(n));
    out.append(reinterpret_cast<const char*>(data), qsizetype(n));
}

// ---- writer ----

RawCaptureWriter::RawCaptureWriter() = default;

RawCaptureWriter::~RawCaptureWriter()
{
    // A writer dropped without finish() flushes its buffer, but the partial file is only closed,
    // never renamed over the target.
    if (recording()) {
        flush();
        closeFile();
    }
}

QString RawCaptureWriter::start(const QString& path, const RawHeader& header, std::int64_t clockStartUs)
{
    if (recording())
        return QStringLiteral("原始录制已在进行。");
    if (QString why = checkSaveTarget(path); !why.isEmpty())
        return why;
    // a link stays a link: the capture takes the place of the file it leads to
    const QFileInfo target(path);
    // A link to an existing file is recorded at its target; a dangling link or a plain path is
    // used as given.
    const QString real = target.isSymLink() && target.exists() ? target.canonicalFilePath() : path;
    // The capture grows beside the target and replaces it only when complete, so an older file of
    // that name survives a failed recording, and a crash leaves a capture that replays.
    auto file = std::make_unique<QTemporaryFile>(real + QStringLiteral(".XXXXXX.part"));
    if (!file->open())
        return file->errorString();
    file_ = std::move(file);
    // The file is kept after closing so finish() can rename it.
    file_->setAutoRemove(false);
    // The raw descriptor is used for write and fsync.
    fd_ = file_->handle();
    path_ = real;
    partial_ = file_->fileName();
    error_.clear();
    buffer_.clear();
    clockStart_ = clockStartUs;
    lastAt_ = 0;
    records_ = bytes_ = 0;
    buffer_ = encodeRawHeader(header);
    // The header is written at once; if that fails, the partial file is removed and recording
    // never starts.
    if (!flush()) {
        const QString why = error_;
        closeFile();
        QFile::remove(partial_);
        return why;
    }
    return {};
}

void RawCaptureWriter::takeBytes(const std::uint8_t* data, std::size_t n, std::int64_t arrivedUs)
{
    if (!recording() || failed() || n == 0)
        return;
    if (arrivedUs < 0)
        arrivedUs = steadyMicros();
    // times never go back, so a replay's pacing stays well-defined
    lastAt_ = std::max(lastAt_, arrivedUs - clockStart_);
    // Longer input is split into several records of at most kMaxRawRecord bytes, all with the same
    // time.
    for (std::size_t off = 0; off < n; off += kMaxRawRecord) {
        const std::size_t len = std::min<std::size_t>(kMaxRawRecord, n - off);
        appendRawRecord(buffer_, lastAt_, data + off, len);
        ++records_;
        bytes_ += len;
    }
    if (std::size_t(buffer_.size()) >= kFlushAt)
        flush();
}

bool RawCaptureWriter::writeOut(const char* p, std::size_t n)
{
    while (n) {
        const ssize_t w = ::write(fd_, p, n);
        // A write interrupted by a signal is simply repeated.
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // A write of 0 bytes is reported as a full disk, so systemReason has an error to name.
            if (w == 0)
                errno = ENOSPC;
            error_ = systemReason();
            return false;
        }
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

bool RawCaptureWriter::flush()
{
    // After a failure nothing more is written; takeBytes also stops adding records.
    if (failed())
        return false;
    if (!recording())
        return true;
    const bool ok = writeOut(buffer_.constData(), std::size_t(buffer_.size()));
    // The buffer is cleared even on failure; the failed state keeps later data out.
    buffer_.clear();
    return ok;
}

void RawCaptureWriter::closeFile()
{
    if (file_)
        file_->close();
    file_.reset();
    fd_ = -1;
}

QString RawCaptureWriter::finish()
{
    if (!recording())
        return error_;
    bool ok = flush();
    // fsync runs before the rename, so the file that takes the target's name has its data on disk.
    if (ok && ::fsync(fd_) != 0) {
        error_ = systemReason();
        ok = false;
    }
    // close() of the temporary file reports nothing; its fd is closed here so a failure is seen
    const int fd = ::dup(fd_);
    closeFile();
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        error_ = systemReason();
        ok = false;
    }
    if (!ok)
        return error_;
    std::error_code ec;
    // rename replaces any existing file of that name, so an older capture survives until this
    // point.
    std::filesystem::rename(QFile::encodeName(partial_).toStdString(), QFile::encodeName(path_).toStdString(), ec);
    if (ec) {
        // On failure partial_ is kept, and the completed temporary file stays beside the target.
        error_ = QString::fromStdString(ec.message());
        return error_;
    }
    partial_.clear();
    return {};
}

// ---- reader ----

QString RawCaptureReader::open(const QString& path)
{
    const QFileInfo fi(path);
    if (!fi.exists())
        return QStringLiteral("文件不存在。");
    if (!fi.isFile())
        return QStringLiteral("不是普通文件。");
    file_.setFileName(path);
    if (!file_.open(QIODevice::ReadOnly))
        return file_.errorString();
    const QByteArray head = file_.read(12);
    // The first 12 bytes hold the magic, then the version at byte 8 and the header size at byte
    // 10.
    if (head.size() < 12 || std::memcmp(head.constData(), kRawMagic, sizeof kRawMagic) != 0)
        return QStringLiteral("不是原始录制文件。");
    const auto version = getLE<std::uint16_t>(head.constData() + 8);
    const auto headerBytes = getLE<std::uint16_t>(head.constData() + 10);
    if (version != kRawVersion)
        return QStringLiteral("不支持的原始录制版本：%1。").arg(version);
    // The header size may be larger than this version's, up to 4096 bytes; the extra bytes are
    // read and skipped, so records start after them.
    if (headerBytes < kRawHeaderBytes || headerBytes > 4096)
        return QStringLiteral("原始录制文件头已损坏。");
    const QByteArray h = file_.read(headerBytes);
    if (h.size() < headerBytes)
        return QStringLiteral("原始录制文件头不完整。");
    header_.startUtcUs = getLE<std::int64_t>(h.constData());
    header_.baud = getLE<std::uint32_t>(h.constData() + 8);
    // The raw byte is kept so an unknown value can be reported; any value other than 1 decodes as
    // Normal.
    header_.modeByte = std::uint8_t(h[12]);
    header_.mode = header_.modeByte == 1 ? FrameDecoder::Mode::Bluetooth : FrameDecoder::Mode::Normal;
    lastAt_ = 0;
    records_ = 0;
    end_ = Status::Record;
    return {};
}

RawCaptureReader::Status RawCaptureReader::next(RawRecord& r)
{
    // After the first status that is not a record, every later call returns the same status.
    if (end_ != Status::Record)
        return end_;
    char head[kRawRecordHead];
    const qint64 got = file_.read(head, kRawRecordHead);
    // No bytes at the end of the file is a clean end; no bytes anywhere else is damage.
    if (got == 0)
        return end_ = file_.atEnd() ? Status::End : Status::Damaged;
    // A partial record head means the file was cut off in the middle of a record.
    if (got < kRawRecordHead)
        return end_ = got < 0 ? Status::Damaged : Status::Truncated;
    const auto at = getLE<std::int64_t>(head);
    const auto len = getLE<std::uint32_t>(head + 8);
    // Times may not go back or exceed kMaxTimeUs, and lengths must lie in 1..kMaxRawRecord, as the
    // writer produces them.
    if (at < lastAt_ || at > kMaxTimeUs || len == 0 || len > kMaxRawRecord)
        return end_ = Status::Damaged;
    r.bytes.resize(qsizetype(len));
    const qint64 body = file_.read(r.bytes.data(), qint64(len));
    if (body < qint64(len))
        return end_ = body < 0 ? Status::Damaged : Status::Truncated;
    // Only a complete record advances lastAt_ and the count.
    r.atUs = lastAt_ = at;
    ++records_;
    return Status::Record;
}

QString rawEndText(RawCaptureReader::Status s, std::uint64_t records)
{
    // End and Record give no note.
    switch (s) {
    case RawCaptureReader::Status::Truncated:
        return QStringLiteral("原始录制不完整：已回放到最后一条完整记录（共 %1 条）。").arg(records);
    case RawCaptureReader::Status::Damaged:
        return QStringLiteral("原始录制在第 %1 条记录之后损坏：已回放此前的记录。").arg(records);
    default:
        return {};
    }
}

QString rawModeText(const RawHeader& h)
{
    if (h.modeKnown())
        return {};
    return QStringLiteral("原始录制的文件头中有未知的解码模式（%1）：已按普通模式回放。").arg(h.modeByte);
}

// ---- replay ----

RawReplaySource::RawReplaySource(Clock clock) : clock_(std::move(clock)) {}

QString RawReplaySource::open(const QString& path)
{
    if (QString why = reader_.open(path); !why.isEmpty())
        return why;
    taken_ = 0;
    status_ = RawCaptureReader::Status::Record;
    readNext();
    // a capture often starts before the device sends: the replay starts at the first chunk
    anchorWall_ = clock_();
    // The replay clock starts at the first record's time; if the first record is at 3 s, it is due
    // at once instead of after 3 s.
    anchorAt_ = positionUs_ = hasNext_ ? next_.atUs : 0;
    return {};
}

void RawReplaySource::readNext()
{
    const RawCaptureReader::Status s = reader_.next(next_);
    hasNext_ = s == RawCaptureReader::Status::Record;
    if (!hasNext_)
        status_ = s;
}

void RawReplaySource::setSpeed(double speed)
{
    // Re-anchors at the current position, so a change of speed neither jumps ahead nor rewinds.
    anchorAt_ = clockUs();
    anchorWall_ = clock_();
    // A zero, negative or non-finite speed means as fast as possible.
    speed_ = std::isfinite(speed) && speed > 0 ? speed : 0;
}

std::int64_t RawReplaySource::dueWallUs(std::int64_t atUs) const
{
    // Called only with speed_ > 0: with anchorAt_ 1 000 000, atUs 3 000 000 and speed 2, the
    // record is due 1 000 000 µs after anchorWall_.
    return anchorWall_ + std::int64_t(std::ceil(double(atUs - anchorAt_) / speed_));
}

std::int64_t RawReplaySource::clockUs() const
{
    if (speed_ <= 0)
        return positionUs_;
    // Never behind the last released record; at speed 0 the position is only what has been
    // released so far.
    return std::max(positionUs_, anchorAt_ + std::int64_t(double(clock_() - anchorWall_) * speed_));
}

std::int64_t RawReplaySource::waitUs() const
{
    if (!hasNext_)
        return -1;
    if (speed_ <= 0)
        return 0;
    // Zero when the next record is already due.
    return std::max<std::int64_t>(0, dueWallUs(next_.atUs) - clock_());
}

bool RawReplaySource::takeChunk(QByteArray& out)
{
    std::int64_t at;
    return takeTimedChunk(out, at);
}

bool RawReplaySource::takeTimedChunk(QByteArray& out, std::int64_t& arrivedUs)
{
    // At speed 0 every record is due at once.
    if (!hasNext_ || (speed_ > 0 && dueWallUs(next_.atUs) > clock_()))
        return false;
    // The bytes are moved out before readNext reuses next_.
    out = std::move(next_.bytes);
    arrivedUs = positionUs_ = next_.atUs;
    ++taken_;
    readNext();
    return true;
}

QString rawReplayNote(const RawReplaySource& replay)
{
    QStringList parts;
    if (QString mode = rawModeText(replay.header()); !mode.isEmpty())
        parts << mode;
    // The end note is added only once the source reports its end.
    if (replay.atEnd())
        if (QString end = rawEndText(replay.endStatus(), replay.chunksTaken()); !end.isEmpty())
            parts << end;
    return parts.join(QLatin1Char('\n'));
}

}  // namespace wmx
