#pragma once
// Raw capture: the exact bytes the decoder was given, chunk by chunk, with their arrival times, so
// a problem seen once on a rig can be replayed through the same pipeline anywhere. The format is
// described in docs/rawcapture.md. The writer streams to a file beside the target and checks every
// write; the reader bounds every length and stops at the last complete record; the replay source
// hands the chunks out as recorded (same boundaries, so the decoder sees the same reads) at the
// recorded pace, N times faster, or as fast as they can be taken.
#include "acquisition/FrameDecoder.h"
#include "acquisition/Pipeline.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QTemporaryFile;

namespace wmx {

constexpr char kRawMagic[8] = {'W', 'M', 'X', 'R', 'A', 'W', '\x1a', '\n'};
constexpr std::uint16_t kRawVersion = 1;
constexpr std::uint16_t kRawHeaderBytes = 16;      // after the magic, version and this length
constexpr std::uint32_t kMaxRawRecord = 1u << 16;  // the largest read the reader thread makes
constexpr int kRawRecordHead = 12;                 // time (8) and length (4)

struct RawHeader {
    std::int64_t startUtcUs = 0;  // wall-clock start, µs since 1970-01-01 UTC
    std::uint32_t baud = 0;       // 0: not a serial port
    FrameDecoder::Mode mode = FrameDecoder::Mode::Normal;
    // The mode byte as read: 0 normal, 1 Bluetooth; anything else is unknown and replayed as normal.
    std::uint8_t modeByte = 0;
    bool modeKnown() const { return modeByte <= 1; }
};

struct RawRecord {
    std::int64_t atUs = 0;  // since the start of the capture
    QByteArray bytes;
};

QByteArray encodeRawHeader(const RawHeader& h);
void appendRawRecord(QByteArray& out, std::int64_t atUs, const std::uint8_t* data, std::size_t n);

// Records what the pipeline is fed. Not thread-safe: use it on the pipeline's thread.
class RawCaptureWriter : public ByteTap {
public:
    RawCaptureWriter();
    ~RawCaptureWriter() override;  // an unfinished capture is closed and kept beside the target

    // Starts a capture for `path`; arrival times are taken relative to `clockStartUs` on the
    // stream's clock. Empty on success, else the reason.
    QString start(const QString& path, const RawHeader& header, std::int64_t clockStartUs = steadyMicros());
    void takeBytes(const std::uint8_t* data, std::size_t n, std::int64_t arrivedUs) override;
    // Writes what is buffered; false once a write failed (the capture then takes nothing more).
    bool flush();
    // Flushes, syncs and closes, then puts the capture in place of the target. Empty on success;
    // on failure the target is untouched and what was written stays in partialPath().
    QString finish();

    bool recording() const { return fd_ >= 0; }
    bool failed() const { return !error_.isEmpty(); }
    const QString& error() const { return error_; }
    const QString& path() const { return path_; }
    const QString& partialPath() const { return partial_; }
    std::uint64_t records() const { return records_; }
    std::uint64_t bytes() const { return bytes_; }

private:
    bool writeOut(const char* p, std::size_t n);
    void closeFile();

    std::unique_ptr<QTemporaryFile> file_;
    int fd_ = -1;
    QString path_, partial_, error_;
    QByteArray buffer_;
    std::int64_t clockStart_ = 0;
    std::int64_t lastAt_ = 0;
    std::uint64_t records_ = 0, bytes_ = 0;
};

class RawCaptureReader {
public:
    enum class Status { Record, End, Truncated, Damaged };

    // Empty on success, else the reason (not a regular file, not a raw capture, a later version).
    QString open(const QString& path);
    const RawHeader& header() const { return header_; }
    Status next(RawRecord& r);
    std::uint64_t records() const { return records_; }

private:
    QFile file_;
    RawHeader header_;
    std::int64_t lastAt_ = 0;
    std::uint64_t records_ = 0;
    Status end_ = Status::Record;
};

// The user's words for how a replay ended short; empty for a clean end.
QString rawEndText(RawCaptureReader::Status s, std::uint64_t records);
// The user's words for a mode byte the reader does not know; empty for a known one.
QString rawModeText(const RawHeader& h);

class RawReplaySource : public ByteSource {
public:
    using Clock = std::function<std::int64_t()>;
    explicit RawReplaySource(Clock clock = &steadyMicros);

    QString open(const QString& path);
    const RawHeader& header() const { return reader_.header(); }
    // 0: as fast as possible; otherwise times the recorded pace. Takes effect from now on.
    void setSpeed(double speed);
    double speed() const { return speed_; }

    bool takeChunk(QByteArray& out) override;
    // The arrival time handed on is the recorded one (µs since the capture started).
    bool takeTimedChunk(QByteArray& out, std::int64_t& arrivedUs) override;

    // Microseconds until the next chunk is due; 0 when one is due now, -1 at the end.
    std::int64_t waitUs() const;
    bool atEnd() const { return !hasNext_; }
    // How the replay ended (Record while it runs).
    RawCaptureReader::Status endStatus() const { return status_; }
    std::uint64_t chunksTaken() const { return taken_; }
    // The replay's clock on the capture's time line, for the health figures.
    std::int64_t clockUs() const;

private:
    void readNext();
    std::int64_t dueWallUs(std::int64_t atUs) const;

    Clock clock_;
    RawCaptureReader reader_;
    RawRecord next_;
    bool hasNext_ = false;
    RawCaptureReader::Status status_ = RawCaptureReader::Status::Record;
    double speed_ = 1;
    std::int64_t anchorWall_ = 0, anchorAt_ = 0, positionUs_ = 0;
    std::uint64_t taken_ = 0;
};

// What the replay's summary says: an unknown mode, then how it ended (when it has ended).
QString rawReplayNote(const RawReplaySource& replay);

}  // namespace wmx
