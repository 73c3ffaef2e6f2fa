/*
 * Measures link health for a pipeline. Each frame's arrival time goes into a ring of time slots,
 * and each slot keeps its frame count, first arrival, gap extremes and a histogram of inter-frame
 * gaps with per-bucket sums. snapshot merges the slots of the last second into a rate and min,
 * median and max gaps. It reports decoder and text counters as differences from baselines taken at
 * reset. The formatting functions render a snapshot as an English report, a one-line summary or a
 * Chinese report.
 */
#include "acquisition/LinkHealth.h"

#include <algorithm>
#include <bit>

namespace wmx {

namespace {
// With slot width W, -1 gives slot -1, not 0, so times just below zero do not share a slot with
// times just above it.
std::int64_t slotId(std::int64_t us)
{
    // floor division: the stream's clock may start below zero
    return us >= 0 ? us / LinkHealth::kSlotUs : -((-us + LinkHealth::kSlotUs - 1) / LinkHealth::kSlotUs);
}
}  // namespace

LinkHealth::LinkHealth(const Pipeline& pipeline) : pipeline_(pipeline)
{
    for (Slot& s : slots_) {
        s.counts.assign(kBuckets, 0);
        s.sums.assign(kBuckets, 0);
    }
    reset();
}

// Gaps below 32 µs get one bucket each, and negative ones go to 0. Longer gaps split each power of
// two into 16 buckets by the four bits under the top bit. Example: 100 has bit width 7, so e = 6,
// and (100 >> 2) & 15 = 9, giving bucket 32 + 16 + 9 = 57, which holds 100 to 103.
int LinkHealth::bucketOf(std::int64_t gapUs)
{
    if (gapUs < 32)
        return int(std::max<std::int64_t>(gapUs, 0));
    const auto v = std::uint64_t(gapUs);
    const int e = std::bit_width(v) - 1;  // 5 … 62
    const int sub = int((v >> (e - 4)) & 15);
    return 32 + (e - 5) * 16 + sub;
}

// Counters are kept as baselines so that snapshot reports only what came after this call; marking
// every slot empty drops the old window.
void LinkHealth::reset()
{
    base_ = pipeline_.decoder().stats();
    textBase_ = pipeline_.textDecoder().stats();
    frames_ = 0;
    lastUs_ = -1;
    for (Slot& s : slots_)
        s.id = kEmpty;
}

LinkHealth::Slot& LinkHealth::slotFor(std::int64_t id)
{
    // Slots form a ring indexed by id modulo kSlots, and the double modulo keeps negative ids in
    // range. A slot holding another id is taken over and zeroed.
    Slot& s = slots_[std::size_t(((id % kSlots) + kSlots) % kSlots)];
    if (s.id != id) {
        s.id = id;
        s.frames = 0;
        s.gaps = 0;
        std::fill(s.counts.begin(), s.counts.end(), 0u);
        std::fill(s.sums.begin(), s.sums.end(), 0u);
    }
    return s;
}

void LinkHealth::takeFrame(const float*, int)
{
    // Frames from one chunk share the chunk's arrival time, so the gaps between them count as
    // zero. The steady clock is used only when the arrival time is negative.
    const std::int64_t at = pipeline_.chunkArrivalUs();
    recordFrame(at >= 0 ? at : steadyMicros());
}

void LinkHealth::recordFrame(std::int64_t atUs)
{
    ++frames_;
    Slot& s = slotFor(slotId(atUs));
    if (s.frames++ == 0)
        s.firstUs = atUs;
    // The first frame after reset records no gap. A gap is filed under the slot of its later frame
    // and is clamped at zero if the clock went back.
    if (frames_ > 1) {
        const std::int64_t gap = std::max<std::int64_t>(0, atUs - lastUs_);
        if (s.gaps++ == 0) {
            s.minUs = s.maxUs = gap;
        } else {
            s.minUs = std::min(s.minUs, gap);
            s.maxUs = std::max(s.maxUs, gap);
        }
        const int b = bucketOf(gap);
        ++s.counts[std::size_t(b)];
        s.sums[std::size_t(b)] += std::uint64_t(gap);
    }
    lastUs_ = atUs;
}

HealthSnapshot LinkHealth::snapshot(std::int64_t nowUs, std::size_t queuedBytes) const
{
    HealthSnapshot r;
    const DecoderStats& d = pipeline_.decoder().stats();
    r.frames = frames_;
    r.bytesDiscarded = d.bytesDiscarded - base_.bytesDiscarded;
    r.resyncs = d.resyncs - base_.resyncs;
    r.queuedBytes = queuedBytes;
    r.format = pipeline_.format();
    r.active = pipeline_.activeFormat();
    const TextStats& t = pipeline_.textDecoder().stats();
    r.textLines = t.textLines - textBase_.textLines;
    r.cutLines = t.cutLines - textBase_.cutLines;
    r.extraValueLines = t.extraValueLines - textBase_.extraValueLines;

    // The window is the tenth of a second holding `nowUs` and the nine before it, cut to one second.
    const std::int64_t nowSlot = slotId(nowUs);
    const std::int64_t windowStart = nowUs - 1000000;
    std::uint64_t frames = 0;
    std::int64_t first = 0;
    std::vector<const Slot*> in;
    // Only the kSlots slots ending with the current one count; stale ids and ids ahead of nowUs
    // are skipped.
    for (const Slot& s : slots_) {
        if (s.id == kEmpty || s.id > nowSlot || s.id <= nowSlot - kSlots)
            continue;
        in.push_back(&s);
    }
    for (const Slot* s : in) {
        if (s->frames == 0)
            continue;
        if (frames == 0 || s->firstUs < first)
            first = s->firstUs;
        frames += s->frames;
    }
    // The rate counts intervals over the time since the earliest frame, cut to one second: 11
    // frames with the first 0.5 s ago give 10 / 0.5 = 20 per second.
    first = std::max(first, windowStart);
    if (frames >= 2 && nowUs > first)
        r.frameRate = double(frames - 1) * 1e6 / double(nowUs - first);

    for (const Slot* s : in) {
        if (!s->gaps)
            continue;
        r.gapMinUs = r.gaps ? std::min(r.gapMinUs, s->minUs) : s->minUs;
        r.gapMaxUs = r.gaps ? std::max(r.gapMaxUs, s->maxUs) : s->maxUs;
        r.gaps += s->gaps;
    }
    if (r.gaps) {
        // With 4 gaps the rank is 2. The walk sums counts over all window slots and reports the
        // rounded mean of the bucket that reaches the rank: count 3 and sum 310 give 103.
        const std::uint64_t rank = (r.gaps + 1) / 2;  // the lower median
        std::uint64_t seen = 0;
        for (int b = 0; b < kBuckets; ++b) {
            std::uint64_t c = 0, sum = 0;
            for (const Slot* s : in) {
                c += s->counts[std::size_t(b)];
                sum += s->sums[std::size_t(b)];
            }
            seen += c;
            if (c && seen >= rank) {
                r.gapMedianUs = std::int64_t((sum + c / 2) / c);
                break;
            }
        }
    }
    return r;
}

namespace {
// From 10 ms up the value is shown in milliseconds with one decimal, so 12345 gives 12.3 ms; below
// that, whole microseconds.
QString micros(std::int64_t us)
{
    return us >= 10000 ? QString::number(double(us) / 1000.0, 'f', 1) + " ms" : QString::number(us) + " µs";
}
}  // namespace

// A fixed format is named directly. Under Auto, the label shows the detected format, or that
// detection is still going on.
QString formatText(const HealthSnapshot& s)
{
    auto name = [](FrameFormat f) {
        return f == FrameFormat::Text ? QStringLiteral("文本行") : QStringLiteral("二进制帧");
    };
    if (s.format != FrameFormat::Auto)
        return name(s.format);
    if (s.active == FrameFormat::Auto)
        return QStringLiteral("自动识别（识别中）");
    return QStringLiteral("自动识别（%1）").arg(name(s.active));
}

namespace {
// Text-line counters are shown unless the format is fixed to binary.
bool textShown(const HealthSnapshot& s)
{
    return s.format != FrameFormat::Binary;
}

const char* formatWord(FrameFormat f)
{
    return f == FrameFormat::Text ? "text" : f == FrameFormat::Binary ? "binary" : "undecided";
}
}  // namespace

QString healthReport(const HealthSnapshot& s)
{
    QString t = QStringLiteral("frames taken: %1\nbytes discarded: %2\nresynchronisations: %3\n")
                    .arg(s.frames)
                    .arg(s.bytesDiscarded)
                    .arg(s.resyncs);
    t += QStringLiteral("frame rate (last second): %1 /s\n").arg(s.frameRate, 0, 'f', 1);
    if (s.gaps)
        t += QStringLiteral("inter-frame gap (last second): min %1, median %2, max %3\n")
                 .arg(micros(s.gapMinUs), micros(s.gapMedianUs), micros(s.gapMaxUs));
    else
        t += QStringLiteral("inter-frame gap (last second): -\n");
    t += QStringLiteral("bytes waiting: %1\n").arg(s.queuedBytes);
    if (textShown(s))
        t += QStringLiteral("format: %1%2\ntext lines: %3\nlines cut at 4 KiB: %4\nlines with more than ten values: %5\n")
                 .arg(QLatin1String(s.format == FrameFormat::Auto ? "auto, " : ""), QLatin1String(formatWord(s.active)))
                 .arg(s.textLines)
                 .arg(s.cutLines)
                 .arg(s.extraValueLines);
    return t;
}

QString healthLine(const HealthSnapshot& s)
{
    QString t = QStringLiteral("frames %1, discarded %2 B, resyncs %3, %4 frames/s")
                    .arg(s.frames)
                    .arg(s.bytesDiscarded)
                    .arg(s.resyncs)
                    .arg(s.frameRate, 0, 'f', 1);
    if (s.gaps)
        t += QStringLiteral(", gap %1 / %2 / %3").arg(micros(s.gapMinUs), micros(s.gapMedianUs), micros(s.gapMaxUs));
    t += QStringLiteral(", waiting %1 B").arg(s.queuedBytes);
    if (textShown(s))
        t += QStringLiteral(", %1, text lines %2, cut %3, over ten values %4")
                 .arg(QLatin1String(formatWord(s.active)))
                 .arg(s.textLines)
                 .arg(s.cutLines)
                 .arg(s.extraValueLines);
    return t;
}

QString healthText(const HealthSnapshot& s)
{
    QString t = QStringLiteral("已接收帧：%1\n丢弃字节：%2\n重新同步：%3\n帧率（最近一秒）：%4 帧/秒\n")
                    .arg(s.frames)
                    .arg(s.bytesDiscarded)
                    .arg(s.resyncs)
                    .arg(s.frameRate, 0, 'f', 1);
    if (s.gaps)
        t += QStringLiteral("帧间隔（最近一秒）：最小 %1，中位 %2，最大 %3\n")
                 .arg(micros(s.gapMinUs), micros(s.gapMedianUs), micros(s.gapMaxUs));
    else
        t += QStringLiteral("帧间隔（最近一秒）：-\n");
    // Unlike healthReport, this text ends without a trailing newline.
    t += QStringLiteral("等待处理的字节：%1").arg(s.queuedBytes);
    if (textShown(s))
        t += QStringLiteral("\n数据格式：%1\n文本行（非数据）：%2\n超过 4 KiB 被截断的行：%3\n多于十个数值的行：%4")
                 .arg(formatText(s))
                 .arg(s.textLines)
                 .arg(s.cutLines)
                 .arg(s.extraValueLines);
    return t;
}

}  // namespace wmx
