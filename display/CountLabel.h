#pragma once
// The status bar's counter labels: double clicks reset them; the receive counter repaints on
// every refresh.
#include <QLabel>

#include <memory>

namespace wmx {

// A label that reports double clicks (the counters reset on them).
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override { emit doubleClicked(); }
};

// The receive counter: a fixed prefix and a count that changes on every refresh. Laying the whole
// text out again (shaping it, its full-width colon from a fallback font) cost more than drawing
// it, so the prefix and the digits are laid out once and drawn as glyphs. The quick way is checked
// against the plain way once per font, size, palette and style (a sample with every digit drawn
// both ways); on any difference, or for any other text, the label draws the plain way.
class CountLabel : public ClickLabel {
    Q_OBJECT
public:
    CountLabel(const QString& prefix, QWidget* parent);
    bool drawsQuickly();  // the quick way passed its check (a test's question)

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    struct Glyphs;
    void prepare();
    QRect textRect() const;
    int textFlags() const;
    QImage sampleImage() const;
    void drawPlain(QPainter& p, const QString& text) const;
    bool isCount(const QString& text) const;  // the prefix, then digits and signs only
    bool drawQuick(QPainter& p, const QString& text) const;

    QString prefix_;
    std::shared_ptr<const Glyphs> glyphs_;  // null: the plain way
    bool prepared_ = false;
    QPoint preparedDpi_;
};

}  // namespace wmx
