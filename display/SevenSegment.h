#pragma once
// Seven-segment numeric readout: six digits, drawn with segment polygons in the channel colour.
// setValue only records the value; the owner repaints at its own pace.
#include <QColor>
#include <QWidget>

namespace wmx {

class SevenSegment : public QWidget {
    Q_OBJECT
public:
    explicit SevenSegment(QColor colour, QWidget* parent = nullptr);
    void setValue(float v);
    float value() const { return value_; }
    QString text() const { return text_; }
    void setPowered(bool on);
    bool powered() const { return powered_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QColor colour_;
    float value_ = 0;
    QString text_;
    bool powered_ = true;
};

}  // namespace wmx
