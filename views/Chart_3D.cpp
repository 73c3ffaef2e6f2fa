/*
 * Shows incoming frames as points in a 3D chart window. PointChart3D keeps the series and view
 * settings and hands both to paintPointChart; a right drag rotates the view, a left drag scrolls
 * the axes and the wheel zooms them. T_3D_Chart_Form surrounds the chart with offset, rotation and
 * elevation bars whose handlers write into the view, and a mouse rotation is pushed back into the
 * bars through onRotate. Four on/off switches set line, point, grid and label visibility. While
 * pointChartOpen is set, each frame adds channels 0 to 2 as one point.
 */
#include "Chart_3D.h"

#include "views/CentreOnMainWindow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace wmx {

namespace {

// A track bar that jumps to the clicked position and never takes the keyboard focus.
class TrackBar : public QSlider {
public:
    TrackBar(Qt::Orientation o, const char* name, int lo, int hi, int initial, QWidget* parent) : QSlider(o, parent)
    {
        setObjectName(name);
        setRange(lo, hi);
        setValue(initial);
        setFocusPolicy(Qt::NoFocus);
        // Smallest value at the top, as the vertical bars have always been.
        if (o == Qt::Vertical)
            setInvertedAppearance(true);
    }

protected:
    // The value is taken from where the click falls, so that the handle's centre lands on it,
    // before the base class starts the usual drag. For a groove of 200, a handle of 20 and a range
    // of 0 to 360, a click 100 px in gives pos 90 of span 180, so value 180.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) {
            QStyleOptionSlider opt;
            initStyleOption(&opt);
            const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
            const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
            const bool h = orientation() == Qt::Horizontal;
            const int span = h ? groove.width() - handle.width() : groove.height() - handle.height();
            const int pos = h ? e->position().toPoint().x() - groove.x() - handle.width() / 2
                              : e->position().toPoint().y() - groove.y() - handle.height() / 2;
            // upsideDown follows the inverted appearance, so a vertical bar maps its top to the
            // minimum; the span is at least 1 when the groove is no longer than the handle.
            setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), pos, std::max(span, 1),
                                                     opt.upsideDown));
        }
        QSlider::mousePressEvent(e);
    }
};

QFrame* blackPanel(const char* name, QWidget* parent)
{
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    // Without autofill, the palette's Window colour would not be painted behind the frame.
    f->setAutoFillBackground(true);
    QPalette pal = f->palette();
    pal.setColor(QPalette::Window, Qt::black);
    f->setPalette(pal);
    return f;
}

// The caption goes in column 0, bold and green, and the switch in column 1; the switch is returned
// so it can be connected.
OnOffSlider* sliderRow(QGridLayout* g, int row, const char* name, const QString& caption, bool on, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 255, 0));
    label->setPalette(pal);
    auto* s = new OnOffSlider(parent);
    s->setObjectName(name);
    s->setChecked(on);
    s->setFixedSize(46, 18);
    g->addWidget(label, row, 0);
    g->addWidget(s, row, 1);
    return s;
}

}  // namespace

PointChart3D::PointChart3D(QWidget* parent) : QWidget(parent)
{
    setObjectName("Chart1");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(60, 60);
}

void PointChart3D::addPoint(float x, float y, float z)
{
    series_.add(x, y, z);
    // Points come once per frame, so they go through the paced request; the user actions below
    // repaint with update().
    repaint_.request();
}

void PointChart3D::clearSeries()
{
    series_.clear();
    update();
}

void PointChart3D::undoZoom()
{
    view_.undoZoom();
    update();
}

void PointChart3D::paintEvent(QPaintEvent*)
{
    ++paints_;
    QPainter p(this);
    // The level returned by the last paint is passed into the next one.
    lastPaint_ = paintPointChart(p, QRectF(rect()), series_, view_, rotating_, lastPaint_.level);
}

void PointChart3D::mousePressEvent(QMouseEvent* e)
{
    // Both points are needed: rotation uses the total movement since the press, and scrolling uses
    // the movement since the last event.
    pressAt_ = lastAt_ = e->position();
    if (e->button() == Qt::RightButton) {
        rotating_ = true;
        view_.beginRotate();
    } else if (e->button() == Qt::LeftButton) {
        scrolling_ = true;
    }
}

void PointChart3D::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF at = e->position();
    if (rotating_) {
        view_.dragRotate(at.x() - pressAt_.x(), at.y() - pressAt_.y());
        if (onRotate)
            onRotate();
        update();
    } else if (scrolling_) {
        view_.scrollAxes(at.x() - lastAt_.x(), at.y() - lastAt_.y(), QRectF(rect()), series_.bounds());
        update();
    }
    // This is updated on every move, whether or not a button is held.
    lastAt_ = at;
}

void PointChart3D::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton && rotating_) {
        rotating_ = false;
        // The rotating_ flag is passed to paintPointChart, so the chart is painted again once the
        // drag ends.
        update();
    } else if (e->button() == Qt::LeftButton) {
        scrolling_ = false;
    }
}

void PointChart3D::wheelEvent(QWheelEvent* e)
{
    // angleDelta counts eighths of a degree, 120 per wheel notch, and touchpads may give
    // fractions. One notch up gives a factor of 0.9 and one notch down about 1.11; a purely
    // horizontal scroll is ignored.
    const double notches = e->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    view_.zoomAxes(std::pow(0.9, notches), series_.bounds());
    update();
    e->accept();
}

// The top row is 49 high and holds the zoom reset, two panels of two switches each, and clear.
// Below it, a grid puts the X offset bar above the chart, Y offset on the left, elevation on the
// right and rotation underneath.
T_3D_Chart_Form::T_3D_Chart_Form(AppState& state, QWidget* parent) : ExtensionView(state.pointChartOpen, parent, Qt::Window), state_(state)
{
    setObjectName("_3D_Chart_Form");
    setWindowTitle(QStringLiteral("3D图表"));
    resize(434, 462);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    Panel1 = blackPanel("Panel1", this);
    Panel1->setFixedHeight(49);
    auto* top = new QHBoxLayout(Panel1);
    top->setContentsMargins(2, 2, 2, 2);
    top->setSpacing(4);
    Button_UnDo_Zoom = new QPushButton(QStringLiteral("坐标重置"), Panel1);
    Button_UnDo_Zoom->setObjectName("Button_UnDo_Zoom");
    Button_UnDo_Zoom->setFixedWidth(64);
    Panel2 = blackPanel("Panel2", Panel1);
    Panel2->setFixedWidth(118);
    auto* g2 = new QGridLayout(Panel2);
    g2->setContentsMargins(0, 0, 0, 0);
    g2->setSpacing(2);
    Slider_Line = sliderRow(g2, 0, "Slider_Line", QStringLiteral("线条开关"), true, Panel2);
    Slider_Point = sliderRow(g2, 1, "Slider_Point", QStringLiteral("描点开关"), false, Panel2);
    Panel3 = blackPanel("Panel3", Panel1);
    Panel3->setFixedWidth(118);
    auto* g3 = new QGridLayout(Panel3);
    g3->setContentsMargins(0, 0, 0, 0);
    g3->setSpacing(2);
    Slider_Grid = sliderRow(g3, 0, "Slider_Grid", QStringLiteral("网格开关"), true, Panel3);
    Slider_Value = sliderRow(g3, 1, "Slider_Value", QStringLiteral("量值开关"), true, Panel3);
    Clearn_3D_Button = new QPushButton(QStringLiteral("清空"), Panel1);
    Clearn_3D_Button->setObjectName("Clearn_3D_Button");
    Clearn_3D_Button->setFixedWidth(64);
    top->addWidget(Button_UnDo_Zoom);
    top->addWidget(Panel2);
    top->addWidget(Panel3);
    top->addWidget(Clearn_3D_Button);
    top->addStretch(1);
    outer->addWidget(Panel1);

    auto* chartArea = blackPanel("Chart_Area", this);
    auto* g = new QGridLayout(chartArea);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(0);
    Chart1 = new PointChart3D(chartArea);
    // These set the ranges and starting values; the bars' own setValue calls run before any
    // handler is connected.
    TrackBar_Offset_X = new TrackBar(Qt::Horizontal, "TrackBar_Offset_X", -240, 260, 10, chartArea);
    TrackBar_Offset_Y = new TrackBar(Qt::Vertical, "TrackBar_Offset_Y", -200, 160, -20, chartArea);
    TrackBar_Elevation = new TrackBar(Qt::Vertical, "TrackBar_Elevation", 270, 360, 310, chartArea);
    TrackBar_Rotation = new TrackBar(Qt::Horizontal, "TrackBar_Rotation", 0, 360, 180, chartArea);
    g->addWidget(TrackBar_Offset_X, 0, 1);
    g->addWidget(TrackBar_Offset_Y, 1, 0);
    g->addWidget(Chart1, 1, 1);
    g->addWidget(TrackBar_Elevation, 1, 2);
    g->addWidget(TrackBar_Rotation, 2, 1);
    outer->addWidget(chartArea, 1);

    // The connections are made before FormCreate, so the bar values it sets reach the view.
    connect(TrackBar_Rotation, &QSlider::valueChanged, this, &T_3D_Chart_Form::TrackBar_RotationChange);
    connect(TrackBar_Elevation, &QSlider::valueChanged, this, &T_3D_Chart_Form::TrackBar_ElevationChange);
    connect(TrackBar_Offset_X, &QSlider::valueChanged, this, &T_3D_Chart_Form::TrackBar_Offset_XChange);
    connect(TrackBar_Offset_Y, &QSlider::valueChanged, this, &T_3D_Chart_Form::TrackBar_Offset_YChange);
    connect(Slider_Line, &OnOffSlider::changing, this, &T_3D_Chart_Form::Slider_LineChanging);
    connect(Slider_Point, &OnOffSlider::changing, this, &T_3D_Chart_Form::Slider_PointChanging);
    connect(Slider_Grid, &OnOffSlider::changing, this, &T_3D_Chart_Form::Slider_GridChanging);
    connect(Slider_Value, &OnOffSlider::changing, this, &T_3D_Chart_Form::Slider_ValueChanging);
    connect(Button_UnDo_Zoom, &QPushButton::clicked, this, &T_3D_Chart_Form::Button_UnDo_ZoomClick);
    connect(Clearn_3D_Button, &QPushButton::clicked, this, &T_3D_Chart_Form::Clearn_3D_ButtonClick);
    FormCreate();
}

T_3D_Chart_Form::~T_3D_Chart_Form()
{
    // Stops frame delivery before the object is gone and marks the chart closed.
    state_.live.removeListener(this);
    state_.pointChartOpen = false;
}

void T_3D_Chart_Form::FormCreate()
{
    Chart1->onRotate = [this] { Chart_OnRotate(); };
    Chart1->view().depthPercent = 100;
    // setValue emits valueChanged only when the value differs, and then the handler writes it back
    // clamped to 0 to 360 (270 to 360 for elevation).
    TrackBar_Rotation->setValue(Chart1->view().rotation);
    TrackBar_Elevation->setValue(Chart1->view().elevation);
    Chart1->clearSeries();
}

void T_3D_Chart_Form::FormShow()
{
    state_.pointChartOpen = true;
}

void T_3D_Chart_Form::FormClose()
{
    state_.pointChartOpen = false;
}

void T_3D_Chart_Form::Chart_OnRotate()
{
    // The bars clamp what the mouse did; their change handlers write the clamped values back.
    TrackBar_Rotation->setValue(Chart1->view().rotation);
    TrackBar_Elevation->setValue(Chart1->view().elevation);
}

void T_3D_Chart_Form::TrackBar_RotationChange()
{
    // The bar's value is an int, so only whole steps reach the view.
    Chart1->view().rotation = TrackBar_Rotation->value();
    Chart1->viewChanged();
}

void T_3D_Chart_Form::TrackBar_ElevationChange()
{
    Chart1->view().elevation = TrackBar_Elevation->value();
    Chart1->viewChanged();
}

void T_3D_Chart_Form::TrackBar_Offset_XChange()
{
    // Offsets likewise arrive in whole units within the bar's range, -240 to 260 for X.
    Chart1->view().horizOffset = TrackBar_Offset_X->value();
    Chart1->viewChanged();
}

void T_3D_Chart_Form::TrackBar_Offset_YChange()
{
    Chart1->view().vertOffset = TrackBar_Offset_Y->value();
    Chart1->viewChanged();
}

void T_3D_Chart_Form::Slider_LineChanging()
{
    // The view takes the opposite of the switch's checked state when changing is emitted: the line
    // switch starts checked, so its first toggle sets lineVisible false.
    Chart1->view().lineVisible = !Slider_Line->isChecked();
    Chart1->viewChanged();
}

void T_3D_Chart_Form::Slider_PointChanging()
{
    Chart1->view().pointsVisible = !Slider_Point->isChecked();
    Chart1->viewChanged();
}

void T_3D_Chart_Form::Slider_GridChanging()
{
    const bool show = !Slider_Grid->isChecked();
    // One switch drives the grid of all three axes alike.
    for (int a : {LeftAxis, BottomAxis, DepthAxis})
        Chart1->view().gridVisible[std::size_t(a)] = show;
    Chart1->viewChanged();
}

void T_3D_Chart_Form::Slider_ValueChanging()
{
    const bool show = !Slider_Value->isChecked();
    // The labels of the three axes follow the same inverted rule.
    for (int a : {LeftAxis, BottomAxis, DepthAxis})
        Chart1->view().labelsVisible[std::size_t(a)] = show;
    Chart1->viewChanged();
}

void T_3D_Chart_Form::Button_UnDo_ZoomClick()
{
    Chart1->undoZoom();
}

void T_3D_Chart_Form::Clearn_3D_ButtonClick()
{
    Chart1->clearSeries();
}

void T_3D_Chart_Form::afterFrame(const std::array<float, kChannels>& values, int)
{
    // Channels 0, 1 and 2 become x, y and z; the channel count is not used.
    if (state_.pointChartOpen)
        Chart1->addPoint(values[0], values[1], values[2]);
}

}  // namespace wmx
