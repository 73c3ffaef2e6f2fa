#include "FrameDecoder.h"

#include <algorithm>

namespace wmx {

bool isWholeFrame(const std::uint8_t* data, std::size_t n)
{
    return n >= 6 && n <= kMaxFrameLength && (n - 2) % 4 == 0 && data[0] == kFrameStart &&
           data[n - 1] == n - 1;
}

void FrameDecoder::setMode(Mode m)
{
    if (m == mode_)
        return;
    mode_ = m;
    lastLen_ = m == Mode::Bluetooth ? kBluetoothFrameLength : 0;
    inSync_ = false;
}

void FrameDecoder::reset()
{
    buf_.clear();
    bufOffset_ = fed_ = 0;
    lastLen_ = mode_ == Mode::Bluetooth ? kBluetoothFrameLength : 0;
    inSync_ = false;
    discarding_ = false;
}

void FrameDecoder::accept(const std::uint8_t* p, int len, std::uint64_t offset, FrameSink& sink)
{
    if (discarding_) {
        ++stats_.resyncs;
        discarding_ = false;
    }
    ++stats_.frames;
    lastLen_ = len;
    inSync_ = true;
    sink.onFrame(Frame{p, len, offset});
}

void FrameDecoder::discard(std::size_t count)
{
    stats_.bytesDiscarded += count;
    discarding_ = true;
    inSync_ = false;
}

// Length of the frame starting at p (p[0] == '$'), 0 when the '$' is not a frame start.
// Sets wait when more bytes could change the answer.
int FrameDecoder::decide(const std::uint8_t* p, std::size_t avail, bool final, bool& wait) const
{
    wait = false;
    auto trailerOk = [&](std::size_t L) { return avail >= L && p[L - 1] == L - 1; };
    auto followed = [&](std::size_t L) { return avail == L ? final : p[L] == kFrameStart; };

    if (mode_ == Mode::Bluetooth) {
        const std::size_t L = kBluetoothFrameLength;
        if (avail < L) {
            wait = !final;
            return 0;
        }
    }
    // The length seen last wins when '$' (or the end of the data) follows it. In sync, a frame
    // followed by other bytes is taken too, unless a frame of that length that is followed by '$'
    // starts inside it: then the '$' here was garbage in front of that frame.
    if (lastLen_ && trailerOk(std::size_t(lastLen_))) {
        const std::size_t L = std::size_t(lastLen_);
        if (avail == L || p[L] == kFrameStart)
            return lastLen_;
        if (inSync_) {
            switch (startInside(p, avail, L)) {
            case Inside::None: return lastLen_;
            case Inside::Unknown:
                wait = !final;
                if (final)
                    return lastLen_;
                return 0;
            case Inside::Found: return 0;
            }
        }
    }
    if (mode_ == Mode::Bluetooth)
        return 0;

    // Otherwise: a candidate must be followed by the next frame's '$'. One whose successor has the
    // same length (a steady stream) beats the shortest one.
    int firstConfirmed = 0;
    const std::size_t maxL = std::min<std::size_t>(avail, kMaxFrameLength);
    for (std::size_t L = 6; L <= maxL; L += 4) {
        if (p[L - 1] != L - 1 || !followed(L))
            continue;
        const bool chained = avail >= 2 * L && p[2 * L - 1] == L - 1 &&
                             (avail == 2 * L || p[2 * L] == kFrameStart);
        if (chained)
            return int(L);
        if (!firstConfirmed)
            firstConfirmed = int(L);
    }
    if (firstConfirmed)
        return firstConfirmed;
    // Every length up to 254 and the byte after it must be visible before the '$' is given up,
    // unless a steady run of frames already follows it.
    wait = !final && avail <= std::size_t(kMaxFrameLength) && !steadyRunAfter(p, avail);
    return 0;
}

FrameDecoder::Inside FrameDecoder::startInside(const std::uint8_t* p, std::size_t avail, std::size_t L) const
{
    for (std::size_t q = 1; q < L; ++q) {
        if (p[q] != kFrameStart)
            continue;
        if (avail < q + L + 1)
            return avail == q + L && p[q + L - 1] == L - 1 ? Inside::Found : Inside::Unknown;
        if (p[q + L - 1] == L - 1 && p[q + L] == kFrameStart)
            return Inside::Found;
    }
    return Inside::None;
}

// Two back-to-back frames of one length starting at a later '$' (a value byte '$' that only
// looked like a frame start is then given up without waiting for 255 bytes).
bool FrameDecoder::steadyRunAfter(const std::uint8_t* p, std::size_t avail) const
{
    for (std::size_t q = 1; q < avail; ++q) {
        if (p[q] != kFrameStart)
            continue;
        const std::uint8_t* s = p + q;
        const std::size_t left = avail - q;
        const std::size_t from = lastLen_ ? std::size_t(lastLen_) : 6;
        const std::size_t to = lastLen_ ? std::size_t(lastLen_) : std::size_t(kMaxFrameLength);
        for (std::size_t L = from; L <= to && 2 * L <= left; L += 4)
            if (s[L - 1] == L - 1 && s[L] == kFrameStart && s[2 * L - 1] == L - 1)
                return true;
    }
    return false;
}

std::size_t FrameDecoder::parse(const std::uint8_t* a, std::size_t n, std::uint64_t offset, bool final,
                                FrameSink& sink)
{
    std::size_t i = 0;
    while (i < n) {
        if (a[i] != kFrameStart) {
            const void* q = std::memchr(a + i, kFrameStart, n - i);
            const std::size_t j = q ? std::size_t(static_cast<const std::uint8_t*>(q) - a) : n;
            discard(j - i);
            i = j;
            continue;
        }
        bool wait = false;
        const int len = decide(a + i, n - i, final, wait);
        if (len) {
            accept(a + i, len, offset + i, sink);
            i += std::size_t(len);
        } else if (wait) {
            break;
        } else {
            discard(1);
            ++i;
        }
    }
    return i;
}

// Could the pending bytes be the head of a frame whose trailer lies inside this chunk?
bool FrameDecoder::pendingMayContinue(const std::uint8_t* data, std::size_t n) const
{
    const std::size_t have = buf_.size();
    if (mode_ == Mode::Bluetooth) {
        const std::size_t L = kBluetoothFrameLength;
        return L > have && L <= have + n && data[L - 1 - have] == L - 1;
    }
    for (std::size_t L = 6; L <= kMaxFrameLength; L += 4)
        if (L > have && L <= have + n && data[L - 1 - have] == L - 1)
            return true;
    return false;
}

void FrameDecoder::feed(const std::uint8_t* data, std::size_t n, FrameSink& sink)
{
    if (!n)
        return;
    const std::uint64_t chunkOffset = fed_;
    fed_ += n;

    // A chunk that is exactly one frame is that frame, whatever undecided bytes precede it.
    const bool whole = mode_ == Mode::Bluetooth ? (n == std::size_t(kBluetoothFrameLength) &&
                                                   isWholeFrame(data, n))
                                                : isWholeFrame(data, n);
    if (whole && (buf_.empty() || !pendingMayContinue(data, n))) {
        if (!buf_.empty()) {
            const std::size_t used = parse(buf_.data(), buf_.size(), bufOffset_, true, sink);
            if (used < buf_.size())
                discard(buf_.size() - used);
            buf_.clear();
        }
        accept(data, int(n), chunkOffset, sink);
        bufOffset_ = fed_;
        return;
    }

    if (buf_.empty()) {
        const std::size_t used = parse(data, n, chunkOffset, false, sink);
        buf_.assign(data + used, data + n);
        bufOffset_ = chunkOffset + used;
        return;
    }
    buf_.insert(buf_.end(), data, data + n);
    const std::size_t used = parse(buf_.data(), buf_.size(), bufOffset_, false, sink);
    buf_.erase(buf_.begin(), buf_.begin() + std::ptrdiff_t(used));
    bufOffset_ += used;
}

void FrameDecoder::finish(FrameSink& sink)
{
    if (buf_.empty())
        return;
    const std::size_t used = parse(buf_.data(), buf_.size(), bufOffset_, true, sink);
    if (used < buf_.size())
        discard(buf_.size() - used);
    buf_.clear();
    bufOffset_ = fed_;
}

}  // namespace wmx
