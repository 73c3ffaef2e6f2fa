#pragma once
// Seven-segment numeric readout: six digits, drawn with segment polygons in the channel colour.
// setValue only records the value; the owner repaints at its own pace.
#include <QColor>
#include <QHash>
#include <QImage>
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
    // Cells are drawn once per glyph and position and then copied; off draws every segment on
    // each paint (for tests that compare the two).
    void setGlyphCache(bool on);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    struct Geometry {
        double cw, ch, th;
        QColor on, off;
    };
    Geometry geometry() const;
    void drawCell(QPainter& p, const Geometry& g, int cell, int seg, bool dot) const;

    QColor colour_;
    bool cache_ = true;
    QHash<int, QImage> glyphs_;   // by cell, segments and point, for glyphSize_ and glyphOn_
    QSize glyphSize_;
    QRgb glyphOn_ = 0;
    float value_ = 0;
    QString text_;
    bool powered_ = true;
};

}  // namespace wmx
