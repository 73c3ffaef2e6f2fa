#include "acquisition/TextLineDecoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace wmx {

namespace {

enum : std::uint8_t { kOther = 0, kSep = 1, kColon = 2, kEol = 3 };

constexpr std::array<std::uint8_t, 256> makeClasses()
{
    std::array<std::uint8_t, 256> c{};
    c[std::size_t(',')] = c[std::size_t(' ')] = c[std::size_t('\t')] = c[std::size_t(';')] = kSep;
    c[std::size_t(':')] = kColon;
    c[std::size_t('\n')] = c[std::size_t('\r')] = kEol;
    return c;
}
constexpr std::array<std::uint8_t, 256> kClass = makeClasses();

inline std::uint8_t cls(char ch) { return kClass[std::uint8_t(ch)]; }

// strtod in the "C" locale, for what from_chars does not read the way strtod does.
bool strtodC(const char* b, const char* e, double& out)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const std::size_t n = std::size_t(e - b);
    if (n > 255 || !cLocale)
        return false;
    char buf[256];
    std::memcpy(buf, b, n);
    buf[n] = '\0';
    char* stop = nullptr;
    const double v = strtod_l(buf, &stop, cLocale);
    if (stop != buf + n)
        return false;
    out = v;
    return true;
}

bool validUtf8(const unsigned char* p, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        int more;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF)
            more = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            more = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            more = 3;
        else
            return false;
        if (i + std::size_t(more) >= n)
            return false;
        for (int k = 1; k <= more; ++k)
            if ((p[i + std::size_t(k)] & 0xC0) != 0x80)
                return false;
        i += std::size_t(more) + 1;
    }
    return true;
}

// A channel name: printable, no separator or colon, valid UTF-8, and not itself a number.
bool validName(const char* b, const char* e)
{
    const std::size_t n = std::size_t(e - b);
    if (n == 0 || n > kMaxChannelName)
        return false;
    bool high = false;
    for (const char* q = b; q < e; ++q) {
        const auto c = std::uint8_t(*q);
        if (c < 0x20 || c == 0x7F || cls(*q) != kOther)
            return false;
        high |= c >= 0x80;
    }
    if (high && !validUtf8(reinterpret_cast<const unsigned char*>(b), n))
        return false;
    double ignored;
    return !parseCNumber(b, e, ignored);
}

}  // namespace

bool parseCNumber(const char* begin, const char* end, double& out)
{
    if (begin == end)
        return false;
    const char* s = begin;
    if (*s == '+') {  // from_chars takes no '+'
        ++s;
        if (s == end || *s == '+' || *s == '-')
            return false;
    }
    const auto r = std::from_chars(s, end, out);
    if (r.ec == std::errc() && r.ptr == end)
        return true;
    // strtod also reads hexadecimal numbers, and gives ±inf or 0 out of range where from_chars gives up
    const bool hex = std::memchr(s, 'x', std::size_t(end - s)) || std::memchr(s, 'X', std::size_t(end - s));
    if (r.ec != std::errc::result_out_of_range && !hex)
        return false;
    return strtodC(begin, end, out);
}

void TextLineDecoder::reset()
{
    line_.clear();
    cutting_ = false;
    for (std::string& n : names_)
        n.clear();
    named_ = 0;
    header_.clear();
}

void TextLineDecoder::feed(const std::uint8_t* data, std::size_t n, TextLineSink& sink)
{
    const char* p = reinterpret_cast<const char*>(data);
    const char* const end = p + n;
    const char* nl = nullptr;  // the next '\n' at or after p (end: none)
    while (p < end) {
        if (!nl || nl < p) {
            nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            if (!nl)
                nl = end;
        }
        const char* q = static_cast<const char*>(std::memchr(p, '\r', std::size_t(nl - p)));
        if (!q)
            q = nl;
        const std::size_t len = std::size_t(q - p);
        if (cutting_) {
            if (q < end)
                cutting_ = false;  // the cut line ends here
        } else if (line_.size() + len > kMaxTextLine) {
            // never kept whole: its first 4 KiB are the text line, the rest is dropped
            const std::size_t room = kMaxTextLine - line_.size();
            line_.append(p, room);
            ++stats_.cutLines;
            text(line_.data(), line_.size(), sink);
            line_.clear();
            cutting_ = q == end;
        } else if (q == end) {
            line_.append(p, len);
        } else if (line_.empty()) {
            takeLine(p, len, sink);
        } else {
            line_.append(p, len);
            takeLine(line_.data(), line_.size(), sink);
            line_.clear();
        }
        p = q < end ? q + 1 : end;
    }
}

void TextLineDecoder::finish(TextLineSink& sink)
{
    if (!line_.empty())
        takeLine(line_.data(), line_.size(), sink);
    line_.clear();
    cutting_ = false;
}

void TextLineDecoder::text(const char* p, std::size_t n, TextLineSink& sink)
{
    ++stats_.textLines;
    header_.clear();
    sink.onText(std::string_view(p, n));
}

int TextLineDecoder::channelFor(std::string_view name, TextLineSink& sink)
{
    for (int k = 0; k < kTextChannels; ++k)
        if (names_[std::size_t(k)] == name)
            return k;
    if (named_ >= kTextChannels)
        return -1;
    for (int k = 0; k < kTextChannels; ++k) {
        if (names_[std::size_t(k)].empty()) {
            names_[std::size_t(k)] = std::string(name);
            ++named_;
            sink.onChannelName(k, name);
            return k;
        }
    }
    return -1;
}

void TextLineDecoder::takeLine(const char* p, std::size_t n, TextLineSink& sink)
{
    if (!parseLine(p, n, sink))
        text(p, n, sink);
}

// True when the line was taken (a frame, a header candidate, or nothing but separators).
bool TextLineDecoder::parseLine(const char* p, std::size_t n, TextLineSink& sink)
{
    constexpr int kMaxPairs = 32;
    float plain[kTextChannels];
    int plainCount = 0;
    bool extra = false;
    struct Pair {
        const char* name;
        std::size_t len;
        float value;
    };
    Pair pairs[kMaxPairs];
    int pairCount = 0;
    const char* pendingName = nullptr;  // "name:" whose value is the next token
    std::size_t pendingLen = 0;
    // a line of names only may be a header; kept as spans until the line is decided
    const char* wordAt[kTextChannels];
    std::size_t wordLen[kTextChannels];
    int words = 0;
    bool onlyWords = true;

    // a value of its own, or the value of the "name:" before it
    auto takeNumber = [&](double v) {
        onlyWords = false;
        if (pendingName) {
            if (pairCount < kMaxPairs)
                pairs[pairCount++] = {pendingName, pendingLen, float(v)};
            else
                extra = true;
            pendingName = nullptr;
        } else if (plainCount < kTextChannels) {
            plain[plainCount++] = float(v);
        } else {
            extra = true;
        }
    };

    const char* const end = p + n;
    const char* q = p;
    int tokens = 0;
    while (true) {
        while (q < end && cls(*q) == kSep)
            ++q;
        if (q == end)
            break;
        const char* s = q;
        double v;
        if (*s != '+') {
            // Most tokens are plain numbers: read one straight away, and take it when a separator
            // or the line's end follows, instead of scanning the token first.
            const auto r = std::from_chars(s, end, v);
            if (r.ec == std::errc() && (r.ptr == end || cls(*r.ptr) == kSep)) {
                q = r.ptr;
                ++tokens;
                takeNumber(v);
                continue;
            }
        }
        const char* colon = nullptr;
        while (q < end) {
            const std::uint8_t c = cls(*q);
            if (c == kSep)
                break;
            if (c == kColon && !colon)
                colon = q;
            ++q;
        }
        ++tokens;
        if (colon) {
            onlyWords = false;
            if (pendingName || !validName(s, colon))
                return false;
            if (colon + 1 == q) {
                pendingName = s;
                pendingLen = std::size_t(colon - s);
                continue;
            }
            if (!parseCNumber(colon + 1, q, v))
                return false;
            if (pairCount < kMaxPairs)
                pairs[pairCount++] = {s, std::size_t(colon - s), float(v)};
            else
                extra = true;
            continue;
        }
        if (parseCNumber(s, q, v)) {
            takeNumber(v);
            continue;
        }
        if (!onlyWords || words >= kTextChannels || !validName(s, q))
            return false;
        wordAt[words] = s;
        wordLen[words] = std::size_t(q - s);
        ++words;
    }
    if (tokens == 0)
        return true;  // nothing but separators: an empty line
    if (pendingName || (words && !onlyWords))
        return false;
    if (onlyWords) {
        // a header only if the next line carries as many values
        text(p, n, sink);
        for (int k = 0; k < words; ++k)
            header_.emplace_back(wordAt[k], wordLen[k]);
        return true;
    }
    if (plainCount && pairCount)
        return false;  // named and unnamed values on one line: which channel is whose is unclear
    if (plainCount) {
        if (!header_.empty() && int(header_.size()) == plainCount)
            for (const std::string& h : header_)
                channelFor(h, sink);
        header_.clear();
        ++stats_.frames;
        if (extra)
            ++stats_.extraValueLines;
        sink.onValues(plain, plainCount);
        return true;
    }
    header_.clear();
    float values[kTextChannels];
    std::fill(std::begin(values), std::end(values), std::numeric_limits<float>::quiet_NaN());
    int count = 0;
    for (int i = 0; i < pairCount; ++i) {
        const int k = channelFor(std::string_view(pairs[i].name, pairs[i].len), sink);
        if (k < 0) {
            extra = true;
            continue;
        }
        values[k] = pairs[i].value;
        count = std::max(count, k + 1);
    }
    if (extra)
        ++stats_.extraValueLines;
    if (count == 0)
        return true;  // every name beyond the tenth channel: counted, nothing to show
    ++stats_.frames;
    sink.onValues(values, count);
    return true;
}

}  // namespace wmx
