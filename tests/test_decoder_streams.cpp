// The stream decoder on what firmware really sends, under every pattern of read boundaries, and on
// random bytes.
#include "DecoderStreams.h"
#include "acquisition/FrameDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using namespace wmx;
using namespace wmx::test;

namespace {

// Records where each frame was found and checks that its bytes are the stream's bytes there.
struct Found : FrameSink {
    const Bytes* stream = nullptr;
    std::vector<std::pair<std::uint64_t, int>> frames;
    int notInInput = 0;
    void onFrame(const Frame& f) override
    {
        frames.emplace_back(f.offset, f.length);
        if (!isWholeFrame(f.bytes, std::size_t(f.length)) || f.offset + std::uint64_t(f.length) > stream->size() ||
            std::memcmp(f.bytes, stream->data() + f.offset, std::size_t(f.length)) != 0)
            ++notInInput;
    }
};

struct Decoded {
    Found found;
    int maxLag = 0;  // frames complete in the input but not yet yielded, worst case after a read
};

Decoded decode(const Stream& s, const std::vector<std::size_t>& reads)
{
    Decoded r;
    r.found.stream = &s.bytes;
    FrameDecoder d;
    std::size_t at = 0, complete = 0;
    for (std::size_t n : reads) {
        d.feed(s.bytes.data() + at, n, r.found);
        at += n;
        while (complete < s.frames.size() && s.frames[complete].offset + std::uint64_t(s.frames[complete].length) <= at)
            ++complete;
        r.maxLag = std::max(r.maxLag, int(complete) - int(r.found.frames.size()));
    }
    d.finish(r.found);
    return r;
}

std::vector<std::pair<std::uint64_t, int>> expected(const Stream& s)
{
    std::vector<std::pair<std::uint64_t, int>> out;
    for (const SentFrame& f : s.frames)
        out.emplace_back(f.offset, f.length);
    return out;
}

// Where the found frames first differ from the sent ones, for a readable failure.
std::string firstDifference(const std::vector<std::pair<std::uint64_t, int>>& want,
                            const std::vector<std::pair<std::uint64_t, int>>& got)
{
    const auto m = std::mismatch(want.begin(), want.end(), got.begin(), got.end());
    if (m.first == want.end() && m.second == got.end())
        return "none";
    std::string s = "frame #" + std::to_string(m.first - want.begin()) + ": sent ";
    s += m.first == want.end() ? "nothing" : "offset " + std::to_string(m.first->first) + " length " + std::to_string(m.first->second);
    s += ", found ";
    s += m.second == got.end() ? "nothing" : "offset " + std::to_string(m.second->first) + " length " + std::to_string(m.second->second);
    return s;
}

void expectExact(const Stream& s, const Cutting& cut, std::mt19937& rng, const std::string& what, int lagAllowed = 4)
{
    const Decoded r = decode(s, cut.sizes(s, rng));
    const auto want = expected(s);
    EXPECT_EQ(r.found.notInInput, 0) << what;
    EXPECT_EQ(r.found.frames.size(), want.size()) << what;
    EXPECT_TRUE(r.found.frames == want) << what << ": first difference " << firstDifference(want, r.found.frames);
    EXPECT_LE(r.maxLag, lagAllowed) << what;
}

}  // namespace

TEST(DecoderStreams, FirmwareShapesComeThroughWhateverTheReads)
{
    for (const Shape& shape : firmwareShapes()) {
        for (unsigned seed : {1u, 2u, 3u}) {
            std::mt19937 rng(seed);
            const Stream s = shape.make(rng);
            for (const Cutting& cut : cuttings())
                expectExact(s, cut, rng, std::string(shape.name) + " / " + cut.name + " / seed " + std::to_string(seed));
        }
    }
}

// Value bytes that imitate the trailer of the other known length, and a '$' right after it: the
// decoder must still keep to the frames that were sent.
TEST(DecoderStreams, TrailerLookalikesInValues)
{
    struct Case {
        const char* name;
        int garbage;  // '$'-free bytes after each frame
        const char* text;
    } cases[] = {
        {"clean", 0, ""},
        {"short garbage", 3, ""},
        {"long text", 0, "sensor 2: no reply, retrying\r\n"},
    };
    for (const Case& c : cases) {
        std::mt19937 rng(11);
        Stream s;
        for (int i = 0; i < 600; ++i) {
            s.addFrame(i % 2 ? 10 : 3, float(i), rng);
            s.addGarbage(c.garbage, rng);
            s.addText(c.text);
        }
        // Plant look-alikes: the three-value trailer inside ten-value frames (sometimes with a '$'
        // after it), and the ten-value trailer 42 bytes after the start of three-value frames.
        // (From the fifth frame on: the first frame of the second length, before that length is
        // known, can be cut short by such a look-alike, 1 time in 256.)
        for (std::size_t i = 4; i + 1 < s.frames.size(); ++i) {
            const SentFrame& f = s.frames[i];
            if (i % 4 > 1)
                continue;
            if (f.length == 42) {
                s.bytes[f.offset + 13] = 13;
                // one look-alike at a time: the planted '$' must not start a frame of its own
                const auto at = [&](std::uint64_t k) { return k < s.bytes.size() ? s.bytes[k] : 0; };
                if (i % 8 == 1 && at(f.offset + 27) != 13 && at(f.offset + 55) != 41)
                    s.bytes[f.offset + 14] = '$';
            } else {
                const std::uint64_t pos = f.offset + 41;
                for (const SentFrame& g : s.frames)
                    if (pos > g.offset && pos + 1 < g.offset + std::uint64_t(g.length))
                        s.bytes[pos] = 41;
                if (std::none_of(s.frames.begin(), s.frames.end(), [&](const SentFrame& g) {
                        return pos >= g.offset && pos < g.offset + std::uint64_t(g.length);
                    }) && s.bytes[pos] != '$')
                    s.bytes[pos] = 41;  // in the garbage or text
            }
        }
        for (const Cutting& cut : cuttings())
            expectExact(s, cut, rng, std::string(c.name) + " / " + cut.name);
    }
}

// Bursts of line noise ('$' included) in a stream of frames with text after them: the link to the
// last frame breaks, the frames after the burst are found again by their chain, and a false frame
// can only start inside a burst.
TEST(DecoderStreams, NoiseBurstsInATextStream)
{
    std::mt19937 rng(21);
    Stream s;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bursts;
    for (int i = 0; i < 3000; ++i) {
        s.addFrame(3, float(i), rng);
        s.addText("\r\n");
        if (i % 100 == 50) {
            const std::uint64_t from = s.bytes.size();
            for (int k = 0; k < 24; ++k)
                s.bytes.push_back(k % 6 == 2 ? '$' : std::uint8_t(rng()));
            bursts.emplace_back(from, s.bytes.size());
        }
    }
    for (const Cutting& cut : cuttings()) {
        const Decoded r = decode(s, cut.sizes(s, rng));
        EXPECT_EQ(r.found.notInInput, 0) << cut.name;
        const auto want = expected(s);
        std::vector<std::pair<std::uint64_t, int>> common;
        std::set_intersection(want.begin(), want.end(), r.found.frames.begin(), r.found.frames.end(),
                              std::back_inserter(common));
        EXPECT_GE(common.size() + bursts.size(), want.size()) << cut.name;  // at most one lost per burst
        for (const auto& f : r.found.frames) {
            if (std::binary_search(want.begin(), want.end(), f))
                continue;
            EXPECT_TRUE(std::any_of(bursts.begin(), bursts.end(), [&](const auto& b) {
                return f.first >= b.first && f.first < b.second;
            })) << cut.name << ": false frame at " << f.first;
        }
    }
}

// Only two lengths are kept in mind. With a third, whole reads come through exact; reads that end
// inside a frame can let a look-alike of a known trailer cut a frame of the length not in mind.
TEST(DecoderStreams, ThreeLengthsInTurn)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        const Stream s = threeLengthsInTurn(rng);
        for (const Cutting& cut : cuttings()) {
            const std::string what = cut.name + std::string(" / seed ") + std::to_string(seed);
            const Decoded r = decode(s, cut.sizes(s, rng));
            EXPECT_EQ(r.found.notInInput, 0) << what;
            if (cut.name == std::string("whole stream")) {
                EXPECT_TRUE(r.found.frames == expected(s)) << what << ": " << firstDifference(expected(s), r.found.frames);
                continue;
            }
            std::vector<std::pair<std::uint64_t, int>> common;
            const auto want = expected(s);
            std::set_intersection(want.begin(), want.end(), r.found.frames.begin(), r.found.frames.end(),
                                  std::back_inserter(common));
            EXPECT_GE(common.size(), want.size() * 99 / 100) << what;
            EXPECT_LE(r.found.frames.size() - common.size(), want.size() / 100) << what;
        }
    }
}

// On random bytes every frame is false. The figure is the decoder's resistance to noise.
TEST(DecoderStreams, FewFalseFramesInNoise)
{
    std::mt19937 rng(2026);
    Stream s;
    s.bytes.resize(10u << 20);
    for (auto& b : s.bytes)
        b = std::uint8_t(rng());
    for (std::size_t read : {std::size_t(1024), std::size_t(65536), s.bytes.size()}) {
        Found f;
        f.stream = &s.bytes;
        FrameDecoder d;
        for (std::size_t i = 0; i < s.bytes.size(); i += read)
            d.feed(s.bytes.data() + i, std::min(read, s.bytes.size() - i), f);
        d.finish(f);
        EXPECT_LE(f.frames.size(), 39u) << "reads of " << read;
        EXPECT_EQ(f.notInInput, 0);
        EXPECT_EQ(d.pendingBytes(), 0u);
        RecordProperty("false_frames_reads_" + std::to_string(read), int(f.frames.size()));
    }
}
