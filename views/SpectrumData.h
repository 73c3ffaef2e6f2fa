#pragma once
// What the spectrum window needs besides the transform, without widgets: which points of a trace
// to take, the sample rate (measured from the frame count or typed per port), the frequency and
// magnitude scales, and the texts it copies and saves.
#include "display/LiveModel.h"
#include "views/SpectrumAnalyzer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace wmx {

class SettingsStore;

// Index range [first, last) of a trace.
struct PointRange {
    std::size_t first = 0, last = 0;
    std::size_t size() const { return last > first ? last - first : 0; }
};

// The points shown on the main chart (point i sits at position i), clipped to `size`, the way the
// chart reads its bottom axis: all points while it scales itself, else its bounds.
PointRange visiblePoints(const LiveModel& live, std::size_t size);
// The newest spectrum length's worth of `range`: its last spectrumLengthFor(range.size()) points,
// capped at `wanted` when that is set.
PointRange spectrumPoints(PointRange range, std::size_t wanted = 0);
// A copy of the points [r.first, r.last) of the trace, through its reading interface only.
std::vector<float> tracePoints(const Trace& t, PointRange r);
// The same into `out`, whose memory is kept for the next copy.
void tracePoints(const Trace& t, PointRange r, std::vector<float>& out);

// Frames a second from the frame count read now and then: the count's growth over the last
// few seconds. A count that goes back (a clear) starts over; while the count stands still (port
// closed, display paused) the last rate is kept.
class FrameRateMeter {
public:
    static constexpr double kSpanSeconds = 4;
    static constexpr double kMinSpanSeconds = 0.5;
    void sample(double seconds, std::int32_t frameCount);
    double rate() const { return rate_; }  // 0 until measured
    void reset();

private:
    struct Point {
        double t;
        std::int64_t count;
    };
    std::deque<Point> points_;
    std::int32_t last_ = 0;
    std::int64_t total_ = 0;
    double rate_ = 0;
    bool stalled_ = false;
};

enum class RateSource { Measured = 0, Typed };

// Samples a second for the frequency axis; 0: unknown (the axis is in cycles per frame). A
// playback's pace is the program's, not the device's, so playback takes the typed rate.
double chooseSampleRate(RateSource source, double measured, double typed, bool playback);

// The stored typed rate of a port: one float per port name.
QString spectrumRateSetting(const QString& portName);
std::optional<double> loadSpectrumRate(SettingsStore& s, const QString& portName);
bool saveSpectrumRate(SettingsStore& s, const QString& portName, double rate);

// What the window shows, kept from one run to the next: the channels (bit 0 = CH1), the data source
// (0: the points visible on the main chart, 1: the last N points) and N.
struct SpectrumChoices {
    std::uint32_t channels = 1;
    int source = 0;
    int points = 4096;
    bool operator==(const SpectrumChoices&) const = default;
};
std::optional<SpectrumChoices> loadSpectrumChoices(SettingsStore& s);
bool saveSpectrumChoices(SettingsStore& s, const SpectrumChoices& c);

enum class MagnitudeScale { Linear = 0, DbFullScale, DbUnit };
// The shown value of an amplitude: itself, dB against the full scale (a full-scale sine reads
// 0 dBFS) or dB against 1. Zero reads as -inf.
double scaledMagnitude(double amplitude, MagnitudeScale scale, double fullScale);
QString magnitudeUnit(MagnitudeScale scale);  // "", "dBFS", "dB"

// Frequency of a (fractional) bin of an n-point spectrum: Hz at `rate`, else cycles per frame.
inline double binFrequency(double bin, std::size_t n, double rate)
{
    return n ? bin / double(n) * (rate > 0 ? rate : 1.0) : 0.0;
}

// One shown channel's readouts.
struct SpectrumReadout {
    int channel = 0;  // 0 ... 9
    std::size_t points = 0;
    std::size_t invalid = 0;
    bool peakValid = false;
    double peakFrequency = 0;
    double peakMagnitude = 0;       // in the chosen scale
    double crossingFrequency = 0;   // from the band statistics' crossings; 0 when unknown
    double crossingPeriod = 0;      // points per cycle
};

// Tab-separated lines: the rate, a header, one line per channel.
QString spectrumReadoutText(const std::vector<SpectrumReadout>& rows, double rate, MagnitudeScale scale);

// "频率" and one column per channel, one line per bin; frequencies of the first channel's length.
struct SpectrumColumn {
    int channel = 0;
    std::vector<float> magnitude;  // in the chosen scale
};
QByteArray spectrumCsv(const std::vector<SpectrumColumn>& columns, std::size_t n, double rate,
                       MagnitudeScale scale);

}  // namespace wmx
