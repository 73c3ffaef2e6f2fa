#include "SevenSegment.h"

#include "ReadoutFormat.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <vector>

namespace wmx {

namespace {
// bits: a b c d e f g
int segmentsFor(QChar c)
{
    switch (c.toLatin1()) {
    case '0': return 0b1111110;
    case '1': return 0b0110000;
    case '2': return 0b1101101;
    case '3': return 0b1111001;
    case '4': return 0b0110011;
    case '5': return 0b1011011;
    case '6': return 0b1011111;
    case '7': return 0b1110000;
    case '8': return 0b1111111;
    case '9': return 0b1111011;
    case '-': return 0b0000001;
    case 'E': return 0b1001111;
    case 'n': return 0b0010101;
    case 'A': return 0b1110111;
    case 'I': return 0b0110000;
    case 'F': return 0b1000111;
    default: return 0;
    }
}
}  // namespace

SevenSegment::SevenSegment(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setValue(0);
}

void SevenSegment::setValue(float v)
{
    value_ = v;
    const QString t = QString::fromStdString(formatReadout(v));
    if (t == text_)
        return;
    // Only the cells whose glyph changed are painted again: a slowly moving value changes its
    // last digits, and the rest of the readout stays as it is on the screen.
    const Cells before = cellsOf(text_), after = cellsOf(t);
    text_ = t;
    for (int s = 0; s < int(after.size()); ++s) {
        if (before[std::size_t(s)] == after[std::size_t(s)])
            continue;
        const QRect strip = cellStrip(s);
        if (strip.isEmpty()) {
            update();
            return;
        }
        update(strip);
    }
}

void SevenSegment::setPowered(bool on)
{
    if (powered_ == on)
        return;
    powered_ = on;
    update();
}

void SevenSegment::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

SevenSegment::Cells SevenSegment::cellsOf(const QString& text)
{
    // Right-aligned; a '.' lights the point of the cell before it.
    std::vector<Cell> cells;
    for (QChar c : text) {
        if (c == '.' && !cells.empty())
            cells.back().dot = true;
        else
            cells.push_back({segmentsFor(c), false});
    }
    Cells out{};
    const int start = int(out.size()) - int(cells.size());
    for (int s = std::max(0, start); s < int(out.size()); ++s)
        out[std::size_t(s)] = cells[std::size_t(s - start)];
    return out;
}

SevenSegment::Geometry SevenSegment::geometry() const
{
    Geometry g;
    g.cw = (width() - 8) / double(kCells);
    g.ch = height() - 12;
    g.th = std::max(2.0, g.cw * 0.14);
    return g;
}

QRect SevenSegment::cellStrip(int s) const
{
    // A cell's segments end at 0.78 cw + 1.4 th and the next cell's begin 0.12 cw into its own
    // width: with two pixels or more between them, a cut in the middle of the gap leaves each cell
    // whole pixel columns no other cell's segment reaches.
    const Geometry g = geometry();
    const double gap = 0.34 * g.cw - 1.4 * g.th;
    if (gap < 2 || s < 0 || s >= kCells)
        return {};
    auto edge = [&](int k) {
        if (k <= 0)
            return 0;
        if (k >= kCells)
            return width();
        return int(std::floor(4 + k * g.cw + 0.12 * g.cw - gap / 2));
    };
    return QRect(edge(s), 0, edge(s + 1) - edge(s), height());
}

void SevenSegment::drawCell(QPainter& p, const Geometry& g, QColor on, QColor off, int s, Cell c) const
{
    const double x0 = 4 + s * g.cw + g.cw * 0.12, w = g.cw * 0.66, th = g.th;
    const double y0 = 6, hh = g.ch / 2;
    const QRectF segs[7] = {
        {x0 + th / 2, y0, w - th, th},                // a
        {x0 + w - th, y0 + th / 2, th, hh - th},      // b
        {x0 + w - th, y0 + hh + th / 2, th, hh - th}, // c
        {x0 + th / 2, y0 + 2 * hh - th, w - th, th},  // d
        {x0, y0 + hh + th / 2, th, hh - th},          // e
        {x0, y0 + th / 2, th, hh - th},               // f
        {x0 + th / 2, y0 + hh - th / 2, w - th, th},  // g
    };
    for (int i = 0; i < 7; ++i)
        p.fillRect(segs[i], (c.seg >> (6 - i)) & 1 ? on : off);
    p.fillRect(QRectF(x0 + w + th * 0.4, y0 + 2 * hh - th, th, th), c.dot ? on : off);
}

void SevenSegment::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    const Geometry g = geometry();
    const QColor on = powered_ ? colour_ : colour_.darker(600);
    const QColor off = colour_.darker(900);
    const Cells cells = cellsOf(text_);
    if (cellStrip(0).isEmpty()) {  // cells too tight for strips of their own: all of it
        p.fillRect(rect(), Qt::black);
        for (int s = 0; s < kCells; ++s)
            drawCell(p, g, on, off, s, cells[std::size_t(s)]);
        return;
    }
    for (int s = 0; s < kCells; ++s) {
        const QRect strip = cellStrip(s);
        if (!e->region().intersects(strip))
            continue;  // not asked for: the screen already shows this cell
        p.fillRect(strip, Qt::black);
        drawCell(p, g, on, off, s, cells[std::size_t(s)]);
    }
}

}  // namespace wmx
