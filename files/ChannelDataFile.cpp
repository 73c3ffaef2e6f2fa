#include "ChannelDataFile.h"

#include <QIODevice>

#include "files/SafeSave.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace wmx {

namespace {

int parseExponent(const char* p, const char* end)
{
    const bool neg = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    int e = 0;
    for (; p < end; ++p)
        e = e * 10 + (*p - '0');
    return neg ? -e : e;
}

// Significant digits (without trailing zeros) and decimal exponent of v rounded to 15 digits.
// The shortest round-trip digits are exact whenever they have 15 digits or fewer; longer ones are
// rounded here unless they end in an exact tie, where the value's full expansion decides.
int fifteenDigits(double v, char* digits, int& exp10)
{
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const char* p = buf;
    const char* end = res.ptr;
    int nd = 0;
    char all[24];
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.')
            all[nd++] = *p;
    exp10 = parseExponent(p + 1, end);
    if (nd > 15) {
        const bool tie = nd == 16 && all[15] == '5';
        if (tie) {
            res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
            nd = 0;
            for (p = buf; p < res.ptr && *p != 'e'; ++p)
                if (*p != '.')
                    all[nd++] = *p;
            exp10 = parseExponent(p + 1, res.ptr);
        } else {
            const bool up = all[15] >= '5';  // a '5' here has more digits after it
            nd = 15;
            if (up) {
                int i = 14;
                while (i >= 0 && all[i] == '9')
                    all[i--] = '0';
                if (i < 0) {
                    all[0] = '1';
                    ++exp10;
                } else {
                    ++all[i];
                }
            }
        }
    }
    while (nd > 1 && all[nd - 1] == '0')
        --nd;
    std::memcpy(digits, all, std::size_t(nd));
    return nd;
}

}  // namespace

namespace {

char* put(char* o, const char* word)
{
    while (*word)
        *o++ = *word++;
    return o;
}

// Writes one value at o (at most 32 bytes) and returns the new end.
char* writeChannelValue(char* o, double v)
{
    if (std::isnan(v))
        return put(o, "NAN");
    if (std::isinf(v))
        return put(o, v > 0 ? "INF" : "-INF");
    if (v == 0)
        return put(o, std::signbit(v) ? "-0" : "0");  // keeps -0 bit for bit through a round trip
    if (v < 0) {
        *o++ = '-';
        v = -v;
    }
    char digits[16];
    int exp10 = 0;
    const int nd = fifteenDigits(v, digits, exp10);
    const int E = exp10 + 1;
    if (E >= -3 && E <= 15) {
        if (E >= 1) {
            for (int i = 0; i < E; ++i)
                *o++ = i < nd ? digits[i] : '0';
            if (nd > E) {
                *o++ = '.';
                std::memcpy(o, digits + E, std::size_t(nd - E));
                o += nd - E;
            }
        } else {
            *o++ = '0';
            *o++ = '.';
            for (int i = 0; i < -E; ++i)
                *o++ = '0';
            std::memcpy(o, digits, std::size_t(nd));
            o += nd;
        }
    } else {
        *o++ = digits[0];
        if (nd > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, std::size_t(nd - 1));
            o += nd - 1;
        }
        *o++ = 'E';
        o = std::to_chars(o, o + 8, E - 1).ptr;
    }
    return o;
}

}  // namespace

void appendChannelValue(std::string& out, double v)
{
    char text[40];
    out.append(text, writeChannelValue(text, v));
}

std::string formatChannelValue(double v)
{
    std::string s;
    appendChannelValue(s, v);
    return s;
}

namespace {

// Builds the text piece by piece, handing each piece of about a megabyte to `flush`, so that
// saving millions of points never holds the whole text in memory. False when `flush` failed.
template <typename Flush>
bool writeText(const std::array<Trace, kChannels>& traces, Flush&& flush)
{
    constexpr std::size_t kPiece = 1 << 20;
    std::vector<char> buf(kPiece + 64);
    char* const begin = buf.data();
    char* o = begin;
    auto maybeFlush = [&]() -> bool {
        if (std::size_t(o - begin) < kPiece)
            return true;
        const bool ok = flush(std::string_view(begin, std::size_t(o - begin)));
        o = begin;
        return ok;
    };
    std::size_t n = 0;
    for (const Trace& t : traces)
        n = std::max(n, t.size());
    o = put(o, "Wavemonix");
    for (std::size_t i = 1; i <= n; ++i) {
        *o++ = ',';
        o = std::to_chars(o, o + 24, i).ptr;
        if (!maybeFlush())
            return false;
    }
    o = put(o, "\r\n");
    for (int k = 0; k < kChannels; ++k) {
        const Trace& t = traces[std::size_t(k)];
        if (!t.size())
            continue;
        o = put(o, "CH");
        o = std::to_chars(o, o + 4, k + 1).ptr;
        *o++ = ':';
        for (std::size_t i = 0; i < t.size(); ++i) {
            *o++ = ',';
            o = writeChannelValue(o, double(t.at(i)));
            if (!maybeFlush())
                return false;
        }
        o = put(o, "\r\n");
    }
    return o == begin || flush(std::string_view(begin, std::size_t(o - begin)));
}

}  // namespace

std::string channelDataText(const std::array<Trace, kChannels>& traces)
{
    std::string all;
    writeText(traces, [&all](std::string_view piece) {
        all += piece;
        return true;
    });
    return all;
}

bool writeChannelData(QIODevice& device, const std::array<Trace, kChannels>& traces)
{
    return writeText(traces, [&device](std::string_view piece) {
        return device.write(piece.data(), qint64(piece.size())) == qint64(piece.size());
    });
}

QString saveChannelData(const QString& path, const std::array<Trace, kChannels>& traces)
{
    return saveAtomically(path, [&traces](QIODevice& d) { return writeChannelData(d, traces); });
}

namespace {

// The nearest float of a number from_chars found out of range (no sign): infinity when its first
// significant digit stands at 10^0 or above, else zero (a tiny value rounds to zero, a huge one
// to infinity; nothing in between is out of range).
float beyondFloatRange(const char* b, const char* e)
{
    std::int64_t lead = 0;  // decimal exponent of the first significant digit, without the E part
    bool found = false, point = false;
    const char* p = b;
    for (; p < e && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            point = true;
        } else if (!found && *p != '0') {
            found = true;
            if (point)
                --lead;
        } else if (found && !point) {
            ++lead;
        } else if (!found && point) {
            --lead;
        }
    }
    std::int64_t exp = 0;
    if (p < e) {
        ++p;
        const bool neg = p < e && *p == '-';
        if (p < e && (*p == '-' || *p == '+'))
            ++p;
        for (; p < e; ++p)
            exp = std::min<std::int64_t>(exp * 10 + (*p - '0'), std::int64_t(1) << 40);
        if (neg)
            exp = -exp;
    }
    return found && lead + exp >= 0 ? std::numeric_limits<float>::infinity() : 0.0f;
}

}  // namespace

std::optional<float> parseChannelValue(std::string_view cell)
{
    std::size_t b0 = 0, e0 = cell.size();
    while (b0 < e0 && static_cast<unsigned char>(cell[b0]) <= ' ')
        ++b0;
    while (e0 > b0 && static_cast<unsigned char>(cell[e0 - 1]) <= ' ')
        --e0;
    const std::string_view s = cell.substr(b0, e0 - b0);
    if (s.empty())
        return std::nullopt;
    if (s[0] == 'N' || s[0] == 'I' || s[0] == '-') {
        if (s == "NAN")
            return std::numeric_limits<float>::quiet_NaN();
        if (s == "INF")
            return std::numeric_limits<float>::infinity();
        if (s == "-INF")
            return -std::numeric_limits<float>::infinity();
    }
    const char* b = s.data();
    const char* e = b + s.size();
    bool negative = false;
    if (*b == '+' || *b == '-') {
        negative = *b == '-';
        ++b;
    }
    // digits or a point first: from_chars alone would also take "inf", "nan" and their kin
    if (b == e || !((*b >= '0' && *b <= '9') || *b == '.'))
        return std::nullopt;
    float v = 0;
    const auto res = std::from_chars(b, e, v, std::chars_format::general);
    if (res.ptr != e || (res.ec != std::errc() && res.ec != std::errc::result_out_of_range))
        return std::nullopt;
    if (res.ec == std::errc::result_out_of_range)
        v = beyondFloatRange(b, e);
    return negative ? -v : v;
}

}  // namespace wmx
