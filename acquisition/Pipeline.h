#pragma once
// The acquisition pipeline shared by the window, the headless logger and the benchmarks:
// byte source -> FrameDecoder or TextLineDecoder -> attached frame consumers (the live model, a
// spool, a counter). Each accepted frame's values are copied out once, here, and handed to every
// consumer in attachment order. Single-threaded: call it from the thread that owns the consumers.
#include "acquisition/FrameDecoder.h"
#include "acquisition/TextLineDecoder.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wmx {

// The clock of arrival times: microseconds of the monotonic clock.
inline std::int64_t steadyMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Anything that yields the bytes of a stream in arrival order (serial port, file, replay).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Moves the next waiting chunk into `out`; false when nothing waits now.
    virtual bool takeChunk(QByteArray& out) = 0;
    // The same, with the time the chunk arrived in microseconds on the source's clock
    // (steadyMicros() for a port, the recorded time for a replay); -1 when the source has no clock.
    virtual bool takeTimedChunk(QByteArray& out, std::int64_t& arrivedUs)
    {
        arrivedUs = -1;
        return takeChunk(out);
    }
};

// Sees every chunk before it is decoded, exactly as it is decoded (the raw capture).
class ByteTap {
public:
    virtual ~ByteTap() = default;
    virtual void takeBytes(const std::uint8_t* data, std::size_t n, std::int64_t arrivedUs) = 0;
};

// Receives the values of every accepted frame; `count` is the frame's value count (1 ... 63).
class FrameConsumer {
public:
    virtual ~FrameConsumer() = default;
    virtual void takeFrame(const float* values, int count) = 0;
};

// Receives what a text stream carries besides frames: its text lines and the channel names.
class TextListener {
public:
    virtual ~TextListener() = default;
    // A line that is not a frame, without its line end; `arrivedUs` as chunkArrivalUs().
    virtual void textLine(std::string_view line, std::int64_t arrivedUs) = 0;
    // Channel `channel` (from 0) was named by the device.
    virtual void channelNamed(int channel, std::string_view name)
    {
        (void)channel;
        (void)name;
    }
};

// How the bytes of a stream are read: binary frames, text lines, or whichever the first
// kDetectBytes show.
enum class FrameFormat { Binary = 0, Text = 1, Auto = 2 };
constexpr std::size_t kDetectBytes = 2048;

class Pipeline : private FrameSink, private TextLineSink {
public:
    Pipeline();
    ~Pipeline() override;
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    void attach(FrameConsumer* c);
    void detach(FrameConsumer* c);
    void attachTap(ByteTap* t);
    void detachTap(ByteTap* t);

    void attachText(TextListener* l);
    void detachText(TextListener* l);

    FrameDecoder& decoder() { return decoder_; }
    const FrameDecoder& decoder() const { return decoder_; }
    TextLineDecoder& textDecoder() { return text_; }
    const TextLineDecoder& textDecoder() const { return text_; }

    // The format chosen; a change starts the stream anew (as reset()).
    void setFormat(FrameFormat f);
    FrameFormat format() const { return format_; }
    // The format the bytes are read in now: Binary or Text, Auto while the first bytes of an
    // automatic choice are still being looked at (they are held, not decoded, meanwhile).
    FrameFormat activeFormat() const { return active_; }
    // Bytes fed but not decided yet: a frame or line not yet whole, or bytes held for detection.
    std::size_t pendingBytes() const;
    // Binary streams: hand the printable lines found between frames to the text listeners too
    // (a device's own messages between its frames). Off by default: it copies every byte once.
    void setBinaryTextLines(bool on);
    bool binaryTextLines() const { return gapText_; }

    // Decodes bytes; every accepted frame reaches the consumers before this returns.
    // `arrivedUs` is the chunk's arrival time (-1: unknown), readable by consumers meanwhile.
    void feed(const std::uint8_t* data, std::size_t n, std::int64_t arrivedUs = -1);
    void feed(const QByteArray& chunk, std::int64_t arrivedUs = -1)
    {
        feed(reinterpret_cast<const std::uint8_t*>(chunk.constData()), std::size_t(chunk.size()), arrivedUs);
    }
    // Arrival time of the chunk being decoded (the one that completed the current frame); -1 unknown.
    std::int64_t chunkArrivalUs() const { return arrivedUs_; }
    // Takes chunks until the source is empty; with budgetMs >= 0 stops once that much time has
    // passed so an event loop can breathe. True when it stopped with chunks still waiting.
    bool drain(ByteSource& src, int budgetMs = -1);
    // End of stream: decide the pending tail as if nothing follows.
    void finish();
    // A new stream starts (a port was opened): forget the pending tail (and the channel names of
    // a text stream); an automatic format looks at the first bytes again.
    void reset();

    // Frames past the limit are decoded but not delivered (the logger's --frames).
    void setFrameLimit(std::int64_t limit) { limit_ = limit; }
    bool limitReached() const { return limit_ >= 0 && std::int64_t(delivered_) >= limit_; }
    std::uint64_t framesDelivered() const { return delivered_; }

private:
    struct Detector;
    void onFrame(const Frame& frame) override;
    void onValues(const float* values, int count) override;
    void onText(std::string_view line) override;
    void onChannelName(int channel, std::string_view name) override;
    void deliver(const float* values, int n);
    void decode(const std::uint8_t* data, std::size_t n);
    void detect(const std::uint8_t* data, std::size_t n, std::int64_t arrivedUs);
    void decideFormat(FrameFormat f);
    void gapLines(std::size_t upTo);

    FrameDecoder decoder_;
    TextLineDecoder text_;
    FrameFormat format_ = FrameFormat::Binary;
    FrameFormat active_ = FrameFormat::Binary;
    std::unique_ptr<Detector> detector_;  // while an automatic choice is open
    std::vector<FrameConsumer*> consumers_;
    std::vector<ByteTap*> taps_;
    std::vector<TextListener*> textListeners_;
    // binary streams: the bytes after the last frame, for the text lines between frames
    bool gapText_ = false;
    std::string gap_;
    std::size_t gapHead_ = 0;     // gap_[gapHead_] is at stream offset gapFrom_
    std::uint64_t gapFrom_ = 0;
    std::uint64_t streamFed_ = 0; // bytes decoded in binary since the last reset
    std::int64_t arrivedUs_ = -1;
    std::uint64_t delivered_ = 0;
    std::int64_t limit_ = -1;
};

}  // namespace wmx
