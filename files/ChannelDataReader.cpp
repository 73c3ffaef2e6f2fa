// Reading channel data files: the text split into a grid of cells without copying them, and the
// cells converted to values.
#include "files/ChannelDataFile.h"

#include "files/SafeSave.h"

#include <QFile>
#include <QStringDecoder>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <span>

namespace wmx {

namespace {

constexpr std::size_t kTextLimit = 0xFFFFFFF0u;  // spans are 32-bit offsets
const char kCut[] = "\xE2\x80\xA6";                // marks a cell cut at kMaxCellBytes: never a number

// Splits a stream of UTF-8 text into the grid as it arrives, keeping only what the grid can use:
// at most kMaxRows lines, at most `columns` fields of a line, at most kMaxCellBytes of a field
// unless it is a number.
// Lines end in CR LF, LF or CR; a final line end does not start another line. Fields: commas
// separate; outside double quotes blanks also end a field and are skipped; a quoted field runs
// to its closing quote ("" inside stands for one); a comma ending the line yields an empty field.
class GridBuilder {
public:
    // `expectedBytes`: the size of the text when known. Room is set aside for it up front (only the
    // pages written count), which spares copying a large file's text as it grows.
    GridBuilder(ChannelDataGrid& grid, bool checkHeader, std::size_t expectedBytes = 0)
        : g_(grid), checkHeader_(checkHeader), expected_(expectedBytes)
    {
        if (expected_) {
            try {
                g_.text.reserve(std::min(expected_ + 64, kTextLimit));
            } catch (const std::bad_alloc&) {
                // no room to set aside for the whole file (an address-space limit): grow as text
                // comes instead; a large file of few lines keeps little
            }
        }
    }

    // False once nothing more can change the grid (an error, or all rows the grid can hold).
    bool feed(const char* p, std::size_t n)
    {
        if (done_)
            return false;
        if (n)
            any_ = true;
        consumed_ += n;
        for (std::size_t i = 0; i < n && !done_; ++i) {
            const char c = p[i];
            if (afterCr_) {
                afterCr_ = false;
                if (c == '\n')
                    continue;
            }
            if (c == '\r' || c == '\n') {
                afterCr_ = c == '\r';
                endLine();
                continue;
            }
            if (!lineOpen_ && !openLine())
                return false;
            if (rowIndex_ == 0 && checkHeader_) {
                if (headerSeen_ < 9 && c != "Wavemonix"[headerSeen_++])
                    return fail(QStringLiteral("文件格式错误！"));
                // every comma of the header counts, quoted or not
                if (c == ',' && ++headerCommas_ >= kMaxColumns)
                    return fail(QStringLiteral("载入数据错误！"));
            }
            if (skipRest_) {
                if (rowIndex_ != 0) {  // nothing of this line is kept: on to its end
                    while (i + 1 < n && p[i + 1] != '\r' && p[i + 1] != '\n')
                        ++i;
                }
                continue;
            }
            if (state_ == Unquoted && c != ',' && static_cast<unsigned char>(c) > ' ' &&
                (rowIndex_ != 0 || headerSeen_ >= 9 || !checkHeader_)) {
                // the bulk of a file: the rest of a plain field in one piece
                std::size_t j = i + 1;
                while (j < n && p[j] != ',' && static_cast<unsigned char>(p[j]) > ' ')
                    ++j;
                append(p + i, j - i);
                i = j - 1;
                continue;
            }
            if ((state_ == AfterComma || state_ == LineStart || state_ == AfterField) && c != ',' && c != '"' &&
                static_cast<unsigned char>(c) > ' ' && (rowIndex_ != 0 || !checkHeader_)) {
                // a plain field and the comma after it in one step: what nearly every cell is
                startField();
                if (skipRest_)
                    continue;
                std::size_t j = i + 1;
                while (j < n && p[j] != ',' && static_cast<unsigned char>(p[j]) > ' ')
                    ++j;
                append(p + i, j - i);
                if (j < n && p[j] == ',') {
                    closeField();
                    state_ = AfterComma;
                    i = j;
                } else {
                    state_ = Unquoted;
                    i = j - 1;
                }
                continue;
            }
            take(c);
        }
        return !done_;
    }

    // Call at the end of the text; returns the error text, empty when the text passed.
    QString finish()
    {
        if (!done_) {
            if (lineOpen_)
                endLine();
            if (!any_ || g_.rows_.empty())
                error_ = any_ ? QStringLiteral("文件格式错误！") : QStringLiteral("不能载入空文件！");
        }
        if (error_.isEmpty() && g_.rows_.empty())
            error_ = QStringLiteral("不能载入空文件！");
        if (!error_.isEmpty()) {
            g_ = ChannelDataGrid();
            return error_;
        }
        g_.text.resize(size_);
        if (g_.text.capacity() > 2 * size_ + 4096)
            g_.text.shrink_to_fit();
        if (!checkHeader_ && g_.columns == 0)
            g_.columns = g_.rows_.empty() ? 0 : int(g_.rows_[0].size());
        return {};
    }

    bool linesCut() const { return linesCut_; }

private:
    enum State { LineStart, AfterComma, AfterField, Unquoted, Quoted, QuoteSeen };

    bool fail(const QString& why)
    {
        error_ = why;
        done_ = true;
        return false;
    }

    bool openLine()
    {
        if (g_.rows_.size() >= std::size_t(kMaxRows)) {
            linesCut_ = true;
            done_ = true;
            return false;
        }
        g_.rows_.emplace_back();
        rowIndex_ = g_.rows_.size() - 1;
        if (rowIndex_ > 0 && checkHeader_ && expected_ > consumed_) {
            // a line holds at most the header's fields and at most one field per byte left
            g_.rows_.back().reserve(std::min(std::size_t(g_.columns), expected_ - consumed_ + 1));
        }
        lineOpen_ = true;
        skipRest_ = false;
        state_ = LineStart;
        return true;
    }

    void endLine()
    {
        if (!lineOpen_ && !openLine())
            return;
        switch (state_) {
        case Unquoted:
        case Quoted:
        case QuoteSeen:
            closeField();
            break;
        case AfterComma:
            if (!skipRest_)
                pushEmpty();
            break;
        default:
            break;
        }
        if (rowIndex_ == 0) {
            if (checkHeader_ && headerSeen_ < 9) {
                fail(QStringLiteral("文件格式错误！"));
                return;
            }
            if (checkHeader_) {
                g_.columns = int(headerCommas_ + 1);
                auto& header = g_.rows_[0];
                if (header.size() > std::size_t(g_.columns))
                    header.resize(std::size_t(g_.columns));
            }
        }
        lineOpen_ = false;
        state_ = LineStart;
    }

    // The widest a line may be: the header's column count once known (no limit for splitFields).
    std::size_t fieldLimit() const
    {
        if (rowIndex_ == 0 || !checkHeader_)
            return std::size_t(kMaxColumns);
        return std::size_t(g_.columns);
    }

    void startField()
    {
        auto& row = g_.rows_[rowIndex_];
        if (row.size() >= fieldLimit()) {
            skipRest_ = true;  // fields beyond the last column are dropped unread
            return;
        }
        cellStart_ = size_;
        cellCut_ = false;
        numberChecked_ = false;
        num_ = NumLead;
        numBlanks_ = 0;
    }

    void pushEmpty()
    {
        startField();
        if (!skipRest_)
            closeField();
    }

    void closeField()
    {
        if (skipRest_)
            return;
        // a long cell that stopped half way through a number ("1…1e") is no number either
        if (numberChecked_ && !cellCut_ && num_ != NumInt && num_ != NumFrac && num_ != NumExpDigits &&
            num_ != NumTrail)
            cutCell();
        const std::size_t end = size_;
        g_.rows_[rowIndex_].push_back({std::uint32_t(cellStart_), std::uint32_t(end - cellStart_)});
    }

    void append(char c) { append(&c, 1); }

    // Whether the cell can still be a number, one byte at a time: blanks, a sign, digits, a point,
    // an exponent, blanks. Used only past kMaxCellBytes, where nothing else is kept.
    enum Num { NumLead, NumSign, NumInt, NumPoint, NumFrac, NumExp, NumExpSign, NumExpDigits, NumTrail, NumNot };
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    Num stepNumber(Num s, char c)
    {
        if (static_cast<unsigned char>(c) <= ' ') {
            if (++numBlanks_ > std::size_t(kMaxCellBytes))
                return NumNot;  // a long run of blanks is no number
            return s == NumLead || s == NumTrail ? s : s == NumInt || s == NumFrac || s == NumExpDigits ? NumTrail : NumNot;
        }
        switch (s) {
        case NumLead:
            return c == '+' || c == '-' ? NumSign : digit(c) ? NumInt : c == '.' ? NumPoint : NumNot;
        case NumSign:
            return digit(c) ? NumInt : c == '.' ? NumPoint : NumNot;
        case NumInt:
            return digit(c) ? NumInt : c == '.' ? NumFrac : c == 'e' || c == 'E' ? NumExp : NumNot;
        case NumPoint:
            return digit(c) ? NumFrac : NumNot;
        case NumFrac:
            return digit(c) ? NumFrac : c == 'e' || c == 'E' ? NumExp : NumNot;
        case NumExp:
            return c == '+' || c == '-' ? NumExpSign : digit(c) ? NumExpDigits : NumNot;
        case NumExpSign:
        case NumExpDigits:
            return digit(c) ? NumExpDigits : NumNot;
        default:
            return NumNot;
        }
    }
    bool stillNumber(const char* p, std::size_t n)
    {
        for (std::size_t i = 0; i < n && num_ != NumNot; ++i)
            num_ = stepNumber(num_, p[i]);
        return num_ != NumNot;
    }
    // A cell past kMaxCellBytes that is no number keeps its first kMaxCellBytes and "…".
    void cutCell()
    {
        if (size_ - cellStart_ > std::size_t(kMaxCellBytes))
            size_ = cellStart_ + std::size_t(kMaxCellBytes);
        std::memcpy(g_.text.data() + size_, kCut, sizeof kCut - 1);
        size_ += sizeof kCut - 1;
        cellCut_ = true;
    }

    // Appends to the current cell; the text grows by doubling and is trimmed to its size at the
    // end. Past kMaxCellBytes only a cell that can still be a number is kept (a number may be
    // written with hundreds of digits; it is bounded by its line), anything else is cut there.
    void append(const char* p, std::size_t n)
    {
        if (cellCut_)
            return;
        const std::size_t had = size_ - cellStart_;
        bool cut = false;
        std::size_t take = n;
        if (had + n > std::size_t(kMaxCellBytes)) {
            if (!numberChecked_) {
                numberChecked_ = true;
                stillNumber(g_.text.data() + cellStart_, had);
            }
            if (!stillNumber(p, n)) {
                cut = true;
                take = had < std::size_t(kMaxCellBytes) ? std::size_t(kMaxCellBytes) - had : 0;
            }
        }
        if (size_ + take + sizeof kCut > kTextLimit) {
            fail(QStringLiteral("载入失败！"));
            return;
        }
        if (const std::size_t need = size_ + take + sizeof kCut; need > std::size_t(g_.text.size())) {
            const std::size_t cap = std::size_t(g_.text.capacity());
            g_.text.resize(need <= cap ? cap : std::min(kTextLimit, std::max<std::size_t>(4096, 2 * need)));
        }
        std::memcpy(g_.text.data() + size_, p, take);
        size_ += take;
        if (cut)
            cutCell();
    }

    void take(char c)
    {
        const bool blank = static_cast<unsigned char>(c) <= ' ';
        switch (state_) {
        case LineStart:
        case AfterComma:
        case AfterField:
            if (blank)
                return;
            if (c == ',' && state_ == AfterField) {
                state_ = AfterComma;
                return;
            }
            if (c == ',') {  // an empty field, then its comma
                pushEmpty();
                state_ = AfterComma;
                return;
            }
            startField();
            if (skipRest_)
                return;
            if (c == '"') {
                state_ = Quoted;
            } else {
                state_ = Unquoted;
                append(c);
            }
            return;
        case Unquoted:
            if (c == ',' || blank) {
                closeField();
                state_ = c == ',' ? AfterComma : AfterField;
                return;
            }
            append(c);
            return;
        case Quoted:
            if (c == '"')
                state_ = QuoteSeen;
            else
                append(c);
            return;
        case QuoteSeen:
            if (c == '"') {
                append('"');
                state_ = Quoted;
                return;
            }
            closeField();
            state_ = AfterField;
            take(c);
            return;
        }
    }

    ChannelDataGrid& g_;
    const bool checkHeader_;
    bool done_ = false;
    bool any_ = false;
    bool afterCr_ = false;
    bool lineOpen_ = false;
    bool skipRest_ = false;
    bool linesCut_ = false;
    bool cellCut_ = false;
    bool numberChecked_ = false;  // the cell went past kMaxCellBytes: num_ follows it
    Num num_ = NumLead;
    std::size_t numBlanks_ = 0;
    State state_ = LineStart;
    std::size_t rowIndex_ = 0;
    std::size_t cellStart_ = 0;
    std::size_t size_ = 0;  // bytes of g_.text in use
    const std::size_t expected_;
    std::size_t consumed_ = 0;
    int headerSeen_ = 0;
    std::int64_t headerCommas_ = 0;
    QString error_;
};

// Turns the file's bytes into UTF-8 for the builder, chunk by chunk: a UTF-8 or UTF-16 byte-order
// mark selects that encoding, otherwise the system's code page (ASCII passes through untouched).
class TextDecoder {
public:
    // False when the builder wants no more.
    bool feed(GridBuilder& b, const char* p, std::size_t n)
    {
        if (!started_) {
            head_.append(p, qsizetype(n));
            if (head_.size() < 3)
                return true;
            return start(b);
        }
        return pass(b, p, n);
    }
    bool end(GridBuilder& b)
    {
        if (!started_ && !start(b))
            return false;
        if (mode_ != Mode::Raw) {
            const QByteArray rest = decoder_(QByteArrayView()).operator QString().toUtf8();
            return b.feed(rest.constData(), std::size_t(rest.size()));
        }
        return true;
    }

private:
    enum class Mode { Raw, Utf16, System };

    bool start(GridBuilder& b)
    {
        started_ = true;
        QByteArray first = std::exchange(head_, QByteArray());
        if (first.startsWith("\xEF\xBB\xBF")) {
            first.remove(0, 3);
            mode_ = Mode::Raw;  // already UTF-8
            utf8Bom_ = true;
        } else if (first.startsWith("\xFF\xFE") || first.startsWith("\xFE\xFF")) {
            mode_ = Mode::Utf16;
            decoder_ = QStringDecoder(QStringDecoder::Utf16);
        } else {
            mode_ = Mode::Raw;
            decoder_ = QStringDecoder(QStringDecoder::System);
        }
        return pass(b, first.constData(), std::size_t(first.size()));
    }

    bool pass(GridBuilder& b, const char* p, std::size_t n)
    {
        if (mode_ == Mode::Raw && !utf8Bom_) {
            const bool ascii = std::all_of(p, p + n, [](char c) { return (c & 0x80) == 0; });
            if (!ascii)
                mode_ = Mode::System;  // from here on through the stateful decoder
        }
        if (mode_ == Mode::Raw)
            return b.feed(p, n);
        const QByteArray utf8 = decoder_(QByteArrayView(p, qsizetype(n))).operator QString().toUtf8();
        return b.feed(utf8.constData(), std::size_t(utf8.size()));
    }

    bool started_ = false;
    bool utf8Bom_ = false;
    Mode mode_ = Mode::Raw;
    QByteArray head_;
    QStringDecoder decoder_;
};

// Counts the commas of a first line that starts with the header word, as bytes arrive; says when
// it is wider than any grid may be, so such a file is refused before anything is kept.
class HeaderScan {
public:
    // False once the answer is known (the line ended, it is too wide, or it is no header).
    bool feed(const char* p, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i, ++seen_) {
            const char c = p[i];
            if (seen_ < 3 && std::uint8_t(c) == std::uint8_t("\xEF\xBB\xBF"[seen_]) && seen_ == bom_) {
                ++bom_;
                continue;
            }
            if (seen_ - bom_ < 9) {
                if (c != "Wavemonix"[seen_ - bom_])
                    return false;
                continue;
            }
            if (c == '\r' || c == '\n')
                return false;
            if (c == ',' && ++commas_ >= kMaxColumns) {
                tooWide_ = true;
                return false;
            }
        }
        return true;
    }
    bool tooWide() const { return tooWide_; }

private:
    std::size_t seen_ = 0;
    std::size_t bom_ = 0;
    std::int64_t commas_ = 0;
    bool tooWide_ = false;
};

LoadedText splitText(const QByteArray& bytes, bool checkHeader)
{
    LoadedText r;
    if (checkHeader) {
        HeaderScan scan;
        scan.feed(bytes.constData(), std::size_t(bytes.size()));
        if (scan.tooWide()) {
            r.error = QStringLiteral("载入数据错误！");
            return r;
        }
    }
    GridBuilder b(r.grid, checkHeader, std::size_t(bytes.size()));
    TextDecoder d;
    constexpr std::size_t kChunk = 1 << 20;
    bool more = true;
    for (qsizetype at = 0; more && at < bytes.size(); at += qsizetype(kChunk))
        more = d.feed(b, bytes.constData() + at, std::min<std::size_t>(kChunk, std::size_t(bytes.size() - at)));
    if (more)
        d.end(b);
    r.error = b.finish();
    r.grid.linesCut = b.linesCut();
    return r;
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
    return std::string_view(text.data() + sp.offset, sp.length);
}

QString ChannelDataGrid::cellText(int row, int column) const
{
    const std::string_view c = cell(row, column);
    return QString::fromUtf8(c.data(), qsizetype(c.size()));
}

std::vector<QString> splitFields(const QString& line)
{
    const LoadedText lt = splitText(line.toUtf8(), false);
    std::vector<QString> out;
    for (int c = 0; lt.grid.rows() > 0 && c < lt.grid.fieldCount(0); ++c)
        out.push_back(lt.grid.cellText(0, c));
    return out;
}

LoadedText parseChannelDataText(const QByteArray& bytes)
{
    return splitText(bytes, true);
}

LoadedText readChannelDataFile(const QString& path)
{
    LoadedText r;
    QFile f(path);
    struct stat st {};
    if (!openRegularFile(f, path, QIODevice::Unbuffered) || ::fstat(f.handle(), &st) != 0) {
        r.error = QStringLiteral("载入失败！");
        return r;
    }
    // not cleared first: only what read() filled is ever looked at
    const std::unique_ptr<char[]> store(new char[1 << 20]);
    const std::span<char> buf(store.get(), 1 << 20);
    {
        HeaderScan scan;
        for (;;) {
            const qint64 n = f.read(buf.data(), qint64(buf.size()));
            if (n <= 0 || !scan.feed(buf.data(), std::size_t(n)))
                break;
        }
        if (scan.tooWide()) {
            r.error = QStringLiteral("载入数据错误！");
            return r;
        }
        if (!f.seek(0)) {
            r.error = QStringLiteral("载入失败！");
            return r;
        }
    }
    try {
        GridBuilder b(r.grid, true, std::size_t(std::max<off_t>(st.st_size, 0)));
        TextDecoder d;
        bool more = true;
        while (more) {
            const qint64 n = f.read(buf.data(), qint64(buf.size()));
            if (n < 0) {
                r.grid = ChannelDataGrid();
                r.error = QStringLiteral("载入失败！");
                return r;
            }
            if (n == 0)
                break;
            more = d.feed(b, buf.data(), std::size_t(n));
        }
        if (more)
            d.end(b);
        r.error = b.finish();
        r.grid.linesCut = b.linesCut();
    } catch (const std::bad_alloc&) {  // a file larger than the memory left: refused, not a crash
        r.grid = ChannelDataGrid();
        r.error = QStringLiteral("载入失败！");
    }
    return r;
}

QString checkRowCount(const ChannelDataGrid& grid)
{
    // a grid whose text went on past the lines kept had too many rows, however many it shows
    return grid.rows() >= 2 && grid.rows() <= 11 && !grid.linesCut ? QString() : QStringLiteral("载入数据错误！");
}

}  // namespace wmx
