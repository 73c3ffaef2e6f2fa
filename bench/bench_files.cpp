// Channel data file: text generation and parsing speed for 10 x 1M points, next to the plain
// std::to_chars / std::from_chars loops that bound it.
#include "files/ChannelDataFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

using namespace wmx;

namespace {

const std::array<Trace, kChannels>& traces()
{
    static std::array<Trace, kChannels> t;
    if (!t[0].size()) {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(-1000, 1000);
        for (int i = 0; i < 1000000; ++i)
            for (auto& tr : t)
                tr.append(u(rng), i + 1);
    }
    return t;
}

void BM_WriteText(benchmark::State& st)
{
    std::size_t bytes = 0;
    for (auto _ : st) {
        const std::string s = channelDataText(traces());
        bytes = s.size();
        benchmark::DoNotOptimize(s.data());
    }
    st.SetBytesProcessed(std::int64_t(st.iterations() * bytes));
}

void BM_SaveFile(benchmark::State& st)
{
    const QString path = QDir::temp().filePath("wavemonix-bench.csv");
    for (auto _ : st)
        if (!saveChannelData(path, traces()).isEmpty())
            st.SkipWithError("save failed");
    st.SetBytesProcessed(std::int64_t(st.iterations()) * QFileInfo(path).size());
    QFile::remove(path);
}

void BM_PlainToChars(benchmark::State& st)
{
    const auto& t = traces();
    std::size_t bytes = 0;
    std::string out;
    for (auto _ : st) {
        out.clear();
        char buf[32];
        for (const Trace& tr : t)
            for (std::size_t i = 0; i < tr.size(); ++i) {
                auto r = std::to_chars(buf, buf + 32, double(tr.at(i)), std::chars_format::general, 15);
                out.append(buf, r.ptr);
                out += ',';
            }
        bytes = out.size();
    }
    st.SetBytesProcessed(std::int64_t(st.iterations() * bytes));
}

void BM_ReadAndConvert(benchmark::State& st)
{
    const QByteArray text = QByteArray::fromStdString(channelDataText(traces()));
    for (auto _ : st) {
        const LoadedText lt = parseChannelDataText(text);
        double sum = 0;
        for (int r = 1; r < lt.grid.rows(); ++r)
            for (int c = 1; c < lt.grid.columns; ++c)
                if (auto v = parseChannelValue(lt.grid.cell(r, c)))
                    sum += double(*v);
        benchmark::DoNotOptimize(sum);
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * text.size());
}

}  // namespace

BENCHMARK(BM_PlainToChars)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReadAndConvert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
