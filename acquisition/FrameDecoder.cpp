#include "FrameDecoder.h"

#include <algorithm>
#include <initializer_list>

namespace wmx {

namespace {

constexpr std::size_t kMaxGap = 254;  // text between two frames that a chain of frames may cross
// Four frames and three gaps fit in this many bytes, so a chain is always decided within it.
constexpr std::size_t kChainWindow = 2048;

struct Next {
    enum Kind { Found, TooFar, More, End } kind;
    std::size_t at = 0;
};

// The next '$' at or after s, with at most kMaxGap bytes of text before it.
Next nextStart(const std::uint8_t* p, std::size_t avail, std::size_t s, bool final)
{
    if (s >= avail)
        return {final ? Next::End : Next::More};
    const std::size_t span = std::min(avail - s, kMaxGap + 1);
    if (const void* q = std::memchr(p + s, kFrameStart, span))
        return {Next::Found, std::size_t(static_cast<const std::uint8_t*>(q) - p)};
    if (avail - s > kMaxGap)
        return {Next::TooFar};
    return {final ? Next::End : Next::More};
}

}  // namespace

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
    prevLen_ = 0;
    alternating_ = false;
    linked_ = false;
}

void FrameDecoder::reset()
{
    buf_.clear();
    bufOffset_ = fed_ = 0;
    lastLen_ = mode_ == Mode::Bluetooth ? kBluetoothFrameLength : 0;
    prevLen_ = 0;
    alternating_ = false;
    linked_ = false;
    discarding_ = false;
}

void FrameDecoder::accept(const std::uint8_t* p, int len, std::uint64_t offset, FrameSink& sink)
{
    if (discarding_) {
        ++stats_.resyncs;
        discarding_ = false;
    }
    ++stats_.frames;
    alternating_ = lastLen_ && len != lastLen_;
    if (len != lastLen_) {
        prevLen_ = lastLen_;
        lastLen_ = len;
    }
    linked_ = true;
    sink.onFrame(Frame{p, len, offset});
}

// Bytes without '$' between frames: text from the device. The link to the last frame holds.
void FrameDecoder::skipText(std::size_t count)
{
    stats_.bytesDiscarded += count;
    discarding_ = true;
}

void FrameDecoder::discard(std::size_t count)
{
    stats_.bytesDiscarded += count;
    discarding_ = true;
    linked_ = false;
}

// Length of the frame starting at p (p[0] == '$'), 0 when the '$' is not a frame start.
// Sets wait when more bytes could change the answer.
int FrameDecoder::decide(const std::uint8_t* p, std::size_t avail, bool final, bool& wait) const
{
    wait = false;
    auto trailerOk = [&](std::size_t L) { return avail >= L && p[L - 1] == L - 1; };

    if (mode_ == Mode::Bluetooth) {
        const std::size_t L = kBluetoothFrameLength;
        if (avail < L) {
            wait = !final;
            return 0;
        }
        if (!trailerOk(L))
            return 0;
        if (avail == L || p[L] == kFrameStart)
            return int(L);
        if (!linked_)
            return 0;
        switch (startInside(p, avail, final, L)) {
        case Inside::None: return int(L);
        case Inside::Unknown: wait = !final; return final ? int(L) : 0;
        case Inside::Found: return 0;
        }
        return 0;
    }

    // A frame of a known length may still be arriving: nothing shorter is decided before it is
    // visible, so the answer does not depend on where a read ends.
    const std::size_t a = std::size_t(lastLen_), b = std::size_t(prevLen_);
    if (!final && avail < std::max(a, b)) {
        wait = true;
        return 0;
    }
    // A known length whose trailer is followed by the start of a known frame is taken at once, and
    // so is the expected length when it ends the data, unless a '$' inside it could be the real
    // frame start (this '$' then being noise): that waits for the bytes after it.
    const bool ka = a && trailerOk(a), kb = b && trailerOk(b);
    if (ka && kb)
        return pickKnown(p, avail, final, std::min(a, b), std::max(a, b), wait);
    if (ka || kb) {
        const std::size_t L = ka ? a : b;
        if (avail == L) {
            if (final || (int(L) == (alternating_ ? prevLen_ : lastLen_) && !std::memchr(p + 1, kFrameStart, L - 1)))
                return int(L);
            wait = true;
            return 0;
        }
        bool unknown = false;
        if (p[L] == kFrameStart && (knownStartAt(p + L, avail - L, final, unknown) || unknown))
            return int(L);
    }
    // Weaker evidence than a known frame followed by a known frame: a length found below is given up
    // when it would swallow the start of such a pair (this '$' was garbage in front of a steady
    // stream, and values with a regular pattern can imitate a chain).
    auto unlessKnownPairInside = [&](int len) {
        switch (knownPairInside(p, avail, final, std::size_t(len))) {
        case Inside::None: return len;
        case Inside::Unknown: wait = true; return 0;
        case Inside::Found: return 0;
        }
        return 0;
    };
    if (linked_) {
        const int k = decideKnown(p, avail, final, wait);
        if (k > 0 && !isKnown(std::size_t(k)))
            return unlessKnownPairInside(k);
        if (k || wait)
            return std::max(k, 0);
    }

    // A length confirmed by the next frame's '$' right after its trailer.
    if (const int d = pickDirect(p, avail, final, false))
        return unlessKnownPairInside(d);

    // Frames with text between them: a chain of frames of a steady pattern.
    bool unknown = false;
    const std::size_t maxL = std::min<std::size_t>(avail, kMaxFrameLength);
    for (std::size_t L = 6; L <= maxL; L += 4) {
        if (p[L - 1] != L - 1)
            continue;
        const Tri t = gapChain(p, avail, final, L);
        if (t == Tri::Yes)
            return unlessKnownPairInside(int(L));
        unknown |= t == Tri::Unknown;
    }
    // Every length up to 254 and the byte after it must be visible before the '$' is given up,
    // and every chain decided, unless a steady run of frames already follows it.
    wait = !final && (avail <= std::size_t(kMaxFrameLength) || (unknown && avail < kChainWindow)) &&
           !steadyRunAfter(p, avail);
    return 0;
}

// After an accepted frame and text without '$': a known length needs only its trailer, unless a
// frame of that length starts inside it. Returns the length, 0 when no known length fits, -1 when
// this '$' is to be given up.
int FrameDecoder::decideKnown(const std::uint8_t* p, std::size_t avail, bool final, bool& wait) const
{
    const std::size_t a = std::size_t(lastLen_), b = std::size_t(prevLen_);
    const bool ka = a && avail >= a && p[a - 1] == a - 1;
    const bool kb = b && avail >= b && p[b - 1] == b - 1;
    if (!ka && !kb)
        return 0;
    const std::size_t L = ka ? a : b;
    // A new length confirmed by the next frame beats a known length that only has its trailer
    // (the known trailer byte is then a value byte of the new frame).
    if (const int d = pickDirect(p, avail, final, true))
        return d;
    switch (startInside(p, avail, final, L)) {
    case Inside::None: return int(L);
    case Inside::Unknown:
        wait = !final;
        return final ? int(L) : 0;
    case Inside::Found: return -1;
    }
    return 0;
}

// Both known lengths a < b fit at p. The shorter wins when a known frame starts between the two
// ends (the longer would swallow it); then the longer when the next '$' follows it; otherwise the
// length the stream's pattern expects.
int FrameDecoder::pickKnown(const std::uint8_t* p, std::size_t avail, bool final, std::size_t a,
                            std::size_t b, bool& wait) const
{
    bool unknown = false;
    for (std::size_t q = a; q < b; ++q) {
        if (p[q] != kFrameStart)
            continue;
        bool u = false;
        if (knownStartAt(p + q, avail - q, final, u))
            return int(a);
        unknown |= u;
    }
    if (unknown || (avail == b && !final)) {
        wait = true;
        return 0;
    }
    if (avail == b || p[b] == kFrameStart)
        return int(b);
    return alternating_ ? prevLen_ : lastLen_;
}

// Does a frame of a known length start at p (its trailer fits)? unknown: not all of them visible.
bool FrameDecoder::knownStartAt(const std::uint8_t* p, std::size_t avail, bool final, bool& unknown) const
{
    unknown = false;
    for (int k : {lastLen_, prevLen_}) {
        const std::size_t M = std::size_t(k);
        if (!M)
            continue;
        if (avail >= M) {
            if (p[M - 1] == M - 1)
                return true;
        } else if (!final) {
            unknown = true;
        }
    }
    return false;
}

// The shortest length followed directly by '$', preferring one whose successor fits too (a frame of
// the same or a known length that is itself followed by '$' or the end of the data). chainedOnly:
// only a new length whose successor fits and is followed by '$'.
int FrameDecoder::pickDirect(const std::uint8_t* p, std::size_t avail, bool final, bool chainedOnly) const
{
    auto successorFits = [&](std::size_t L) {
        for (int k : {int(L), lastLen_, prevLen_}) {
            const std::size_t M = std::size_t(k);
            if (!M || (k != int(L) && M == L))
                continue;
            if (avail < L + M || p[L + M - 1] != M - 1)
                continue;
            if (avail > L + M ? p[L + M] == kFrameStart : !chainedOnly)
                return true;
        }
        return false;
    };
    // Without a chain, the '$' after the trailer must at least carry a trailer of some length, or
    // not be visible in full yet.
    auto successorPlausible = [&](std::size_t L) {
        if (avail == L)
            return true;  // the frame ends the data
        for (std::size_t M = 6; M <= std::size_t(kMaxFrameLength); M += 4) {
            if (L + M > avail)
                return !final;
            if (p[L + M - 1] == M - 1)
                return true;
        }
        return false;
    };
    int firstConfirmed = 0;
    const std::size_t maxL = std::min<std::size_t>(avail, kMaxFrameLength);
    for (std::size_t L = 6; L <= maxL; L += 4) {
        if (p[L - 1] != L - 1 || (chainedOnly && isKnown(L)))
            continue;
        if (avail == L ? !final : p[L] != kFrameStart)
            continue;
        if (successorFits(L))
            return int(L);
        if (!firstConfirmed && !chainedOnly && successorPlausible(L))
            firstConfirmed = int(L);
    }
    return chainedOnly ? 0 : firstConfirmed;
}

// Frames separated by text: L, then L twice more, or L and another length M in turn (L M L after
// an accepted frame, L M L M from cold). At the end of the data one frame less will do.
FrameDecoder::Tri FrameDecoder::gapChain(const std::uint8_t* p, std::size_t avail, bool final,
                                         std::size_t L) const
{
    auto chain = [&](std::initializer_list<std::size_t> lens) {
        std::size_t at = 0, i = 0;
        const std::size_t count = lens.size();
        for (std::size_t len : lens) {
            if (at + len > avail)
                return final ? (i + 1 >= count ? Tri::Yes : Tri::No) : Tri::Unknown;
            if (p[at + len - 1] != len - 1)
                return Tri::No;
            if (++i == count)
                return Tri::Yes;
            const Next n = nextStart(p, avail, at + len, final);
            switch (n.kind) {
            case Next::Found: at = n.at; break;
            case Next::TooFar: return Tri::No;
            case Next::More: return Tri::Unknown;
            case Next::End: return i + 1 >= count ? Tri::Yes : Tri::No;
            }
        }
        return Tri::No;
    };

    const Next first = nextStart(p, avail, L, final);
    if (first.kind == Next::TooFar || first.kind == Next::End)
        return Tri::No;
    if (first.kind == Next::More)
        return Tri::Unknown;
    bool unknown = false;
    Tri t = chain({L, L, L});
    if (t == Tri::Yes)
        return t;
    unknown |= t == Tri::Unknown;
    const std::size_t q = first.at;
    for (std::size_t M = 6; M <= std::size_t(kMaxFrameLength); M += 4) {
        if (M == L)
            continue;
        if (q + M > avail) {
            unknown |= !final;
            break;
        }
        if (p[q + M - 1] != M - 1)
            continue;
        t = linked_ ? chain({L, M, L}) : chain({L, M, L, M});
        if (t == Tri::Yes)
            return t;
        unknown |= t == Tri::Unknown;
    }
    return unknown ? Tri::Unknown : Tri::No;
}

// A frame of length L followed by '$' (or by the end of the data) starting at a '$' inside the first
// L bytes. A trailer that ends the visible bytes waits for the next one, so that where a read ends
// does not matter.
FrameDecoder::Inside FrameDecoder::startInside(const std::uint8_t* p, std::size_t avail, bool final,
                                               std::size_t L) const
{
    for (std::size_t q = 1; q < L; ++q) {
        if (p[q] != kFrameStart)
            continue;
        if (avail < q + L + 1)
            return final && avail == q + L && p[q + L - 1] == L - 1 ? Inside::Found : Inside::Unknown;
        if (p[q + L - 1] == L - 1 && p[q + L] == kFrameStart)
            return Inside::Found;
    }
    return Inside::None;
}

// Does a frame of a known length, followed directly by a frame of a known length, start at a '$'
// inside the first L bytes? Unknown: one of them is not visible yet.
FrameDecoder::Inside FrameDecoder::knownPairInside(const std::uint8_t* p, std::size_t avail, bool final,
                                                   std::size_t L) const
{
    bool unknown = false;
    const std::size_t end = std::min(L, avail);
    for (std::size_t q = 1; q < end; ++q) {
        const void* hit = std::memchr(p + q, kFrameStart, end - q);
        if (!hit)
            break;
        q = std::size_t(static_cast<const std::uint8_t*>(hit) - p);
        for (int k : {lastLen_, prevLen_}) {
            const std::size_t K = std::size_t(k);
            if (!K)
                continue;
            if (avail <= q + K) {
                unknown |= !final;
                continue;
            }
            if (p[q + K - 1] != K - 1 || p[q + K] != kFrameStart)
                continue;
            bool u = false;
            if (knownStartAt(p + q + K, avail - q - K, final, u))
                return Inside::Found;
            unknown |= u;
        }
    }
    return unknown ? Inside::Unknown : Inside::None;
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
            skipText(j - i);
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

// In a stream of frames with text after them, a chunk of a new length that starts with a frame of
// a known length and continues without '$' is that frame and its text: the chunk's last byte only
// looks like a trailer.
bool FrameDecoder::knownFrameThenText(const std::uint8_t* data, std::size_t n) const
{
    if (!linked_ || isKnown(n))
        return false;
    for (int k : {lastLen_, prevLen_}) {
        const std::size_t L = std::size_t(k);
        if (L && L < n && data[L - 1] == L - 1 && !std::memchr(data + L, kFrameStart, n - L))
            return true;
    }
    return false;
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
                                                : isWholeFrame(data, n) && !knownFrameThenText(data, n);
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
