#pragma once
// The capture spool: frames appended to a file as they arrive, so a crash, a kill or a power cut
// loses at most the last second. The channel data file is built from it at the end, or later with
// the logger's --recover. Records: one byte n (1 ... 10), n little-endian floats, one check byte.
// Reading skips a damaged stretch and goes on at the next good record; a torn tail is left out.
#include "acquisition/Pipeline.h"
#include "display/LiveModel.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace wmx {

inline constexpr char kSpoolMagic[8] = {'W', 'M', 'X', 'S', 'P', 'O', 'L', '1'};

class SpoolWriter : public FrameConsumer {
public:
    SpoolWriter() = default;
    ~SpoolWriter() override;
    SpoolWriter(const SpoolWriter&) = delete;
    SpoolWriter& operator=(const SpoolWriter&) = delete;

    // Creates the spool; refuses to replace one that exists (it may hold an earlier capture).
    // Empty on success, otherwise the reason.
    QString create(const QString& path);
    void takeFrame(const float* values, int count) override;
    // Hands the buffered records to the system and syncs them to the disk. False after any failed
    // write; error() then says why and nothing more is written.
    bool flush();
    // Flushes and closes; false when something was not written.
    bool close();
    QString error() const { return error_; }

    std::uint64_t frames() const { return frames_; }
    // Points per channel so far (a frame of n values gives CH1 ... CHn one point each).
    const std::array<std::uint64_t, kChannels>& points() const { return points_; }

private:
    int fd_ = -1;
    std::vector<char> buf_;
    std::uint64_t frames_ = 0;
    std::array<std::uint64_t, kChannels> points_{};
    QString error_;
};

// A stretch of damaged bytes skipped between two good records.
struct SpoolSkip {
    std::uint64_t offset = 0;  // from the start of the file
    std::uint64_t bytes = 0;
};
inline constexpr std::size_t kSpoolSkipsKept = 16;

struct SpoolSummary {
    std::uint64_t frames = 0;             // good records read
    std::uint64_t tornBytes = 0;          // bytes after the last good record (a torn or damaged tail)
    std::uint64_t skippedBytes = 0;       // damaged bytes skipped between good records
    std::uint64_t skipCount = 0;          // damaged stretches skipped
    std::vector<SpoolSkip> skips;         // the first kSpoolSkipsKept of them
    std::array<std::uint64_t, kChannels> points{};
};

// Reads the spool once to count what it holds. Empty on success, otherwise the reason.
QString summariseSpool(const QString& spoolPath, SpoolSummary& out);

// Builds the channel data file from the spool's complete records, byte for byte what saving the
// same frames from the chart writes, through saveAtomically. Memory does not grow with the spool.
QString saveChannelDataFromSpool(const QString& spoolPath, const QString& outputPath, SpoolSummary& summary);

}  // namespace wmx
