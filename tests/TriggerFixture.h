#pragma once
// The real main window headless, with its trigger controls and band statistics panel at hand.
#include "FakePlatform.h"
#include "display/ChartWidget.h"
#include "measure/BandStatsPanel.h"
#include "measure/TriggerControls.h"

#include <QApplication>
#include <QMouseEvent>

#include <cmath>
#include <functional>
#include <memory>

namespace wmx::test {

struct TriggerWindow : TestWindow {
    ChartWidget* chart;
    TriggerControls* trigger;
    BandStatsPanel* panel;
    std::int64_t sent = 0;

    TriggerWindow() : TestWindow(7)
    {
        form->resize(1600, 800);
        form->show();
        chart = form->chart();
        trigger = &form->trigger();
        panel = &form->bandStats();
    }
    // Frames of three channels: CH1 from `f(i)`, CH2 = -CH1, CH3 = i, i counting every frame sent.
    void send(int n, const std::function<float(std::int64_t)>& f)
    {
        for (int k = 0; k < n; ++k, ++sent) {
            const float v[3] = {f(sent), -f(sent), float(sent)};
            state.live.perFrameUpdate(v, 3);
        }
        form->refreshView();
    }
    void setLeftAxis(double lo, double hi)
    {
        state.live.leftAxis().automatic = false;
        state.live.leftAxis().setMinMax(lo, hi);
    }
    void mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent e(type, pos, chart->mapToGlobal(pos), button, held, Qt::NoModifier);
        QApplication::sendEvent(chart, &e);
    }
    void press(QPointF p) { mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void drag(QPointF p) { mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void release(QPointF p) { mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
};

// A square wave between 0 and 1 with the given period, high for the first half.
inline std::function<float(std::int64_t)> square(std::int64_t period)
{
    return [period](std::int64_t i) { return (i % period) < period / 2 ? 1.0f : 0.0f; };
}

}  // namespace wmx::test
