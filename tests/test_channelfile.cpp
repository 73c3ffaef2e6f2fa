#include "files/ChannelDataFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cfloat>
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
