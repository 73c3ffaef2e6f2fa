/*
 * Recomputes the statistics of band 0 for each enabled channel that holds data, and shows them
 * beside the band. Recomputing happens when band 0 moves, resizes or toggles, when a menu item is
 * clicked, and on a timer while the panel is shown. refresh() saves the band edges and the model
 * revision it used, so the timer can choose between recomputing and only moving the panel. place()
 * keeps the panel inside the plot and next to the band, and the chart's event filter calls it
 * again when the chart's geometry changes. Copying refreshes first, then builds its text from
 * rows_ and the saved edges.
 */
#include "measure/BandStatsPanel.h"

#include "display/ChartWidget.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <iterator>

namespace wmx {

namespace {

constexpr int kPollMs = 200;  // live data and a moving axis refresh the panel at this pace
constexpr int kGap = 8;       // pixels between the band's edge and the panel

// Five significant digits; NaN and infinities show as "-".
QString shown(double v)
{
    return std::isfinite(v) ? QString::number(v, 'g', 5) : QStringLiteral("-");
}

// Ten significant digits; non-finite values give an empty field, so the tab-separated cell stays
// blank.
QString copied(double v)
{
    return std::isfinite(v) ? QString::number(v, 'g', 10) : QString();
}

// Entry 0 heads the channel column and appears only in copied text; entries 1 to 10 match the line
// numbers that panelCell takes.
const char* const kHeader[] = {"通道", "点数", "无效点", "最小", "最大", "峰峰值", "平均", "均方根", "标准差", "周期(点)", "频率(1/点)"};

}  // namespace

QString BandStatsPanel::panelCell(const BandStats& s, int line)
{
    switch (line) {
    case 1:
        return QString::number(s.points);
    case 2:
        return QString::number(s.invalid);
    case 3:
        return shown(s.min);
    case 4:
        return shown(s.max);
    case 5:
        return shown(s.peakToPeak);
    case 6:
        return shown(s.mean);
    case 7:
        return shown(s.rms);
    case 8:
        return shown(s.stdDev);
    case 9:
        // A period of 0 means unknown and shows as "-".
        return s.period > 0 ? shown(s.period) : QStringLiteral("-");
    default:
        return frequencyText(s);
    }
}

BandStatsPanel::BandStatsPanel(LiveModel& model, ChartWidget* chart, QMenu* menu, QWidget* parent)
    : QFrame(parent ? parent : chart), model_(model), Chart1(chart)
{
    setObjectName("Band_Stats_Panel");
    setAttribute(Qt::WA_TransparentForMouseEvents);  // the band's edges stay draggable under it
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("#Band_Stats_Panel { background: rgba(0, 0, 0, 200); border: 1px solid #808080; }"
                                 "QLabel { color: #c0c0c0; font-size: 11px; }"));
    Stats_Label = new QLabel(this);
    Stats_Label->setTextFormat(Qt::RichText);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(4, 2, 4, 2);
    l->addWidget(Stats_Label);
    // Stays hidden until a refresh finds the band wanted.
    hide();

    menu->addSeparator();
    Band_Stats_Item = menu->addAction(QStringLiteral("区间统计"));
    Band_Stats_Item->setObjectName("Band_Stats_Item");
    Band_Stats_Item->setCheckable(true);
    // Checked from the start, so the panel appears as soon as band 0 becomes active.
    Band_Stats_Item->setChecked(true);
    Copy_Stats_Item = menu->addAction(QStringLiteral("复制统计"));
    Copy_Stats_Item->setObjectName("Copy_Stats_Item");
    // Enabled only by a refresh that fills rows_, and disabled again whenever the band is not
    // wanted.
    Copy_Stats_Item->setEnabled(false);
    connect(Band_Stats_Item, &QAction::triggered, this, &BandStatsPanel::Band_Stats_ItemClick);
    connect(Copy_Stats_Item, &QAction::triggered, this, &BandStatsPanel::Copy_Stats_ItemClick);

    // Only band 0 drives the panel; signals about other bands are ignored.
    connect(Chart1, &ChartWidget::bandMoving, this, [this](int which) {
        if (which == 0)
            refresh();
    });
    connect(Chart1, &ChartWidget::bandResized, this, [this](int which) {
        if (which == 0)
            refresh();
    });
    connect(Chart1, &ChartWidget::bandToggled, this, [this](int which, bool) {
        if (which == 0)
            refresh();
    });
    // refresh() starts the timer and stops it when the band is not wanted, so it runs only while
    // the panel is shown.
    poll_ = new QTimer(this);
    poll_->setInterval(kPollMs);
    connect(poll_, &QTimer::timeout, this, [this] {
        // refresh() hides the panel and stops this timer when the band is no longer wanted.
        if (!wanted())
            return refresh();
        if (model_.revision() != seenRevision_ || Chart1->band(0).start != start_ || Chart1->band(0).end != end_)
            refresh();
        else
            place();  // the axis may have moved under a band that stayed
    });
    Chart1->installEventFilter(this);
    // Default sink; setClipboardSink replaces it.
    clipboard_ = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
}

bool BandStatsPanel::wanted() const
{
    // Needs both the menu check and an active band 0.
    return Band_Stats_Item->isChecked() && Chart1->band(0).active;
}

void BandStatsPanel::Band_Stats_ItemClick()
{
    refresh();
}

void BandStatsPanel::Copy_Stats_ItemClick()
{
    // Refreshing first makes the copied text match the current data and edges; if the band is
    // gone, nothing is copied.
    refresh();
    if (!wanted())
        return;
    clipboard_(statsText());
}

QString BandStatsPanel::frequencyText(const BandStats& s)
{
    // With two or more crossings but no positive frequency, the crossings did not span one full
    // cycle of one direction.
    if (s.crossings() < 2)
        return QStringLiteral("穿越少于两次");
    if (!(s.frequency > 0))
        return QStringLiteral("不足一个周期");
    return QString::number(s.frequency, 'g', 5);
}

void BandStatsPanel::refresh()
{
    // Clears rows so rows() and statsText() report nothing while hidden.
    if (!wanted()) {
        rows_.clear();
        Copy_Stats_Item->setEnabled(false);
        poll_->stop();
        hide();
        return;
    }
    const Band& b = Chart1->band(0);
    start_ = b.start;
    end_ = b.end;
    // Saved so the timer can tell whether the data or the edges have changed since this
    // computation.
    seenRevision_ = model_.revision();
    rows_.clear();
    // Channels that are off or have empty traces get no column.
    for (int k = 0; k < kChannels; ++k)
        if (model_.channelOn(k) && model_.trace(k).size())
            rows_.push_back({k, bandStatistics(model_.trace(k), b.start, b.end)});

    // one column per channel, one line per figure: narrow enough to sit beside the band
    QString html = QStringLiteral("<table cellspacing='0' cellpadding='1'><tr><td></td>");
    for (const Row& r : rows_) {
        // The channel heading takes its trace's colour, and its number is counted from 1.
        const QColor c = ChartWidget::traceColours()[std::size_t(r.channel)];
        html += QStringLiteral("<td align='right' style='color:%1'>&nbsp;CH%2</td>").arg(c.name()).arg(r.channel + 1);
    }
    html += QStringLiteral("</tr>");
    // Starts at 1 because entry 0 is the channel column heading.
    for (int line = 1; line < int(std::size(kHeader)); ++line) {
        html += QStringLiteral("<tr><td>%1</td>").arg(QString::fromUtf8(kHeader[line]));
        for (const Row& r : rows_)
            html += QStringLiteral("<td align='right'>&nbsp;%1</td>").arg(panelCell(r.stats, line).toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    // With no columns, a message replaces the table.
    if (rows_.empty())
        html = QStringLiteral("无可见通道");
    Stats_Label->setText(html);
    // Sizing must come before place(), which uses width() to choose a side.
    adjustSize();
    place();
    show();
    raise();
    Copy_Stats_Item->setEnabled(true);
    // The timer is not restarted if it is already running, so a stream of refreshes does not keep
    // pushing the next tick back.
    if (!poll_->isActive())
        poll_->start();
}

void BandStatsPanel::place()
{
    if (!wanted())
        return;
    const Band& b = Chart1->band(0);
    const QRect plot = Chart1->plotRect();
    // A band far outside a zoomed view lies billions of pixels away (or nowhere, NaN, on an
    // axis zoomed out past what a double holds): only where it lies next to the plot matters.
    const double nearLeft = plot.left() - width() - 64.0, nearRight = plot.right() + 64.0;
    // A NaN pixel counts as far right. Example: plot 100 to 900 with a panel width of 150 gives a
    // range of -114 to 964.
    const auto near = [&](double px) { return std::isnan(px) ? nearRight : std::clamp(px, nearLeft, nearRight); };
    const double xa = near(Chart1->xToPixel(b.start)), xb = near(Chart1->xToPixel(b.end));
    const int right = int(std::ceil(std::max(xa, xb))), left = int(std::floor(std::min(xa, xb)));
    // right of the band when it fits, else left of it, else at the plot's right edge
    int x = right + kGap;
    if (x + width() > plot.right())
        x = left - kGap - width();
    if (x < plot.left() || x + width() > plot.right())
        x = std::max(plot.left(), plot.right() - width() - 4);
    QPoint at(x, plot.top() + 4);
    QWidget* host = parentWidget();
    // Chart coordinates are mapped into the host only when the host is an ancestor of the chart;
    // otherwise they are used as they stand.
    if (host != Chart1 && host && host->isAncestorOf(Chart1))
        at = Chart1->mapTo(host, at);
    move(at);
}

QString BandStatsPanel::statsText() const
{
    QStringList lines;
    // These are the edges saved by the last refresh, the same ones the rows were computed from.
    lines << QStringLiteral("X1\t%1\tX2\t%2").arg(copied(start_), copied(end_));
    QStringList header;
    // Unlike the panel, the copied header includes the channel column heading.
    for (const char* h : kHeader)
        header << QString::fromUtf8(h);
    lines << header.join('\t');
    for (const Row& r : rows_) {
        const BandStats& s = r.stats;
        lines << QStringList{QStringLiteral("CH%1").arg(r.channel + 1), QString::number(s.points),
                             QString::number(s.invalid), copied(s.min), copied(s.max), copied(s.peakToPeak),
                             copied(s.mean), copied(s.rms), copied(s.stdDev),
                             s.period > 0 ? copied(s.period) : QString(),
                             s.frequency > 0 ? copied(s.frequency) : frequencyText(s)}
                     .join('\t');
    }
    return lines.join('\n') + '\n';
}

bool BandStatsPanel::eventFilter(QObject* o, QEvent* e)
{
    // Geometry changes of the chart only move the panel, with no recomputing; the event is then
    // passed on unfiltered.
    if (o == Chart1 && (e->type() == QEvent::Resize || e->type() == QEvent::Move || e->type() == QEvent::Show))
        place();
    return QFrame::eventFilter(o, e);
}

}  // namespace wmx
