#include "ChartWidget.h"

#include <QBackingStore>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QStaticText>
#include <QTimer>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace wmx {

namespace {

constexpr int kLeftAxisWidth = 64;
constexpr int kBottomAxisHeight = 20;
constexpr int kTitleHeight = 18;
const QColor kGrid(64, 64, 64);

// Nearest integer, halves away from zero like std::lround, without a library call per bar end.
inline int roundToInt(double v)
{
    return v >= 0 ? int(v + 0.5) : -int(0.5 - v);
}

// Value to pixel row in the plot; infinities and far values are clipped a little outside it.
struct PixelRows {
    PixelRows(const QRect& r, const AxisView& ly, bool inverted)
        : top(r.top()), h(r.height()), lo(ly.lo), span(ly.hi - ly.lo), inv(inverted), guard(4.0 * (r.height() + 2))
    {
    }
    double operator()(double y) const
    {
        const double f = (y - lo) / span;
        double px = inv ? top + f * h : top + h - f * h;
        if (px > top + h + guard)
            px = top + h + guard;
        if (px < top - guard)
            px = top - guard;
        return px;
    }
    double top, h, lo, span;
    bool inv;
    double guard;
};

QString tickText(double v, double step)
{
    if (std::fabs(v) < step * 1e-9)
        v = 0;
    const int decimals = step >= 1 ? 0 : std::min(10, int(std::ceil(-std::log10(step))));
    if (std::fabs(v) >= 1e9 || (v != 0 && std::fabs(v) < 1e-6))
        return QString::number(v, 'g', 6);
    return QString::number(v, 'f', decimals);
}

}  // namespace

const std::array<QColor, kChannels>& ChartWidget::traceColours()
{
    static const std::array<QColor, kChannels> c = {
        QColor(0xFF0000), QColor(0xFFFFFF), QColor(0xFFFF00), QColor(0xFF0080), QColor(0x00FFFF),
        QColor(0xFF8000), QColor(0x00FF00), QColor(0x808000), QColor(0x0080FF), QColor(0x8000FF)};
    return c;
}

ChartWidget::ChartWidget(LiveModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    deferred_ = new QTimer(this);
    deferred_->setSingleShot(true);
    deferred_->setTimerType(Qt::PreciseTimer);
    connect(deferred_, &QTimer::timeout, this, &ChartWidget::issueUpdate);
    setMouseTracking(true);
    bands_[0].fill = QColor(192, 192, 192, 51);  // silver, 80 % transparent
    bands_[0].startPen = bands_[0].endPen = QColor(255, 128, 255);
    bands_[1].fill = QColor(64, 128, 128, 51);
    bands_[1].startPen = QColor(0, 128, 255);
    bands_[1].endPen = QColor(0, 128, 192);
}

void ChartWidget::setRightMargin(int px)
{
    rightMargin_ = px;
    fullUpdate_ = true;
    requestRepaint();
}

void ChartWidget::setTitleText(const QString& t)
{
    title_ = t;
    fullUpdate_ = true;
    requestRepaint();
}

void ChartWidget::setSubtitleText(const QString& t)
{
    subtitle_ = t;
    fullUpdate_ = true;
    requestRepaint();
}

void ChartWidget::requestRepaint()
{
    baseDirty_ = true;
    if (deferred_->isActive())
        return;  // one is already on its way
    const int wait = sinceUpdate_.isValid() ? refreshInterval() - int(sinceUpdate_.elapsed()) : 0;
    if (wait > 0)
        deferred_->start(wait);
    else
        issueUpdate();
}

void ChartWidget::repaintNow()
{
    baseDirty_ = true;
    deferred_->stop();
    issueUpdate();
}

void ChartWidget::setComposedColumns(bool on)
{
    overdraw_ = !on;
    baseDirty_ = true;
    drawn_.valid = false;
    window_.marks.valid = false;
    update();
}

int ChartWidget::refreshInterval() const
{
    // About 33 pictures a second whatever the frame rate: smooth to the eye, and the timers'
    // lateness still leaves more than 30. More would only cost CPU.
    return kRefreshMs;
}

void ChartWidget::issueUpdate()
{
    sinceUpdate_.start();
    if (fullUpdate_ || !isVisible())
        update();
    else
        update(refreshRegion());  // the toolkit merges requests into one paint per event-loop pass
}

QRegion ChartWidget::refreshRegion() const
{
    // New data change the plot area, the bottom labels and, when its ticks move, the left axis
    // column; a new size or title repaints the whole widget.
    const QRect r = plotRect();
    if (!backgroundKey_)
        return QRegion(rect());
    const BackgroundKey key = backgroundKey(r, leftView());
    if (!sameFrame(*backgroundKey_, key))
        return QRegion(rect());
    QRegion region(r.adjusted(0, 0, 1, 1));
    region += QRect(0, r.bottom() + 1, width(), height() - r.bottom() - 1);
    if (key.leftTicks != backgroundKey_->leftTicks)
        region += QRect(0, 0, r.left(), r.bottom() + 1);
    return region;
}

void ChartWidget::resizeEvent(QResizeEvent*)
{
    baseDirty_ = true;
    fullUpdate_ = true;
}

void ChartWidget::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
        backgroundKey_.reset();
        baseDirty_ = true;
        fullUpdate_ = true;
    }
    QWidget::changeEvent(e);
}

QRect ChartWidget::plotRect() const
{
    int top = 4;
    if (!title_.isEmpty())
        top += kTitleHeight;
    if (!subtitle_.isEmpty())
        top += kTitleHeight;
    return QRect(QPoint(1 + kLeftAxisWidth, top),
                 QPoint(width() - rightMargin_ - 1, height() - 1 - kBottomAxisHeight));
}

AxisView ChartWidget::bottomView() const
{
    const Axis& a = model_.bottomAxis();
    AxisView v;
    if (a.automatic) {
        const std::size_t n = model_.longestTrace();
        v.lo = 0;
        v.hi = n > 1 ? double(n - 1) : 1.0;
    } else {
        v.lo = a.minimum();
        v.hi = a.maximum();
    }
    return v;
}

AxisView ChartWidget::leftView() const
{
    const Axis& a = model_.leftAxis();
    AxisView v;
    if (!a.automatic) {
        v.lo = a.minimum();
        v.hi = a.maximum();
        return v;
    }
    const AxisView bx = bottomView();
    float lo = INFINITY, hi = -INFINITY;
    for (int k = 0; k < kChannels; ++k) {
        if (!model_.channelOn(std::size_t(k)))
            continue;
        const Trace& t = model_.traces()[std::size_t(k)];
        if (!t.size())
            continue;
        const double a0 = std::max(0.0, std::floor(bx.lo));
        const double b0 = std::min(double(t.size()), std::floor(bx.hi) + 1);
        if (b0 <= a0)
            continue;
        const ValueRange r = t.range(std::size_t(a0), std::size_t(b0));
        if (r.empty())
            continue;
        lo = std::min(lo, r.lo);
        hi = std::max(hi, r.hi);
    }
    if (!(lo <= hi)) {
        v.lo = 0;
        v.hi = 1;
    } else if (lo == hi) {
        // ±1 around a flat trace; from about 1e12 on a step the value's size can still show
        const double pad = std::max(1.0, std::fabs(double(lo)) * 0x1p-40);
        v.lo = double(lo) - pad;
        v.hi = double(hi) + pad;
    } else {
        v.lo = lo;
        v.hi = hi;
    }
    return v;
}

double ChartWidget::xToPixel(double x) const
{
    const QRect r = plotRect();
    const AxisView b = bottomView();
    const double span = b.hi - b.lo;
    return r.left() + (span != 0 ? (x - b.lo) / span : 0.0) * r.width();
}

double ChartWidget::pixelToX(double px) const
{
    const QRect r = plotRect();
    const AxisView b = bottomView();
    return b.lo + (px - r.left()) / std::max(1, r.width()) * (b.hi - b.lo);
}

double ChartWidget::yToPixel(double y) const
{
    const QRect r = plotRect();
    const AxisView l = leftView();
    const double span = l.hi - l.lo;
    const double f = span != 0 ? (y - l.lo) / span : 0.0;
    return model_.leftAxis().inverted ? r.top() + f * r.height() : r.bottom() - f * r.height();
}

double ChartWidget::pixelToY(double py) const
{
    const QRect r = plotRect();
    const AxisView l = leftView();
    const double f = model_.leftAxis().inverted ? (py - r.top()) / std::max(1, r.height())
                                              : (r.bottom() - py) / std::max(1, r.height());
    return l.lo + f * (l.hi - l.lo);
}

void ChartWidget::paintEvent(QPaintEvent* e)
{
    ++paints_;
    const qreal dpr = devicePixelRatioF();
    QPainter p(this);
    const std::optional<Canvas> window = windowCanvas(p, e->region());
    if (!window || window_.device != p.paintEngine()->paintDevice() || window_.bits != window->bits ||
        window_.line != window->line || window_.rect != window->rect)
        window_.marks.valid = false;
    plotInWindow_ = false;
    if (baseDirty_ || window || basePlotBehind_ || base_.size() != size() * dpr || base_.devicePixelRatio() != dpr) {
        const QRegion changed = renderPlot(window ? &*window : nullptr);
        // More changed than the update asked for (the scales moved meanwhile): show that too.
        const QRegion rest = changed - e->region();
        if (!rest.isEmpty())
            update(rest);
    }
    if (window) {
        window_.device = p.paintEngine()->paintDevice();
        window_.bits = window->bits;
        window_.line = window->line;
        window_.rect = window->rect;
        if (!plotInWindow_ && drawn_.valid)
            window_.marks = drawn_;  // the plot area is copied from base_ below
        else if (!plotInWindow_)
            window_.marks.valid = false;  // (polylines: nothing worth copying the marks for)
    } else {
        window_.marks.valid = false;
    }
    // Copied in bands of rows: a large copy through a clip of several rectangles (the plot area
    // and the bottom labels) takes the toolkit's span path, which hands it to worker threads at
    // about three times the CPU of plain row copies.
    constexpr int kBand = 64;
    const QRegion copied = plotInWindow_ ? e->region() - QRegion(plotRect().adjusted(0, 0, 1, 1)) : e->region();
    for (const QRect& part : copied)
        for (int y = part.top(); y <= part.bottom(); y += kBand) {
            const QRect band(part.left(), y, part.width(), std::min(kBand, part.bottom() - y + 1));
            p.drawImage(QRectF(band), base_, QRectF(QPointF(band.topLeft()) * dpr, QSizeF(band.size()) * dpr));
        }
    drawOverlay(p);
}

// The window's own picture under this paint, when the plot area can be drawn straight into it:
// a plain 32-bit picture at one device pixel per pixel, the whole plot area painted now, nothing
// of this widget's or any other drawn over the plot.
std::optional<ChartWidget::Canvas> ChartWidget::windowCanvas(QPainter& p, const QRegion& painted)
{
    if (overdraw_ || bands_[0].active || bands_[1].active || overlayShown() || devicePixelRatioF() != 1)
        return std::nullopt;
    QBackingStore* store = backingStore();
    QPaintDevice* device = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    if (!store || !device || device != store->paintDevice() || device->devType() != QInternal::Image)
        return std::nullopt;
    auto* image = static_cast<QImage*>(device);
    if (image->isNull() || !image->isDetached() || image->devicePixelRatio() != 1 ||
        (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied))
        return std::nullopt;
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return std::nullopt;
    const QPoint offset(int(t.dx()), int(t.dy()));
    const QRect area = plotRect().adjusted(0, 0, 1, 1);
    const QRect held = image->rect().translated(-offset) & rect();
    if (!held.contains(area) || !(QRegion(area) - painted).isEmpty() || plotCovered(area))
        return std::nullopt;
    Canvas c;
    c.line = image->bytesPerLine();
    c.bits = image->bits() + qsizetype(offset.y()) * c.line + qsizetype(offset.x()) * 4;
    c.rect = held;
    c.staged = true;
    return c;
}

// Whether a visible widget lies over the plot area: one of this widget's, or one stacked above
// this widget or one of its parents.
bool ChartWidget::plotCovered(const QRect& area) const
{
    for (const QObject* o : children())
        if (auto* w = qobject_cast<const QWidget*>(o); w && !w->isWindow() && w->isVisible() && w->geometry().intersects(area))
            return true;
    QRect mapped = area;
    for (const QWidget* w = this; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        mapped.translate(w->pos());
        bool above = false;
        for (const QObject* o : w->parentWidget()->children()) {
            if (o == w) {
                above = true;
                continue;
            }
            auto* s = qobject_cast<const QWidget*>(o);
            if (above && s && !s->isWindow() && s->isVisible() && s->geometry().intersects(mapped))
                return true;
        }
    }
    return false;
}

std::vector<ChartWidget::Tick> ChartWidget::leftTicks(const QRect& r, const AxisView& ly) const
{
    const bool inv = model_.leftAxis().inverted;
    LeftTicksMemo& m = leftTicksMemo_;
    if (m.valid && m.plot == r && m.lo == ly.lo && m.hi == ly.hi && m.inverted == inv)
        return m.ticks;
    std::vector<Tick> ticks;
    const double yspan = ly.hi - ly.lo;
    if (yspan > 0 && std::isfinite(yspan)) {
        const double ystep = niceStep(yspan, std::max(2, r.height() / 40));
        for (double v : tickValues(ly.lo, ly.hi, ystep)) {
            const double f = (v - ly.lo) / yspan;
            ticks.push_back({int(std::lround(inv ? r.top() + f * r.height() : r.bottom() - f * r.height())),
                             tickText(v, ystep)});
        }
    }
    m = {true, r, ly.lo, ly.hi, inv, ticks};
    return ticks;
}

std::vector<ChartWidget::Tick> ChartWidget::bottomTicks(const QRect& r, const AxisView& bx) const
{
    // labelled with the frame numbers of the points under them
    std::vector<Tick> ticks;
    const double xspan = bx.hi - bx.lo;
    if (!(xspan > 0) || !std::isfinite(xspan))
        return ticks;
    const double xstep = std::max(1.0, niceStep(xspan, std::max(2, r.width() / 90)));
    const Trace* labels = nullptr;
    for (const auto& t : model_.traces())
        if (!labels || t.size() > labels->size())
            labels = &t;
    for (double v : tickValues(bx.lo, bx.hi, xstep)) {
        const int x = int(std::lround(r.left() + (v - bx.lo) / xspan * r.width()));
        if (labels && v >= 0 && v < double(labels->size()))
            ticks.push_back({x, QString::number(labels->labelAt(std::size_t(v)))});
        else
            ticks.push_back({x, tickText(v, xstep)});
    }
    return ticks;
}

ChartWidget::BackgroundKey ChartWidget::backgroundKey(const QRect& r, const AxisView& ly) const
{
    BackgroundKey k;
    k.size = size();
    k.dpr = devicePixelRatioF();
    k.plot = r;
    k.leftTicks = leftTicks(r, ly);
    k.gridX = model_.bottomAxis().gridVisible;
    k.gridY = model_.leftAxis().gridVisible;
    k.inverted = model_.leftAxis().inverted;
    k.title = title_;
    k.subtitle = subtitle_;
    for (int which = 0; which < 2; ++which) {
        const Band& b = bands_[std::size_t(which)];
        k.bandsOn[std::size_t(which)] = b.active;
        k.bandColours[std::size_t(3 * which)] = b.fill.rgba();
        k.bandColours[std::size_t(3 * which + 1)] = b.startPen.rgba();
        k.bandColours[std::size_t(3 * which + 2)] = b.endPen.rgba();
        if (!b.active)
            continue;
        const std::size_t at = std::size_t(4 * which);
        if (which == 0) {
            k.bandPixels[at] = xToPixel(b.start);
            k.bandPixels[at + 1] = xToPixel(b.end);
        } else {
            k.bandPixels[at] = yToPixel(b.start);
            k.bandPixels[at + 1] = yToPixel(b.end);
        }
    }
    return k;
}

namespace {

// Plain pixel work on a 32-bit picture: a fill or a dotted grid line costs a few stores a pixel
// this way, where the toolkit's dashed pens go through its path stroker.
bool directPixels(const QImage& img)
{
    return img.format() == QImage::Format_RGB32 && img.devicePixelRatio() == 1;
}

// A 32-bit picture whose rows are an odd number of cache lines long. The bars are written down
// pixel columns; with rows of a power-of-two-rich length (1920 pixels: 120 lines) a column's
// pixels fall into an eighth of the sets of a usual L1 data cache, so they are evicted before the
// next columns, which share their lines, come by. An odd length spreads them over every set.
QImage paddedPicture(QSize size)
{
    if (size.isEmpty())
        return QImage(size, QImage::Format_RGB32);
    qsizetype lines = (qsizetype(size.width()) * 4 + 63) / 64;
    if (lines % 2 == 0)
        ++lines;
    const qsizetype stride = lines * 64;
    void* bits = ::operator new(std::size_t(stride * size.height()), std::align_val_t(64), std::nothrow);
    if (!bits)
        return QImage(size, QImage::Format_RGB32);
    return QImage(static_cast<uchar*>(bits), size.width(), size.height(), stride, QImage::Format_RGB32,
                  [](void* p) { ::operator delete(p, std::align_val_t(64)); }, bits);
}

// One 64-byte cache line written whole, past the caches: the line is not read from memory first,
// as a plain store would.
inline void storeLine(void* to, const void* from)
{
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    auto* d = static_cast<__m128i*>(to);
    const auto* s = static_cast<const __m128i*>(from);
    _mm_stream_si128(d, _mm_loadu_si128(s));
    _mm_stream_si128(d + 1, _mm_loadu_si128(s + 1));
    _mm_stream_si128(d + 2, _mm_loadu_si128(s + 2));
    _mm_stream_si128(d + 3, _mm_loadu_si128(s + 3));
#else
    std::memcpy(to, from, 64);
#endif
}

// Orders the lines storeLine wrote before whatever is stored next (the toolkit's flush).
inline void storesDone()
{
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    _mm_sfence();
#endif
}

inline void prefetchForWrite(const void* p)
{
#if defined(__GNUC__)
    __builtin_prefetch(p, 1);
#else
    (void)p;
#endif
}

template <class Canvas>
void fillRows(const Canvas& c, QRect r, QRgb colour)
{
    r &= c.rect;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(c.bits + qsizetype(y) * c.line) + r.left();
        std::fill(line, line + r.width(), colour);
    }
}

void fillRows(QImage& img, QRect r, QRgb colour)
{
    if ((r & img.rect()).isEmpty())
        return;
    const struct {
        uchar* bits;
        qsizetype line;
        QRect rect;
    } whole{img.bits(), img.bytesPerLine(), img.rect()};
    fillRows(whole, r, colour);
}

// Qt's cosmetic dot line: one pixel on, two off.
void dottedLine(QImage& img, QPoint from, QPoint to, const QRect& clip, QRgb colour)
{
    const QRect c = clip & img.rect();
    if (from.y() == to.y()) {
        const int y = from.y();
        if (y < c.top() || y > c.bottom())
            return;
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = std::max(from.x(), c.left()); x <= std::min(to.x(), c.right()); x += 3)
            line[x] = colour;
    } else {
        const int x = from.x();
        if (x < c.left() || x > c.right())
            return;
        for (int y = std::max(from.y(), c.top()); y <= std::min(to.y(), c.bottom()); y += 3)
            reinterpret_cast<QRgb*>(img.scanLine(y))[x] = colour;
    }
}

}  // namespace

// The picture is kept between refreshes and only its changing parts are redrawn: the frame
// (titles, black margins) when the size or titles change, the left axis column when its ticks
// change, and on every refresh the plot area and the bottom labels.
bool ChartWidget::sameFrame(const BackgroundKey& a, const BackgroundKey& b)
{
    return a.size == b.size && a.dpr == b.dpr && a.plot == b.plot && a.title == b.title && a.subtitle == b.subtitle;
}

QRegion ChartWidget::renderPlot(const Canvas* window)
{
    const qreal dpr = devicePixelRatioF();
    bool frame = false;
    if (base_.size() != size() * dpr || base_.devicePixelRatio() != dpr) {
        base_ = paddedPicture(size() * dpr);
        base_.setDevicePixelRatio(dpr);
        frame = true;
    }
    const QRect r = plotRect();
    const AxisView bx = bottomView();
    const AxisView ly = leftView();
    BackgroundKey key = backgroundKey(r, ly);
    const BackgroundKey* old = backgroundKey_ ? &*backgroundKey_ : nullptr;
    frame = frame || !old || !sameFrame(*old, key);
    const bool leftColumn = frame || old->leftTicks != key.leftTicks;
    fullUpdate_ = false;
    baseDirty_ = false;
    ++baseRenders_;
    const QRegion changed = frame ? QRegion(rect()) : leftColumn ? QRegion(0, 0, r.left(), r.bottom() + 1) : QRegion();
    if (base_.isNull())
        return changed;

    QPainter p(&base_);
    QFont f = font();
    f.setPixelSize(12);
    p.setFont(f);
    const bool direct = directPixels(base_);
    auto fill = [&](const QRect& area) {
        if (direct)
            fillRows(base_, area, 0xFF000000u);
        else
            p.fillRect(area, Qt::black);
    };
    if (frame)
        renderBackground(p, r, key.leftTicks);
    else if (leftColumn)
        fill(QRect(0, 0, r.left(), r.bottom() + 1));
    if (leftColumn && !frame) {
        ++backgroundRenders_;
        drawLeftLabels(p, r, key.leftTicks, false);
    }
    backgroundKey_ = std::move(key);
    const std::vector<Tick>& left = backgroundKey_->leftTicks;
    if (r.width() < 2 || r.height() < 2)
        return changed;

    // bottom labels (and the ends of left labels reaching down into their strip)
    const QRect strip(0, r.bottom() + 1, width(), height() - r.bottom() - 1);
    fill(strip);
    p.setClipRect(strip);  // the upper parts stay as drawn: text drawn twice would blend darker
    drawLeftLabels(p, r, left, true);
    p.setClipping(false);
    const std::vector<Tick> bottom = bottomTicks(r, bx);
    p.setPen(Qt::white);
    for (const Tick& t : bottom)
        drawLabel(p, QRect(t.pos - 40, r.bottom() + 3, 80, 16), Qt::AlignHCenter | Qt::AlignTop, t.text);

    // the plot area: bands, grid, axis lines, traces
    const QRect area = r.adjusted(0, 0, 1, 1);
    std::vector<int> rows, columns;  // grid lines
    if (model_.leftAxis().gridVisible)
        for (const Tick& t : left)
            rows.push_back(t.pos);
    if (model_.bottomAxis().gridVisible)
        for (const Tick& t : bottom)
            columns.push_back(t.pos);
    if (direct && !fewPointsPerPixel(r, bx)) {
        if (window) {
            renderColumns(p, r, area, bx, ly, rows, columns, !frame, *window, window_.marks);
            ++windowPictures_;
            plotInWindow_ = true;
            basePlotBehind_ = true;
            drawn_.valid = false;
        } else {
            const Canvas kept{base_.bits(), base_.bytesPerLine(), base_.rect()};
            renderColumns(p, r, area, bx, ly, rows, columns, !frame && !basePlotBehind_, kept, drawn_);
            basePlotBehind_ = false;
        }
        return changed;
    }
    basePlotBehind_ = false;
    drawn_.valid = false;  // polylines and the toolkit's lines are not listed
    fill(area);
    p.setClipRect(area);
    drawBands(p, r);
    const QRgb grid = 0xFF000000u | kGrid.rgb();
    p.setPen(QPen(kGrid, 0, Qt::DotLine));
    for (int y : rows) {
        if (direct)
            dottedLine(base_, QPoint(r.left(), y), QPoint(r.right(), y), area, grid);
        else
            p.drawLine(r.left(), y, r.right(), y);
    }
    for (int x : columns) {
        if (direct)
            dottedLine(base_, QPoint(x, r.top()), QPoint(x, r.bottom()), area, grid);
        else
            p.drawLine(x, r.top(), x, r.bottom());
    }
    p.setPen(QColor(192, 192, 192));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    for (int k = 0; k < kChannels; ++k)
        if (model_.channelOn(std::size_t(k)) && model_.traces()[std::size_t(k)].size()) {
            p.setPen(QPen(traceColours()[std::size_t(k)], 0));
            drawTrace(p, k, r, bx, ly);
        }
    return changed;
}

bool ChartWidget::fewPointsPerPixel(const QRect& r, const AxisView& bx)
{
    const double xspan = bx.hi - bx.lo;
    return xspan > 0 && std::isfinite(xspan) && r.width() / xspan >= 0.5;
}

// The plot area of a plain 32-bit picture with one bar per trace and pixel column, drawn column
// by column: a column's old bars are cleared, its grid dots and axis pixels set and its new bars
// drawn in one go, so the picture's lines a column touches are still in the cache for the next
// column and for every trace, where a pass per trace would sweep the whole picture ten times.
// Only what the last picture's bars set and the new ones do not cover is cleared, unless the old
// bars covered much of the area.
void ChartWidget::renderColumns(QPainter& p, const QRect& r, const QRect& area, const AxisView& bx,
                                const AxisView& ly, const std::vector<int>& rows,
                                const std::vector<int>& columns, bool keepMarks, const Canvas& canvas,
                                DrawnMarks& d)
{
    constexpr QRgb black = 0xFF000000u;
    const QRgb grid = 0xFF000000u | kGrid.rgb();
    const QRgb axis = 0xFFC0C0C0u;
    const QRect clip = area & canvas.rect;
    const int w = area.width();
    const std::size_t cells = std::size_t(w) * kChannels;
    const bool bands = bands_[0].active || bands_[1].active;
    const bool clearOld = keepMarks && !bands && d.valid && d.area == area && d.spans.size() == cells &&
                          d.pixels <= qint64(clip.width()) * clip.height() / 4;
    // Thick bars (most of the area): each column composed from its spans, every pixel written
    // once, instead of a fill of the area and bars drawn over each other.
    const bool compose = !clearOld && !bands && !overdraw_;
    // Grid lines that moved: only their old dots are cleared, column by column below, where a
    // fill of each whole line would fetch every picture line a column crosses once more.
    std::vector<int> goneRows;
    if (clearOld) {
        for (int y : d.rows)
            if (y >= clip.top() && y <= clip.bottom() && std::find(rows.begin(), rows.end(), y) == rows.end())
                goneRows.push_back(y);
    } else if (!compose) {
        fillRows(canvas, clip, black);
    }
    if (bands) {
        p.setClipRect(area);
        drawBands(p, r);
        p.setClipping(false);
    }

    // the new bars, clipped to the picture: per column, one span per trace
    std::vector<Span>& next = nextSpans_;
    next.assign(cells, Span{});
    std::array<QRgb, kChannels> colour{};
    qint64 pixels = 0;
    const PixelRows ypix(r, ly, model_.leftAxis().inverted);
    for (int k = 0; k < kChannels; ++k) {
        const Trace& t = model_.traces()[std::size_t(k)];
        if (!model_.channelOn(std::size_t(k)) || !t.size())
            continue;
        colour[std::size_t(k)] = 0xFF000000u | traceColours()[std::size_t(k)].rgb();
        columnBars(k, r, bx, ly);
        Span* const spans = next.data() + k;
        for (const ColumnBar& b : bars_) {
            const int x = r.left() + b.column;
            if (x < clip.left() || x > clip.right())
                continue;
            int top, bottom;
            if (b.values.lo == b.values.hi) {
                top = bottom = roundToInt(ypix(b.values.lo));
            } else {
                const double y1 = ypix(b.values.lo), y2 = ypix(b.values.hi);
                top = roundToInt(std::min(y1, y2));
                bottom = roundToInt(std::max(y1, y2));
            }
            top = std::max(clip.top(), top);
            bottom = std::min(clip.bottom(), bottom);
            if (top > bottom)
                continue;  // wholly above or below the plot
            spans[std::size_t(x - area.left()) * kChannels] = {std::int16_t(top), std::int16_t(bottom)};
            pixels += bottom - top + 1;
        }
    }

    // bit 0: a grid line down the column; bit 1: one in the last picture
    std::vector<char>& gridColumn = gridColumn_;
    gridColumn.assign(std::size_t(w), 0);
    if (clearOld)
        for (int x : d.columns)
            if (x >= area.left() && x < area.left() + w)
                gridColumn[std::size_t(x - area.left())] = 2;
    for (int x : columns)
        if (x >= area.left() && x < area.left() + w)
            gridColumn[std::size_t(x - area.left())] |= 1;
    uchar* const bits = canvas.bits;
    const qsizetype line = canvas.line;
    const int gridTop = std::max(r.top(), clip.top()), gridBottom = std::min(r.bottom(), clip.bottom());
    const bool axisRow = r.bottom() >= clip.top() && r.bottom() <= clip.bottom();
    // Over the last picture the grid and the axes are still in place: only the dots of grid lines
    // that came or went and those under cleared bars are written. Each such write fetches a line
    // the screen has read since; setting every dot on every refresh cost more than the bars.
    // What lies under the bars, row by row, in a column carrying the grid rows' dots (dot) or not:
    std::vector<QRgb>& plainUnder = plainUnder_;
    std::vector<QRgb>& dotUnder = dotUnder_;
    std::vector<int> newRows;
    if (clearOld) {
        plainUnder.assign(std::size_t(clip.bottom()) + 1, black);
        dotUnder.assign(std::size_t(clip.bottom()) + 1, black);
        for (int y : rows)
            if (y >= clip.top() && y <= clip.bottom()) {
                dotUnder[std::size_t(y)] = grid;
                // (below the plot the strip of bottom labels was cleared, one row of the area too)
                if (y > r.bottom() || std::find(d.rows.begin(), d.rows.end(), y) == d.rows.end())
                    newRows.push_back(y);
            }
        if (axisRow)
            plainUnder[std::size_t(r.bottom())] = dotUnder[std::size_t(r.bottom())] = axis;
    }
    if (compose && canvas.staged) {
        // Composed 16 columns at a time in a small picture that stays in the L1 cache, then
        // copied into the canvas row by row: its rows are not padded, and a column walk down them
        // would miss the cache at every row. The groups follow the canvas's cache lines, so each
        // row of a group fills one line, stored without reading it first.
        constexpr int kGroup = 16;
        constexpr qsizetype kStageLine = kGroup * 4;
        stage_.resize(std::size_t(clip.bottom() + 1) * kGroup);
        uchar* const stage = reinterpret_cast<uchar*>(stage_.data());
        const bool lines = line % 64 == 0;
        for (int x0 = clip.left(); x0 <= clip.right();) {
            const int misaligned = int(reinterpret_cast<std::uintptr_t>(bits + qsizetype(x0) * 4) % 64) / 4;
            const int n = std::min(kGroup - misaligned, clip.right() - x0 + 1);
            for (int i = 0; i < n; ++i) {
                const int x = x0 + i;
                const std::size_t c = std::size_t(x - area.left());
                composeColumn(stage + i * 4, kStageLine, next.data() + c * kChannels, colour, clip.top(),
                              clip.bottom(), x <= r.right(), (x - r.left()) % 3 == 0 ? &rows : nullptr,
                              (gridColumn[c] & 1) != 0, x == r.left(), gridTop, gridBottom, axisRow ? r.bottom() : -1);
            }
            uchar* to = bits + qsizetype(clip.top()) * line + qsizetype(x0) * 4;
            const uchar* from = stage + qsizetype(clip.top()) * kStageLine;
            const bool whole = lines && n == kGroup;
            for (int y = clip.top(); y <= clip.bottom(); ++y, to += line, from += kStageLine) {
                if (whole)
                    storeLine(to, from);
                else
                    std::memcpy(to, from, std::size_t(n) * 4);
            }
            x0 += n;
        }
        storesDone();
    }
    for (int x = clip.left(); x <= clip.right() && !(compose && canvas.staged); ++x) {
        const std::size_t c = std::size_t(x - area.left());
        uchar* const column = bits + qsizetype(x) * 4;
        // Composing writes every line of the area, a column at a time; the lines of the next 16
        // columns are asked for while these are written (the hardware does not follow a walk
        // down the rows, and each line would otherwise wait for memory when first written).
        if (compose && x % 16 == 0)
            for (int y = clip.top(); y <= clip.bottom(); ++y)
                prefetchForWrite(column + 64 + qsizetype(y) * line);
        auto set = [&](int y, QRgb v) { *reinterpret_cast<QRgb*>(column + qsizetype(y) * line) = v; };
        auto run = [&](Span s, QRgb v) {
            uchar* at = column + qsizetype(s.top) * line;
            for (int y = s.top; y <= s.bottom; ++y, at += line)
                *reinterpret_cast<QRgb*>(at) = v;
        };
        const bool inside = x <= r.right();
        const bool dots = inside && (x - r.left()) % 3 == 0;
        if (clearOld) {
            // what this picture has under the bars at row y of this column
            const bool special = !inside || (gridColumn[c] & 1) || x == r.left();
            const QRgb* const table = (dots ? dotUnder : plainUnder).data();
            auto under = [&](int y) {
                if (!special)
                    return table[y];
                if (!inside)
                    return black;
                if (axisRow && y == r.bottom())
                    return axis;
                const bool onLine = y >= gridTop && y <= gridBottom;
                if (x == r.left() && onLine)
                    return axis;
                if ((gridColumn[c] & 1) && onLine && (y - gridTop) % 3 == 0)
                    return grid;
                return table[y];
            };
            auto restore = [&](Span s) {
                uchar* at = column + qsizetype(s.top) * line;
                for (int y = s.top; y <= s.bottom; ++y, at += line)
                    *reinterpret_cast<QRgb*>(at) = under(y);
            };
            if (dots) {
                for (int y : goneRows)
                    set(y, under(y));
                for (int y : newRows)
                    set(y, under(y));
            }
            if (inside && (gridColumn[c] == 1 || gridColumn[c] == 2))  // a grid line came or went
                for (int y = gridTop; y <= gridBottom; y += 3)
                    set(y, under(y));
            for (int k = 0; k < kChannels; ++k) {
                // Only the part of a trace's old bar its new bar does not cover: the new bars are
                // all drawn below, in order, so what they cover ends in the right colour anyway.
                const Span o = d.spans[c * kChannels + std::size_t(k)];
                const Span n = next[c * kChannels + std::size_t(k)];
                if (n.top > n.bottom || n.bottom < o.top || n.top > o.bottom) {
                    restore(o);
                    continue;
                }
                if (o.top < n.top)
                    restore({o.top, std::int16_t(n.top - 1)});
                if (o.bottom > n.bottom)
                    restore({std::int16_t(n.bottom + 1), o.bottom});
            }
        } else if (compose) {
            composeColumn(column, line, next.data() + c * kChannels, colour, clip.top(), clip.bottom(), inside,
                          dots ? &rows : nullptr, (gridColumn[c] & 1) != 0, x == r.left(), gridTop, gridBottom,
                          axisRow ? r.bottom() : -1);
            continue;
        } else if (inside) {
            if (dots)
                for (int y : rows)
                    if (y >= clip.top() && y <= clip.bottom())
                        set(y, grid);
            if (gridColumn[c] & 1)
                for (int y = gridTop; y <= gridBottom; y += 3)
                    set(y, grid);
            if (x == r.left())
                for (int y = gridTop; y <= gridBottom; ++y)
                    set(y, axis);
            if (axisRow)
                set(r.bottom(), axis);
        }
        for (int k = 0; k < kChannels; ++k)
            run(next[c * kChannels + std::size_t(k)], colour[std::size_t(k)]);
    }
    std::swap(d.spans, next);
    d.valid = !bands;  // a band's translucent fill is not listed
    d.area = area;
    d.rows = rows;
    d.columns = columns;
    d.pixels = pixels;
}

// One pixel column of the plot, [top, bottom], from its bars (`spans`, one per trace; a later
// trace covers an earlier one) and what lies under them: each pixel is written once. The result
// is what a black fill, the grid dots, the axis lines and then the bars in trace order would
// leave. `gridRows`: the grid rows when this column carries their dots; `gridDots`: a dotted
// grid line down this column; `axisColumn`: the left axis line; `axisRow`: the bottom axis row or -1.
void ChartWidget::composeColumn(uchar* column, qsizetype line, const Span* spans,
                                const std::array<QRgb, kChannels>& colour, int top, int bottom, bool insidePlot,
                                const std::vector<int>* gridRows, bool gridDots, bool axisColumn, int gridTop,
                                int gridBottom, int axisRow)
{
    constexpr QRgb black = 0xFF000000u;
    const QRgb grid = 0xFF000000u | kGrid.rgb();
    const QRgb axis = 0xFFC0C0C0u;
    auto run = [&](int from, int to, QRgb v) {
        uchar* at = column + qsizetype(from) * line;
        for (int y = from; y <= to; ++y, at += line)
            *reinterpret_cast<QRgb*>(at) = v;
    };
    // covered rows so far, as sorted disjoint intervals; the top trace first
    struct Iv {
        int a, b;
    };
    Iv cov[kChannels + 1];
    int nc = 0;
    for (int k = kChannels - 1; k >= 0; --k) {
        const Span s = spans[k];
        if (s.top > s.bottom)
            continue;
        int y = s.top;
        int at = 0;  // where s goes in cov
        for (int i = 0; i < nc && y <= s.bottom; ++i) {
            if (cov[i].b < y) {
                at = i + 1;
                continue;
            }
            if (cov[i].a > s.bottom)
                break;
            if (cov[i].a > y)
                run(y, cov[i].a - 1, colour[std::size_t(k)]);
            y = std::max(y, cov[i].b + 1);
        }
        if (y <= s.bottom)
            run(y, s.bottom, colour[std::size_t(k)]);
        // merge s into cov: it overlaps or touches the intervals from `at` on that start by its end
        int a = s.top, b = s.bottom, j = at;
        while (j < nc && cov[j].a <= b + 1) {
            a = std::min(a, cov[j].a);
            b = std::max(b, cov[j].b);
            ++j;
        }
        const int removed = j - at;
        if (removed == 0) {
            for (int i = nc; i > at; --i)
                cov[i] = cov[i - 1];
            ++nc;
        } else if (removed > 1) {
            for (int i = at + 1; i + removed - 1 < nc; ++i)
                cov[i] = cov[i + removed - 1];
            nc -= removed - 1;
        }
        cov[at] = {a, b};
    }
    // the uncovered rows: black, then the grid and the axis lines in them
    auto inGap = [&](int y) {
        for (int i = 0; i < nc; ++i)
            if (y >= cov[i].a && y <= cov[i].b)
                return false;
        return true;
    };
    int y = top;
    for (int i = 0; i <= nc; ++i) {
        const int to = i < nc ? cov[i].a - 1 : bottom;
        if (y <= to) {
            if (insidePlot && axisColumn) {
                const int a = std::max(y, gridTop), b = std::min(to, gridBottom);
                if (a > y)
                    run(y, a - 1, black);
                if (a <= b)
                    run(a, b, axis);
                if (std::max(y, b + 1) <= to)
                    run(std::max(y, b + 1), to, black);
            } else {
                run(y, to, black);
                if (insidePlot && gridDots)
                    for (int g = gridTop + (std::max(0, y - gridTop) + 2) / 3 * 3; g <= std::min(to, gridBottom); g += 3)
                        run(g, g, grid);
            }
        }
        if (i < nc)
            y = cov[i].b + 1;
    }
    if (!insidePlot)
        return;
    if (gridRows)
        for (int g : *gridRows)
            if (g >= top && g <= bottom && inGap(g) && !(axisColumn && g >= gridTop && g <= gridBottom))
                run(g, g, grid);
    if (axisRow >= top && axisRow <= bottom && inGap(axisRow))
        run(axisRow, axisRow, axis);
}

// The frame of the picture: black, titles and the left axis column.
void ChartWidget::renderBackground(QPainter& p, const QRect& r, const std::vector<Tick>& left)
{
    ++backgroundRenders_;
    p.fillRect(QRect(QPoint(0, 0), size()), Qt::black);
    if (r.width() < 2 || r.height() < 2)
        return;
    int ty = 2;
    if (!title_.isEmpty()) {
        p.setPen(QColor(255, 157, 255));
        p.drawText(QRect(r.left(), ty, r.width(), kTitleHeight), Qt::AlignCenter, title_);
        ty += kTitleHeight;
    }
    if (!subtitle_.isEmpty()) {
        p.setPen(QColor(149, 202, 255));
        p.drawText(QRect(r.left(), ty, r.width(), kTitleHeight), Qt::AlignCenter, subtitle_);
    }
    drawLeftLabels(p, r, left, false);
}

// Left axis labels; `bottomStrip`: only those reaching below the plot, drawn again after the
// strip of bottom labels was cleared.
void ChartWidget::drawLeftLabels(QPainter& p, const QRect& r, const std::vector<Tick>& left, bool bottomStrip) const
{
    p.setPen(Qt::white);
    for (const Tick& t : left) {
        const QRect box(0, t.pos - 8, r.left() - 4, 16);
        if (!bottomStrip || box.bottom() > r.bottom())
            drawLabel(p, box, Qt::AlignRight | Qt::AlignVCenter, t.text);
    }
}

// An axis label, where drawText would put it in `box`. The same few texts come back on every
// refresh, and laying a text out again (shaping it) cost more than drawing it: each is laid out
// once and kept.
void ChartWidget::drawLabel(QPainter& p, const QRect& box, Qt::Alignment align, const QString& text) const
{
    constexpr qsizetype kKept = 512;
    auto it = labels_.find(text);
    if (it == labels_.end() || it->font != p.font()) {
        if (labels_.size() >= kKept)
            labels_.clear();
        QStaticText laid(text);
        laid.setTextFormat(Qt::PlainText);
        laid.setPerformanceHint(QStaticText::AggressiveCaching);
        laid.prepare(QTransform(), p.font());
        it = labels_.insert(text, {laid, p.font()});
    }
    const QSizeF size = it->text.size();
    qreal x = box.left(), y = box.top();
    if (align & Qt::AlignHCenter)
        x += (box.width() - size.width()) / 2;
    else if (align & Qt::AlignRight)
        x += box.width() - size.width();
    if (align & Qt::AlignVCenter)
        y += (box.height() - size.height()) / 2;
    p.drawStaticText(QPointF(x, y), it->text);
}

void ChartWidget::drawTrace(QPainter& p, int k, const QRect& r, const AxisView& bx, const AxisView& ly)
{
    const Trace& t = model_.traces()[std::size_t(k)];
    if (!fewPointsPerPixel(r, bx)) {
        columnBars(k, r, bx, ly);
        const PixelRows ypix(r, ly, model_.leftAxis().inverted);
        std::vector<QLineF> lines;
        lines.reserve(bars_.size());
        for (const ColumnBar& b : bars_) {
            const double x = r.left() + b.column;
            lines.emplace_back(x, ypix(b.values.lo), x, ypix(b.values.hi) + (b.values.lo == b.values.hi ? 0.5 : 0.0));
        }
        p.drawLines(lines.data(), int(lines.size()));
        return;
    }
    const double xspan = bx.hi - bx.lo;
    const double yspan = ly.hi - ly.lo;
    if (!(yspan > 0) || !std::isfinite(yspan))
        return;
    const double n = double(t.size());
    const double first = std::max(0.0, std::floor(bx.lo) - 1);
    const double last = std::min(n - 1, std::ceil(bx.hi) + 1);
    if (last < first)
        return;
    const double pxPerPoint = r.width() / xspan;
    const PixelRows ypix(r, ly, model_.leftAxis().inverted);
    // Few points per pixel: a polyline, broken at NaN.
    std::vector<QPointF> run;
    run.reserve(std::size_t(last - first + 1));
    auto flush = [&] {
        if (run.size() > 1)
            p.drawPolyline(run.data(), int(run.size()));
        else if (run.size() == 1)
            p.drawPoint(run[0]);
        run.clear();
    };
    for (std::size_t i = std::size_t(first); i <= std::size_t(last); ++i) {
        const float v = t.at(i);
        if (std::isnan(v)) {
            flush();
            continue;
        }
        run.emplace_back(r.left() + (double(i) - bx.lo) * pxPerPoint, ypix(double(v)));
    }
    flush();
}

// Many points per pixel: one vertical bar per column (into bars_), see ColumnEnvelope.
void ChartWidget::columnBars(int k, const QRect& r, const AxisView& bx, const AxisView& ly)
{
    const double yspan = ly.hi - ly.lo;
    if (!(yspan > 0) || !std::isfinite(yspan)) {
        bars_.clear();
        return;
    }
    envelopes_[std::size_t(k)].bars(model_.traces()[std::size_t(k)], bx.lo, bx.hi, r.width(), bars_);
}

}  // namespace wmx
