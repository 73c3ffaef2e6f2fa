#pragma once
// Magnitude spectra of up to ten channels, computed with a real FFT (KissFFT), windowed, optionally
// with the mean removed, averaged over the last spectra and held at their peaks. No widgets: the
// spectrum window hands it snapshots of the traces and draws what comes out.
//
// Scaling: single-sided amplitude with the window's coherent gain divided out, so a sine of
// amplitude A whose frequency lies on a bin shows A at that bin, whatever the window. Between bins
// a window loses some of the height (scalloping); peak() puts it back from the window's own
// transform, so the peak readout is the tone's amplitude within a small fraction of a dB.
//
// NaN and infinities have no value: they are counted and replaced by the window-weighted mean of
// the finite values, which is zero once the mean is removed, so they never spread over the
// spectrum. Values are scaled by a power of two before the float FFT, so even values near the
// float range neither overflow nor lose the small ones.
//
// Not thread-safe: one thread at a time (the spectrum window lets only its worker touch it).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace wmx {

enum class WindowFunction { Rectangular = 0, Hann, Hamming, BlackmanHarris, FlatTop };
constexpr int kWindowFunctions = 5;

enum class Averaging { Linear = 0, Exponential };

constexpr std::size_t kMinSpectrumPoints = 16;
constexpr std::size_t kMaxSpectrumPoints = std::size_t(1) << 20;
constexpr int kMaxAverages = 64;
constexpr int kSpectrumChannels = 10;

// A power of two from kMinSpectrumPoints to kMaxSpectrumPoints.
bool isValidSpectrumLength(std::size_t n);
// The largest valid length not above `available`; 0 when even the smallest does not fit.
std::size_t spectrumLengthFor(std::size_t available);

// Cosine-sum coefficients: w[n] = sum over m of c[m] cos(2 pi m n / N) (periodic form).
const std::vector<double>& windowCoefficients(WindowFunction w);
// |W(offset)| / W(0): the window's transform `offset` bins from its centre, for an N-point window.
double windowResponse(WindowFunction w, std::size_t n, double offsetBins);

struct SpectrumSettings {
    WindowFunction window = WindowFunction::Hann;
    bool removeMean = true;
    int averages = 1;  // the last `averages` spectra, 1 ... kMaxAverages
    Averaging averaging = Averaging::Linear;
    bool peakHold = false;
    bool operator==(const SpectrumSettings&) const = default;
};

struct SpectrumPeak {
    bool valid = false;
    double bin = 0;        // fractional bin index of the tone
    double amplitude = 0;  // interpolated amplitude, same unit as the samples
};

class SpectrumAnalyzer {
public:
    SpectrumAnalyzer();
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    // Changing anything but peak hold starts the averages over; switching peak hold on starts
    // holding from the current spectrum.
    void setSettings(const SpectrumSettings& s);
    const SpectrumSettings& settings() const { return settings_; }

    // Adds the spectrum of x[0, n) to channel `channel` (0 ... 9); n a valid length. A new n
    // starts that channel over. False (nothing added) when n is not valid or no value is finite.
    bool add(int channel, const float* x, std::size_t n);
    // Forgets the averages and held peaks of every channel (or of one).
    void reset();
    void reset(int channel);

    // What to show for the channel: the average, or the held maximum while peak hold is on.
    // bins() = n / 2 + 1 values, bin k at k / n cycles per sample. Empty before the first add.
    const std::vector<float>& amplitude(int channel) const;
    std::size_t points(int channel) const;  // n of the channel's spectra
    std::size_t bins(int channel) const;
    std::size_t invalidPoints(int channel) const;  // NaN and infinities in the last add
    int averaged(int channel) const;               // spectra in the average now
    int averageDepth(int channel) const;           // spectra a linear average can keep (memory cap)
    // The largest bin (DC left out when the mean is removed), interpolated between bins.
    SpectrumPeak peak(int channel) const;

    // Memory a channel's linear average may take; deeper averages of long spectra are cut to fit.
    static constexpr std::size_t kAverageBudgetBytes = std::size_t(64) << 20;

private:
    struct Plan;
    struct Channel;
    Plan& planFor(std::size_t n);
    void transform(const float* x, std::size_t n, Channel& c, std::vector<float>& out);

    SpectrumSettings settings_;
    std::unique_ptr<Plan> plan_;
    std::array<std::unique_ptr<Channel>, kSpectrumChannels> channels_;
};

// Interpolated peak of an amplitude spectrum of an N-point transform with window `w`, searching
// bins [firstBin, size). Used by SpectrumAnalyzer::peak; exposed for the tests.
SpectrumPeak interpolatedPeak(const std::vector<float>& amplitude, std::size_t n, WindowFunction w,
                              std::size_t firstBin);

}  // namespace wmx
