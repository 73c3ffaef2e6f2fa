#include "SevenSegment.h"

#include "ReadoutFormat.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace wmx {

namespace {
constexpr int kCells = 7;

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
    if (t != text_) {
        text_ = t;
        update();
    }
}

void SevenSegment::setPowered(bool on)
{
    powered_ = on;
    update();
}

void SevenSegment::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

void SevenSegment::setGlyphCache(bool on)
{
    cache_ = on;
    update();
}

SevenSegment::Geometry SevenSegment::geometry() const
{
    Geometry g;
    g.cw = (width() - 8) / double(kCells);
    g.ch = height() - 12;
    g.th = std::max(2.0, g.cw * 0.14);
    g.on = powered_ ? colour_ : colour_.darker(600);
    g.off = colour_.darker(900);
    return g;
}

void SevenSegment::drawCell(QPainter& p, const Geometry& g, int s, int seg, bool dot) const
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
        p.fillRect(segs[i], (seg >> (6 - i)) & 1 ? g.on : g.off);
    p.fillRect(QRectF(x0 + w + th * 0.4, y0 + 2 * hh - th, th, th), dot ? g.on : g.off);
}

void SevenSegment::paintEvent(QPaintEvent*)
{
    // Split the text into cells: a '.' lights the point of the cell before it.
    struct Cell { int seg; bool dot; };
    std::vector<Cell> cells;
    for (QChar c : text_) {
        if (c == '.' && !cells.empty())
            cells.back().dot = true;
        else
            cells.push_back({segmentsFor(c), false});
    }
    const Geometry g = geometry();
    const int start = kCells - int(cells.size());
    auto cellAt = [&](int s) {
        const int idx = s - start;
        return idx >= 0 ? cells[std::size_t(idx)] : Cell{0, false};
    };
    QPainter p(this);
    // A cell's segments end at 0.78 cw + 1.4 th and the next begins 0.12 cw into its own width:
    // with two pixels or more between them, each cell owns a strip of whole pixel columns (cut in
    // the middle of the gap) that no other cell's segment reaches, and a copy of the strip drawn
    // once is the same as drawing its segments. Tighter cells are drawn each time.
    const double gap = 0.34 * g.cw - 1.4 * g.th;
    if (!cache_ || gap < 2 || devicePixelRatioF() != 1) {
        p.fillRect(rect(), Qt::black);
        for (int s = 0; s < kCells; ++s)
            drawCell(p, g, s, cellAt(s).seg, cellAt(s).dot);
        return;
    }
    if (glyphSize_ != size() || glyphOn_ != g.on.rgba()) {
        glyphs_.clear();
        glyphSize_ = size();
        glyphOn_ = g.on.rgba();
    }
    auto edge = [&](int s) {
        if (s <= 0)
            return 0;
        if (s >= kCells)
            return width();
        return int(std::floor(4 + s * g.cw + 0.12 * g.cw - gap / 2));
    };
    for (int s = 0; s < kCells; ++s) {
        const Cell c = cellAt(s);
        const int left = edge(s), right = edge(s + 1);
        QImage& glyph = glyphs_[s << 8 | c.seg << 1 | int(c.dot)];
        if (glyph.isNull()) {
            glyph = QImage(right - left, height(), QImage::Format_RGB32);
            glyph.fill(Qt::black);
            QPainter q(&glyph);
            q.translate(-left, 0);  // whole pixels: the segments land on the same pixels as in place
            drawCell(q, g, s, c.seg, c.dot);
        }
        p.drawImage(left, 0, glyph);
    }
}

}  // namespace wmx
