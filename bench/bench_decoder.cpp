// Stream decoder throughput, side by side with a plain validate loop on the same bytes:
//  - ten-value frames with random value bytes ('$' and trailer look-alikes included), in serial-sized
//    1024-byte reads and in 64 KiB file reads; the stream (8.4 MB) is larger than the caches, so
//    every pass reads it from memory as arriving data would be
//  - each firmware shape (frames with text, two kinds of frames, garbage between frames)
//  - false frames in 10 MB of random bytes (fixed seed), and the decoding speed on noise
#include "DecoderStreams.h"
#include "acquisition/FrameDecoder.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace wmx;
using namespace wmx::test;

namespace {

// What a consumer does at least: copy the values out.
struct Sink : FrameSink {
    std::uint64_t frames = 0;
    float values[63];
    float sum = 0;
    void onFrame(const Frame& f) override
    {
        ++frames;
        std::memcpy(values, f.bytes + 1, std::size_t(f.valueCount()) * 4);
        sum += values[0];
    }
};

const Stream& tenValueStream()
{
    static const Stream s = [] {
        std::mt19937 rng(1);
        Stream st;
        for (int i = 0; i < 200000; ++i)
            st.addFrame(10, float(i), rng);
        return st;
    }();
    return s;
}

void decodeInReads(benchmark::State& st, const Stream& s, std::size_t read)
{
    std::uint64_t frames = 0;
    for (auto _ : st) {
        FrameDecoder d;
        Sink sink;
        for (std::size_t i = 0; i < s.bytes.size(); i += read)
            d.feed(s.bytes.data() + i, std::min(read, s.bytes.size() - i), sink);
        d.finish(sink);
        benchmark::DoNotOptimize(sink.sum);
        if (sink.frames != s.frames.size())
            st.SkipWithError("frames lost");
        frames += sink.frames;
    }
    st.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    st.SetBytesProcessed(std::int64_t(s.bytes.size()) * st.iterations());
}

void BM_PlainValidateLoop(benchmark::State& st)
{
    const Stream& s = tenValueStream();
    std::uint64_t frames = 0;
    float values[10];
    for (auto _ : st) {
        float sum = 0;
        for (std::size_t off = 0; off + 42 <= s.bytes.size(); off += 42) {
            const std::uint8_t* f = s.bytes.data() + off;
            if (f[0] != '$' || f[41] != 41)
                continue;
            std::memcpy(values, f + 1, 40);
            sum += values[0];
            ++frames;
        }
        benchmark::DoNotOptimize(sum);
    }
    st.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainValidateLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TenValueFrames(benchmark::State& st)
{
    decodeInReads(st, tenValueStream(), std::size_t(st.range(0)));
}
BENCHMARK(BM_TenValueFrames)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Shape(benchmark::State& st)
{
    const Shape shape = firmwareShapes()[std::size_t(st.range(0))];
    std::mt19937 rng(1);
    const Stream s = shape.make(rng);
    st.SetLabel(shape.name);
    decodeInReads(st, s, 1024);
}
BENCHMARK(BM_Shape)->DenseRange(0, int(firmwareShapes().size()) - 1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_NoiseFalseFrames(benchmark::State& st)
{
    std::vector<std::uint8_t> noise(10u << 20);
    std::mt19937 rng(2026);
    for (auto& b : noise)
        b = std::uint8_t(rng());
    const std::size_t read = std::size_t(st.range(0));
    std::uint64_t falseFrames = 0;
    for (auto _ : st) {
        FrameDecoder d;
        Sink sink;
        for (std::size_t i = 0; i < noise.size(); i += read)
            d.feed(noise.data() + i, std::min(read, noise.size() - i), sink);
        d.finish(sink);
        falseFrames = sink.frames;
    }
    st.counters["false_frames"] = double(falseFrames);
    st.SetBytesProcessed(std::int64_t(noise.size()) * st.iterations());
}
BENCHMARK(BM_NoiseFalseFrames)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
