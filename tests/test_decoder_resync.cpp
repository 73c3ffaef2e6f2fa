// A steady stream of one frame length, interrupted by short line noise that contains '$': the decoder
// gives the noise up and picks the stream up again at the next frame, whatever the reads.
#include "DecoderStreams.h"
#include "acquisition/FrameDecoder.h"

#include <gtest/gtest.h>

#include <string>

using namespace wmx;
using namespace wmx::test;

namespace {

struct Got {
    std::uint64_t offset;
    std::vector<std::uint32_t> bits;
    bool operator==(const Got&) const = default;
};

struct Collect : FrameSink {
    std::vector<Got> frames;
    void onFrame(const Frame& f) override
    {
        Got g{f.offset, {}};
        for (int k = 0; k < f.valueCount(); ++k)
            g.bits.push_back(bits(f.value(k)));
        frames.push_back(std::move(g));
    }
};

// Values of frame i. Counting values repeat their upper bytes from channel to channel and frame to
// frame, so a '$' in the noise sees trailer look-alikes at regular distances.
enum class Values { Counting, RandomBits };

std::vector<float> values(Values kind, int n, int i, std::mt19937& rng)
{
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        v[std::size_t(k)] = kind == Values::Counting ? float(i) + float(k) / 16.0f : fromBits(std::uint32_t(rng()));
    return v;
}

// Reads as a serial reader thread delivers them under load: large bursts, each cut once.
std::vector<std::size_t> burstsCutAtAThird(const Stream& s)
{
    std::vector<std::size_t> out;
    std::size_t at = 0;
    for (int i = 0; at < s.bytes.size(); ++i) {
        const std::size_t n = std::min<std::size_t>(3000 + std::size_t(i % 7) * 9000, s.bytes.size() - at);
        const std::size_t cut = n / 3 + 1;
        out.push_back(std::min(cut, n));
        if (n > cut)
            out.push_back(n - cut);
        at += n;
    }
    return out;
}

}  // namespace

TEST(DecoderResync, NoiseWithDollarInASteadyStreamLosesNoFrame)
{
    struct Noise {
        const char* name;
        Bytes bytes;
    } noises[] = {
        {"line noise", {'$', 0x11, 0x00, '$', '$', 0x7F, 0x05}},
        {"lone '$'", {'$'}},
        {"three '$'", {'$', '$', '$'}},
        {"'$' right before the frame", {0x5A, 0xC3, '$'}},
        {"'$' and trailer look-alikes", {'$', 13, 41, '$', 5, 41, 0x00}},
        {"'$' after a gap", {0x0D, 0x0A, '$', 0xFF, 0xFE}},
    };
    const int lengths[] = {1, 3, 10};

    for (const Noise& noise : noises) {
        for (Values kind : {Values::Counting, Values::RandomBits}) {
            for (int n : lengths) {
                std::mt19937 rng(7);
                Stream s;
                std::vector<std::vector<float>> sent;
                int bursts = 0;
                // Start deep in the counting range, where the upper value bytes stay the same for long.
                for (int i = 0; i < 2500; ++i) {
                    sent.push_back(values(kind, n, 29000 + i, rng));
                    s.addFrame(sent.back());
                    if (i % 37 == 11) {
                        s.bytes += noise.bytes;
                        ++bursts;
                    }
                }
                std::vector<Got> want;
                for (std::size_t i = 0; i < sent.size(); ++i) {
                    Got g{s.frames[i].offset, {}};
                    for (float v : sent[i])
                        g.bits.push_back(bits(v));
                    want.push_back(std::move(g));
                }

                // Short reads that fall at random can happen to be exactly one frame-shaped run of
                // bytes, which the whole-read rule takes as it is; random reads here are longer.
                std::vector<Cutting> cuts;
                for (const Cutting& c : cuttings())
                    if (std::string(c.name).rfind("random", 0) != 0)
                        cuts.push_back(c);
                cuts.push_back({"random reads of 255 to 4096 bytes", [](const Stream& st, std::mt19937& r) {
                                    std::vector<std::size_t> out;
                                    for (std::size_t left = st.bytes.size(); left;) {
                                        const std::size_t m = std::min<std::size_t>(255 + r() % 3842, left);
                                        out.push_back(m);
                                        left -= m;
                                    }
                                    return out;
                                }});
                cuts.push_back({"bursts cut at a third", [](const Stream& st, std::mt19937&) { return burstsCutAtAThird(st); }});
                for (const Cutting& cut : cuts) {
                    const std::string what = std::string(noise.name) + " / " +
                                             (kind == Values::Counting ? "counting" : "random bits") + " / " +
                                             std::to_string(n) + " values / " + cut.name;
                    FrameDecoder d;
                    Collect c;
                    std::size_t at = 0;
                    for (std::size_t r : cut.sizes(s, rng)) {
                        d.feed(s.bytes.data() + at, r, c);
                        at += r;
                    }
                    d.finish(c);
                    ASSERT_EQ(at, s.bytes.size());
                    EXPECT_EQ(c.frames.size(), want.size()) << what;
                    std::size_t first = 0;
                    while (first < want.size() && first < c.frames.size() && c.frames[first] == want[first])
                        ++first;
                    EXPECT_EQ(first, want.size()) << what << ": first difference at frame #" << first;
                    EXPECT_EQ(d.stats().resyncs, std::uint64_t(bursts)) << what;
                    EXPECT_EQ(d.pendingBytes(), 0u) << what;
                }
            }
        }
    }
}
