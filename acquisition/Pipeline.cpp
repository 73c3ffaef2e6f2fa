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

void Pipeline::feed(const std::uint8_t* data, std::size_t n)
{
    decoder_.feed(data, n, *this);
}

bool Pipeline::drain(ByteSource& src, int budgetMs)
{
    QElapsedTimer budget;
    if (budgetMs >= 0)
        budget.start();
    QByteArray chunk;
    while (src.takeChunk(chunk)) {
        feed(chunk);
        if (budgetMs >= 0 && budget.elapsed() > budgetMs)
            return true;
    }
    return false;
}

void Pipeline::finish()
{
    decoder_.finish(*this);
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
