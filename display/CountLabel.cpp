#include "display/CountLabel.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <array>

namespace wmx {

struct CountLabel::Glyphs {
    QPointF origin;                // of the text line in the label
    QList<QGlyphRun> prefix;       // positioned from the origin
    QRawFont digitFont;
    std::array<quint32, 11> index;  // '0' ... '9', '-'
    std::array<qreal, 11> advance;
    QPointF first;                  // the glyph after the prefix, from the origin
    QRectF box;                     // the text rect
    qreal height;                   // of the line: the fallback font's can be taller than the box
};

CountLabel::CountLabel(const QString& prefix, QWidget* parent)
    : ClickLabel(prefix + QLatin1Char('0'), parent), prefix_(prefix)
{
}

QRect CountLabel::textRect() const
{
    // as the label lays out plain text: its contents less the margin, less the indent (half an
    // "x" when none is set and there is a frame, which a style sheet's padding gives)
    QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int indent = this->indent();
    if (indent < 0 && frameWidth())
        indent = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
    if (indent > 0) {
        const int align = textFlags();
        if (align & Qt::AlignLeft)
            r.setLeft(r.left() + indent);
        if (align & Qt::AlignRight)
            r.setRight(r.right() - indent);
        if (align & Qt::AlignTop)
            r.setTop(r.top() + indent);
        if (align & Qt::AlignBottom)
            r.setBottom(r.bottom() - indent);
    }
    return r;
}

int CountLabel::textFlags() const
{
    return int(QStyle::visualAlignment(layoutDirection(), alignment())) | Qt::TextForceLeftToRight;
}

void CountLabel::drawPlain(QPainter& p, const QString& text) const
{
    style()->drawItemText(&p, textRect(), textFlags(), palette(), isEnabled(), text, foregroundRole());
}

namespace {
// The glyph of a count's character: '0' ... '9', then '-'; -1 for any other.
int countGlyph(QChar c)
{
    return c == QLatin1Char('-') ? 10 : c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - '0' : -1;
}
}  // namespace

bool CountLabel::isCount(const QString& text) const
{
    return text.startsWith(prefix_) &&
           std::all_of(text.begin() + prefix_.size(), text.end(), [](QChar c) { return countGlyph(c) >= 0; });
}

bool CountLabel::drawQuick(QPainter& p, const QString& text) const
{
    if (!glyphs_ || !isCount(text))
        return false;
    const Glyphs& g = *glyphs_;
    QList<quint32> indexes;
    QList<QPointF> positions;
    QPointF at = g.first;
    for (qsizetype i = prefix_.size(); i < text.size(); ++i) {
        const int k = countGlyph(text[i]);
        indexes.append(g.index[std::size_t(k)]);
        positions.append(at);
        at.rx() += g.advance[std::size_t(k)];
    }

    p.setPen(QPen(palette().brush(foregroundRole()), p.pen().widthF()));
    // clipped to the text rect when it does not hold the text, as drawText does
    const bool clip = !g.box.contains(QRectF(g.origin, QSizeF(at.x(), g.height)));
    if (clip) {
        p.save();
        p.setClipRect(g.box, Qt::IntersectClip);
    }
    for (const QGlyphRun& run : g.prefix)
        p.drawGlyphRun(g.origin, run);
    if (!indexes.isEmpty()) {
        QGlyphRun digits;
        digits.setRawFont(g.digitFont);
        digits.setGlyphIndexes(indexes);
        digits.setPositions(positions);
        p.drawGlyphRun(g.origin, digits);
    }
    if (clip)
        p.restore();
    return true;
}

// The glyphs of the prefix and of "-0123456789" where drawText would put them in the text rect.
void CountLabel::prepare()
{
    prepared_ = true;
    preparedDpi_ = QPoint(logicalDpiX(), logicalDpiY());
    glyphs_.reset();
    const int flags = textFlags();  // the origin below is that of left, vertically centred text
    if (!isEnabled() || (flags & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify)) != Qt::AlignLeft ||
        (flags & Qt::AlignVertical_Mask) != Qt::AlignVCenter)
        return;
    const QString sample = prefix_ + QStringLiteral("-0123456789");
    QTextLayout layout(sample, font(), this);
    QTextOption option(Qt::AlignLeft);
    option.setTextDirection(Qt::LeftToRight);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid())
        return;
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    auto g = std::make_shared<Glyphs>();
    const QRect r = textRect();
    g->height = line.ascent() + line.descent();
    g->origin = QPointF(r.x(), r.y() + (r.height() - g->height) / 2);
    g->box = r;
    g->prefix = layout.glyphRuns(0, int(prefix_.size()));
    std::array<QPointF, 11> at;
    for (int i = 0; i < 11; ++i) {
        const QList<QGlyphRun> runs = layout.glyphRuns(int(prefix_.size()) + i, 1);
        if (runs.size() != 1 || runs[0].glyphIndexes().size() != 1)
            return;
        const int k = i == 0 ? 10 : i - 1;  // the sample's '-' comes first
        if (i == 0)
            g->digitFont = runs[0].rawFont();
        else if (runs[0].rawFont() != g->digitFont)
            return;
        g->index[std::size_t(k)] = runs[0].glyphIndexes()[0];
        at[std::size_t(k)] = runs[0].positions()[0];
    }
    // digits of one width, no pair drawn closer (a count is any order of them)
    const qreal width = at[1].x() - at[0].x();
    for (int d = 0; d < 10; ++d) {
        if (at[std::size_t(d)].y() != at[0].y() || (d < 9 && at[std::size_t(d + 1)].x() - at[std::size_t(d)].x() != width))
            return;
        g->advance[std::size_t(d)] = width;
    }
    g->advance[10] = at[0].x() - at[10].x();
    g->first = at[10];
    glyphs_ = g;
    // the check: the sample with every glyph, drawn both ways
    QImage quick = sampleImage(), plain = sampleImage();
    {
        QPainter q(&quick);
        q.setFont(font());
        drawQuick(q, sample);
        QPainter p(&plain);
        p.setFont(font());
        drawPlain(p, sample);
    }
    if (quick != plain)
        glyphs_.reset();
}

QImage CountLabel::sampleImage() const
{
    QImage i(size(), QImage::Format_ARGB32_Premultiplied);
    i.fill(Qt::transparent);
    i.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
    i.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
    return i;
}

bool CountLabel::drawsQuickly()
{
    // (a screen of another resolution sizes the font anew, without a font change)
    if (!prepared_ || preparedDpi_ != QPoint(logicalDpiX(), logicalDpiY()))
        prepare();
    return glyphs_ != nullptr;
}

void CountLabel::paintEvent(QPaintEvent* e)
{
    // anything the glyphs were not checked for is drawn by the label itself
    if (!drawsQuickly() || devicePixelRatioF() != 1 || !isCount(text())) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter p(this);
    drawFrame(&p);
    drawQuick(p, text());
}

void CountLabel::changeEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange:
        prepared_ = false;
        break;
    default:
        break;
    }
    ClickLabel::changeEvent(e);
}

void CountLabel::resizeEvent(QResizeEvent* e)
{
    prepared_ = false;
    ClickLabel::resizeEvent(e);
}

}  // namespace wmx
