#include "display/DisplayControls.h"

#include "app/MainMenus.h"
#include "display/ChartWidget.h"
#include "display/SevenSegment.h"
#include "display/ThreadTimers.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPushButton>
#include <QRawFont>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>

namespace wmx {

namespace {
constexpr int kReadoutWidth = 194, kReadoutHeight = 55;
constexpr int kMarginWithReadouts = 215, kMarginWithout = 15;
}  // namespace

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

bool CountLabel::drawQuick(QPainter& p, const QString& text) const
{
    if (!glyphs_ || !text.startsWith(prefix_))
        return false;
    const Glyphs& g = *glyphs_;
    QList<quint32> indexes;
    QList<QPointF> positions;
    QPointF at = g.first;
    for (qsizetype i = prefix_.size(); i < text.size(); ++i) {
        const QChar c = text[i];
        const int k = c == QLatin1Char('-') ? 10 : c.isDigit() && c.unicode() < 128 ? c.unicode() - '0' : -1;
        if (k < 0)
            return false;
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
    if (!prepared_)
        prepare();
    return glyphs_ != nullptr;
}

void CountLabel::paintEvent(QPaintEvent* e)
{
    if (!drawsQuickly() || devicePixelRatioF() != 1) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter p(this);
    drawFrame(&p);
    if (!drawQuick(p, text()))
        drawPlain(p, text());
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

DisplayControls::DisplayControls(LiveModel& model, ChartWidget* chart, MainMenus& menus, QLabel* notice,
                                 QWidget* statusBar)
    : QObject(statusBar), model_(model), chart_(chart), menus_(menus), notice_(notice)
{
    for (int k = 0; k < kChannels; ++k) {
        // CH4's readout is magenta: its trace colour is too close to CH1's red on the dark panel
        const QColor colour = k == 3 ? QColor(0xFF00FF) : QColor::fromRgb(kChannelColours[std::size_t(k)]);
        auto* s = new SevenSegment(colour, chart);
        s->setObjectName(QStringLiteral("CH%1_Data").arg(k + 1));
        s->resize(kReadoutWidth, kReadoutHeight);
        CH_Data[std::size_t(k)] = s;
        connect(s, &SevenSegment::clicked, this, [this, k] { CH_DataClick(k + 1); });
    }
    Rcv_Count_Label = new CountLabel(QStringLiteral(" R："), statusBar);
    Fps_Count_Label = new ClickLabel(QStringLiteral(" FPS：0"), statusBar);
    // Fixed sizes, wide enough for the largest numbers: a new count repaints the label, it never
    // lays out the status bar again (the toolkit skips that only when width and height are fixed).
    const QFontMetrics fm = Rcv_Count_Label->fontMetrics();
    Rcv_Count_Label->setFixedSize(std::max(90, fm.horizontalAdvance(QStringLiteral(" R：-2147483648")) + 6),
                                  Rcv_Count_Label->sizeHint().height());
    Fps_Count_Label->setFixedSize(std::max(80, fm.horizontalAdvance(QStringLiteral(" FPS：-2147483648")) + 6),
                                  Fps_Count_Label->sizeHint().height());
    Pause_All_Button = new QPushButton(QStringLiteral("暂停更新"), statusBar);
    Pause_All_Button->setObjectName("Pause_All_Button");
    Pause_All_Button->setCheckable(true);
    // A paused display must be obvious at a glance, not a slightly sunken button.
    Pause_All_Button->setStyleSheet(
        "#Pause_All_Button:checked{background:#d9342b;color:white;font-weight:bold;border:1px solid #8a1c16;}");

    Timerx = new ThreadTimers(this);
    Timerx->setInterval(kFrameRateTimer, 1000);
    Timerx->setInterval(kNoticeTimer, 2000);
    connect(Timerx, &ThreadTimers::timeout, this, [this](int id) {
        if (id == kFrameRateTimer)
            TimerxTimer1();
        else if (id == kNoticeTimer)
            TimerxTimer3();
    });

    connect(Pause_All_Button, &QPushButton::clicked, this, &DisplayControls::Pause_All_ButtonClick);
    connect(Rcv_Count_Label, &ClickLabel::doubleClicked, this, &DisplayControls::Rcv_Count_LabelDblClick);
    connect(Fps_Count_Label, &ClickLabel::doubleClicked, this, &DisplayControls::Fps_Count_LabelDblClick);
    connect(menus_.Pause_All_Item, &QAction::triggered, this, &DisplayControls::Pause_All_ItemClick);
    connect(menus_.Hide_Digital_Num_Item, &QAction::triggered, this, &DisplayControls::Hide_Digital_Num_ItemClick);
    connect(menus_.Hide_Grid_Item, &QAction::triggered, this, &DisplayControls::Hide_Grid_ItemClick);
}

void DisplayControls::Pause_All_ButtonClick()
{
    // The button alone: the menu's check mark is left as it is.
    model_.setPaused(Pause_All_Button->isChecked());
}

void DisplayControls::Pause_All_ItemClick()
{
    setPaused(!Pause_All_Button->isChecked());
}

void DisplayControls::setPaused(bool paused)
{
    Pause_All_Button->setChecked(paused);
    menus_.Pause_All_Item->setChecked(paused);
    model_.setPaused(paused);
}

void DisplayControls::Clear_Chart_ItemClick()
{
    model_.clearChart();
    Fps_Count_Label->setText(QStringLiteral(" FPS：0"));
    Rcv_Count_Label->setText(QStringLiteral(" R：0"));
    for (SevenSegment* s : CH_Data)
        s->setValue(0);
    emit changed();
}

void DisplayControls::setChannel(int index, bool on)
{
    model_.setChannelOn(index, on);
    CH_Data[std::size_t(index)]->setPowered(on);
    chart_->requestRepaint();
}

void DisplayControls::CH_DataClick(int channel)
{
    const int k = channel - 1;
    setChannel(k, !CH_Data[std::size_t(k)]->powered());
}

void DisplayControls::Turn_ON_All_Display()
{
    for (int k = 0; k < kChannels; ++k)
        setChannel(k, true);
    model_.setAllChannelsOff(false);
}

void DisplayControls::Shutdown_All_Display()
{
    for (int k = 0; k < kChannels; ++k)
        setChannel(k, false);
    model_.setAllChannelsOff(true);
}

void DisplayControls::Hide_Digital_Num_ItemClick()
{
    const bool hide = menus_.Hide_Digital_Num_Item->isChecked();
    for (SevenSegment* s : CH_Data)
        s->setVisible(!hide);
    model_.setReadoutsHidden(hide);
    chart_->setRightMargin(hide ? kMarginWithout : kMarginWithReadouts);
}

void DisplayControls::Hide_Grid_ItemClick()
{
    model_.setGridVisible(!menus_.Hide_Grid_Item->isChecked());
    chart_->requestRepaint();
}

void DisplayControls::Rcv_Count_LabelDblClick()
{
    model_.resetFrameCount();
    Rcv_Count_Label->setText(QStringLiteral(" R：0"));
}

void DisplayControls::Fps_Count_LabelDblClick()
{
    model_.resetFrameRate();
    Fps_Count_Label->setText(QStringLiteral(" FPS：0"));
}

void DisplayControls::TimerxTimer1()
{
    Fps_Count_Label->setText(QStringLiteral(" FPS：%1").arg(model_.takeFrameRate()));
}

void DisplayControls::TimerxTimer3()
{
    Timerx->stop(kNoticeTimer);
    notice_->hide();
}

void DisplayControls::showCaptionNotice(const QString& text)
{
    notice_->setText(text);
    notice_->show();
    Timerx->stop(kNoticeTimer);
    Timerx->start(kNoticeTimer);
}

void DisplayControls::setFrameRateTimerRunning(bool on)
{
    if (on)
        Timerx->start(kFrameRateTimer);
    else
        Timerx->stop(kFrameRateTimer);
}

void DisplayControls::refresh()
{
    Rcv_Count_Label->setText(QStringLiteral(" R：%1").arg(model_.frameCount()));
    if (!model_.readoutsHidden())
        for (int k = 0; k < kChannels; ++k)
            CH_Data[std::size_t(k)]->setValue(model_.readoutValues()[std::size_t(k)]);
}

void DisplayControls::placeReadouts()
{
    // The readouts sit in the chart's right margin, stacked in channel order; on a screen too
    // small for the designed chart they shrink so all ten stay visible.
    const int h = std::max(12, std::min(kReadoutHeight, chart_->height() / kChannels));
    for (int k = 0; k < kChannels; ++k) {
        CH_Data[std::size_t(k)]->resize(kReadoutWidth, h);
        CH_Data[std::size_t(k)]->move(chart_->width() - 205, k * h);
    }
}

}  // namespace wmx
