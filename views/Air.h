#pragma once
// "地平仪": an attitude indicator for CH1 (pitch), CH2 (roll) and CH3 (course) with numeric
// read-outs. It repaints only when a value changes, and at most once per screen refresh.
#include "app/AppState.h"
#include "views/AttitudeModel.h"
#include "views/PacedRepaint.h"

#include <QFrame>
#include "views/ExtensionView.h"

#include <QWidget>

namespace wmx {

class AttitudeIndicator : public QWidget {
    Q_OBJECT
public:
    explicit AttitudeIndicator(QWidget* parent = nullptr);

    void setPitch(float v);
    void setRoll(float v);
    void setCourse(float v);
    const AttitudeValues& values() const { return values_; }

    // The read-outs as shown.
    QString courseText() const { return formatIndicatorReadout(values_.course()); }
    QString pitchText() const { return formatIndicatorReadout(values_.pitch()); }
    QString rollText() const { return formatIndicatorReadout(values_.roll()); }

    int paintCount() const { return paints_; }
    bool repaintPending() const { return repaint_.pending(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void paintBand(QPainter& p, const QRectF& band, const QColor& fill, const std::vector<ScaleMark>& marks,
                   bool ticksFromTop);
    void paintDial(QPainter& p, const AttitudeLayout& l);
    void paintReadout(QPainter& p, const QPointF& at, const QString& caption, const QString& text,
                      bool captionBelow);

    AttitudeValues values_;
    PacedRepaint repaint_{this};
    int paints_ = 0;
};

class TAir_Form : public ExtensionView, public FrameListener {
    Q_OBJECT
public:
    explicit TAir_Form(AppState& state, QWidget* parent = nullptr);
    ~TAir_Form() override;

    void FormShow() override;
    void FormClose() override;

    // While IndicatorOpen: pitch = CH1, then roll = CH2, then course = CH3.
    void afterFrame(const std::array<float, kChannels>& values, int channels) override;

    QFrame* Panel1;
    AttitudeIndicator* Air_Show;

private:
    AppState& state_;
};

}  // namespace wmx
