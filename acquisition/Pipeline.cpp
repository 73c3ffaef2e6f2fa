#include "acquisition/Pipeline.h"

#include <QElapsedTimer>

#include <algorithm>

namespace wmx {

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

void Pipeline::feed(const std::uint8_t* data, std::size_t n, std::int64_t arrivedUs)
{
    arrivedUs_ = arrivedUs;
    for (ByteTap* t : taps_)
        t->takeBytes(data, n, arrivedUs);
    decoder_.feed(data, n, *this);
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
    decoder_.finish(*this);  // the tail arrived with the last chunk: its time stays
}

void Pipeline::onFrame(const Frame& frame)
{
    if (limitReached())
        return;
    ++delivered_;
    float values[63];
    const int n = frame.valueCount();
    std::memcpy(values, frame.bytes + 1, std::size_t(n) * 4);
    for (FrameConsumer* c : consumers_)
        c->takeFrame(values, n);
}

}  // namespace wmx
