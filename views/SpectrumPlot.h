#pragma once
// The spectrum window's plot: amplitude spectra over a linear or logarithmic frequency axis, in a
// linear or dB magnitude scale, and a cursor line under the mouse. Each curve is reduced to the
// largest bin per pixel column once per new spectrum or size, so a repaint for the cursor costs the
// width, not the number of bins.
#include "views/SpectrumData.h"

#include <QColor>
#include <QPolygonF>
#include <QWidget>

#include <memory>
#include <vector>

namespace wmx {

class SpectrumPlot : public QWidget {
    Q_OBJECT
public:
    struct Curve {
        int channel = 0;
        QColor colour;
        std::shared_ptr<const std::vector<float>> amplitude;  // bins of an n-point spectrum
        std::size_t n = 0;
    };
    struct View {
        double rate = 0;  // 0: cycles per frame
        bool logFrequency = false;
        MagnitudeScale scale = MagnitudeScale::Linear;
        double fullScale = 1;
        bool operator==(const View&) const = default;
    };

    explicit SpectrumPlot(QWidget* parent = nullptr);

    void setCurves(std::vector<Curve> curves);
    void setView(const View& v);
    const View& view() const { return view_; }
    const std::vector<Curve>& curves() const { return curves_; }

    QRect plotRect() const;
    // Frequency at a pixel column of the plot and back; in Hz, or cycles per frame.
    double frequencyAt(double x) const;
    double xOf(double frequency) const;
    // Magnitude of a curve at a frequency (the nearest bin), in the view's scale.
    double magnitudeAt(const Curve& c, double frequency) const;
    // The cursor's frequency, when the mouse is over the plot.
    bool cursorShown() const { return cursorX_ >= 0; }
    double cursorFrequency() const { return frequencyAt(cursorX_); }

signals:
    void cursorMoved();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent*) override;

private:
    double frequencyLimit() const;  // the axis' top: half the rate
    double lowestFrequency() const; // the log axis' bottom: the first bin
    double yOf(double magnitude) const;
    void rebuild();

    std::vector<Curve> curves_;
    View view_;
    std::vector<QPolygonF> lines_;  // reduced curves, in plot pixels
    double magLo_ = 0, magHi_ = 1;
    bool dirty_ = true;
    double cursorX_ = -1;
};

}  // namespace wmx
