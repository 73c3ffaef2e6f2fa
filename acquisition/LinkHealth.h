#pragma once
// Health figures of the serial link, kept as frames arrive: frames taken, bytes discarded and
// resynchronisations (from the decoder), the frame rate and the gap between frames over the last
// second, and the bytes waiting in the reader's queue. O(1) per frame and fixed memory whatever
// the rate: gaps go into a log-scaled histogram per tenth of a second.
#include "acquisition/Pipeline.h"

#include <QString>

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

namespace wmx {

struct HealthSnapshot {
    std::uint64_t frames = 0;          // since the stream started
    std::uint64_t bytesDiscarded = 0;
    std::uint64_t resyncs = 0;
    double frameRate = 0;              // frames a second over the last second
    std::uint64_t gaps = 0;            // gaps measured over the last second
    std::int64_t gapMinUs = 0, gapMedianUs = 0, gapMaxUs = 0;  // valid when gaps > 0
    std::size_t queuedBytes = 0;
    // The stream's format: chosen, and as it is read now (Auto: still being looked at).
    FrameFormat format = FrameFormat::Binary;
    FrameFormat active = FrameFormat::Binary;
    // Text lines (reported when the format is not binary).
    std::uint64_t textLines = 0;        // lines that were not frames
    std::uint64_t cutLines = 0;         // lines cut at 4 KiB
    std::uint64_t extraValueLines = 0;  // frames whose line carried more than ten values
};

class LinkHealth : public FrameConsumer {
public:
    // Reads the decoder's counters and each chunk's arrival time from `pipeline`; attach it there.
    explicit LinkHealth(const Pipeline& pipeline);

    void takeFrame(const float* values, int count) override;
    // A frame arrived at `atUs` (microseconds on the stream's clock).
    void recordFrame(std::int64_t atUs);
    // A new stream starts: every figure from zero.
    void reset();

    // Figures as of `nowUs` on the stream's clock; the last second is (nowUs - 1 s, nowUs].
    HealthSnapshot snapshot(std::int64_t nowUs, std::size_t queuedBytes = 0) const;
    std::int64_t lastFrameUs() const { return lastUs_; }

    static constexpr std::int64_t kSlotUs = 100000;
    static constexpr int kSlots = 10;
    // Gaps below 32 µs are exact; above, 16 buckets an octave (within 1/16). The median reported is
    // the mean of the gaps in its bucket, so a steady gap is reported exactly.
    static constexpr int kBuckets = 32 + 59 * 16;
    static int bucketOf(std::int64_t gapUs);

private:
    static constexpr std::int64_t kEmpty = INT64_MIN;
    struct Slot {
        std::int64_t id = kEmpty;  // start time / kSlotUs
        std::uint32_t frames = 0;
        std::int64_t firstUs = 0;
        std::uint64_t gaps = 0;
        std::int64_t minUs = 0, maxUs = 0;
        std::vector<std::uint32_t> counts;
        std::vector<std::uint64_t> sums;
    };
    Slot& slotFor(std::int64_t id);

    const Pipeline& pipeline_;
    DecoderStats base_;
    TextStats textBase_;
    std::uint64_t frames_ = 0;
    std::int64_t lastUs_ = -1;
    std::array<Slot, kSlots> slots_;
};

// The format as the health texts name it: "二进制帧", "文本行", "自动识别（…）".
QString formatText(const HealthSnapshot& s);

// "frames taken: …" lines, one figure a line (the logger's end report).
QString healthReport(const HealthSnapshot& s);
// The same on one line (the logger's --stats).
QString healthLine(const HealthSnapshot& s);
// The window's text, one figure a line.
QString healthText(const HealthSnapshot& s);

}  // namespace wmx
