#pragma once
// Turns the byte stream of a serial line into frames: "$", N little-endian floats, trailer 4*N+1.
// Read boundaries do not follow frame boundaries, so the decoder keeps the undecided tail of the
// stream between calls. The framing rule is described in docs/architecture.md.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace wmx {

constexpr std::uint8_t kFrameStart = 0x24;
constexpr int kMaxFrameLength = 254;       // trailer is one byte: 4*63+2
constexpr int kBluetoothFrameLength = 42;  // ten channels

struct Frame {
    const std::uint8_t* bytes = nullptr;
    int length = 0;
    std::uint64_t offset = 0;  // position of bytes[0] in the stream since the last reset

    int valueCount() const { return (length - 2) / 4; }
    float value(int k) const  // k from 0, bit for bit
    {
        float f;
        std::memcpy(&f, bytes + 1 + 4 * k, 4);
        return f;
    }
};

// True when the bytes are one well-formed frame of any length from 6 to 254.
bool isWholeFrame(const std::uint8_t* data, std::size_t n);

class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void onFrame(const Frame& frame) = 0;
};

struct DecoderStats {
    std::uint64_t frames = 0;
    std::uint64_t bytesDiscarded = 0;
    std::uint64_t resyncs = 0;  // frames found after discarded bytes
};

class FrameDecoder {
public:
    enum class Mode { Normal, Bluetooth };

    void setMode(Mode m);
    Mode mode() const { return mode_; }

    // Forget pending bytes and the learned frame length (a port was opened).
    void reset();

    void feed(const std::uint8_t* data, std::size_t n, FrameSink& sink);
    // End of the stream: decide what is still pending as if nothing follows, then drop the rest.
    void finish(FrameSink& sink);

    std::size_t pendingBytes() const { return buf_.size(); }
    const DecoderStats& stats() const { return stats_; }
    int learnedLength() const { return lastLen_; }

private:
    enum class Tri { No, Yes, Unknown };

    std::size_t parse(const std::uint8_t* a, std::size_t n, std::uint64_t offset, bool final,
                      FrameSink& sink);
    int decide(const std::uint8_t* p, std::size_t avail, bool final, bool& wait) const;
    int decideKnown(const std::uint8_t* p, std::size_t avail, bool final, bool& wait) const;
    int pickKnown(const std::uint8_t* p, std::size_t avail, bool final, std::size_t a, std::size_t b,
                  bool& wait) const;
    int pickDirect(const std::uint8_t* p, std::size_t avail, bool final, bool chainedOnly) const;
    Tri gapChain(const std::uint8_t* p, std::size_t avail, bool final, std::size_t len) const;
    bool knownStartAt(const std::uint8_t* p, std::size_t avail, bool final, bool& unknown) const;
    enum class Inside { None, Unknown, Found };
    Inside startInside(const std::uint8_t* p, std::size_t avail, bool final, std::size_t L) const;
    Inside knownPairInside(const std::uint8_t* p, std::size_t avail, bool final, std::size_t L) const;
    bool steadyRunAfter(const std::uint8_t* p, std::size_t avail) const;
    bool knownFrameThenText(const std::uint8_t* data, std::size_t n) const;
    bool pendingMayContinue(const std::uint8_t* data, std::size_t n) const;
    void accept(const std::uint8_t* p, int len, std::uint64_t offset, FrameSink& sink);
    void skipText(std::size_t count);
    void discard(std::size_t count);
    bool isKnown(std::size_t L) const { return L && (L == std::size_t(lastLen_) || L == std::size_t(prevLen_)); }

    Mode mode_ = Mode::Normal;
    std::vector<std::uint8_t> buf_;  // undecided tail, always starts with '$' when not empty
    std::uint64_t bufOffset_ = 0;    // stream offset of buf_[0]
    std::uint64_t fed_ = 0;          // bytes fed since reset
    int lastLen_ = 0;
    int prevLen_ = 0;           // the other length of a stream that carries two kinds of frames
    bool alternating_ = false;  // the last accepted frame changed the length
    bool linked_ = false;       // only '$'-free bytes since the last accepted frame
    bool discarding_ = false;
    DecoderStats stats_;
};

}  // namespace wmx
