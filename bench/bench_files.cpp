// Channel data file: text generation and parsing speed for 10 x 1M points, next to the plain
// std::to_chars / std::from_chars loops that bound it; saving to a real file by the wall clock;
// reading real files, a large valid one and hostile shapes, each in a child process whose peak
// resident memory is measured.
#include "files/ChannelDataFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace wmx;

namespace {

// Built on the first call only, while channel 0 is still empty: 1M points per channel, uniform in
// -1000 to 1000 from a fixed seed, each step appending to every channel with point number i + 1.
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

// Throughput uses the text size of the last pass, the same every pass since the traces never
// change.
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

// A non-empty result from saveChannelData counts as failure; the byte figure comes from the saved
// file's size, read before the file is removed.
void BM_SaveFile(benchmark::State& st)
{
    const QString path = QDir::temp().filePath("wavemonix-bench.csv");
    for (auto _ : st)
        if (!saveChannelData(path, traces()).isEmpty())
            st.SkipWithError("save failed");
    st.SetBytesProcessed(std::int64_t(st.iterations()) * QFileInfo(path).size());
    QFile::remove(path);
}

// The lower bound for text generation: only the number conversion at 15 significant digits and a
// comma after each value, with no header or line structure.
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

// Parsing plus conversion of every cell outside row 0 and column 0; the sum keeps the conversions
// from being optimised away.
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

// Files for the reader, written once into a folder under the system's temporary folder.
struct ReaderFiles {
    QString dir = QDir::temp().filePath("wavemonix-bench-reader");
    QString path(const char* name) const { return dir + "/" + name; }
    ReaderFiles()
    {
        QDir().mkpath(dir);
        // A file that already has exactly the expected size is kept, so the multi-gigabyte files
        // are written once across runs; the fill goes out in 16 MiB blocks, so 20 MiB is written
        // as 16 MiB then 4 MiB.
        auto make = [&](const char* name, const QByteArray& head, char fill, qint64 fillBytes, const QByteArray& tail) {
            QFile f(path(name));
            if (f.exists() && f.size() == head.size() + fillBytes + tail.size())
                return;
            f.open(QIODevice::WriteOnly);
            f.write(head);
            const QByteArray block(16 << 20, fill);
            for (qint64 left = fillBytes; left > 0; left -= block.size())
                f.write(block.constData(), std::min<qint64>(left, block.size()));
            f.write(tail);
        };
        {
            // Kept if it exists at all, whatever its size; the traces are built only when it has
            // to be written.
            QFile f(path("valid-10x1M.csv"));
            if (!f.exists()) {
                f.open(QIODevice::WriteOnly);
                writeChannelData(f, traces());
            }
        }
        // A minimal valid head for the shapes that need one: a header line and one channel row,
        // each ending in CRLF.
        const QByteArray valid = "Wavemonix,1,2\r\nCH1:,1,2\r\n";
        make("blank-lines-first-20MB.csv", "", '\n', 20 << 20, "");
        make("blank-lines-after-20MB.csv", valid, '\n', 20 << 20, "");
        make("one-line-200MB.csv", "Wavemonix", 'x', 200 << 20, "");
        // One header line of 2.2 GiB of commas with no line end; the next file puts the same
        // commas into a CH2: row closed by CRLF.
        make("header-commas-2.2GB.csv", "Wavemonix", ',', 2200ll << 20, "");
        make("row-commas-2.2GB.csv", valid + "CH2:", ',', 2200ll << 20, "\r\n");
        // mkfifo fails when the name already exists, hence the remove first.
        QFile::remove(path("fifo"));
        ::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600);
    }
};

// Created by the first read benchmark that asks, not at registration, so the other benchmarks
// never write these files.
const ReaderFiles& readerFiles()
{
    static ReaderFiles f;
    return f;
}

// For "VmRSS:    1234 kB" the text after the field trims to "1234 kB" and its first word gives
// 1234; -1 when no line starts with field.
long statusKb(const char* field)
{
    QFile f("/proc/self/status");
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Reads the file in a child: its time, and its peak resident memory above what it had before.
void BM_ReadFile(benchmark::State& st, const char* name)
{
    const QString path = readerFiles().path(name);
    double peakMb = 0, cells = 0;
    for (auto _ : st) {
        // The pipe carries the child's three results: seconds, peak MB and cells kept.
        int fds[2];
        if (::pipe(fds) != 0) {
            st.SkipWithError("pipe");
            return;
        }
        // The read runs in a forked child so its memory peak is measured apart from the parent,
        // and all it allocated is freed on exit.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            QFile clear("/proc/self/clear_refs");
            clear.open(QIODevice::WriteOnly);
            clear.write("5");  // the peak starts again from what the child holds now
            clear.close();
            // Resident size just after the peak reset, subtracted below so only the read's growth
            // is reported.
            const long before = statusKb("VmRSS:");
            const auto t0 = std::chrono::steady_clock::now();
            const LoadedText lt = readChannelDataFile(path);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            double kept = 0;
            for (int r = 0; r < lt.grid.rows(); ++r)
                kept += lt.grid.fieldCount(r);
            // Peak growth is VmHWM minus the starting VmRSS, both in kB, divided by 1024 to give
            // MB.
            const double out[3] = {seconds, double(statusKb("VmHWM:") - before) / 1024.0, kept};
            (void)!::write(fds[1], out, sizeof out);
            ::_exit(0);
        }
        ::close(fds[1]);
        double in[3] = {0, 0, 0};
        // Anything short of all three doubles, such as from a child that died, is treated as a
        // failure.
        const bool got = ::read(fds[0], in, sizeof in) == ssize_t(sizeof in);
        ::close(fds[0]);
        ::waitpid(pid, nullptr, 0);
        if (!got) {
            st.SkipWithError("child failed");
            return;
        }
        // With UseManualTime the child's own timing becomes the iteration time, leaving fork, pipe
        // and wait out of the figure.
        st.SetIterationTime(in[0]);
        peakMb = in[1];
        cells = in[2];
    }
    st.counters["peak_MB"] = peakMb;
    st.counters["cells_kept"] = cells;
    st.counters["file_MB"] = double(QFileInfo(path).size()) / (1 << 20);
}

}  // namespace

// Each reader case runs a fixed two or three iterations, timed from inside the child.
BENCHMARK_CAPTURE(BM_ReadFile, valid_10x1M, "valid-10x1M.csv")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_ReadFile, blank_lines_first_20MB, "blank-lines-first-20MB.csv")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ReadFile, blank_lines_after_20MB, "blank-lines-after-20MB.csv")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ReadFile, one_line_200MB, "one-line-200MB.csv")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_ReadFile, header_commas_2_2GB, "header-commas-2.2GB.csv")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_ReadFile, row_commas_2_2GB, "row-commas-2.2GB.csv")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_ReadFile, fifo, "fifo")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainToChars)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
// A single pass, since each parses and converts the whole 10 x 1M text.
BENCHMARK(BM_ReadAndConvert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
