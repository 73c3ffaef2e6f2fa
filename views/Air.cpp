/*
 * Draws an attitude instrument and hosts it in a fixed-size window. Each paint builds an
 * AttitudeLayout for the widget's smaller side. It then draws the course band, the dial with sky
 * and ground turned by roll and shifted by pitch, and the roll band, taking every tick and label
 * from the AttitudeModel mark functions. Setters store into AttitudeValues and request a paced
 * repaint only when a value really changes. TAir_Form keeps AppState's indicatorOpen flag and,
 * while it is set, feeds channels 0 to 2 into the widget on each frame.
 */
#include "Air.h"

#include "views/CentreOnMainWindow.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace wmx {

namespace {

const QColor kSky(72, 97, 213);
const QColor kGround(114, 86, 12);
const QColor kCourseBand(128, 0, 128);
const QColor kRollBand(0, 64, 64);
const QColor kHorizon(255, 0, 128);
const QColor kLime(0, 255, 0);
const QColor kSilver(192, 192, 192);
constexpr int kArrowSize = 8;

// Sizes are set in pixels, not points, so the text keeps its size against the pixel-based layout
// whatever the screen's DPI setting.
QFont pixelFont(const char* family, int px, int weight = QFont::Bold)
{
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return f;
}

}  // namespace

AttitudeIndicator::AttitudeIndicator(QWidget* parent) : QWidget(parent)
{
    setObjectName("Air_Show");
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void AttitudeIndicator::setPitch(float v)
{
    // AttitudeValues reports a change only when the value differs (NaN after NaN counts as the
    // same), so a stream of identical frames requests no repaint.
    if (values_.setPitch(v))
        repaint_.request();
}

void AttitudeIndicator::setRoll(float v)
{
    if (values_.setRoll(v))
        repaint_.request();
}

void AttitudeIndicator::setCourse(float v)
{
    if (values_.setCourse(v))
        repaint_.request();
}

void AttitudeIndicator::paintEvent(QPaintEvent*)
{
    ++paints_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::black);
    // For the 369 by 369 widget the form creates, the course band spans y 5 to 55, the dial y 60
    // to 309 and the roll band y 314 to 364, each 359 wide.
    const AttitudeLayout l(std::min(width(), height()));
    // Half the band width is passed as the span so ticks reach both edges; the position uses the
    // last finite course, not the received one.
    paintBand(p, l.courseBand, kCourseBand, courseMarks(values_.drawnCourse(), l.courseBand.width() / 2), false);
    paintDial(p, l);
    paintBand(p, l.rollBand, kRollBand, rollMarks(values_.drawnRoll(), l.rollBand.width() / 2), true);
}

void AttitudeIndicator::paintBand(QPainter& p, const QRectF& band, const QColor& fill,
                                  const std::vector<ScaleMark>& marks, bool ticksFromTop)
{
    p.save();
    p.setClipRect(band);
    p.fillRect(band, fill);
    p.setFont(pixelFont("Arial", 24));
    const QFontMetricsF fm(p.font());
    const double cx = band.center().x();
    const double edge = ticksFromTop ? band.top() : band.bottom();
    const double dir = ticksFromTop ? 1 : -1;
    for (const ScaleMark& m : marks) {
        const double x = cx + m.offset;
        if (m.major) {
            p.setPen(QPen(Qt::white, 2));
            p.drawLine(QPointF(x, edge), QPointF(x, edge + dir * 15));
            const double w = fm.horizontalAdvance(m.label);
            const double y = ticksFromTop ? band.top() + 16 + fm.ascent() : band.bottom() - 17 - fm.descent();
            p.drawText(QPointF(x - w / 2, y), m.label);
        } else {
            p.setPen(QPen(kSilver, 1));
            p.drawLine(QPointF(x, edge), QPointF(x, edge + dir * 8));
        }
    }
    // The pointer at the centre marks the current value.
    QPainterPath arrow;
    arrow.moveTo(cx, edge + dir * kArrowSize);
    arrow.lineTo(cx - kArrowSize, edge);
    arrow.lineTo(cx + kArrowSize, edge);
    arrow.closeSubpath();
    p.fillPath(arrow, kLime);
    p.restore();
}

void AttitudeIndicator::paintDial(QPainter& p, const AttitudeLayout& l)
{
    const QRectF& d = l.dial;
    const QPointF c = d.center();
    // The sum of width and height exceeds the dial's half-diagonal, so the rotated sky and ground
    // still cover the whole dial at any roll.
    const double reach = d.width() + d.height();
    p.save();
    p.setClipRect(d);
    p.translate(c);
    // Banking right turns the world, and so the horizon, the other way.
    p.rotate(-wrapRoll(values_.drawnRoll()));
    // Positive pitch moves the horizon down and shows more sky; at about 3.98 pixels per degree in
    // the 369 layout, pitch 10 puts it about 40 pixels below centre.
    const double h = l.horizonOffset(values_.drawnPitch());
    p.fillRect(QRectF(-reach, -2 * reach, 2 * reach, 2 * reach + h), kSky);
    p.fillRect(QRectF(-reach, h, 2 * reach, 2 * reach), kGround);

    p.setFont(pixelFont("Arial Black", 17, QFont::Black));
    const QFontMetricsF fm(p.font());
    for (const ScaleMark& m : pitchMarks(values_.drawnPitch(), d.height() / 2, l.pitchPxPerDegree)) {
        // Offsets grow towards larger pitch, so they are negated to put higher values higher up;
        // the 0 mark lands at pitch times scale, on the horizon while it is unclamped.
        const double y = -m.offset;
        if (m.major) {
            p.setPen(QPen(Qt::white, 2));
            p.drawLine(QPointF(-10, y), QPointF(10, y));
            p.drawText(QPointF(14, y + (fm.ascent() - fm.descent()) / 2), m.label);
        } else {
            p.setPen(QPen(Qt::white, 1));
            p.drawLine(QPointF(-5, y), QPointF(5, y));
        }
    }
    p.setPen(QPen(kHorizon, 2));
    p.drawLine(QPointF(-100, h), QPointF(100, h));
    p.restore();

    p.save();
    p.setClipRect(d);
    p.setPen(QPen(kLime, 5));
    p.drawLine(QPointF(c.x() - 25, c.y()), QPointF(c.x() + 25, c.y()));
    paintReadout(p, QPointF(d.left() + 6, d.top() + 4), QStringLiteral("航向角:"), courseText(), false);
    paintReadout(p, QPointF(d.right() - 6 - 76, d.top() + 4), QStringLiteral("俯仰角:"), pitchText(), false);
    // Each read-out block is 76 wide and 36 high (a 16-pixel caption plus a 20-pixel field), hence
    // these offsets from the dial's right and bottom edges.
    paintReadout(p, QPointF(d.left() + 6, d.bottom() - 4 - 36), QStringLiteral("横滚角:"), rollText(), true);
    p.restore();
}

void AttitudeIndicator::paintReadout(QPainter& p, const QPointF& at, const QString& caption, const QString& text,
                                     bool captionBelow)
{
    const QRectF captionBox(at.x(), captionBelow ? at.y() + 20 : at.y(), 76, 16);
    const QRectF field(at.x(), captionBelow ? at.y() : at.y() + 16, 76, 20);
    p.setFont(pixelFont("Tahoma", 11));
    p.setPen(Qt::white);
    p.drawText(captionBox, Qt::AlignLeft | Qt::AlignVCenter, caption);
    p.fillRect(field, Qt::black);
    p.setFont(pixelFont("Arial", 13));
    p.setPen(kLime);
    // Read-out texts come from the received values, so a NaN or infinity shows here while the
    // picture holds its last finite position.
    p.drawText(field.adjusted(2, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter, text);
}

TAir_Form::TAir_Form(AppState& state, QWidget* parent)
    : ExtensionView(state.indicatorOpen, parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint), state_(state)
{
    setObjectName("Air_Form");
    setWindowTitle(QStringLiteral("地平仪"));
    setFixedSize(364, 366);
    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(0, 0, 364, 366);
    Panel1->setAutoFillBackground(true);
    QPalette pal = Panel1->palette();
    pal.setColor(QPalette::Window, Qt::black);
    Panel1->setPalette(pal);
    Air_Show = new AttitudeIndicator(Panel1);
    Air_Show->setGeometry(0, 0, 369, 369);
}

TAir_Form::~TAir_Form()
{
    state_.live.removeListener(this);
    state_.indicatorOpen = false;
}

void TAir_Form::FormShow()
{
    state_.indicatorOpen = true;
}

void TAir_Form::FormClose()
{
    state_.indicatorOpen = false;
}

void TAir_Form::afterFrame(const std::array<float, kChannels>& values, int)
{
    // Frames that arrive while the flag is clear change nothing; the channel count is not used.
    if (!state_.indicatorOpen)
        return;
    Air_Show->setPitch(values[0]);
    Air_Show->setRoll(values[1]);
    Air_Show->setCourse(values[2]);
}

}  // namespace wmx
