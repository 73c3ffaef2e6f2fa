// The channel data file reader under arbitrary bytes: acceptance, splitting, the row-count check
// and the value conversion. No crash, nothing kept beyond the limits, and every value the reader
// accepts is the float the C library rounds the same text to.
#include "files/ChannelDataFile.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// What the reader's conversion must agree with: the C library's rounding of the same digits.
void compareWithLibrary(std::string_view cell)
{
    const std::optional<float> ours = wmx::parseChannelValue(cell);
    if (!ours)
        return;
    std::size_t b = 0, e = cell.size();
    while (b < e && static_cast<unsigned char>(cell[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(cell[e - 1]) <= ' ')
        --e;
    const std::string core(cell.substr(b, e - b));
    if (core == "NAN") {
        check(std::isnan(*ours));
        return;
    }
    if (core == "INF" || core == "-INF") {
        check(std::isinf(*ours));
        return;
    }
    char* end = nullptr;
    const float lib = std::strtof(core.c_str(), &end);
    check(end == core.c_str() + core.size());
    std::uint32_t x, y;
    std::memcpy(&x, &*ours, 4);
    std::memcpy(&y, &lib, 4);
    check(x == y);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::setlocale(LC_NUMERIC, "C");
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const wmx::LoadedText lt = wmx::parseChannelDataText(bytes);
    const wmx::ChannelDataGrid& g = lt.grid;
    if (!lt.error.isEmpty()) {
        check(g.rows() == 0);
        return 0;
    }
    check(g.rows() >= 1 && g.rows() <= wmx::kMaxRows);
    check(g.columns >= 1 && g.columns <= wmx::kMaxColumns);
    (void)wmx::checkRowCount(g);
    for (int r = 0; r < g.rows(); ++r) {
        check(g.fieldCount(r) <= g.columns);
        for (int c = 0; c < g.columns; ++c) {
            const std::string_view cell = g.cell(r, c);
            check(cell.size() <= std::size_t(wmx::kMaxCellBytes) + 3 || wmx::parseChannelValue(cell).has_value());
            if (r > 0 && c > 0)
                compareWithLibrary(cell);
        }
    }
    // a value written by the program always reads back as itself
    if (size >= 4) {
        float f;
        std::memcpy(&f, data, 4);
        const std::optional<float> back = wmx::parseChannelValue(wmx::formatChannelValue(double(f)));
        check(back.has_value());
        check(std::isnan(f) ? std::isnan(*back) : std::memcmp(&f, &*back, 4) == 0);
    }
    compareWithLibrary(std::string_view(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 64)));
    return 0;
}
