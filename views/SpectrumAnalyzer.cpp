#include "views/SpectrumAnalyzer.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <map>
#include <new>

namespace wmx {

bool isValidSpectrumLength(std::size_t n)
{
    return n >= kMinSpectrumPoints && n <= kMaxSpectrumPoints && std::has_single_bit(n);
}

std::size_t spectrumLengthFor(std::size_t available)
{
    if (available < kMinSpectrumPoints)
        return 0;
    return std::bit_floor(std::min(available, kMaxSpectrumPoints));
}

const std::vector<double>& windowCoefficients(WindowFunction w)
{
    // Periodic (DFT-even) forms. Blackman-Harris: the four-term minimum form (-92 dB side lobes).
    // Flat top: five terms, scalloping under 0.01 dB.
    static const std::vector<double> table[kWindowFunctions] = {
        {1.0},
        {0.5, -0.5},
        {0.54, -0.46},
        {0.35875, -0.48829, 0.14128, -0.01168},
        {0.21557895, -0.41663158, 0.277263158, -0.083578947, 0.006947368},
    };
    return table[std::clamp(int(w), 0, kWindowFunctions - 1)];
}

namespace {

// sum over k < n of exp(-j 2 pi x k / n)
std::complex<double> dirichlet(std::size_t n, double x)
{
    const double dn = double(n);
    const double s = std::sin(M_PI * x / dn);
    if (std::fabs(s) < 1e-15)
        return {dn, 0};
    return std::polar(std::sin(M_PI * x) / s, -M_PI * x * (dn - 1) / dn);
}

}  // namespace

double windowResponse(WindowFunction w, std::size_t n, double offsetBins)
{
    const std::vector<double>& c = windowCoefficients(w);
    std::complex<double> sum = c[0] * dirichlet(n, offsetBins);
    for (std::size_t m = 1; m < c.size(); ++m)
        sum += 0.5 * c[m] * (dirichlet(n, offsetBins - double(m)) + dirichlet(n, offsetBins + double(m)));
    return std::abs(sum) / (c[0] * double(n));
}

SpectrumPeak interpolatedPeak(const std::vector<float>& amplitude, std::size_t n, WindowFunction w,
                              std::size_t firstBin)
{
    SpectrumPeak p;
    std::size_t best = amplitude.size();
    float top = 0;
    for (std::size_t k = firstBin; k < amplitude.size(); ++k)
        if (amplitude[k] > top) {  // NaN never wins
            top = amplitude[k];
            best = k;
        }
    if (best == amplitude.size())
        return p;
    // A DC component leaks into the bins of the window's main lobe, doubled there by the
    // single-sided scale (the flat top's first bin shows twice the DC value): a largest bin no
    // higher than that leakage is the DC component itself.
    const std::size_t lobe = windowCoefficients(w).size();
    if (firstBin == 0 && best > 0 && best < lobe &&
        top <= 2 * amplitude[0] * windowResponse(w, n, double(best)) * 1.001 + 1e-30)
        best = 0, top = amplitude[0];
    p.valid = true;
    p.bin = double(best);
    p.amplitude = top;
    if (best == 0 || best + 1 >= amplitude.size())
        return p;
    // The tone lies towards the larger neighbour, delta bins away. The ratio of the neighbour to
    // the peak bin is the ratio of the window's transform at (1 - delta) and delta, which grows
    // with delta over the main lobe: solve it by bisection.
    const double left = amplitude[best - 1], right = amplitude[best + 1];
    const int side = right >= left ? 1 : -1;
    const double ratio = std::max(left, right) / double(top);
    auto g = [&](double d) { return windowResponse(w, n, 1 - d) / windowResponse(w, n, d); };
    double delta = 0;
    if (ratio >= 1) {
        delta = 0.5;
    } else if (ratio > g(0)) {
        double lo = 0, hi = 0.5;
        for (int i = 0; i < 40; ++i) {
            const double mid = 0.5 * (lo + hi);
            (g(mid) < ratio ? lo : hi) = mid;
        }
        delta = 0.5 * (lo + hi);
    }
    p.bin = double(best) + side * delta;
    p.amplitude = double(top) / windowResponse(w, n, delta);
    return p;
}

struct SpectrumAnalyzer::Plan {
    std::size_t n = 0;
    kiss_fftr_cfg cfg = nullptr;
    WindowFunction window = WindowFunction::Rectangular;
    std::vector<float> w;  // empty until a window is asked for
    double windowSum = 0;
    std::vector<float> in;
    std::vector<kiss_fft_cpx> out;

    explicit Plan(std::size_t size) : n(size), in(size), out(size / 2 + 1)
    {
        cfg = kiss_fftr_alloc(int(size), 0, nullptr, nullptr);
        if (!cfg)
            throw std::bad_alloc();
    }
    ~Plan() { kiss_fftr_free(cfg); }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;

    void useWindow(WindowFunction f)
    {
        if (!w.empty() && window == f)
            return;
        const std::vector<double>& c = windowCoefficients(f);
        w.resize(n);
        windowSum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            double v = c[0];
            for (std::size_t m = 1; m < c.size(); ++m)
                v += c[m] * std::cos(2 * M_PI * double(m) * double(i) / double(n));
            w[i] = float(v);
            windowSum += double(w[i]);
        }
        window = f;
    }
};

struct SpectrumAnalyzer::Channel {
    std::size_t n = 0;
    std::size_t invalid = 0;
    std::vector<float> latest;  // the newest single spectrum
    // linear average: a ring of the last spectra and their running sum
    std::vector<std::vector<float>> ring;
    std::size_t ringPos = 0;
    std::vector<double> sum;
    int depth = 1;
    int count = 0;  // spectra in the average
    std::vector<float> average;
    std::vector<float> held;

    void clear()
    {
        ring.clear();
        ringPos = 0;
        sum.clear();
        count = 0;
        average.clear();
        held.clear();
    }
};

SpectrumAnalyzer::SpectrumAnalyzer()
{
    for (auto& c : channels_)
        c = std::make_unique<Channel>();
}

SpectrumAnalyzer::~SpectrumAnalyzer() = default;

void SpectrumAnalyzer::setSettings(const SpectrumSettings& s)
{
    SpectrumSettings next = s;
    next.averages = std::clamp(next.averages, 1, kMaxAverages);
    SpectrumSettings a = settings_, b = next;
    a.peakHold = b.peakHold = false;
    const bool restart = !(a == b);
    const bool holdOn = next.peakHold && !settings_.peakHold;
    settings_ = next;
    if (restart)
        reset();
    else if (holdOn)
        for (auto& c : channels_)
            c->held = c->average;
}

void SpectrumAnalyzer::reset()
{
    for (int k = 0; k < kSpectrumChannels; ++k)
        reset(k);
}

void SpectrumAnalyzer::reset(int channel)
{
    channels_[std::size_t(channel)]->clear();
}

SpectrumAnalyzer::Plan& SpectrumAnalyzer::planFor(std::size_t n)
{
    if (!plan_ || plan_->n != n)
        plan_ = std::make_unique<Plan>(n);
    plan_->useWindow(settings_.window);
    return *plan_;
}

void SpectrumAnalyzer::transform(const float* x, std::size_t n, Channel& c, std::vector<float>& out)
{
    Plan& p = planFor(n);
    const float* w = p.w.data();
    // The window-weighted mean of the finite values: removing it leaves the DC bin at zero, and it
    // stands in for the values that have none. Without NaN or infinities the window's sum is known
    // and four interleaved sums keep the pass as quick as the transform's own (one chain of
    // dependent additions would not); a value without one shows as a sum that is not finite.
    double wxs[4] = {}, plain[4] = {};
    float lo = INFINITY, hi = -INFINITY;
    for (std::size_t i = 0; i < n; i += 4) {  // n is a power of two from 16 up
        const float v0 = x[i], v1 = x[i + 1], v2 = x[i + 2], v3 = x[i + 3];
        wxs[0] += double(w[i]) * double(v0);
        wxs[1] += double(w[i + 1]) * double(v1);
        wxs[2] += double(w[i + 2]) * double(v2);
        wxs[3] += double(w[i + 3]) * double(v3);
        plain[0] += double(v0);
        plain[1] += double(v1);
        plain[2] += double(v2);
        plain[3] += double(v3);
        lo = std::min(lo, std::min(std::min(v0, v1), std::min(v2, v3)));
        hi = std::max(hi, std::max(std::max(v0, v1), std::max(v2, v3)));
    }
    double ws = p.windowSum, wx = (wxs[0] + wxs[1]) + (wxs[2] + wxs[3]);
    double sum = (plain[0] + plain[1]) + (plain[2] + plain[3]);
    std::size_t invalid = 0;
    if (!std::isfinite(sum)) {
        ws = wx = sum = 0;
        lo = INFINITY, hi = -INFINITY;
        for (std::size_t i = 0; i < n; ++i) {
            const float v = x[i];
            if (!std::isfinite(v)) {
                ++invalid;
                continue;
            }
            ws += double(w[i]);
            wx += double(w[i]) * double(v);
            sum += double(v);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    c.invalid = invalid;
    if (invalid == n)
        return;
    const double mean = ws > 0 ? wx / ws : sum / double(n - invalid);
    const double centre = settings_.removeMean ? mean : 0.0;
    const double reach = std::max({std::fabs(double(lo) - centre), std::fabs(double(hi) - centre),
                                   std::fabs(mean - centre)});
    if (!(reach > 0)) {
        out.assign(n / 2 + 1, 0.0f);  // all values equal the removed mean
        return;
    }
    int exponent = 0;
    std::frexp(reach, &exponent);
    const double scale = std::ldexp(1.0, -exponent);  // largest value just under 1
    float* in = p.in.data();
    if (invalid == 0) {
        // In float: the difference of two floats is rounded once, as it was in double, and the
        // power-of-two scale is exact; only the centre moves by less than half its last bit,
        // which the DC bin alone sees.
        const float cf = float(centre), sf = float(scale);
        for (std::size_t i = 0; i < n; ++i)
            in[i] = (x[i] - cf) * sf * w[i];
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const double v = std::isfinite(x[i]) ? double(x[i]) : mean;
            in[i] = float((v - centre) * scale) * w[i];
        }
    }
    kiss_fftr(p.cfg, in, p.out.data());
    // Scaled inputs are below 1, so |X| stays below n and its square far inside the float range.
    const double edge = 1.0 / (p.windowSum * scale);
    const float inner = float(2 * edge);
    const kiss_fft_cpx* f = p.out.data();
    out.resize(n / 2 + 1);
    float* o = out.data();
    for (std::size_t k = 0; k <= n / 2; ++k)
        o[k] = std::sqrt(f[k].r * f[k].r + f[k].i * f[k].i) * inner;
    o[0] = float(std::sqrt(double(f[0].r) * f[0].r + double(f[0].i) * f[0].i) * edge);
    o[n / 2] = float(std::sqrt(double(f[n / 2].r) * f[n / 2].r + double(f[n / 2].i) * f[n / 2].i) * edge);
}

bool SpectrumAnalyzer::add(int channel, const float* x, std::size_t n)
{
    if (channel < 0 || channel >= kSpectrumChannels || !isValidSpectrumLength(n))
        return false;
    Channel& c = *channels_[std::size_t(channel)];
    if (c.n != n) {
        c.clear();
        c.n = n;
    }
    transform(x, n, c, c.latest);
    if (c.invalid == n)
        return false;
    const std::size_t bins = n / 2 + 1;
    const int wanted = settings_.averages;
    if (wanted <= 1) {
        c.average.swap(c.latest);  // the old buffer takes the next transform
        c.count = 1;
    } else if (settings_.averaging == Averaging::Exponential) {
        if (c.count == 0) {
            c.average = c.latest;
        } else {
            // 1/count while filling, so the start is not pulled towards zero
            const float a = 1.0f / float(std::min(c.count + 1, wanted));
            for (std::size_t k = 0; k < bins; ++k)
                c.average[k] += a * (c.latest[k] - c.average[k]);
        }
        c.count = std::min(c.count + 1, wanted);
    } else {
        c.depth = std::clamp(int(kAverageBudgetBytes / (bins * sizeof(float))), 1, wanted);
        if (c.ring.size() != std::size_t(c.depth)) {
            c.ring.assign(std::size_t(c.depth), {});
            c.ringPos = 0;
            c.count = 0;
            c.sum.assign(bins, 0.0);
        }
        std::vector<float>& slot = c.ring[c.ringPos];
        if (!slot.empty())
            for (std::size_t k = 0; k < bins; ++k)
                c.sum[k] -= slot[k];
        slot = c.latest;
        c.ringPos = (c.ringPos + 1) % c.ring.size();
        c.count = std::min(c.count + 1, c.depth);
        if (c.ringPos == 0) {
            // once per turn of the ring, sum afresh: a large spectrum leaving must not leave
            // rounding behind in the small ones
            std::fill(c.sum.begin(), c.sum.end(), 0.0);
            for (const auto& s : c.ring)
                for (std::size_t k = 0; k < bins; ++k)
                    c.sum[k] += s[k];
        } else {
            for (std::size_t k = 0; k < bins; ++k)
                c.sum[k] += slot[k];
        }
        c.average.resize(bins);
        const double inv = 1.0 / c.count;
        for (std::size_t k = 0; k < bins; ++k)
            c.average[k] = float(std::max(0.0, c.sum[k] * inv));
    }
    if (settings_.peakHold) {
        if (c.held.size() != bins)
            c.held = c.average;
        else
            for (std::size_t k = 0; k < bins; ++k)
                c.held[k] = std::max(c.held[k], c.average[k]);
    }
    return true;
}

const std::vector<float>& SpectrumAnalyzer::amplitude(int channel) const
{
    const Channel& c = *channels_[std::size_t(channel)];
    return settings_.peakHold && !c.held.empty() ? c.held : c.average;
}

std::size_t SpectrumAnalyzer::points(int channel) const
{
    return channels_[std::size_t(channel)]->n;
}

std::size_t SpectrumAnalyzer::bins(int channel) const
{
    return amplitude(channel).size();
}

std::size_t SpectrumAnalyzer::invalidPoints(int channel) const
{
    return channels_[std::size_t(channel)]->invalid;
}

int SpectrumAnalyzer::averaged(int channel) const
{
    return channels_[std::size_t(channel)]->count;
}

int SpectrumAnalyzer::averageDepth(int channel) const
{
    const Channel& c = *channels_[std::size_t(channel)];
    if (settings_.averaging == Averaging::Exponential || settings_.averages <= 1 || c.n == 0)
        return settings_.averages;
    return std::clamp(int(kAverageBudgetBytes / ((c.n / 2 + 1) * sizeof(float))), 1, settings_.averages);
}

SpectrumPeak SpectrumAnalyzer::peak(int channel) const
{
    return interpolatedPeak(amplitude(channel), points(channel), settings_.window, settings_.removeMean ? 1 : 0);
}

}  // namespace wmx
