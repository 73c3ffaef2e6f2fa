// The headless logger on firmware-shaped byte files and piped input: the same decoder, so every
// frame must reach the saved file in order.
#include "DecoderStreams.h"
#include "files/ChannelDataFile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wmx;
using namespace wmx::test;

namespace {

// Frames taken as the logger reports them, and CH1 of the saved file (frame i carries i in CH1).
struct Logged {
    int exitCode = -1;
    QString report;
    std::vector<float> ch1;
};

Logged readBack(QProcess& p, const QString& out)
{
    Logged l;
    l.exitCode = p.exitCode();
    l.report = QString::fromLocal8Bit(p.readAllStandardError());
    const LoadedText lt = readChannelDataFile(out);
    if (!lt.error.isEmpty() || lt.grid.rows() < 2)
        return l;
    for (int c = 1; c < lt.grid.fieldCount(1); ++c)
        if (const auto v = parseChannelValue(lt.grid.cell(1, c)))
            l.ch1.push_back(*v);
    return l;
}

void expectAllFrames(const Logged& l, const Stream& s, const std::string& what)
{
    EXPECT_EQ(l.exitCode, 0) << what << "\n" << l.report.toStdString();
    EXPECT_TRUE(l.report.contains(QString("frames taken: %1\n").arg(s.frames.size()))) << what << "\n"
                                                                                      << l.report.toStdString();
    ASSERT_EQ(l.ch1.size(), s.frames.size()) << what;
    int wrong = 0;
    for (std::size_t i = 0; i < s.frames.size(); ++i)
        wrong += l.ch1[i] != s.frames[i].first;
    EXPECT_EQ(wrong, 0) << what;
}

}  // namespace

TEST(DecoderLogger, FirmwareShapesFromAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int n = 0;
    for (const Shape& shape : firmwareShapes()) {
        std::mt19937 rng(5);
        const Stream s = shape.make(rng);
        const QString raw = dir.filePath(QString("raw%1.bin").arg(n));
        const QString out = dir.filePath(QString("out%1.csv").arg(n++));
        QFile f(raw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(reinterpret_cast<const char*>(s.bytes.data()), qint64(s.bytes.size())), qint64(s.bytes.size()));
        f.close();
        QProcess p;
        p.start(WMX_LOGGER, {"--file", raw, "--output", out});
        ASSERT_TRUE(p.waitForFinished(30000)) << shape.name;
        expectAllFrames(readBack(p, out), s, shape.name);
    }
}

// Through a pipe the reads follow the writer's pieces, merged or split as the pipe pleases.
TEST(DecoderLogger, FirmwareShapesThroughAPipe)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<Shape> shapes = firmwareShapes();
    for (std::size_t k : {std::size_t(0), std::size_t(4)}) {  // crlf after frames; garbage between two lengths
        std::mt19937 rng(6);
        const Stream s = shapes[k].make(rng);
        const QString out = dir.filePath(QString("pipe%1.csv").arg(k));
        QProcess p;
        p.start(WMX_LOGGER, {"--stdin", "--output", out});
        ASSERT_TRUE(p.waitForStarted());
        for (std::size_t at = 0; at < s.bytes.size();) {
            const std::size_t piece = std::min<std::size_t>(1 + rng() % 97, s.bytes.size() - at);
            p.write(reinterpret_cast<const char*>(s.bytes.data() + at), qint64(piece));
            if (rng() % 8 == 0)
                p.waitForBytesWritten(1000);
            at += piece;
        }
        p.waitForBytesWritten(10000);
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(30000)) << shapes[k].name;
        expectAllFrames(readBack(p, out), s, shapes[k].name);
    }
}
