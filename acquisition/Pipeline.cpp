#include "acquisition/Pipeline.h"

#include <QElapsedTimer>

#include <algorithm>

namespace wmx {

// Looks at the first kDetectBytes of a stream both ways and holds them (with their arrival times)
// until the format is decided; they are then decoded as if they had just arrived.
struct Pipeline::Detector : FrameSink, TextLineSink {
    FrameDecoder binary;
    TextLineDecoder text;
    std::uint64_t binaryFrames = 0, textFrames = 0;
    std::size_t seen = 0, printable = 0;
    struct Held {
        QByteArray bytes;
        std::int64_t arrivedUs;
    };
    std::vector<Held> held;
    std::size_t heldBytes = 0;

    void onFrame(const Frame&) override { ++binaryFrames; }
    void onValues(const float*, int) override { ++textFrames; }

    void look(const std::uint8_t* data, std::size_t n)
    {
        const std::size_t take = std::min(n, kDetectBytes - seen);
        for (std::size_t i = 0; i < take; ++i) {
            const std::uint8_t c = data[i];
            printable += (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t' || c >= 0x80;
        }
        binary.feed(data, take, *this);
        text.feed(data, take, *this);
        seen += take;
    }

    // Three frames of one kind and not half as many of the other decide early; at the end of the
    // look (or of the stream) the more frequent kind wins, and a stream of printable text without
    // any frame is text (so that its lines reach the console). Otherwise binary, the default.
    FrameFormat verdict(bool final)
    {
        if (textFrames >= 3 && textFrames > 2 * binaryFrames)
            return FrameFormat::Text;
        if (binaryFrames >= 3 && binaryFrames > 2 * textFrames)
            return FrameFormat::Binary;
        if (!final && seen < kDetectBytes)
            return FrameFormat::Auto;
        binary.finish(*this);
        text.finish(*this);
        if (textFrames > binaryFrames)
            return FrameFormat::Text;
        if (binaryFrames == 0 && text.stats().textLines > 0 && printable * 10 >= seen * 9)
            return FrameFormat::Text;
        return FrameFormat::Binary;
    }
};

Pipeline::Pipeline() = default;
Pipeline::~Pipeline() = default;

void Pipeline::attach(FrameConsumer* c)
{
    if (c && std::find(consumers_.begin(), consumers_.end(), c) == consumers_.end())
        consumers_.push_back(c);
}

void Pipeline::detach(FrameConsumer* c)
{
    consumers_.erase(std::remove(consumers_.begin(), consumers_.end(), c), consumers_.end());
}

void Pipeline::attachTap(ByteTap* t)
{
    if (t && std::find(taps_.begin(), taps_.end(), t) == taps_.end())
        taps_.push_back(t);
}

void Pipeline::detachTap(ByteTap* t)
{
    taps_.erase(std::remove(taps_.begin(), taps_.end(), t), taps_.end());
}

void Pipeline::attachText(TextListener* l)
{
    if (l && std::find(textListeners_.begin(), textListeners_.end(), l) == textListeners_.end())
        textListeners_.push_back(l);
}

void Pipeline::detachText(TextListener* l)
{
    textListeners_.erase(std::remove(textListeners_.begin(), textListeners_.end(), l), textListeners_.end());
}

void Pipeline::setFormat(FrameFormat f)
{
    if (f == format_)
        return;
    format_ = f;
    reset();
}

void Pipeline::setBinaryTextLines(bool on)
{
    gapText_ = on;
    gap_.clear();
    gapHead_ = 0;
    gapFrom_ = streamFed_;
}

void Pipeline::reset()
{
    gap_.clear();
    gapHead_ = 0;
    gapFrom_ = streamFed_ = 0;
    decoder_.reset();
    text_.reset();
    detector_.reset();
    active_ = format_;
    if (format_ == FrameFormat::Auto) {
        detector_ = std::make_unique<Detector>();
        detector_->binary.setMode(decoder_.mode());
    }
}

std::size_t Pipeline::pendingBytes() const
{
    switch (active_) {
    case FrameFormat::Binary: return decoder_.pendingBytes();
    case FrameFormat::Text: return text_.pendingBytes();
    case FrameFormat::Auto: return detector_ ? detector_->heldBytes : 0;
    }
    return 0;
}

void Pipeline::feed(const std::uint8_t* data, std::size_t n, std::int64_t arrivedUs)
{
    arrivedUs_ = arrivedUs;
    for (ByteTap* t : taps_)
        t->takeBytes(data, n, arrivedUs);
    if (active_ == FrameFormat::Auto)
        detect(data, n, arrivedUs);
    else
        decode(data, n);
}

void Pipeline::decode(const std::uint8_t* data, std::size_t n)
{
    if (active_ == FrameFormat::Text) {
        text_.feed(data, n, *this);
        return;
    }
    if (gapText_ && !textListeners_.empty()) {
        if (gapHead_ == gap_.size()) {
            gap_.clear();  // nothing kept: the gap starts here
            gapHead_ = 0;
            gapFrom_ = streamFed_;
        }
        gap_.append(reinterpret_cast<const char*>(data), n);
        // a long stretch without frames: its old lines go now (well behind the decoder's look-ahead),
        // up to the last line end among them
        if (gap_.size() - gapHead_ > 3 * kMaxTextLine) {
            const std::size_t span = gap_.size() - gapHead_ - kMaxTextLine;
            std::size_t cut = span;
            while (cut > 0 && gap_[gapHead_ + cut - 1] != '\n' && gap_[gapHead_ + cut - 1] != '\r')
                --cut;
            gapLines(cut ? cut : span);
        }
    }
    streamFed_ += n;
    decoder_.feed(data, n, *this);
}

namespace {
bool printableLine(const char* p, std::size_t n)
{
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = std::uint8_t(p[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F || c == kFrameStart)
            return false;
        any |= c != ' ' && c != '\t';
    }
    return any;
}
}  // namespace

// Hands on the printable lines among the next `upTo` gap bytes and drops them all: text that runs
// into a frame's '$' without a line end is not a line of its own.
void Pipeline::gapLines(std::size_t upTo)
{
    const char* p = gap_.data() + gapHead_;
    std::size_t start = 0;
    for (std::size_t i = 0; i < upTo; ++i) {
        if (p[i] != '\n' && p[i] != '\r')
            continue;
        const std::size_t len = std::min(i - start, kMaxTextLine);
        if (printableLine(p + start, len))
            onText(std::string_view(p + start, len));
        start = i + 1;
    }
    gapHead_ += upTo;
    gapFrom_ += upTo;
    if (gapHead_ > gap_.size() / 2) {
        gap_.erase(0, gapHead_);
        gapHead_ = 0;
    }
}

void Pipeline::detect(const std::uint8_t* data, std::size_t n, std::int64_t arrivedUs)
{
    if (!detector_)
        reset();
    Detector& d = *detector_;
    if (d.seen == 0)
        d.binary.setMode(decoder_.mode());  // the mode may have been chosen after the reset
    d.look(data, n);
    d.held.push_back({QByteArray(reinterpret_cast<const char*>(data), qsizetype(n)), arrivedUs});
    d.heldBytes += n;
    if (const FrameFormat f = d.verdict(false); f != FrameFormat::Auto)
        decideFormat(f);
}

void Pipeline::decideFormat(FrameFormat f)
{
    std::vector<Detector::Held> held = std::move(detector_->held);
    detector_.reset();
    active_ = f;
    const std::int64_t now = arrivedUs_;
    for (const Detector::Held& h : held) {
        arrivedUs_ = h.arrivedUs;  // each frame keeps the time its bytes arrived
        decode(reinterpret_cast<const std::uint8_t*>(h.bytes.constData()), std::size_t(h.bytes.size()));
    }
    arrivedUs_ = now;
}

bool Pipeline::drain(ByteSource& src, int budgetMs)
{
    QElapsedTimer budget;
    if (budgetMs >= 0)
        budget.start();
    QByteArray chunk;
    std::int64_t arrived = -1;
    while (src.takeTimedChunk(chunk, arrived)) {
        feed(chunk, arrived);
        if (budgetMs >= 0 && budget.elapsed() > budgetMs)
            return true;
    }
    return false;
}

void Pipeline::finish()
{
    if (active_ == FrameFormat::Auto && detector_)
        decideFormat(detector_->verdict(true));
    // the tail arrived with the last chunk: its time stays
    if (active_ == FrameFormat::Text) {
        text_.finish(*this);
    } else {
        decoder_.finish(*this);
        if (gapText_ && !textListeners_.empty())
            gapLines(gap_.size() - gapHead_);
    }
}

void Pipeline::onFrame(const Frame& frame)
{
    if (gapText_ && !textListeners_.empty() && frame.offset + std::uint64_t(frame.length) > gapFrom_) {
        if (frame.offset > gapFrom_)
            gapLines(std::size_t(frame.offset - gapFrom_));
        const std::size_t skip = std::min<std::size_t>(std::size_t(frame.offset + std::uint64_t(frame.length) - gapFrom_),
                                                       gap_.size() - gapHead_);
        gapHead_ += skip;
        gapFrom_ += skip;
    }
    float values[63];
    const int n = frame.valueCount();
    std::memcpy(values, frame.bytes + 1, std::size_t(n) * 4);
    deliver(values, n);
}

void Pipeline::onValues(const float* values, int count)
{
    deliver(values, count);
}

void Pipeline::deliver(const float* values, int n)
{
    if (limitReached())
        return;
    ++delivered_;
    for (FrameConsumer* c : consumers_)
        c->takeFrame(values, n);
}

void Pipeline::onText(std::string_view line)
{
    for (TextListener* l : textListeners_)
        l->textLine(line, arrivedUs_);
}

void Pipeline::onChannelName(int channel, std::string_view name)
{
    for (TextListener* l : textListeners_)
        l->channelNamed(channel, name);
}

}  // namespace wmx
