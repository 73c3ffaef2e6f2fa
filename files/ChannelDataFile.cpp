#include "ChannelDataFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <cstring>

namespace wmx {

void appendChannelValue(std::string& out, double v)
{
    if (std::isnan(v)) {
        out += "NAN";
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? "INF" : "-INF";
        return;
    }
    if (v == 0) {
        out += std::signbit(v) ? "-0" : "0";  // keeps -0 bit for bit through a round trip
        return;
    }
    // 15 significant digits: d.dddddddddddddde±x
    char sci[40];
    auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, 14);
    *res.ptr = 0;
    const char* p = sci;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[16];
    int nd = 0;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.')
            digits[nd++] = *p;
    while (nd > 1 && digits[nd - 1] == '0')
        --nd;
    const int exp10 = std::atoi(p + 1);
    const int E = exp10 + 1;
    if (E >= -3 && E <= 15) {
        if (E >= 1) {
            for (int i = 0; i < E; ++i)
                out += i < nd ? digits[i] : '0';
            if (nd > E) {
                out += '.';
                out.append(digits + E, std::size_t(nd - E));
            }
        } else {
            out += "0.";
            out.append(std::size_t(-E), '0');
            out.append(digits, std::size_t(nd));
        }
        return;
    }
    out += digits[0];
    if (nd > 1) {
        out += '.';
        out.append(digits + 1, std::size_t(nd - 1));
    }
    out += 'E';
    char e[8];
    auto er = std::to_chars(e, e + sizeof e, E - 1);
    out.append(e, er.ptr);
}

std::string formatChannelValue(double v)
{
    std::string s;
    appendChannelValue(s, v);
    return s;
}

std::string channelDataText(const std::array<Trace, kChannels>& traces)
{
    std::size_t n = 0, total = 0;
    for (const Trace& t : traces) {
        n = std::max(n, t.size());
        total += t.size();
    }
    std::string out;
    out.reserve(total * 18 + n * 8 + 64);
    out += "Wavemonix";
    char num[16];
    for (std::size_t i = 1; i <= n; ++i) {
        out += ',';
        auto r = std::to_chars(num, num + sizeof num, i);
        out.append(num, r.ptr);
    }
    out += "\r\n";
    for (int k = 0; k < kChannels; ++k) {
        const Trace& t = traces[std::size_t(k)];
        if (!t.size())
            continue;
        out += "CH";
        out += std::to_string(k + 1);
        out += ":";
        for (std::size_t i = 0; i < t.size(); ++i) {
            out += ',';
            appendChannelValue(out, double(t.at(i)));
        }
        out += "\r\n";
    }
    return out;
}

QString saveChannelData(const QString& path, const std::array<Trace, kChannels>& traces)
{
    const std::string text = channelDataText(traces);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return f.errorString();
    if (f.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        const QString why = f.errorString();
        f.cancelWriting();
        return why;
    }
    if (!f.commit())
        return f.errorString();
    return {};
}

std::vector<QString> splitFields(const QString& line)
{
    std::vector<QString> out;
    const int n = int(line.size());
    int i = 0;
    auto blank = [&](int at) { return line[at].unicode() <= ' '; };
    auto skipBlanks = [&] {
        while (i < n && blank(i))
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString field;
        if (line[i] == '"') {
            ++i;
            while (i < n) {
                if (line[i] == '"') {
                    if (i + 1 < n && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
        } else {
            const int start = i;
            while (i < n && line[i] != ',' && !blank(i))
                ++i;
            field = line.mid(start, i - start);
        }
        out.push_back(field);
        skipBlanks();
        if (i < n && line[i] == ',') {
            ++i;
            skipBlanks();
            if (i == n)
                out.push_back(QString());  // a comma at the end of the line
        }
    }
    return out;
}

LoadedText parseChannelDataText(const QByteArray& bytes)
{
    LoadedText r;
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.mid(3));
    else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        text = QStringDecoder(QStringDecoder::Utf16)(bytes);
    else
        text = QString::fromLocal8Bit(bytes);
    if (text.isEmpty()) {
        r.error = QStringLiteral("不能载入空文件！");
        return r;
    }
    // lines end in CR LF, LF or CR; a final line end does not start another line
    QStringList lines;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines << text.mid(start, i - start);
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines << text.mid(start);
    if (lines.isEmpty() || !lines[0].startsWith(QLatin1String("Wavemonix"))) {
        r.error = QStringLiteral("文件格式错误！");
        return r;
    }
    r.grid.columns = int(lines[0].count(',')) + 1;
    for (const QString& line : lines) {
        std::vector<QString> f = splitFields(line);
        f.resize(std::size_t(r.grid.columns));
        r.grid.cells.push_back(std::move(f));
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

std::optional<float> parseChannelValue(const QString& cell)
{
    const QByteArray s = cell.trimmed().toLatin1();
    if (s == "NAN")
        return std::numeric_limits<float>::quiet_NaN();
    if (s == "INF")
        return std::numeric_limits<float>::infinity();
    if (s == "-INF")
        return -std::numeric_limits<float>::infinity();
    const char* b = s.constData();
    const char* e = b + s.size();
    if (b == e)
        return std::nullopt;
    // digits, one point, optional exponent: from_chars would also take "inf", "nan" and hex forms
    for (const char* c = b; c < e; ++c)
        if (!((*c >= '0' && *c <= '9') || *c == '.' || *c == 'e' || *c == 'E' || *c == '-' || *c == '+'))
            return std::nullopt;
    bool negative = false;
    if (*b == '+' || *b == '-') {
        negative = *b == '-';
        ++b;
        if (b < e && (*b == '+' || *b == '-'))
            return std::nullopt;
    }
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
