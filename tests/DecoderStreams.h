#pragma once
// Byte streams of the kinds real firmware sends (frames with text after them, two kinds of frames,
// a boot banner), with the position of every frame in them, and ways to cut them into reads.
#include "FrameBytes.h"

#include <cstdio>
#include <functional>
#include <random>
#include <string>

namespace wmx::test {

struct SentFrame {
    std::uint64_t offset;
    int length;
    float first;  // CH1
};

struct Stream {
    Bytes bytes;
    std::vector<SentFrame> frames;

    // A frame of n values: CH1 carries `first`, the others random bits (any byte, '$' included).
    void addFrame(int n, float first, std::mt19937& rng)
    {
        std::vector<float> v(static_cast<std::size_t>(n));
        v[0] = first;
        for (std::size_t k = 1; k < v.size(); ++k)
            v[k] = fromBits(std::uint32_t(rng()));
        frames.push_back({bytes.size(), 4 * n + 2, first});
        bytes += frame(v);
    }
    // A frame carrying exactly these values.
    void addFrame(const std::vector<float>& v)
    {
        frames.push_back({bytes.size(), 4 * int(v.size()) + 2, v.empty() ? 0.0f : v[0]});
        bytes += frame(v);
    }
    void addText(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    // n random bytes, none of them '$'
    void addGarbage(int n, std::mt19937& rng)
    {
        for (int i = 0; i < n; ++i) {
            std::uint8_t b = std::uint8_t(rng());
            bytes.push_back(b == '$' ? '#' : b);
        }
    }
};

// CH1 of frame i is i itself, so order and completeness can be read back from a saved file.
struct Shape {
    const char* name;
    std::function<Stream(std::mt19937&)> make;
};

inline std::vector<Shape> firmwareShapes()
{
    return {
        {"crlf after every three-value frame",
         [](std::mt19937& rng) {
             Stream s;
             for (int i = 0; i < 2000; ++i) {
                 s.addFrame(3, float(i), rng);
                 s.addText("\r\n");
             }
             return s;
         }},
        {"short debug line after every frame",
         [](std::mt19937& rng) {
             Stream s;
             char line[32];
             for (int i = 0; i < 2000; ++i) {
                 s.addFrame(3, float(i), rng);
                 std::snprintf(line, sizeof line, "t=%d ok\r\n", i * 7);
                 s.addText(line);
             }
             return s;
         }},
        {"debug line after every 50th ten-value frame",
         [](std::mt19937& rng) {
             Stream s;
             for (int i = 0; i < 5000; ++i) {
                 s.addFrame(10, float(i), rng);
                 if (i % 50 == 49)
                     s.addText("ADC overrun\r\n");
             }
             return s;
         }},
        {"three-value and ten-value frames in turn",
         [](std::mt19937& rng) {
             Stream s;
             for (int i = 0; i < 4000; ++i)
                 s.addFrame(i % 2 ? 10 : 3, float(i), rng);
             return s;
         }},
        {"two lengths with short garbage between",
         [](std::mt19937& rng) {
             Stream s;
             for (int i = 0; i < 4000; ++i) {
                 s.addFrame(i % 2 ? 10 : 3, float(i), rng);
                 s.addGarbage(1 + int(rng() % 6), rng);
             }
             return s;
         }},
        {"boot banner, then one-value frames with a newline",
         [](std::mt19937& rng) {
             Stream s;
             s.addText("\r\nBoot v2.1 (c) sensor board\r\nclock 72 MHz, ADC 12 bit\r\nready.\r\n");
             for (int i = 0; i < 1500; ++i) {
                 s.addFrame(1, float(i), rng);
                 s.addText("\n");
             }
             return s;
         }},
        {"ten-value frames, now and then a one-value frame",
         [](std::mt19937& rng) {
             Stream s;
             for (int i = 0; i < 3000; ++i)
                 s.addFrame(i % 7 == 3 ? 1 : 10, float(i), rng);
             return s;
         }},
        {"steady ten-value frames",
         [](std::mt19937& rng) {
             Stream s;
             for (int i = 0; i < 3000; ++i)
                 s.addFrame(10, float(i), rng);
             return s;
         }},
        {"63-value frames with text",
         [](std::mt19937& rng) {
             Stream s;
             for (int i = 0; i < 500; ++i) {
                 s.addFrame(63, float(i), rng);
                 s.addText("--\n");
             }
             return s;
         }},
    };
}

// A device cycling through three frame lengths with no text: more kinds than the decoder keeps in
// mind, so a new length is recognised by the '$' after it each time.
inline Stream threeLengthsInTurn(std::mt19937& rng)
{
    Stream s;
    for (int i = 0; i < 3000; ++i)
        s.addFrame(i % 3 == 0 ? 1 : i % 3 == 1 ? 3 : 10, float(i), rng);
    return s;
}

// Read boundaries: the sizes of consecutive reads that cover the stream.
struct Cutting {
    const char* name;
    std::function<std::vector<std::size_t>(const Stream&, std::mt19937&)> sizes;
};

inline std::vector<Cutting> cuttings()
{
    auto random = [](std::size_t most) {
        return [most](const Stream& s, std::mt19937& rng) {
            std::vector<std::size_t> out;
            for (std::size_t left = s.bytes.size(); left;) {
                const std::size_t n = std::min<std::size_t>(1 + rng() % most, left);
                out.push_back(n);
                left -= n;
            }
            return out;
        };
    };
    return {
        {"whole stream", [](const Stream& s, std::mt19937&) { return std::vector<std::size_t>{s.bytes.size()}; }},
        {"one byte at a time",
         [](const Stream& s, std::mt19937&) { return std::vector<std::size_t>(s.bytes.size(), 1); }},
        {"random reads up to 64 bytes", random(64)},
        {"random reads up to 1024 bytes", random(1024)},
        // a paced device: each frame and the text after it in a read of its own
        {"one read per frame",
         [](const Stream& s, std::mt19937&) {
             std::vector<std::size_t> out;
             std::size_t at = 0;
             for (const SentFrame& f : s.frames) {
                 if (f.offset > at)
                     out.push_back(std::size_t(f.offset) - at);
                 at = std::size_t(f.offset);
             }
             out.push_back(s.bytes.size() - at);
             return out;
         }},
    };
}

}  // namespace wmx::test
