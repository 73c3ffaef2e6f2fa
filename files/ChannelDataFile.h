#pragma once
// The channel data file: "Wavemonix,1,…,N" then one "CHk:," line per channel holding points,
// CR LF after every line, values in a 15-significant-digit format with "." as the separator.
#include "display/LiveModel.h"
#include "measure/LargeBlock.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wmx {

// One value as the writer prints it (0.100000001490116, 5E-5, 1E15, NAN, INF, -INF).
std::string formatChannelValue(double v);
// Appends the text without allocating per value.
void appendChannelValue(std::string& out, double v);

std::string channelDataText(const std::array<Trace, kChannels>& traces);
// Streams the same text to a device in pieces; false when a write failed.
bool writeChannelData(QIODevice& device, const std::array<Trace, kChannels>& traces);

// Through saveAtomically: a failure never leaves a truncated file where an older one was, and
// devices, FIFOs and folders are refused. Returns an empty string or the reason for the failure.
QString saveChannelData(const QString& path, const std::array<Trace, kChannels>& traces);

// What reading keeps of a file, whatever its size: the lines the row-count check can judge (one
// more than it accepts), the header's column count (at most kMaxColumns: 2^24 points a channel),
// and at most kMaxCellBytes of a cell that is no number (a longer one keeps its start and "…", so
// it stays no number). A number is kept whole however many digits it is written with: its line
// bounds it, as the line bounds every cell's text.
inline constexpr int kMaxRows = 12;
inline constexpr std::int64_t kMaxColumns = (std::int64_t(1) << 24) + 1;
inline constexpr int kMaxCellBytes = 256;

// The split file: cells point into the kept text (UTF-8, quotes removed), so a file of millions of
// values costs its cell text plus eight bytes a cell.
struct ChannelDataGrid {
    int columns = 0;
    int rows() const { return int(rows_.size()); }
    // Cell text; empty for a missing field.
    std::string_view cell(int row, int column) const;
    QString cellText(int row, int column) const;
    int fieldCount(int row) const { return int(rows_[std::size_t(row)].size()); }

    struct Span {
        std::uint32_t offset;
        std::uint32_t length;
    };
    // A large file's text and spans fill hundreds of MB at once: in huge pages where offered, since
    // faulting them in 4 KiB pages cost more than splitting the text.
    std::vector<char, LargeBlockAllocator<char>> text;  // the cells' text, one after another
    std::string extra;  // more cell text; spans past text.size() point here
    std::vector<std::vector<Span, LargeBlockAllocator<Span>>> rows_;
    bool linesCut = false;  // the text had more than kMaxRows lines; the rest was not read
};

// Stage 1 and 2 of reading: the text must not be empty and must start with "Wavemonix"; then each
// line is split into cells. On failure `error` holds the message for the user. The file is read
// in pieces and only while it can still change the grid; anything but a regular file is refused.
struct LoadedText {
    ChannelDataGrid grid;
    QString error;
};
LoadedText readChannelDataFile(const QString& path);
LoadedText parseChannelDataText(const QByteArray& bytes);

// Stage 3: 2 to 11 rows, else "载入数据错误！".
QString checkRowCount(const ChannelDataGrid& grid);

// Stage 4: one cell to a channel value; nullopt when it is not a number ("NAN", "INF", "-INF" are).
std::optional<float> parseChannelValue(std::string_view cell);
inline std::optional<float> parseChannelValue(const QString& cell)
{
    const QByteArray b = cell.toUtf8();
    return parseChannelValue(std::string_view(b.constData(), std::size_t(b.size())));
}

// Splits one line into fields: commas separate, blanks outside double quotes also end a field,
// quoted fields keep commas and blanks ("" inside stands for one quote).
std::vector<QString> splitFields(const QString& line);

}  // namespace wmx
