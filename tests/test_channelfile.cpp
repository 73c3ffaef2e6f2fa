#include "files/ChannelDataFile.h"
#include "files/PreviewGrid.h"
#include "SafetyFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace wmx;

namespace {
std::uint32_t bitsOf(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
}  // namespace

TEST(ChannelValueFormat, Table)
{
    struct {
        double v;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {double(0.1f), "0.100000001490116"},
        {1.5, "1.5"},
        {-10, "-10"},
        {1500, "1500"},
        {0.00123, "0.00123"},
        {0.0001, "0.0001"},
        {0.00005, "5E-5"},
        {1.25e-7, "1.25E-7"},
        {1e15, "1E15"},
        {999999999999999.0, "999999999999999"},
        {double(FLT_MAX), "3.40282346638529E38"},
        {-0.25, "-0.25"},
        {123.4, "123.4"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatChannelValue(c.v), c.text) << c.text;
}

TEST(ChannelValueFormat, EveryAwkwardFloatSurvivesARoundTrip)
{
    std::vector<float> values = {0.0f, -0.0f, FLT_MAX, -FLT_MAX, FLT_MIN, FLT_TRUE_MIN, -FLT_TRUE_MIN,
                                 std::nextafter(FLT_MIN, 0.0f), 0.1f, 1e-45f, 16777216.0f, 16777217.0f};
    for (int e = -38; e <= 38; ++e)
        values.push_back(std::pow(10.0f, float(e)));
    std::mt19937 rng(11);
    for (int i = 0; i < 200000; ++i) {
        std::uint32_t u = rng();
        float f;
        std::memcpy(&f, &u, 4);
        if (std::isfinite(f))
            values.push_back(f);
    }
    int bad = 0;
    for (float f : values) {
        const auto back = parseChannelValue(QString::fromStdString(formatChannelValue(double(f))));
        if (!back || bitsOf(*back) != bitsOf(f))
            if (++bad < 5)
                ADD_FAILURE() << formatChannelValue(double(f));
    }
    EXPECT_EQ(bad, 0);
}

TEST(ChannelDataFile, WrittenText)
{
    std::array<Trace, kChannels> t;
    t[0].append(1.5f, 1);
    t[0].append(2.0f, 2);
    t[0].append(-0.25f, 3);
    EXPECT_EQ(channelDataText(t), "Wavemonix,1,2,3\r\nCH1:,1.5,2,-0.25\r\n");

    std::array<Trace, kChannels> u;
    for (int i = 0; i < 5; ++i) u[0].append(float(i), i + 1);
    for (int i = 0; i < 3; ++i) u[1].append(float(i), i + 1);
    u[3].append(std::numeric_limits<float>::quiet_NaN(), 1);
    EXPECT_EQ(channelDataText(u), "Wavemonix,1,2,3,4,5\r\nCH1:,0,1,2,3,4\r\nCH2:,0,1,2\r\nCH4:,NAN\r\n");

    // read back: the CH4 line feeds the third row
    const LoadedText lt = parseChannelDataText(QByteArray::fromStdString(channelDataText(u)));
    ASSERT_TRUE(lt.error.isEmpty());
    EXPECT_EQ(lt.grid.rows(), 4);
    EXPECT_EQ(lt.grid.columns, 6);
    EXPECT_EQ(lt.grid.cellText(3, 0), "CH4:");
    EXPECT_TRUE(std::isnan(*parseChannelValue(lt.grid.cell(3, 1))));
    EXPECT_EQ(lt.grid.cellText(2, 4), "");  // shorter line leaves cells empty
}

TEST(ChannelDataFile, ReaderStages)
{
    struct {
        QByteArray text;
        QString error;
        int rows;
    } cases[] = {
        {"", "不能载入空文件！", 0},
        {"\xEF\xBB\xBF", "不能载入空文件！", 0},
        {"\r\n", "文件格式错误！", 0},
        {"wavemonix,1\r\nCH1:,1\r\n", "文件格式错误！", 0},
        {"Wavemonixx,1\r\nCH1:,1\r\n", "", 2},
        {"Wavemonix-OutPut\nCH1:,1", "", 2},
        {"Wavemonix,1\rCH1:,1\r", "", 2},
        {"Wavemonix,1,2\r\n", "", 1},
    };
    for (const auto& c : cases) {
        const LoadedText r = parseChannelDataText(c.text);
        EXPECT_EQ(r.error, c.error) << c.text.toStdString();
        if (c.error.isEmpty()) {
            EXPECT_EQ(r.grid.rows(), c.rows) << c.text.toStdString();
        }
    }
    ChannelDataGrid g;
    g.rows_.resize(1);
    EXPECT_EQ(checkRowCount(g), "载入数据错误！");
    g.rows_.resize(11);
    EXPECT_EQ(checkRowCount(g), "");
    g.rows_.resize(12);
    EXPECT_EQ(checkRowCount(g), "载入数据错误！");
    EXPECT_EQ(readChannelDataFile("/nonexistent/file.csv").error, "载入失败！");
}

TEST(ChannelDataFile, FieldsAndCells)
{
    using V = std::vector<QString>;
    EXPECT_EQ(splitFields("CH1:,1, 2 3,,\"a,b\"\"c\","), V({"CH1:", "1", "2", "3", "", "a,b\"c", ""}));
    EXPECT_EQ(splitFields("  x"), V({"x"}));
    struct {
        const char* cell;
        std::optional<float> v;
    } cells[] = {{"1.5", 1.5f}, {" -2e3 ", -2000.0f}, {"+4", 4.0f}, {"1E-5", 1e-5f}, {"", std::nullopt},
                 {"abc", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}, {"Infinity", std::nullopt},
                 {"1,5", std::nullopt}, {"0x10", std::nullopt}, {"--1", std::nullopt}, {"-INF", -INFINITY}};
    for (const auto& c : cells)
        EXPECT_EQ(parseChannelValue(std::string_view(c.cell)), c.v) << c.cell;
}

TEST(ChannelDataFile, AtomicSaveKeepsOldFileOnFailure)
{
    QTemporaryDir dir;
    std::array<Trace, kChannels> t;
    t[0].append(1.0f, 1);
    const QString path = dir.filePath("a.csv");
    ASSERT_EQ(saveChannelData(path, t), "");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "Wavemonix,1\r\nCH1:,1\r\n");
    f.close();
    const QString why = saveChannelData(dir.filePath("missing/dir/b.csv"), t);
    EXPECT_FALSE(why.isEmpty());
    // the earlier file is untouched by a failed save of another
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "Wavemonix,1\r\nCH1:,1\r\n");
}

// The fast 15-digit rounding (shortest digits, then rounded) must equal the exact rounding,
// also where the shortest digits end in a tie at the 16th digit.
TEST(ChannelValueFormat, FifteenDigitsMatchExactRounding)
{
    std::mt19937_64 rng(99);
    std::vector<double> values = {0.1234567890123455, 1.0000000000000005, 2.5e-300, 9.9999999999999995e20,
                                  999999999999999.5, 0.30000000000000004};
    for (int i = 0; i < 300000; ++i) {
        double d;
        const std::uint64_t u = rng();
        std::memcpy(&d, &u, 8);
        if (std::isfinite(d))
            values.push_back(d);
        values.push_back(double(std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng)));
    }
    int bad = 0;
    for (double v : values) {
        char exact[40];
        std::snprintf(exact, sizeof exact, "%.14e", v);
        const double ours = std::strtod(formatChannelValue(v).c_str(), nullptr);
        if (ours != std::strtod(exact, nullptr) && ++bad < 5)
            ADD_FAILURE() << exact << " written " << formatChannelValue(v);
    }
    EXPECT_EQ(bad, 0);
}

TEST(ChannelDataFile, NumbersBeyondTheFloatRangeRoundToTheNearestFloat)
{
    struct {
        const char* cell;
        float v;
    } cases[] = {
        {"1e400", INFINITY},
        {"-1e400", -INFINITY},
        {"1E39", INFINITY},
        {"99999e99999999999999999", INFINITY},
        {"0.0001e-40000", 0.0f},
        {"1e-400", 0.0f},
        {"-1e-400", -0.0f},
        {"0.00000000000000000000000000000000000000000000001", 0.0f},
        {"1000e-48", 1e-45f},  // still the smallest subnormal, not out of range
        {"3.4028234e38", FLT_MAX},
        {"0e999", 0.0f},
    };
    for (const auto& c : cases) {
        const std::optional<float> v = parseChannelValue(std::string_view(c.cell));
        ASSERT_TRUE(v.has_value()) << c.cell;
        EXPECT_EQ(bitsOf(*v), bitsOf(c.v)) << c.cell << " gave " << *v;
    }
}

// Cells convert as a correctly rounding parser does: on midpoints between two floats (where
// rounding first to double would decide wrongly), on text of every shape a hand-edited file may
// hold, and on text that is no number at all.
TEST(ChannelDataFile, CellsConvertLikeACorrectlyRoundingParser)
{
    struct {
        const char* cell;
        float v;
    } midpoints[] = {
        {"16777217", 16777216.0f},            // exactly between 2^24 and 2^24+2: to even
        {"16777219", 16777220.0f},            // between 2^24+2 and 2^24+4: to even
        {"16777217.000000001", 16777218.0f},  // a hair above: rounding to double first would lose it
        {"16777216.999999999", 16777216.0f},
        {"-16777217.000000001", -16777218.0f},
        {"0.000", 0.0f},
        {"-0.0", -0.0f},
        {"00012.5", 12.5f},
        {".5", 0.5f},
        {"5.", 5.0f},
    };
    for (const auto& c : midpoints) {
        const std::optional<float> v = parseChannelValue(std::string_view(c.cell));
        ASSERT_TRUE(v.has_value()) << c.cell;
        EXPECT_EQ(bitsOf(*v), bitsOf(c.v)) << c.cell << " gave " << *v;
    }
    for (const char* junk : {".", "-.", "1e", "1e+", "1e+x", "0x10", "1.2.3", "--1", "1,5", "e5"})
        EXPECT_EQ(parseChannelValue(std::string_view(junk)), std::nullopt) << junk;

    std::mt19937_64 rng(2026);
    int compared = 0;
    for (int i = 0; i < 300000; ++i) {
        std::string s;
        if (rng() % 4 == 0)
            s += '-';
        const int digits = 1 + int(rng() % 20);
        const int point = int(rng() % (digits + 2)) - 1;  // -1: no point
        for (int d = 0; d < digits; ++d) {
            if (d == point)
                s += '.';
            s += char('0' + rng() % 10);
        }
        if (rng() % 3 == 0)
            s += (rng() % 2 ? "E" : "e") + std::to_string(int(rng() % 90) - 45);
        float want = 0;
        const char* b = s.data() + (s[0] == '-');
        const auto res = std::from_chars(b, s.data() + s.size(), want, std::chars_format::general);
        if (res.ec != std::errc() || res.ptr != s.data() + s.size())
            continue;
        if (s[0] == '-')
            want = -want;
        const std::optional<float> got = parseChannelValue(std::string_view(s));
        ASSERT_TRUE(got.has_value()) << s;
        ASSERT_EQ(bitsOf(*got), bitsOf(want)) << s;
        ++compared;
    }
    EXPECT_GT(compared, 250000);
}

namespace {

QString fileWith(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

}  // namespace

// Hostile shapes: the reader keeps only what the grid can use and stops reading when nothing more
// can change it, whether the text comes from a file or from memory.
TEST(ChannelDataFile, ReadingKeepsOnlyWhatTheGridCanUse)
{
    const QByteArray valid = "Wavemonix,1,2\r\nCH1:,1,2\r\n";
    struct Case {
        const char* name;
        QByteArray text;
        QString error;
        int rows;
        int columns;
        std::size_t maxKeptText;
    };
    const Case cases[] = {
        {"blank lines first", QByteArray(8 << 20, '\n'), "文件格式错误！", 0, 0, 0},
        {"blank lines after", valid + QByteArray(8 << 20, '\n'), "", kMaxRows, 3, 64},
        {"one long line", "Wavemonix" + QByteArray(8 << 20, 'x'), "", 1, 1, std::size_t(kMaxCellBytes) + 3},
        {"commas past the header", valid + "CH2:" + QByteArray(8 << 20, ','), "", 3, 3, 64},
        {"blanks past the header", valid + "CH2:" + QByteArray(8 << 20, ' ') + "1 2 3", "", 3, 3, 64},
        // digits for megabytes, then no number after all: only its start is kept
        {"digits then a letter", valid + "CH2:," + QByteArray(8 << 20, '1') + "x", "", 3, 3,
         64 + std::size_t(kMaxCellBytes) + 3},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadedText fromMemory = parseChannelDataText(c.text);
        const LoadedText fromFile = readChannelDataFile(fileWith(dir, "hostile.csv", c.text));
        for (const LoadedText* lt : {&fromMemory, &fromFile}) {
            EXPECT_EQ(lt->error, c.error);
            EXPECT_EQ(lt->grid.rows(), c.rows);
            EXPECT_EQ(lt->grid.columns, c.columns);
            EXPECT_LE(std::size_t(lt->grid.text.size()) + lt->grid.extra.size(), c.maxKeptText);
            for (int r = 0; r < lt->grid.rows(); ++r)
                EXPECT_LE(lt->grid.fieldCount(r), std::max(lt->grid.columns, 1));
        }
    }
    EXPECT_EQ(checkRowCount(parseChannelDataText(valid + QByteArray(100, '\n')).grid), "载入数据错误！");
}

TEST(ChannelDataFile, AHeaderWiderThanAnyCaptureIsRefused)
{
    // counted in 64 bits: a line of commas longer than an int can count stops at the limit
    const QByteArray wide = "Wavemonix" + QByteArray(kMaxColumns, ',');
    EXPECT_EQ(parseChannelDataText(wide).error, "载入数据错误！");
    EXPECT_EQ(parseChannelDataText("\xEF\xBB\xBF" + wide + "\r\nCH1:,1").error, "载入数据错误！");
    QTemporaryDir dir;
    EXPECT_EQ(readChannelDataFile(fileWith(dir, "wide.csv", wide)).error, "载入数据错误！");
    // the header word is judged first
    EXPECT_EQ(parseChannelDataText("wavemonix" + QByteArray(kMaxColumns, ',')).error, "文件格式错误！");
}

TEST(ChannelDataFile, ACutCellIsNeverReadAsAnotherNumber)
{
    const QByteArray longText = "1" + QByteArray(kMaxCellBytes + 10, '0') + "x";
    const LoadedText lt = parseChannelDataText("Wavemonix,1,2\r\nCH1:," + longText + ",2.5\r\n");
    ASSERT_EQ(lt.error, "");
    EXPECT_EQ(parseChannelValue(lt.grid.cell(1, 1)), std::nullopt);
    EXPECT_TRUE(lt.grid.cellText(1, 1).endsWith(QChar(0x2026)));
    EXPECT_EQ(lt.grid.cell(1, 1).size(), std::size_t(kMaxCellBytes) + 3);
    EXPECT_EQ(parseChannelValue(lt.grid.cell(1, 2)), 2.5f);
}

// A number may be written with hundreds of digits; it reads as the C library rounds it, through
// the whole text and through the file read in pieces. What is no number stays none, however long.
TEST(ChannelDataFile, LongNumbersAreReadWhole)
{
    const QByteArray zeros(300, '0');
    const QByteArray blanks(kMaxCellBytes + 1, ' ');
    struct Case {
        QByteArray written;  // as it stands in the file
        QByteArray number;   // what the C library is asked (empty: no number)
    };
    const Case cases[] = {
        {"0." + zeros + "1", "0." + zeros + "1"},  // rounds to zero
        {"1." + zeros, "1"},
        {"0.1" + zeros + "1", "0.1" + zeros + "1"},
        {zeros + "42.5", "42.5"},
        {"-1" + zeros + "e-300", "-1" + zeros + "e-300"},
        {"1" + zeros, "1" + zeros},  // past the float range
        {"\"  1.5" + zeros + "  \"", "1.5"},
        {"+." + zeros + "7E+301", "0." + zeros + "7E+301"},
        {zeros + "x", ""},
        {zeros + "e", ""},
        {zeros + "e+", ""},
        {zeros + ".1.", ""},
        {"--" + zeros, ""},
        {"." + zeros + "e5e", ""},
        {"\"" + zeros + " 1\"", ""},
        {"\"" + blanks + "1\"", ""},
        {"\"1" + blanks + "\"", ""},
        {"\"1" + zeros + "\"\"\"", ""},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written.left(12).toStdString() + "... (" + std::to_string(c.written.size()) + " bytes)");
        const QByteArray text = "Wavemonix,1,2\r\nCH1:," + c.written + ",2.5\r\n";
        const LoadedText fromMemory = parseChannelDataText(text);
        const LoadedText fromFile = readChannelDataFile(fileWith(dir, "long.csv", text));
        for (const LoadedText* lt : {&fromMemory, &fromFile}) {
            ASSERT_EQ(lt->error, "");
            ASSERT_EQ(lt->grid.fieldCount(1), 3);
            const std::optional<float> v = parseChannelValue(lt->grid.cell(1, 1));
            if (c.number.isEmpty()) {
                EXPECT_EQ(v, std::nullopt);
                EXPECT_LE(lt->grid.cell(1, 1).size(), std::size_t(kMaxCellBytes) + 3);
            } else {
                ASSERT_TRUE(v.has_value());
                EXPECT_EQ(bitsOf(*v), bitsOf(std::strtof(c.number.constData(), nullptr)));
            }
            EXPECT_EQ(parseChannelValue(lt->grid.cell(1, 2)), 2.5f);
        }
    }
}

// The file is read in pieces of 1 MiB: a CR LF, a doubled quote and a two-byte character
// split across the end of a piece must read as if whole.
TEST(ChannelDataFile, PiecesJoinWithoutSeams)
{
    constexpr int kPiece = 1 << 20;
    auto padTo = [](QByteArray text, int at) {
        while (text.size() + 3 < at)
            text += ",a";
        text += QByteArray(at - text.size(), 'b');
        return text;
    };
    QTemporaryDir dir;
    {
        const QByteArray text = padTo("Wavemonix", kPiece - 1) + "\r\nCH1:,1\r\n";
        const LoadedText lt = readChannelDataFile(fileWith(dir, "crlf.csv", text));
        ASSERT_EQ(lt.error, "");
        EXPECT_EQ(lt.grid.rows(), 2);
        EXPECT_EQ(lt.grid.cellText(1, 1), "1");
    }
    {
        const QByteArray text = padTo("Wavemonix", kPiece - 2) + ",\"x\"\"y\",\xC3\xA9\r\nCH1:,1\r\n";
        const LoadedText lt = readChannelDataFile(fileWith(dir, "quote.csv", text));
        ASSERT_EQ(lt.error, "");
        EXPECT_EQ(lt.grid.rows(), 2);
        const int last = lt.grid.fieldCount(0) - 1;
        EXPECT_EQ(lt.grid.cellText(0, last - 1), "x\"y");
        EXPECT_EQ(lt.grid.cellText(0, last), QString::fromUtf8("\xC3\xA9"));
    }
    {
        // a number of thousands of digits across the end of a piece, and one of megabytes
        const QByteArray longOne = "0.5" + QByteArray(5000, '0') + "1";
        const QByteArray huge = "1." + QByteArray(3 << 20, '0') + "1";
        const QByteArray text = "Wavemonix,1,2,3\r\n" + padTo("CH1:", kPiece - 2000) + "\r\nCH2:," + longOne + ",2," +
                                huge + "\r\n";
        const LoadedText lt = readChannelDataFile(fileWith(dir, "longnumber.csv", text));
        ASSERT_EQ(lt.error, "");
        ASSERT_EQ(lt.grid.rows(), 3);
        EXPECT_EQ(parseChannelValue(lt.grid.cell(2, 1)), 0.5f);
        EXPECT_EQ(parseChannelValue(lt.grid.cell(2, 2)), 2.0f);
        EXPECT_EQ(parseChannelValue(lt.grid.cell(2, 3)), 1.0f);
    }
    {
        const QByteArray text = padTo("Wavemonix", kPiece - 1) + "\xC3\xA9\r\nCH1:,1\r\n";
        const LoadedText lt = readChannelDataFile(fileWith(dir, "utf8.csv", text));
        ASSERT_EQ(lt.error, "");
        EXPECT_TRUE(lt.grid.cellText(0, lt.grid.fieldCount(0) - 1).endsWith(QString::fromUtf8("b\xC3\xA9")));
    }
}

TEST(ChannelDataFile, OnlyRegularFilesAreRead)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.filePath("link.csv");
    ASSERT_TRUE(QFile::link(fifo, link));
    std::vector<QString> paths = {fifo, link, dir.path()};
    const QString zero = dir.filePath("zero");  // a device that never ends, made where we may (root)
    if (::mknod(QFile::encodeName(zero).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0)
        paths.push_back(zero);
    // both the checked load and the preview's "重新载入", which once waited on the FIFO for ever
    for (const QString& p : paths) {
        EXPECT_EQ(readChannelDataFile(p).error, "载入失败！") << p.toStdString();
        EXPECT_EQ(readAnyTextFile(p), nullptr) << p.toStdString();
    }
}

TEST(ChannelDataFile, AHugeFileOfFewLinesLoadsUnderAnAddressSpaceLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit leaves";
#else
    // Room was set aside for the whole file up front; with 5 GB and a 2 GB limit on address space
    // (a strict memory policy behaves alike) that threw, and the window ended.
    QTemporaryDir dir;
    const QString path = dir.filePath("big.csv");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray lines = "Wavemonix,1,2\r\n";
        for (int i = 0; i < kMaxRows; ++i)
            lines += "CH1:,1.5,2.5\r\n";
        ASSERT_EQ(f.write(lines), lines.size());
        if (!f.resize(qint64(5) << 30))  // sparse: no disk used, and never read (rows are full)
            GTEST_SKIP() << "no sparse 5 GB file here";
    }
    const int code = wmx::test::runInChild([&] {
        QFile statm("/proc/self/statm");
        if (!statm.open(QIODevice::ReadOnly))
            return 2;
        const rlim_t now = rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * rlim_t(::getpagesize());
        rlimit rl{now + (rlim_t(2) << 30), now + (rlim_t(2) << 30)};
        if (::setrlimit(RLIMIT_AS, &rl) != 0)
            return 3;
        const LoadedText lt = readChannelDataFile(path);
        return lt.error.isEmpty() && lt.grid.rows() == kMaxRows && lt.grid.cellText(1, 2) == "2.5" ? 0 : 1;
    });
    EXPECT_EQ(code, 0);  // 99: it threw
#endif
}
