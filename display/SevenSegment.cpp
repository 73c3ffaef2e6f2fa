#include "SevenSegment.h"

#include "ReadoutFormat.h"

#include <QMouseEvent>
#include <QPainter>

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

void SevenSegment::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // Split the text into cells: a '.' lights the point of the cell before it.
    struct Cell { int seg; bool dot; };
    std::vector<Cell> cells;
    for (QChar c : text_) {
        if (c == '.' && !cells.empty())
            cells.back().dot = true;
        else
            cells.push_back({segmentsFor(c), false});
    }
    const int cellCount = 7;
    const double cw = (width() - 8) / double(cellCount);
    const double ch = height() - 12;
    const double th = std::max(2.0, cw * 0.14);
    const QColor on = powered_ ? colour_ : colour_.darker(600);
    const QColor off = colour_.darker(900);
    const int start = cellCount - int(cells.size());
    for (int s = 0; s < cellCount; ++s) {
        const int idx = s - start;
        const int seg = idx >= 0 ? cells[std::size_t(idx)].seg : 0;
        const bool dot = idx >= 0 && cells[std::size_t(idx)].dot;
        const double x0 = 4 + s * cw + cw * 0.12, w = cw * 0.66;
        const double y0 = 6, hh = ch / 2;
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
            p.fillRect(segs[i], (seg >> (6 - i)) & 1 ? on : off);
        p.fillRect(QRectF(x0 + w + th * 0.4, y0 + 2 * hh - th, th, th), dot ? on : off);
    }
}

}  // namespace wmx
