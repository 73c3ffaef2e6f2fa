#include "ChannelDataFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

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
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return f.errorString();
    if (!writeChannelData(f, traces)) {
        const QString why = f.errorString();
        f.cancelWriting();
        return why;
    }
    if (!f.commit())
        return f.errorString();
    return {};
}

namespace {

// Fields of one line of `text` [begin, end), appended to `row`; quoted fields with doubled quotes
// are copied unquoted to `extra`.
void splitLine(const char* text, std::size_t textSize, std::string& extra, std::size_t begin, std::size_t end,
               std::vector<ChannelDataGrid::Span>& row)
{
    auto blank = [&](std::size_t at) { return static_cast<unsigned char>(text[at]) <= ' '; };
    std::size_t i = begin;
    auto skipBlanks = [&] {
        while (i < end && blank(i))
            ++i;
    };
    skipBlanks();
    while (i < end) {
        if (text[i] == '"') {
            std::string field;
            bool copied = false;
            const std::size_t start = ++i;
            while (i < end) {
                if (text[i] == '"') {
                    if (i + 1 < end && text[i + 1] == '"') {
                        if (!copied) {
                            field.assign(text, start, i - start);
                            copied = true;
                        }
                        field += '"';
                        i += 2;
                        continue;
                    }
                    break;
                }
                if (copied)
                    field += text[i];
                ++i;
            }
            if (copied) {
                row.push_back({std::uint32_t(textSize + extra.size()), std::uint32_t(field.size())});
                extra += field;
            } else {
                row.push_back({std::uint32_t(start), std::uint32_t(i - start)});
            }
            if (i < end)
                ++i;  // the closing quote
        } else {
            const std::size_t start = i;
            while (i < end && text[i] != ',' && !blank(i))
                ++i;
            row.push_back({std::uint32_t(start), std::uint32_t(i - start)});
        }
        skipBlanks();
        if (i < end && text[i] == ',') {
            ++i;
            skipBlanks();
            if (i == end)
                row.push_back({0, 0});  // a comma at the end of the line
        }
    }
}

}  // namespace

std::string_view ChannelDataGrid::cell(int row, int column) const
{
    const auto& r = rows_[std::size_t(row)];
    if (column < 0 || std::size_t(column) >= r.size() || column >= columns)
        return {};
    const Span sp = r[std::size_t(column)];
    const std::size_t n = std::size_t(text.size());
    if (sp.offset >= n && sp.length)
        return std::string_view(extra).substr(sp.offset - n, sp.length);
    return std::string_view(text.constData() + sp.offset, sp.length);
}

QString ChannelDataGrid::cellText(int row, int column) const
{
    const std::string_view c = cell(row, column);
    return QString::fromUtf8(c.data(), qsizetype(c.size()));
}

std::vector<QString> splitFields(const QString& line)
{
    ChannelDataGrid g;
    g.text = line.toUtf8();
    g.rows_.resize(1);
    splitLine(g.text.constData(), std::size_t(g.text.size()), g.extra, 0, std::size_t(g.text.size()), g.rows_[0]);
    g.columns = int(g.rows_[0].size());
    std::vector<QString> out;
    for (int c = 0; c < g.columns; ++c)
        out.push_back(g.cellText(0, c));
    return out;
}

LoadedText parseChannelDataText(const QByteArray& bytes)
{
    LoadedText r;
    QByteArray& text = r.grid.text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = bytes.mid(3);
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        text = QStringDecoder(QStringDecoder::Utf16)(bytes).operator QString().toUtf8();
    } else {
        const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
        text = ascii ? bytes : QString::fromLocal8Bit(bytes).toUtf8();  // else the system's code page
    }
    if (text.isEmpty()) {
        r.error = QStringLiteral("不能载入空文件！");
        return r;
    }
    if (text.size() > 0xFFFFFFF0u) {
        r.error = QStringLiteral("载入失败！");
        return r;
    }
    // lines end in CR LF, LF or CR; a final line end does not start another line
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    const std::size_t n = std::size_t(text.size());
    const char* t = text.constData();
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = t[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.emplace_back(start, i);
        if (c == '\r' && i + 1 < n && t[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.emplace_back(start, n);
    if (lines.empty() || std::string_view(t + lines[0].first, lines[0].second - lines[0].first).rfind("Wavemonix", 0) != 0) {
        r.error = QStringLiteral("文件格式错误！");
        return r;
    }
    r.grid.columns = int(std::count(t + lines[0].first, t + lines[0].second, ',')) + 1;
    r.grid.rows_.resize(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        auto& row = r.grid.rows_[k];
        row.reserve(std::size_t(r.grid.columns));
        splitLine(t, n, r.grid.extra, lines[k].first, lines[k].second, row);
        if (row.size() > std::size_t(r.grid.columns))
            row.resize(std::size_t(r.grid.columns));  // fields beyond the last column are dropped
    }
    return r;
}

LoadedText readChannelDataFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        LoadedText r;
        r.error = QStringLiteral("载入失败！");
        return r;
    }
    return parseChannelDataText(f.readAll());
}

QString checkRowCount(const ChannelDataGrid& grid)
{
    return grid.rows() >= 2 && grid.rows() <= 11 ? QString() : QStringLiteral("载入数据错误！");
}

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
    if (res.ec == std::errc::result_out_of_range) {
        // beyond the float range: what the nearest float is for the magnitude
        double d = 0;
        std::from_chars(b, e, d, std::chars_format::general);
        v = float(d);
    }
    return negative ? -v : v;
}

}  // namespace wmx
