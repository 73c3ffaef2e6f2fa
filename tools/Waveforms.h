#pragma once
// Signals of the simulated device: ten recognisable shapes, a slow attitude pattern on CH1-CH3,
// or (sequence mode) values that encode the frame number so a receiver can check for loss.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace wmx {

class Waveforms {
public:
    // `stamped`: the usual waveforms, with the frame number (mod 2^24) in the lowest mantissa byte
    // of CH1 ... CH3, a change of at most 2^-15 of a value: loss checks on signals that look real.
    Waveforms(int channels, bool sequence, bool stamped = false)
        : channels_(channels), sequence_(sequence), stamped_(stamped && channels >= 3)
    {
    }

    static long long stampOf(const float* values)
    {
        long long n = 0;
        for (int k = 0; k < 3; ++k) {
            std::uint32_t u;
            std::memcpy(&u, &values[k], 4);
            n |= (long long)(u & 0xFF) << (8 * k);
        }
        return n;
    }

    float value(long long frame, int k) const
    {
        const float v = wave(frame, k);
        if (!stamped_ || k >= 3)
            return v;
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        u = (u & ~0xFFu) | std::uint32_t((frame >> (8 * k)) & 0xFF);
        float out;
        std::memcpy(&out, &u, 4);
        return out;
    }

private:
    float wave(long long frame, int k) const
    {
        if (sequence_)
            return float(frame % 16777216);
        const double t = double(frame) / 200.0;  // seconds at the default rate
        const double pi = 3.14159265358979;
        switch (k) {
        case 0: return float(30 * std::sin(2 * pi * t / 8));              // pitch
        case 1: return float(45 * std::sin(2 * pi * t / 11 + 1));         // roll
        case 2: return float(std::fmod(t * 20, 360.0));                  // heading
        case 3: return float(std::sin(2 * pi * t * 2) >= 0 ? 5 : -5);      // square
        case 4: { double ph = std::fmod(t * 1.5, 1.0); return float(ph < 0.5 ? 4 * ph * 10 - 10 : 30 - 40 * ph); } // triangle
        case 5: return float(std::fmod(t * 3, 1.0) * 20 - 10);           // saw
        case 6: return float(((frame * 2654435761u) >> 16 & 0xFFFF) / 65535.0 * 6 - 3);  // noise
        case 7: return float(double((frame / 400) % 5) * 4 - 8);        // steps
        case 8: return float(12 * std::sin(2 * pi * t * 0.7) * std::sin(2 * pi * t * 5));  // beat
        case 9: return float(15 * std::exp(-std::fmod(t, 2.0) * 2) * std::cos(2 * pi * t * 6));  // ring
        default: return float(k);
        }
    }

public:
    void appendFrame(long long frame, std::vector<std::uint8_t>& out) const
    {
        out.push_back('$');
        for (int k = 0; k < channels_; ++k) {
            const float v = value(frame, k);
            std::uint8_t b[4];
            std::memcpy(b, &v, 4);
            out.insert(out.end(), b, b + 4);
        }
        out.push_back(std::uint8_t(4 * channels_ + 1));
    }

private:
    int channels_;
    bool sequence_;
    bool stamped_;
};

}  // namespace wmx
