// Cost of the link tools on the acquisition path, on a ten-value stream (8.4 MB, larger than the
// caches) fed in the reader's 1024-byte chunks with the arrival times a 2 Mbaud line gives:
//  - the pipeline alone, with the health figures, and with the health figures and a raw capture
//    written to a real file (checked writes, flushed as it goes, synced at the end)
//  - replay of that capture from a real file as fast as possible, through the pipeline
#include "DecoderStreams.h"
#include "acquisition/LinkHealth.h"
#include "acquisition/RawCapture.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

using namespace wmx;
using namespace wmx::test;

namespace {

const Stream& stream()
{
    static const Stream s = [] {
        std::mt19937 rng(7);
        Stream st;
        for (int i = 0; i < 200000; ++i)
            st.addFrame(10, float(i), rng);
        return st;
    }();
    return s;
}

struct Count : FrameConsumer {
    std::uint64_t frames = 0;
    float sum = 0;
    void takeFrame(const float* v, int) override
    {
        ++frames;
        sum += v[0];
    }
};

constexpr std::size_t kChunk = 1024;
constexpr std::int64_t kChunkUs = 5120;  // 1024 bytes at 2 Mbaud (10 bits a byte)

enum Extra { None, Health, HealthAndCapture };

void feedStream(benchmark::State& st, Extra extra)
{
    const Stream& s = stream();
    QTemporaryDir dir;
    std::uint64_t frames = 0;
    std::int64_t t = steadyMicros();
    for (auto _ : st) {
        Pipeline p;
        Count c;
        LinkHealth h(p);
        RawCaptureWriter w;
        p.attach(&c);
        if (extra != None)
            p.attach(&h);
        if (extra == HealthAndCapture) {
            if (!w.start(dir.filePath("b.wmxraw"), RawHeader{}, t).isEmpty())
                st.SkipWithError("cannot record");
            p.attachTap(&w);
        }
        for (std::size_t i = 0; i < s.bytes.size(); i += kChunk)
            p.feed(s.bytes.data() + i, std::min(kChunk, s.bytes.size() - i), t += kChunkUs);
        p.finish();
        if (extra == HealthAndCapture && !w.finish().isEmpty())
            st.SkipWithError("capture failed");
        benchmark::DoNotOptimize(c.sum);
        benchmark::DoNotOptimize(h.snapshot(t).gapMedianUs);
        if (c.frames != s.frames.size())
            st.SkipWithError("frames lost");
        frames += c.frames;
    }
    st.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    st.counters["ns_per_frame"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    st.SetBytesProcessed(std::int64_t(s.bytes.size()) * st.iterations());
}

void BM_Pipeline(benchmark::State& st) { feedStream(st, None); }
void BM_PipelineWithHealth(benchmark::State& st) { feedStream(st, Health); }
void BM_PipelineWithHealthAndRawCapture(benchmark::State& st) { feedStream(st, HealthAndCapture); }

void BM_ReplayFastest(benchmark::State& st)
{
    const Stream& s = stream();
    QTemporaryDir dir;
    const QString path = dir.filePath("r.wmxraw");
    {
        RawCaptureWriter w;
        w.start(path, RawHeader{}, 0);
        std::int64_t t = 0;
        for (std::size_t i = 0; i < s.bytes.size(); i += kChunk)
            w.takeBytes(s.bytes.data() + i, std::min(kChunk, s.bytes.size() - i), t += kChunkUs);
        if (!w.finish().isEmpty())
            st.SkipWithError("cannot record");
    }
    std::uint64_t frames = 0;
    for (auto _ : st) {
        Pipeline p;
        Count c;
        LinkHealth h(p);
        p.attach(&c);
        p.attach(&h);
        RawReplaySource src;
        if (!src.open(path).isEmpty())
            st.SkipWithError("cannot open");
        src.setSpeed(0);
        p.drain(src);
        p.finish();
        if (c.frames != s.frames.size())
            st.SkipWithError("frames lost");
        frames += c.frames;
    }
    st.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    st.SetBytesProcessed(std::int64_t(s.bytes.size()) * st.iterations());
}

}  // namespace

BENCHMARK(BM_Pipeline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipelineWithHealth)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipelineWithHealthAndRawCapture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplayFastest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
