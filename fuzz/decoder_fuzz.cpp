// Stream decoder under arbitrary bytes and arbitrary read boundaries: no crash, no read outside
// the input, and every frame is a well-formed frame copied from the input at its stated offset.
#include "acquisition/FrameDecoder.h"

#include <cstdlib>
#include <cstring>

namespace {

struct Check : wmx::FrameSink {
    const std::uint8_t* stream;
    std::size_t size;
    std::uint64_t nextFree = 0;  // frames may not overlap and come in order
    void onFrame(const wmx::Frame& f) override
    {
        if (!wmx::isWholeFrame(f.bytes, std::size_t(f.length)))
            std::abort();
        if (f.offset < nextFree || f.offset + std::uint64_t(f.length) > size)
            std::abort();
        if (std::memcmp(f.bytes, stream + f.offset, std::size_t(f.length)) != 0)
            std::abort();
        nextFree = f.offset + std::uint64_t(f.length);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t control = data[0];
    unsigned seed = data[1];
    data += 2;
    size -= 2;
    wmx::FrameDecoder d;
    d.setMode(control & 1 ? wmx::FrameDecoder::Mode::Bluetooth : wmx::FrameDecoder::Mode::Normal);
    Check c;
    c.stream = data;
    c.size = size;
    for (std::size_t i = 0; i < size;) {
        seed = seed * 1103515245u + 12345u;
        std::size_t n = 1 + (seed >> 16) % ((control >> 1) * 8u + 1u);
        if (n > size - i)
            n = size - i;
        // each chunk in a buffer of its own so reads past it are caught
        auto* chunk = static_cast<std::uint8_t*>(std::malloc(n));
        std::memcpy(chunk, data + i, n);
        // frames report stream offsets; the check compares against the original input
        d.feed(chunk, n, c);
        std::free(chunk);
        i += n;
    }
    d.finish(c);
    return 0;
}
