// The window and the headless logger run the same pipeline: fed the same bytes, they must hold
// the same traces, value for value.
#include "FakePlatform.h"
#include "FrameBytes.h"
#include "files/ChannelDataFile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace wmx;
using namespace wmx::test;

TEST(Pipeline, WindowAndLoggerHoldTheSameTraces)
{
    // A fixed seed makes the stream, and the cuts below, the same on every run.
    std::mt19937 rng(20261213);
    std::uniform_real_distribution<float> value(-1e6f, 1e6f);
    Bytes stream;
    for (int i = 0; i < 5000; ++i) {
        // Every seventh frame (i = 0, 7, 14, ...) carries 3 values and the rest carry 10, so the
        // traces do not all get a value from every frame.
        std::vector<float> v(std::size_t(i % 7 == 0 ? 3 : 10));
        for (float& x : v)
            x = value(rng);
        stream += frame(v);
        // Junk bytes follow frames 5, 102, 199, ..., so both readers have to skip bytes that are
        // not a frame.
        if (i % 97 == 5)
            stream += Bytes{'n', 'o', 'i', 's', 'e'};
    }

    TestWindow w;
    std::uniform_int_distribution<int> cut(1, 1024);
    // Chunks of 1 to 1024 bytes cut frames at arbitrary points; n is never above 1024, so the
    // uint16_t cast never truncates.
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t n = std::min(stream.size() - at, std::size_t(cut(rng)));
        w.form->CommReceiveData(stream.data() + at, std::uint16_t(n));
        at += n;
    }
    // Without finish() the last frame could stay waiting in the decoder and be missing from the
    // window's traces.
    w.state.pipeline.finish();

    QTemporaryDir dir;
    QFile raw(dir.filePath("stream.bin"));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(reinterpret_cast<const char*>(stream.data()), qint64(stream.size()));
    raw.close();
    QProcess logger;
    logger.start(WMX_LOGGER, {"--file", raw.fileName(), "-o", dir.filePath("out.csv")});
    ASSERT_TRUE(logger.waitForFinished(30000));
    ASSERT_EQ(logger.exitCode(), 0) << logger.readAllStandardError().toStdString();

    const LoadedText lt = readChannelDataFile(dir.filePath("out.csv"));
    ASSERT_TRUE(lt.error.isEmpty()) << lt.error.toStdString();
    ASSERT_EQ(lt.grid.rows(), kChannels + 1);
    for (int k = 0; k < kChannels; ++k) {
        const Trace& t = w.state.live.trace(k);
        ASSERT_GT(t.size(), 0u);
        int mismatches = 0, present = 0;
        // Column 0 holds the row's label, so values start at column 1.
        for (int c = 1; c < lt.grid.fieldCount(k + 1); ++c) {
            if (lt.grid.cell(k + 1, c).empty())
                continue;
            const auto v = parseChannelValue(lt.grid.cell(k + 1, c));
            // Comparing bit patterns demands exact equality, and the size check keeps at() in
            // range when the file holds more values than the trace.
            mismatches += !v || std::size_t(present) >= t.size() || bits(*v) != bits(t.at(std::size_t(present)));
            ++present;
        }
        EXPECT_EQ(std::size_t(present), t.size()) << "CH" << k + 1;
        EXPECT_EQ(mismatches, 0) << "CH" << k + 1;
    }
}
