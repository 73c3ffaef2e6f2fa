#pragma once
// Repaints a widget after a change, at most once per refresh of the screen it is on. Changes that
// arrive faster are folded into the repaint already scheduled.
#include "views/AttitudeModel.h"

#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace wmx {

class PacedRepaint {
public:
    explicit PacedRepaint(QWidget* w) : widget_(w), timer_(new QTimer(w))
    {
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, w, [this] {
            pacer_.fired(double(clock_.elapsed()));
            widget_->update();
        });
        clock_.start();
    }
    void request()
    {
        const QScreen* s = widget_->screen();
        const double hz = s ? s->refreshRate() : 60.0;
        pacer_.setPeriod(1000.0 / (hz >= 1 ? hz : 60.0));
        const int delay = pacer_.request(double(clock_.elapsed()));
        if (delay >= 0)
            timer_->start(delay);
    }
    bool pending() const { return pacer_.pending(); }

private:
    QWidget* widget_;
    QTimer* timer_;
    RefreshPacer pacer_;
    QElapsedTimer clock_;
};

}  // namespace wmx
