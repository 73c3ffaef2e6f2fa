/*
 * Builds wire frames and moves floats to and from their raw bits, so tests can compare values bit
 * for bit.
 */
#pragma once
// Builders for wire frames used across the tests.
#include <cstdint>
#include <cstring>
#include <vector>

namespace wmx::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes frame(const std::vector<float>& values)
{
    Bytes b;
    b.push_back('$');
    for (float v : values) {
        std::uint8_t x[4];
        std::memcpy(x, &v, 4);
        b.insert(b.end(), x, x + 4);
    }
    // The byte is 4·n+1, counting the value bytes and itself; three values give 13. It is one
    // byte, so n above 63 wraps.
    b.push_back(std::uint8_t(4 * values.size() + 1));
    return b;
}

inline Bytes& operator+=(Bytes& a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::uint32_t bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

inline float fromBits(std::uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

}  // namespace wmx::test
