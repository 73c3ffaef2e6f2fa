#pragma once
// The acquisition pipeline shared by the window, the headless logger and the benchmarks:
// byte source -> FrameDecoder -> attached frame consumers (the live model, a spool, a counter).
// Each accepted frame's values are copied out once, here, and handed to every consumer in
// attachment order. Single-threaded: call it from the thread that owns the consumers.
#include "acquisition/FrameDecoder.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace wmx {

// Anything that yields the bytes of a stream in arrival order (serial port, file, replay).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Moves the next waiting chunk into `out`; false when nothing waits now.
    virtual bool takeChunk(QByteArray& out) = 0;
};

// Receives the values of every accepted frame; `count` is the frame's value count (1 ... 63).
class FrameConsumer {
public:
    virtual ~FrameConsumer() = default;
    virtual void takeFrame(const float* values, int count) = 0;
};

class Pipeline : private FrameSink {
public:
    Pipeline() = default;
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    void attach(FrameConsumer* c);
    void detach(FrameConsumer* c);

    FrameDecoder& decoder() { return decoder_; }
    const FrameDecoder& decoder() const { return decoder_; }

    // Decodes bytes; every accepted frame reaches the consumers before this returns.
    void feed(const std::uint8_t* data, std::size_t n);
    void feed(const QByteArray& chunk)
    {
        feed(reinterpret_cast<const std::uint8_t*>(chunk.constData()), std::size_t(chunk.size()));
    }
    // Takes chunks until the source is empty; with budgetMs >= 0 stops once that much time has
    // passed so an event loop can breathe. True when it stopped with chunks still waiting.
    bool drain(ByteSource& src, int budgetMs = -1);
    // End of stream: decide the pending tail as if nothing follows.
    void finish();
    // A new stream starts (a port was opened): forget the pending tail.
    void reset() { decoder_.reset(); }

    // Frames past the limit are decoded but not delivered (the logger's --frames).
    void setFrameLimit(std::int64_t limit) { limit_ = limit; }
    bool limitReached() const { return limit_ >= 0 && std::int64_t(delivered_) >= limit_; }
    std::uint64_t framesDelivered() const { return delivered_; }

private:
    void onFrame(const Frame& frame) override;

    FrameDecoder decoder_;
    std::vector<FrameConsumer*> consumers_;
    std::uint64_t delivered_ = 0;
    std::int64_t limit_ = -1;
};

}  // namespace wmx
