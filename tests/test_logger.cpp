// The headless logger through a real pseudo-terminal, and on a raw byte file.
#include "FrameBytes.h"
#include "PtyPair.h"
#include "files/ChannelDataFile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace wmx;
using namespace wmx::test;

TEST(Logger, PortCaptureLoadsBackWithoutLoss)
{
    PtyPair pty;
    QTemporaryDir dir;
    const QString out = dir.filePath("cap.csv");
    const int kFrames = 30000;
    QProcess logger;
    logger.start(WMX_LOGGER, {"--port", QString::fromStdString(pty.path), "--baud", "256000", "--frames",
                              QString::number(kFrames), "--output", out});
    ASSERT_TRUE(logger.waitForStarted());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let it open and purge the port
    Bytes stream;
    for (int i = 0; i < kFrames; ++i) {
        stream += frame({float(i), -float(i), 0.1f});
        if (i % 1000 == 3)
            stream += Bytes{'x', '$', 0x00};
    }
    ASSERT_TRUE(pty.writeAll(stream.data(), stream.size()));
    ASSERT_TRUE(logger.waitForFinished(30000));
    const QString report = QString::fromLocal8Bit(logger.readAllStandardError());
    EXPECT_EQ(logger.exitCode(), 0) << report.toStdString();
    EXPECT_TRUE(report.contains(QString("frames taken: %1").arg(kFrames))) << report.toStdString();

    const LoadedText lt = readChannelDataFile(out);
    ASSERT_TRUE(lt.error.isEmpty());
    ASSERT_EQ(lt.grid.rows(), 4);
    ASSERT_EQ(lt.grid.columns, kFrames + 1);
    int wrong = 0;
    for (int i = 0; i < kFrames; ++i)
        wrong += parseChannelValue(lt.grid.cell(1, i + 1)) != float(i);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(lt.grid.cellText(3, 1), "0.100000001490116");
}

TEST(Logger, RawFileAndErrors)
{
    QTemporaryDir dir;
    Bytes raw = frame({1.5f});
    raw += frame({2.5f});
    QFile f(dir.filePath("raw.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(raw.data()), qint64(raw.size()));
    f.close();
    QProcess p;
    p.start(WMX_LOGGER, {"--file", f.fileName(), "-o", dir.filePath("a.csv")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    QFile a(dir.filePath("a.csv"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), "Wavemonix,1,2\r\nCH1:,1.5,2.5\r\n");

    p.start(WMX_LOGGER, {"--port", "/nonexistent/tty", "-o", dir.filePath("b.csv")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardError()).contains("端口打开错误！"));
    EXPECT_FALSE(QFile::exists(dir.filePath("b.csv")));
}
