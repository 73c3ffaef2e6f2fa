#include "FrameBytes.h"
#include "acquisition/FrameDecoder.h"

#include <gtest/gtest.h>

#include <random>

using namespace wmx;
using namespace wmx::test;

namespace {

struct Collect : FrameSink {
    std::vector<std::vector<std::uint32_t>> frames;  // value bits of each frame
    void onFrame(const Frame& f) override
    {
        std::vector<std::uint32_t> v;
        for (int k = 0; k < f.valueCount(); ++k)
            v.push_back(bits(f.value(k)));
        frames.push_back(v);
    }
};

std::vector<std::uint32_t> bitsOf(const std::vector<float>& v)
{
    std::vector<std::uint32_t> out;
    for (float f : v)
        out.push_back(bits(f));
    return out;
}

Collect feedChunks(const std::vector<Bytes>& chunks, FrameDecoder::Mode mode = FrameDecoder::Mode::Normal,
                   bool finish = false)
{
    FrameDecoder d;
    d.setMode(mode);
    Collect c;
    for (const Bytes& b : chunks)
        d.feed(b.data(), b.size(), c);
    if (finish)
        d.finish(c);
    return c;
}

}  // namespace

// A lone chunk behaves as a whole frame or nothing, as before stream framing.
TEST(FrameDecoder, LoneChunks)
{
    const std::vector<float> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<float> twelve = ten;
    twelve.push_back(11);
    twelve.push_back(12);
    Bytes wrongTrailer = frame(ten);
    wrongTrailer.back() = 0x2A;
    Bytes badStart = frame({1.0f});
    badStart[0] = '#';
    Bytes extraByte = frame({1.0f});
    extraByte.push_back(0x00);
    Bytes maxLen = frame(std::vector<float>(63, 0.5f));
    Bytes tooLong = frame(std::vector<float>(64, 0.5f));  // trailer wraps

    struct Case {
        const char* name;
        Bytes chunk;
        int frames;
        int values;
    } cases[] = {
        {"one channel", frame({1.5f}), 1, 1},
        {"ten channels", frame(ten), 1, 10},
        {"twelve values", frame(twelve), 1, 12},
        {"63 values", maxLen, 1, 63},
        {"64 values", tooLong, 0, 0},
        {"trailer 0x2A", wrongTrailer, 0, 0},
        {"bad start byte", badStart, 0, 0},
        {"four bytes", Bytes{'$', 0, 0, 5}, 0, 0},
        {"length not 4N+2", extraByte, 0, 0},
    };
    for (const Case& c : cases) {
        for (bool finish : {false, true}) {
            Collect got = feedChunks({c.chunk}, FrameDecoder::Mode::Normal, finish);
            ASSERT_EQ(int(got.frames.size()), c.frames) << c.name << " finish=" << finish;
            if (c.frames) {
                EXPECT_EQ(int(got.frames[0].size()), c.values) << c.name;
            }
        }
    }
}

TEST(FrameDecoder, ValuesBitForBit)
{
    const Bytes raw{'$', 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC1, 0x01, 0x00, 0xC0, 0x7F,
                    0x00, 0x00, 0x80, 0xFF, 0x0D + 4};
    Collect got = feedChunks({raw});
    ASSERT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(got.frames[0][0], bits(1.0f));
    EXPECT_EQ(got.frames[0][1], bits(-10.0f));
    EXPECT_EQ(got.frames[0][2], 0x7FC00001u);  // a NaN payload survives
    EXPECT_EQ(got.frames[0][3], 0xFF800000u);  // -inf
}

TEST(FrameDecoder, StreamShapes)
{
    const std::vector<float> a{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, b{-1, -2, -3};
    Bytes fa = frame(a), fb = frame(b), f1 = frame({7.0f});
    Bytes twoSmall = f1;
    twoSmall += f1;
    Bytes three = fa;
    three += fa;
    three += fa;

    // several frames in one chunk
    EXPECT_EQ(feedChunks({twoSmall}).frames.size(), 2u);
    EXPECT_EQ(feedChunks({three}).frames.size(), 3u);
    // split across chunks: the first frame of a stream waits for the next '$' (or the end)
    const Bytes head(fa.begin(), fa.begin() + 20), tail(fa.begin() + 20, fa.end());
    EXPECT_EQ(feedChunks({head, tail}).frames.size(), 0u);
    EXPECT_EQ(feedChunks({head, tail}, FrameDecoder::Mode::Normal, true).frames.size(), 1u);
    EXPECT_EQ(feedChunks({head, tail, head}).frames.size(), 1u);
    EXPECT_EQ(feedChunks({fa, head, tail}).frames.size(), 2u);  // learned length: no wait
    // garbage (with '$' in it) before a frame, then a steady stream
    Bytes g{'x', '$', 0x13, '$', 0x00, 0x05};
    g += three;
    Collect got = feedChunks({g});
    ASSERT_EQ(got.frames.size(), 3u);
    EXPECT_EQ(got.frames[0], bitsOf(a));
    // the channel count changes mid-stream
    Bytes mixed = fa;
    mixed += fa;
    mixed += fb;
    mixed += fb;
    mixed += fa;
    mixed += fa;
    got = feedChunks({mixed}, FrameDecoder::Mode::Normal, true);
    ASSERT_EQ(got.frames.size(), 6u);
    EXPECT_EQ(got.frames[2], bitsOf(b));
    EXPECT_EQ(got.frames[4], bitsOf(a));
}

TEST(FrameDecoder, DribbledByteByByte)
{
    Bytes stream;
    for (int i = 0; i < 100; ++i)
        stream += frame({float(i), 0.25f, -3.0f, 1e30f, float(i) * 2, 0, 0, 0, 0, 36.0f});
    FrameDecoder d;
    Collect c;
    for (std::uint8_t byte : stream)
        d.feed(&byte, 1, c);
    d.finish(c);
    ASSERT_EQ(c.frames.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(c.frames[std::size_t(i)][0], bits(float(i)));
}

// Value bytes can imitate a '$' and a trailer: the steady frame length must win.
TEST(FrameDecoder, AmbiguousSplits)
{
    // Value 1 holds "?? ?? ?? ??" then value 2 starts with 0x05 '$' -> a false 6-byte frame at the
    // real start: "$" v1 0x05 then '$'.
    auto tricky = [](float tag) {
        Bytes f = frame({tag, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        f[5] = 0x05;
        f[6] = '$';
        return f;
    };
    Bytes s;
    for (int i = 0; i < 5; ++i)
        s += tricky(float(i));
    Collect got = feedChunks({s}, FrameDecoder::Mode::Normal, true);
    ASSERT_EQ(got.frames.size(), 5u);
    for (const auto& f : got.frames)
        EXPECT_EQ(f.size(), 10u);

    // In sync, a learned length is taken even when a shorter candidate is followed by '$'.
    Bytes t = frame({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    t += tricky(3);
    t += frame({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    got = feedChunks({t}, FrameDecoder::Mode::Normal, true);
    ASSERT_EQ(got.frames.size(), 3u);
    EXPECT_EQ(got.frames[1].size(), 10u);

    // A chunk that is exactly one frame is that frame, even after undecided garbage.
    Bytes bad = frame({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    bad.back() = 0x2A;
    got = feedChunks({bad, frame({9, 8, 7, 6, 5, 4, 3, 2, 1, 0})});
    ASSERT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(got.frames[0][0], bits(9.0f));
}

TEST(FrameDecoder, Bluetooth)
{
    const std::vector<float> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Bytes f = frame(ten);
    using M = FrameDecoder::Mode;
    EXPECT_EQ(feedChunks({Bytes(f.begin(), f.begin() + 20), Bytes(f.begin() + 20, f.end())}, M::Bluetooth).frames.size(), 1u);
    // other lengths never decode
    EXPECT_EQ(feedChunks({frame({1.0f}), frame({1.0f})}, M::Bluetooth, true).frames.size(), 0u);
    // 42 bytes that do not start with '$'
    Bytes bad = f;
    bad[0] = 0;
    EXPECT_EQ(feedChunks({bad}, M::Bluetooth, true).frames.size(), 0u);
    // misaligned start resynchronises on "$"...0x29
    Bytes s{1, 2, 3, 4, 5};
    for (int i = 0; i < 4; ++i)
        s += f;
    Collect got = feedChunks({Bytes(s.begin(), s.begin() + 30), Bytes(s.begin() + 30, s.end())}, M::Bluetooth);
    EXPECT_EQ(got.frames.size(), 4u);

    FrameDecoder d;
    d.setMode(M::Bluetooth);
    Collect c;
    d.feed(f.data(), 30, c);
    d.reset();  // port opened again: the half frame is gone
    d.feed(f.data(), f.size(), c);
    EXPECT_EQ(c.frames.size(), 1u);
    EXPECT_EQ(d.pendingBytes(), 0u);
}

// Random chunking of a stream with '$'-free garbage between frames: nothing may be lost.
TEST(FrameDecoder, RandomChunkingLosesNothing)
{
    std::mt19937 rng(7);
    Bytes stream;
    std::vector<std::vector<std::uint32_t>> sent;
    for (int i = 0; i < 3000; ++i) {
        std::vector<float> v(10);
        for (float& x : v)
            x = fromBits(rng());
        sent.push_back(bitsOf(v));
        stream += frame(v);
        if (i % 50 == 7)
            for (unsigned g = rng() % 20; g > 0; --g)
                stream.push_back(std::uint8_t('%' + rng() % 50));
    }
    FrameDecoder d;
    Collect c;
    for (std::size_t i = 0; i < stream.size();) {
        const std::size_t n = std::min<std::size_t>(1 + rng() % 300, stream.size() - i);
        d.feed(stream.data() + i, n, c);
        i += n;
    }
    d.finish(c);
    ASSERT_EQ(c.frames.size(), sent.size());
    EXPECT_EQ(c.frames, sent);
    EXPECT_GT(d.stats().bytesDiscarded, 0u);
    EXPECT_GT(d.stats().resyncs, 0u);
}
