#pragma once
// "3D图表": one point (CH1, CH2, CH3) per plotted frame, joined by a line, in a 3D chart that
// turns with a right drag and the track bars around it.
#include "app/AppState.h"
#include "views/OnOffSlider.h"
#include "views/PacedRepaint.h"
#include "views/PointChartPainter.h"

#include "views/ExtensionView.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QSlider;
class QFrame;

namespace wmx {

// The chart: the series, its view, the rotate tool (right drag), left-drag scrolling and wheel
// zoom of the axes.
class PointChart3D : public QWidget {
    Q_OBJECT
public:
    explicit PointChart3D(QWidget* parent = nullptr);

    PointSeries3D& series() { return series_; }
    const PointSeries3D& series() const { return series_; }
    PointChartView& view() { return view_; }
    const PointChartView& view() const { return view_; }

    void addPoint(float x, float y, float z);  // repainted at the next screen refresh
    void clearSeries();
    void undoZoom();
    void viewChanged() { update(); }

    std::function<void()> onRotate;  // after each rotation by the mouse
    bool rotating() const { return rotating_; }
    const PointChartPaintInfo& lastPaint() const { return lastPaint_; }
    int paintCount() const { return paints_; }
    bool repaintPending() const { return repaint_.pending(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    PointSeries3D series_;
    PointChartView view_;
    PacedRepaint repaint_{this};
    PointChartPaintInfo lastPaint_;
    int paints_ = 0;
    bool rotating_ = false, scrolling_ = false;
    QPointF pressAt_, lastAt_;
};

class T_3D_Chart_Form : public ExtensionView, public FrameListener {
    Q_OBJECT
public:
    explicit T_3D_Chart_Form(AppState& state, QWidget* parent = nullptr);
    ~T_3D_Chart_Form() override;

    void FormCreate();
    void FormShow() override;
    void FormClose() override;
    void Chart_OnRotate();
    void TrackBar_RotationChange();
    void TrackBar_ElevationChange();
    void TrackBar_Offset_XChange();
    void TrackBar_Offset_YChange();
    void Slider_LineChanging();
    void Slider_PointChanging();
    void Slider_GridChanging();
    void Slider_ValueChanging();
    void Button_UnDo_ZoomClick();
    void Clearn_3D_ButtonClick();

    // While PointChartOpen: one point (CH1, CH2, CH3).
    void afterFrame(const std::array<float, kChannels>& values, int channels) override;

    QFrame* Panel1;
    QPushButton* Button_UnDo_Zoom;
    QFrame* Panel2;
    QFrame* Panel3;
    OnOffSlider* Slider_Line;
    OnOffSlider* Slider_Point;
    OnOffSlider* Slider_Grid;
    OnOffSlider* Slider_Value;
    QPushButton* Clearn_3D_Button;
    PointChart3D* Chart1;
    QSlider* TrackBar_Offset_X;
    QSlider* TrackBar_Offset_Y;
    QSlider* TrackBar_Elevation;
    QSlider* TrackBar_Rotation;

private:
    AppState& state_;
};

}  // namespace wmx
