// The channel data file read from a file in pieces (what loading does) against the same bytes
// parsed whole: the same answer, the same grid, and nothing kept beyond the limits.
#include "FuzzFile.h"
#include "files/ChannelDataFile.h"

#include <clocale>

using namespace wmx;
using wmx::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::setlocale(LC_NUMERIC, "C");
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const LoadedText whole = parseChannelDataText(bytes);
    const LoadedText read = readChannelDataFile(wmx::fuzz::fileWith(data, size, ".csv"));
    check(read.error == whole.error);
    const ChannelDataGrid& g = read.grid;
    const ChannelDataGrid& w = whole.grid;
    check(g.rows() == w.rows() && g.columns == w.columns && g.linesCut == w.linesCut);
    if (!read.error.isEmpty()) {
        check(g.rows() == 0);
        return 0;
    }
    check(g.rows() >= 1 && g.rows() <= kMaxRows);
    check(g.columns >= 1 && g.columns <= kMaxColumns);
    (void)checkRowCount(g);
    std::size_t kept = 0, cells = 0;
    for (int r = 0; r < g.rows(); ++r) {
        check(g.fieldCount(r) == w.fieldCount(r));
        check(g.fieldCount(r) <= g.columns);
        for (int c = 0; c < g.columns; ++c) {
            const std::string_view cell = g.cell(r, c);
            check(cell == w.cell(r, c));
            kept += cell.size();
            ++cells;
            // past the bound only numbers are kept
            check(cell.size() <= std::size_t(kMaxCellBytes) + 3 || parseChannelValue(cell).has_value());
        }
    }
    // a byte decodes to at most three of UTF-8; a cut cell adds its mark
    check(kept <= 3 * size + 3 * cells);
    return 0;
}
