// The spectrum's arithmetic without a window: known tones through every window function, the
// dynamic range of Blackman-Harris, DC removal, values without a value, averaging and holding, and
// the helpers that pick points, the sample rate and write the copied and saved texts.
#include "app/SettingsStore.h"
#include "views/SpectrumAnalyzer.h"
#include "views/SpectrumData.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace wmx;

namespace {

// Used to plant points that have no value.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// bin is the frequency in cycles per record, so 200.25 lies a quarter bin above 200 at any length.
struct Tone {
    double bin;  // cycles per record
    double amplitude;
};

// Sum of sines on an offset, with optional Gaussian noise. The fixed seed 7 makes runs repeat. The
// distribution gets a sigma of 1 when noise is 0, because sigma must be positive, but it is then
// never sampled.
std::vector<float> signal(std::size_t n, std::vector<Tone> tones, double offset = 0, double noise = 0)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> g(0, noise > 0 ? noise : 1);
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        double s = offset;
        for (std::size_t t = 0; t < tones.size(); ++t)
            s += tones[t].amplitude * std::sin(2 * M_PI * tones[t].bin * double(i) / double(n) + 0.4 + t);
        v[i] = float(s + (noise > 0 ? g(rng) : 0));
    }
    return v;
}

double dB(double ratio)
{
    // Amplitude ratio in dB: 0.5 gives about -6.02, 1e-3 gives -60.
    return 20 * std::log10(ratio);
}

// Largest value in [from, to), cut at the array's end. It starts at 0, so it suits amplitudes,
// which are not negative.
double maxIn(const std::vector<float>& a, std::size_t from, std::size_t to)
{
    double m = 0;
    for (std::size_t k = from; k < to && k < a.size(); ++k)
        m = std::max(m, double(a[k]));
    return m;
}

const char* windowName(WindowFunction w)
{
    // Indexed by the enum's integer value, so the order must follow WindowFunction's.
    static const char* names[] = {"rectangular", "Hann", "Hamming", "Blackman-Harris", "flat top"};
    return names[int(w)];
}

}  // namespace

TEST(SpectrumAnalyzer, KnownToneGivesItsFrequencyAndAmplitudeThroughEveryWindow)
{
    constexpr std::size_t n = 4096;
    // on a bin, a quarter and half a bin off, near DC and near Nyquist
    const double bins[] = {200.0, 200.25, 513.5, 37.8, 1900.37};
    const double amplitude = 3.7;
    for (int wi = 0; wi < kWindowFunctions; ++wi) {
        const auto w = WindowFunction(wi);
        for (double bin : bins) {
            SCOPED_TRACE(::testing::Message() << windowName(w) << " at bin " << bin);
            SpectrumAnalyzer a;
            // Fields in order: window, mean removal, average count, averaging kind, peak hold.
            a.setSettings({w, true, 1, Averaging::Linear, false});
            const auto x = signal(n, {{bin, amplitude}}, 12.5);
            ASSERT_TRUE(a.add(0, x.data(), n));
            // 4096 points give 2049 bins, from DC to Nyquist.
            ASSERT_EQ(a.bins(0), n / 2 + 1);
            const SpectrumPeak p = a.peak(0);
            ASSERT_TRUE(p.valid);
            // Within one bin and 0.1 dB even half a bin off, so the peak's interpolation must undo
            // the window's scalloping loss.
            EXPECT_LT(std::fabs(p.bin - bin), 1.0);
            EXPECT_LT(std::fabs(dB(p.amplitude / amplitude)), 0.1);
            if (bin == std::floor(bin)) {  // on a bin the coherent gain alone must give the amplitude
                EXPECT_LT(std::fabs(dB(a.amplitude(0)[std::size_t(bin)] / amplitude)), 0.1);
            }
        }
    }
}

// windowResponse must equal the directly computed DFT of the window at d bins off, divided by the
// window's sum. So d = 0 gives 1.
TEST(SpectrumAnalyzer, WindowResponseMatchesTheWindowsOwnTransform)
{
    constexpr std::size_t n = 256;
    for (int wi = 0; wi < kWindowFunctions; ++wi) {
        const auto w = WindowFunction(wi);
        const auto& c = windowCoefficients(w);
        for (double d : {0.0, 0.3, 0.5, 1.0, 2.7}) {
            double re = 0, im = 0, sum = 0;
            for (std::size_t i = 0; i < n; ++i) {
                double v = 0;
                for (std::size_t m = 0; m < c.size(); ++m)
                    v += c[m] * std::cos(2 * M_PI * double(m * i) / n);
                sum += v;
                re += v * std::cos(2 * M_PI * d * double(i) / n);
                im -= v * std::sin(2 * M_PI * d * double(i) / n);
            }
            EXPECT_NEAR(windowResponse(w, n, d), std::hypot(re, im) / sum, 1e-9) << windowName(w) << " " << d;
        }
    }
}

TEST(SpectrumAnalyzer, BlackmanHarrisShowsATone60dBBelowAnother)
{
    constexpr std::size_t n = 8192;
    // The second tone is 1e-3 of the first, which is -60 dB, and both are off bin.
    const auto x = signal(n, {{1000.3, 1.0}, {1400.7, 1e-3}});
    SpectrumAnalyzer a;
    a.setSettings({WindowFunction::BlackmanHarris, true, 1, Averaging::Linear, false});
    ASSERT_TRUE(a.add(0, x.data(), n));
    const auto& s = a.amplitude(0);
    // Bins 1395 to 1405 surround the weak tone at 1400.7.
    const double weak = maxIn(s, 1395, 1406);
    EXPECT_NEAR(dB(weak), -60, 1.5);
    // between the tones the floor lies far below the weak one
    EXPECT_LT(dB(maxIn(s, 1100, 1300)), -90);
    EXPECT_NEAR(dB(interpolatedPeak(s, n, WindowFunction::BlackmanHarris, 1).amplitude), 0, 0.1);

    // the rectangular window's leakage from the strong tone is as high as the weak one: the
    // choice of window is what makes it visible
    a.setSettings({WindowFunction::Rectangular, true, 1, Averaging::Linear, false});
    ASSERT_TRUE(a.add(0, x.data(), n));
    // Rectangular leakage in the same gap exceeds -70 dB, which hides a -60 dB tone.
    EXPECT_GT(dB(maxIn(a.amplitude(0), 1100, 1300)), -70);
}

TEST(SpectrumAnalyzer, MeanRemovedOrKept)
{
    constexpr std::size_t n = 1024;
    // Offset 100 with a unit tone at 50.5.
    const auto x = signal(n, {{50.5, 1.0}}, 100.0);
    for (int wi = 0; wi < kWindowFunctions; ++wi) {
        SCOPED_TRACE(windowName(WindowFunction(wi)));
        SpectrumAnalyzer a;
        a.setSettings({WindowFunction(wi), true, 1, Averaging::Linear, false});
        ASSERT_TRUE(a.add(0, x.data(), n));
        // With the mean removed, the DC bin is below 1e-4.
        EXPECT_LT(a.amplitude(0)[0], 1e-4);
        EXPECT_NEAR(a.peak(0).bin, 50.5, 0.05);

        a.setSettings({WindowFunction(wi), false, 1, Averaging::Linear, false});
        ASSERT_TRUE(a.add(0, x.data(), n));
        // Kept, the DC bin reads the offset itself, 100.
        EXPECT_NEAR(a.amplitude(0)[0], 100.0, 0.1);
        EXPECT_NEAR(a.peak(0).bin, 0, 1e-9);  // kept, the offset is the largest component
    }
}

TEST(SpectrumAnalyzer, NanAndInfinityAreCountedAndLeftOut)
{
    constexpr std::size_t n = 2048;
    auto x = signal(n, {{300.0, 2.0}}, 5.0);
    // Bad points include the first, the last and two neighbours. i % 3 cycles through NaN, +inf
    // and -inf.
    const std::size_t bad[] = {0, 17, 18, 700, 1500, 2047};
    for (std::size_t i = 0; i < std::size(bad); ++i)
        x[bad[i]] = i % 3 == 0 ? kNaN : (i % 3 == 1 ? kInf : -kInf);
    for (int wi = 0; wi < kWindowFunctions; ++wi) {
        SCOPED_TRACE(windowName(WindowFunction(wi)));
        SpectrumAnalyzer a;
        a.setSettings({WindowFunction(wi), true, 4, Averaging::Linear, false});
        ASSERT_TRUE(a.add(0, x.data(), n));
        // All six are counted.
        EXPECT_EQ(a.invalidPoints(0), std::size(bad));
        for (float v : a.amplitude(0))
            ASSERT_TRUE(std::isfinite(v));
        const SpectrumPeak p = a.peak(0);
        EXPECT_NEAR(p.bin, 300, 0.5);
        EXPECT_LT(std::fabs(dB(p.amplitude / 2.0)), 0.5);  // six of 2048 points missing
    }

    SpectrumAnalyzer a;
    // Every point is invalid: add fails, all 256 are counted, and no peak exists.
    std::vector<float> none(256, kNaN);
    none[3] = kInf;
    EXPECT_FALSE(a.add(0, none.data(), none.size()));
    EXPECT_EQ(a.invalidPoints(0), 256u);
    EXPECT_FALSE(a.peak(0).valid);
}

TEST(SpectrumAnalyzer, ValuesNearTheFloatRangeDoNotOverflow)
{
    constexpr std::size_t n = 1024;
    // Squares of these values leave float's range: 9e74 is above its maximum and 1e-60 is below
    // its smallest value.
    for (double amp : {3e37, 1e-30}) {
        const auto x = signal(n, {{100.0, amp}}, amp);
        SpectrumAnalyzer a;
        ASSERT_TRUE(a.add(0, x.data(), n));
        for (float v : a.amplitude(0))
            ASSERT_TRUE(std::isfinite(v));
        EXPECT_LT(std::fabs(dB(a.peak(0).amplitude / amp)), 0.1) << amp;
    }
}

TEST(SpectrumAnalyzer, AveragesLinearOrExponentialAndHoldsPeaks)
{
    constexpr std::size_t n = 512;
    // Bin 64 lies exactly on the tone, so the Hann-corrected value equals the amplitude.
    const auto at = [](SpectrumAnalyzer& a) { return double(a.amplitude(0)[64]); };
    std::vector<std::vector<float>> x;
    for (double amp : {1.0, 2.0, 3.0, 6.0})
        x.push_back(signal(n, {{64.0, amp}}));

    SpectrumAnalyzer lin;
    lin.setSettings({WindowFunction::Hann, true, 2, Averaging::Linear, false});
    lin.add(0, x[0].data(), n);
    EXPECT_NEAR(at(lin), 1.0, 1e-4);
    lin.add(0, x[1].data(), n);
    // Linear over 2: (1+2)/2 = 1.5, then (2+3)/2 = 2.5.
    EXPECT_NEAR(at(lin), 1.5, 1e-4);
    lin.add(0, x[2].data(), n);
    EXPECT_NEAR(at(lin), 2.5, 1e-4);  // the first has left the last two
    EXPECT_EQ(lin.averaged(0), 2);

    SpectrumAnalyzer ex;
    ex.setSettings({WindowFunction::Hann, true, 2, Averaging::Exponential, false});
    ex.add(0, x[0].data(), n);
    ex.add(0, x[1].data(), n);
    EXPECT_NEAR(at(ex), 1.5, 1e-4);
    ex.add(0, x[3].data(), n);
    // Exponential with 2 weighs each new spectrum by 1/2: 1 then 1.5, then 1.5 + (6-1.5)/2 = 3.75.
    EXPECT_NEAR(at(ex), 1.5 + (6.0 - 1.5) / 2, 1e-4);

    SpectrumAnalyzer hold;
    hold.setSettings({WindowFunction::Hann, true, 1, Averaging::Linear, true});
    hold.add(0, x[2].data(), n);
    hold.add(0, x[0].data(), n);
    // Hold keeps the larger 3 over the later 1.
    EXPECT_NEAR(at(hold), 3.0, 1e-4);
    hold.setSettings({WindowFunction::Hann, true, 1, Averaging::Linear, false});
    // No add happens in between, so the latest spectrum is kept beside the held one.
    EXPECT_NEAR(at(hold), 1.0, 1e-4);  // without the hold the latest shows
    hold.setSettings({WindowFunction::Hamming, true, 1, Averaging::Linear, true});
    EXPECT_TRUE(hold.amplitude(0).empty());  // another window starts over
}

TEST(SpectrumAnalyzer, LinearAverageOfLongSpectraStaysInItsMemoryBudget)
{
    SpectrumAnalyzer a;
    // 64 averages of the longest spectra would exceed kAverageBudgetBytes, so the depth is cut
    // below 64.
    a.setSettings({WindowFunction::Hann, true, 64, Averaging::Linear, false});
    std::vector<float> x(kMaxSpectrumPoints, 0.0f);
    x[5] = 1;
    ASSERT_TRUE(a.add(0, x.data(), x.size()));
    const int depth = a.averageDepth(0);
    EXPECT_LT(depth, 64);
    EXPECT_LE(std::size_t(depth) * (kMaxSpectrumPoints / 2 + 1) * sizeof(float),
              SpectrumAnalyzer::kAverageBudgetBytes);
}

TEST(SpectrumLengths, PowersOfTwoOnly)
{
    // Powers of two from a lower bound up to 2^20. 8 is refused, and spectrumLengthFor(15) gives
    // 0, so no valid length is at most 15.
    EXPECT_TRUE(isValidSpectrumLength(256));
    EXPECT_TRUE(isValidSpectrumLength(std::size_t(1) << 20));
    EXPECT_FALSE(isValidSpectrumLength(300));
    EXPECT_FALSE(isValidSpectrumLength(std::size_t(1) << 21));
    EXPECT_FALSE(isValidSpectrumLength(8));
    // spectrumLengthFor gives the largest valid length not above its argument: 1000 gives 512, and
    // 5·2^20 gives 2^20.
    EXPECT_EQ(spectrumLengthFor(1000), 512u);
    EXPECT_EQ(spectrumLengthFor(15), 0u);
    EXPECT_EQ(spectrumLengthFor(std::size_t(5) << 20), std::size_t(1) << 20);

    SpectrumAnalyzer a;
    std::vector<float> x(300, 1.0f);
    EXPECT_FALSE(a.add(0, x.data(), x.size()));
}

TEST(SpectrumData, PointsFromTheChartsAxisOrTheNewest)
{
    LiveModel live;
    for (int i = 0; i < 5000; ++i) {
        const float v = float(i);
        // One channel whose value equals its frame index.
        live.perFrameUpdate(&v, 1);
    }
    const std::size_t size = live.trace(0).size();
    PointRange all = visiblePoints(live, size);
    EXPECT_EQ(all.first, 0u);
    EXPECT_EQ(all.last, 5000u);
    live.bottomAxis().automatic = false;
    // Ranges are half-open: 999.5 rounds up to 1000 and 3000.2 gives the end 3001.
    live.bottomAxis().setMinMax(999.5, 3000.2);
    const PointRange shown = visiblePoints(live, size);
    EXPECT_EQ(shown.first, 1000u);
    EXPECT_EQ(shown.last, 3001u);
    // The 2001 shown points give the largest power of two, 1024, ending at the newest: from 1977
    // to 3001.
    const PointRange used = spectrumPoints(shown);
    EXPECT_EQ(used.size(), 1024u);
    EXPECT_EQ(used.last, 3001u);  // the newest of the shown points
    // With a length of 256, it takes the newest 256 of all points: from 4744.
    EXPECT_EQ(spectrumPoints(all, 256).first, 5000u - 256);
    const auto copy = tracePoints(live.trace(0), used);
    ASSERT_EQ(copy.size(), 1024u);
    EXPECT_EQ(copy.front(), 1977.0f);
    EXPECT_EQ(copy.back(), 3000.0f);
}

// Copies are made a stored run at a time: ranges that start, end or lie across run ends, into a
// buffer that is reused from a longer copy.
TEST(SpectrumData, CopiesAcrossTheTracesStoredRuns)
{
    Trace t;
    // Three full runs plus 5 points, so ranges can cross run ends.
    const std::size_t run = Trace::kRunPoints;
    for (std::size_t i = 0; i < 3 * run + 5; ++i)
        t.append(float(i), std::int32_t(i));
    // Reused: the first case fills it, so later, shorter copies must shrink it.
    std::vector<float> out;
    const PointRange cases[] = {{0, 3 * run + 5}, {run - 1, run + 1}, {run, 2 * run}, {5, 9}, {2 * run + 3, 3 * run + 5},
                                {3 * run, 3 * run + 100}};  // the last runs past the end: cut there
    for (const PointRange& r : cases) {
        tracePoints(t, r, out);
        // The last case runs past the end and is cut at t.size().
        const std::size_t last = std::min(r.last, t.size());
        ASSERT_EQ(out.size(), last - r.first);
        for (std::size_t i = r.first; i < last; ++i)
            ASSERT_EQ(out[i - r.first], float(i)) << r.first << ".." << r.last;
    }
}

TEST(SpectrumData, FrameRateFromTheCount)
{
    FrameRateMeter m;
    EXPECT_EQ(m.rate(), 0);
    std::int32_t count = 0;
    for (int i = 0; i <= 40; ++i) {  // 10 s at 250 frames each 0.25 s
        // Samples are (seconds, count): 250 frames per 0.25 s is 1000 a second.
        m.sample(i * 0.25, count);
        count += 250;
    }
    EXPECT_NEAR(m.rate(), 1000, 1e-9);
    for (int i = 41; i <= 60; ++i)  // stopped: the last rate stays
        m.sample(i * 0.25, count);
    EXPECT_NEAR(m.rate(), 1000, 1e-9);
    // The count falling back is taken as a clear, and 125 per 0.25 s then gives 500.
    count = 0;  // cleared, then 500 frames a second
    for (int i = 61; i <= 80; ++i) {
        m.sample(i * 0.25, count);
        count += 125;
    }
    EXPECT_NEAR(m.rate(), 500, 1e-9);
}

TEST(SpectrumData, SampleRateChoice)
{
    struct Case {
        RateSource source;
        double measured, typed;
        bool playback;
        double expected;
    } cases[] = {
        {RateSource::Measured, 1000, 250, false, 1000},
        {RateSource::Measured, 0, 250, false, 0},  // nothing measured yet: cycles per frame
        {RateSource::Typed, 1000, 250, false, 250},
        {RateSource::Typed, 1000, 0, false, 0},
        {RateSource::Measured, 1000, 250, true, 250},  // playback: the typed rate
        {RateSource::Measured, 1000, -3, true, 0},
        {RateSource::Typed, 1000, std::numeric_limits<double>::quiet_NaN(), false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseSampleRate(c.source, c.measured, c.typed, c.playback), c.expected);
}

TEST(SpectrumData, TypedRateIsKeptPerPort)
{
    QTemporaryDir dir;
    auto store = createFileSettingsStore(dir.path());
    EXPECT_FALSE(loadSpectrumRate(*store, QStringLiteral("/dev/ttyUSB0")));
    ASSERT_TRUE(saveSpectrumRate(*store, QStringLiteral("/dev/ttyUSB0"), 1234.5));
    ASSERT_TRUE(saveSpectrumRate(*store, QStringLiteral("COM3"), 50));
    // A new store on the same folder reads the rates, so they are in the file. An unknown port
    // gives an empty optional.
    auto again = createFileSettingsStore(dir.path());
    EXPECT_EQ(loadSpectrumRate(*again, QStringLiteral("/dev/ttyUSB0")), 1234.5);
    EXPECT_EQ(loadSpectrumRate(*again, QStringLiteral("COM3")), 50.0);
    EXPECT_FALSE(loadSpectrumRate(*again, QStringLiteral("COM4")));
}

// The channels, the source and N are kept for the next run; a stored N that is not offered falls
// back to the default instead of choosing nothing.
TEST(SpectrumData, ChoicesAreKeptAndCheckedWhenRead)
{
    QTemporaryDir dir;
    auto store = createFileSettingsStore(dir.path());
    EXPECT_FALSE(loadSpectrumChoices(*store));
    struct Case {
        SpectrumChoices saved;
        std::uint32_t channels;
        int source, points;
    };
    // Channels are cut to the low ten bits, so 0xFFFFF reads as 0x3FF. Source 7 reads as 0. 65537
    // (not a power of two) and 128 both read as the default 4096.
    const Case cases[] = {
        {{0xF, 1, 65536}, 0xF, 1, 65536},
        {{0x3FF, 0, 1 << 20}, 0x3FF, 0, 1 << 20},
        {{0xFFFFF, 7, 65537}, 0x3FF, 0, 4096},
        {{1, 1, 128}, 1, 1, 4096},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(saveSpectrumChoices(*store, c.saved));
        auto again = createFileSettingsStore(dir.path());
        const auto got = loadSpectrumChoices(*again);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->channels, c.channels);
        EXPECT_EQ(got->source, c.source);
        EXPECT_EQ(got->points, c.points);
    }
}

TEST(SpectrumData, MagnitudeScales)
{
    // Linear ignores the third argument. DbFullScale gives 20·log10(0.5/5) = -20. DbUnit gives
    // 20·log10(10) = 20 without the reference. Zero in dB is infinite.
    EXPECT_DOUBLE_EQ(scaledMagnitude(0.5, MagnitudeScale::Linear, 2), 0.5);
    EXPECT_NEAR(scaledMagnitude(0.5, MagnitudeScale::DbFullScale, 5), -20, 1e-12);
    EXPECT_NEAR(scaledMagnitude(10, MagnitudeScale::DbUnit, 5), 20, 1e-12);
    EXPECT_TRUE(std::isinf(scaledMagnitude(0, MagnitudeScale::DbUnit, 1)));
}

TEST(SpectrumData, CopiedAndSavedTexts)
{
    SpectrumReadout r;
    r.channel = 2;
    r.points = 1024;
    r.invalid = 3;
    r.peakValid = true;
    r.peakFrequency = 12.5;
    r.peakMagnitude = -6.02;
    r.crossingFrequency = 12.49;
    r.crossingPeriod = 80.06;
    // A sample-rate line, a seven-column header, and one row per readout. Channel index 2 prints
    // as CH3.
    const QStringList lines = spectrumReadoutText({r}, 1000, MagnitudeScale::DbFullScale).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("采样率(Hz)\t1000"));
    EXPECT_EQ(lines[1].split('\t').size(), 7);
    EXPECT_EQ(lines[2], QStringLiteral("CH3\t1024\t3\t12.5\t-6.02\t12.49\t80.06"));
    // With rate 0 the rate is written as "未知".
    EXPECT_TRUE(spectrumReadoutText({}, 0, MagnitudeScale::Linear).startsWith(QStringLiteral("采样率(Hz)\t未知")));

    // Length 4 at 100 Hz spaces rows 25 Hz apart. The shorter spectrum leaves an empty cell, -inf
    // is written as "-INF", and lines end in CRLF.
    const QByteArray csv = spectrumCsv({{0, {1.0f, 0.5f, 0.0f}}, {4, {2.0f, -INFINITY}}}, 4, 100, MagnitudeScale::DbUnit);
    EXPECT_EQ(csv, QStringLiteral("频率(Hz),CH1(dB),CH5(dB)\r\n0,1,2\r\n25,0.5,-INF\r\n50,0,\r\n").toUtf8());
    // With rate 0 the frequency column is in cycles per frame.
    EXPECT_TRUE(spectrumCsv({}, 4, 0, MagnitudeScale::Linear).startsWith(QStringLiteral("频率(周期/帧)").toUtf8()));
}
