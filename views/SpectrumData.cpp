/*
 * Turns the main chart's state and the trace storage into the points the spectrum window feeds
 * SpectrumAnalyzer, and turns its results back into readouts and files. visiblePoints picks the
 * shown index range, spectrumPoints trims it to a power-of-two length ending at its newest point,
 * and tracePoints copies that range chunk by chunk. FrameRateMeter and chooseSampleRate supply the
 * rate that binFrequency scales bins by. The settings functions each open the SettingsStore, read
 * or write, then close it; the text and CSV builders write non-finite values as empty cells or as
 * words.
 */
#include "views/SpectrumData.h"

#include "app/SettingsStore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace wmx {

PointRange visiblePoints(const LiveModel& live, std::size_t size)
{
    PointRange r;
    if (size == 0)
        return r;
    const Axis& a = live.bottomAxis();
    if (a.automatic) {
        r.last = size;
        return r;
    }
    const double lo = std::min(a.minimum(), a.maximum()), hi = std::max(a.minimum(), a.maximum());
    // Fails when either bound is NaN, which returns the empty range.
    if (!(lo <= hi))
        return r;
    const double n = double(size);
    // Point i sits at position i, so a manual axis covers ceil(lo) through floor(hi): bounds 2.5
    // and 9.2 with size 100 give [3, 10).
    r.first = std::size_t(std::clamp(std::ceil(lo), 0.0, n));
    // Taking the max with first keeps last >= first: bounds 150 and 200 with size 100 give the
    // empty range [100, 100) rather than an inverted one.
    r.last = std::max(r.first, std::size_t(std::clamp(std::floor(hi) + 1, 0.0, n)));
    return r;
}

PointRange spectrumPoints(PointRange range, std::size_t wanted)
{
    std::size_t avail = range.size();
    if (wanted)
        avail = std::min(avail, wanted);
    // n is 0 when fewer than kMinSpectrumPoints fit, giving the empty range [last, last). For [3,
    // 5003) n is 4096, so [907, 5003); with wanted 1000 it is 512, so [4491, 5003).
    const std::size_t n = spectrumLengthFor(avail);
    return {range.last - n, range.last};
}

void tracePoints(const Trace& t, PointRange r, std::vector<float>& out)
{
    // Clipping to the trace's size keeps the copy inside it; out is sized from the clipped range.
    r.last = std::min(r.last, t.size());
    out.resize(r.size());
    for (std::size_t i = r.first; i < r.last;) {  // a chunk's run at a time
        // Each memcpy stays inside one chunk of Trace::kRunPoints points. With a chunk size of
        // 1024, i = 1000 and last = 3000, the first run is 24 points and the later runs are whole
        // chunks up to last.
        const std::size_t run = std::min(r.last, (i / Trace::kRunPoints + 1) * Trace::kRunPoints) - i;
        std::memcpy(out.data() + (i - r.first), t.pointsFrom(i), run * sizeof(float));
        i += run;
    }
}

std::vector<float> tracePoints(const Trace& t, PointRange r)
{
    std::vector<float> out;
    tracePoints(t, r, out);
    return out;
}

// points_ holds (time, cumulative count) pairs; the rate is the count's growth from the oldest
// pair to the newest.
void FrameRateMeter::sample(double seconds, std::int32_t frameCount)
{
    // A count that went back (a clear) or stood still (a pause, a closed port) starts the span
    // over at the first sample that sees frames again, so a gap never lowers the rate.
    const bool restart = points_.empty() || frameCount < last_ || seconds < points_.back().t;
    const bool still = !restart && frameCount == last_;
    // Also clearing on the first sample after a still one drops the stall, so the new span starts
    // where frames resume. rate_ keeps its old value until that span is long enough.
    if (restart || still || stalled_) {
        points_.clear();
        total_ = 0;
    } else {
        // The count did not go back here, so the difference is non-negative; the 64-bit total_
        // only grows.
        total_ += std::int64_t(frameCount) - last_;
    }
    stalled_ = still;
    last_ = frameCount;
    points_.push_back({seconds, total_});
    // Drops the front while the second point is already kSpanSeconds old. With samples at 0, 1,
    // ... 6 s, this keeps 2 s to 6 s, a span of exactly 4 s.
    while (points_.size() > 2 && seconds - points_[1].t >= kSpanSeconds)
        points_.pop_front();
    const Point& a = points_.front();
    const Point& b = points_.back();
    // rate_ changes only over at least kMinSpanSeconds with some growth; otherwise it keeps its
    // last value (0 after reset).
    if (b.t - a.t >= kMinSpanSeconds && b.count > a.count)
        rate_ = double(b.count - a.count) / (b.t - a.t);
}

void FrameRateMeter::reset()
{
    points_.clear();
    total_ = 0;
    rate_ = 0;
    stalled_ = false;
}

double chooseSampleRate(RateSource source, double measured, double typed, bool playback)
{
    // Non-finite and non-positive values become 0, the unknown rate. A bad typed rate gives 0 and
    // never falls back to the measured one.
    const auto usable = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    if (playback || source == RateSource::Typed)
        return usable(typed);
    return usable(measured);
}

QString spectrumRateSetting(const QString& portName)
{
    return QStringLiteral("Spectrum-Rate-") + portName;
}

std::optional<double> loadSpectrumRate(SettingsStore& s, const QString& portName)
{
    if (!s.open())
        return std::nullopt;
    const std::optional<double> v = s.readFloat(spectrumRateSetting(portName));
    s.close();
    // NaN, infinite, zero and negative stored rates read as absent.
    if (v && std::isfinite(*v) && *v > 0)
        return v;
    return std::nullopt;
}

bool saveSpectrumRate(SettingsStore& s, const QString& portName, double rate)
{
    if (!s.open())
        return false;
    s.writeFloat(spectrumRateSetting(portName), rate);
    return s.close();
}

namespace {
const QString kChoiceChannels = QStringLiteral("Spectrum-Channels");
const QString kChoiceSource = QStringLiteral("Spectrum-Source");
const QString kChoicePoints = QStringLiteral("Spectrum-Points");
}  // namespace

std::optional<SpectrumChoices> loadSpectrumChoices(SettingsStore& s)
{
    if (!s.open())
        return std::nullopt;
    const auto channels = s.readInt(kChoiceChannels);
    const auto source = s.readInt(kChoiceSource);
    const auto points = s.readInt(kChoicePoints);
    s.close();
    // No channel entry means nothing was stored, so there are no choices at all.
    if (!channels)
        return std::nullopt;
    SpectrumChoices c;
    // Keeps only the low ten bits, one per channel.
    c.channels = *channels & 0x3FFu;
    // Any other source leaves the default 0.
    if (source && *source <= 1)
        c.source = int(*source);
    // a power of two in the offered range, else the default
    if (points && *points >= 256 && *points <= kMaxSpectrumPoints && (*points & (*points - 1)) == 0)
        c.points = int(*points);
    return c;
}

bool saveSpectrumChoices(SettingsStore& s, const SpectrumChoices& c)
{
    if (!s.open())
        return false;
    s.writeInt(kChoiceChannels, c.channels);
    s.writeInt(kChoiceSource, std::uint32_t(c.source));
    s.writeInt(kChoicePoints, std::uint32_t(c.points));
    return s.close();
}

double scaledMagnitude(double amplitude, MagnitudeScale scale, double fullScale)
{
    switch (scale) {
    case MagnitudeScale::DbFullScale:
        // A non-positive fullScale falls back to 1, so dBFS then equals dB. Amplitude 0.5 against
        // 1 gives about -6.02.
        return 20 * std::log10(amplitude / (fullScale > 0 ? fullScale : 1.0));
    case MagnitudeScale::DbUnit:
        return 20 * std::log10(amplitude);
    default:
        return amplitude;
    }
}

QString magnitudeUnit(MagnitudeScale scale)
{
    switch (scale) {
    case MagnitudeScale::DbFullScale:
        return QStringLiteral("dBFS");
    case MagnitudeScale::DbUnit:
        return QStringLiteral("dB");
    default:
        return QString();
    }
}

namespace {

QString copied(double v)
{
    // Ten significant digits; a non-finite value gives an empty cell.
    return std::isfinite(v) ? QString::number(v, 'g', 10) : QString();
}

void appendNumber(QByteArray& out, double v)
{
    if (std::isnan(v)) {
        out += "NAN";
    } else if (std::isinf(v)) {
        out += v > 0 ? "INF" : "-INF";
    } else {
        char buf[32];
        // to_chars with no format writes the shortest form that reads back to the same double,
        // independent of locale.
        const auto res = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, int(res.ptr - buf));
    }
}

QString frequencyHeader(double rate)
{
    // The unit follows binFrequency: Hz when the rate is known, else cycles per frame.
    return rate > 0 ? QStringLiteral("频率(Hz)") : QStringLiteral("频率(周期/帧)");
}

QString magnitudeHeader(MagnitudeScale scale)
{
    const QString unit = magnitudeUnit(scale);
    return unit.isEmpty() ? QStringLiteral("峰值幅度") : QStringLiteral("峰值幅度(%1)").arg(unit);
}

}  // namespace

QString spectrumReadoutText(const std::vector<SpectrumReadout>& rows, double rate, MagnitudeScale scale)
{
    QStringList lines;
    lines << QStringLiteral("采样率(Hz)\t%1").arg(rate > 0 ? copied(rate) : QStringLiteral("未知"));
    const QString f = rate > 0 ? QStringLiteral("(Hz)") : QStringLiteral("(周期/帧)");
    lines << QStringList{QStringLiteral("通道"), QStringLiteral("点数"), QStringLiteral("无效点"),
                         QStringLiteral("峰值频率") + f, magnitudeHeader(scale),
                         QStringLiteral("过零频率") + f, QStringLiteral("周期(点)")}
                 .join('\t');
    // Channels are shown 1-based. Peak cells stay empty when no peak is valid, and crossing cells
    // stay empty unless positive.
    for (const SpectrumReadout& r : rows)
        lines << QStringList{QStringLiteral("CH%1").arg(r.channel + 1), QString::number(r.points),
                             QString::number(r.invalid), r.peakValid ? copied(r.peakFrequency) : QString(),
                             r.peakValid ? copied(r.peakMagnitude) : QString(),
                             r.crossingFrequency > 0 ? copied(r.crossingFrequency) : QString(),
                             r.crossingPeriod > 0 ? copied(r.crossingPeriod) : QString()}
                     .join('\t');
    return lines.join('\n');
}

QByteArray spectrumCsv(const std::vector<SpectrumColumn>& columns, std::size_t n, double rate,
                       MagnitudeScale scale)
{
    QByteArray out;
    out += frequencyHeader(rate).toUtf8();
    const QString unit = magnitudeUnit(scale);
    for (const SpectrumColumn& c : columns) {
        out += ',';
        out += QStringLiteral("CH%1").arg(c.channel + 1).toUtf8();
        if (!unit.isEmpty())
            out += QStringLiteral("(%1)").arg(unit).toUtf8();
    }
    out += "\r\n";
    // Rows run to the longest column, and a shorter column leaves empty cells after its end. Every
    // frequency is computed from n.
    std::size_t bins = 0;
    for (const SpectrumColumn& c : columns)
        bins = std::max(bins, c.magnitude.size());
    // A rough guess of about 12 bytes for the frequency and 14 per channel for each row, made to
    // avoid growing the array row by row.
    out.reserve(out.size() + qsizetype(bins * (12 + 14 * columns.size())));
    for (std::size_t k = 0; k < bins; ++k) {
        appendNumber(out, binFrequency(double(k), n, rate));
        for (const SpectrumColumn& c : columns) {
            out += ',';
            if (k < c.magnitude.size())
                appendNumber(out, double(c.magnitude[k]));
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace wmx
