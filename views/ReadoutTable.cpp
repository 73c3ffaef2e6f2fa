/*
 * A widget that paints rows of text cells in columns. Each column is as wide as its widest cell
 * across all rows. setRows asks for a new layout only when the number of lines changes, counting
 * an empty table as one line for the placeholder. text() gives the same content as plain text.
 */
#include "views/ReadoutTable.h"

#include <QPainter>

#include <algorithm>

namespace wmx {

namespace {
constexpr int kGap = 8;  // between columns
}

ReadoutTable::ReadoutTable(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ReadoutTable::setRows(std::vector<Row> rows)
{
    // The max with 1 means that going from no rows to one keeps the height, because the
    // placeholder already takes a line.
    const bool newHeight = std::max<std::size_t>(rows.size(), 1) != std::max<std::size_t>(rows_.size(), 1);
    rows_ = std::move(rows);
    if (newHeight)
        updateGeometry();
    update();
}

void ReadoutTable::setPlaceholder(const QString& text)
{
    placeholder_ = text;
    if (rows_.empty())
        update();
}

QString ReadoutTable::text() const
{
    if (rows_.empty())
        return placeholder_;
    QStringList lines;
    for (const Row& r : rows_)
        lines << r.cells.join(QLatin1Char(' '));
    return lines.join(QLatin1Char('\n'));
}

QSize ReadoutTable::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // The width comes from a sample line of a typical readout; the height is one line per row,
    // with at least one, plus 2 px.
    return {fm.horizontalAdvance(QStringLiteral("CH10  峰值 00000.000 Hz  -000.00 dBFS  过零 00000.000 Hz")),
            int(std::max<std::size_t>(rows_.size(), 1)) * fm.lineSpacing() + 2};
}

void ReadoutTable::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QFontMetrics fm = fontMetrics();
    const QColor plain = palette().color(QPalette::WindowText);
    if (rows_.empty()) {
        p.setPen(plain);
        p.drawText(0, fm.ascent() + 1, placeholder_);
        return;
    }
    // All widths are measured before anything is drawn so that columns line up. Rows may have
    // different numbers of cells, and a column exists once any row reaches it.
    std::vector<int> widths;
    for (const Row& r : rows_)
        for (int c = 0; c < r.cells.size(); ++c) {
            if (std::size_t(c) >= widths.size())
                widths.push_back(0);
            widths[std::size_t(c)] = std::max(widths[std::size_t(c)], fm.horizontalAdvance(r.cells[c]));
        }
    int y = fm.ascent() + 1;
    for (const Row& r : rows_) {
        int x = 0;
        for (int c = 0; c < r.cells.size(); ++c) {
            QFont f = font();
            // Only the first cell of a row is bold and in the row's colour; the rest use the
            // palette's text colour.
            f.setBold(c == 0);
            p.setFont(f);
            p.setPen(c == 0 ? r.colour : plain);
            p.drawText(x, y, r.cells[c]);
            x += widths[std::size_t(c)] + kGap;
        }
        y += fm.lineSpacing();
    }
}

}  // namespace wmx
