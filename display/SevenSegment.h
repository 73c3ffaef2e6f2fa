#pragma once
// Seven-segment numeric readout: six digits, drawn with segment polygons in the channel colour.
// setValue only records the value; the owner repaints at its own pace.
#include <QColor>
#include <QWidget>

#include <array>

namespace wmx {

class SevenSegment : public QWidget {
    Q_OBJECT
public:
    explicit SevenSegment(QColor colour, QWidget* parent = nullptr);
    void setValue(float v);
    float value() const { return value_; }
    static constexpr int kCells = 7;
    QString text() const { return text_; }
    void setPowered(bool on);
    bool powered() const { return powered_; }
    // The pixel columns cell `cell` (0 ... 6, left to right) alone paints, or an empty rect when
    // the cells are too tight to own columns of their own.
    QRect cellStrip(int cell) const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    struct Cell {
        int seg = 0;
        bool dot = false;
        bool operator==(const Cell&) const = default;
    };
    using Cells = std::array<Cell, kCells>;
    static Cells cellsOf(const QString& text);
    struct Geometry {
        double cw, ch, th;  // cell width, digit height, segment thickness
    };
    Geometry geometry() const;
    void drawCell(QPainter& p, const Geometry& g, QColor on, QColor off, int cell, Cell c) const;

    QColor colour_;
    float value_ = 0;
    QString text_;
    bool powered_ = true;
};

}  // namespace wmx
