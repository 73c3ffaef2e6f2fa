// What the widget toolkit and the X server alone cost for the window's refreshes: a window of the
// measured run's size, repainted at the window's refresh pace for a while, with nothing of the
// program in it. The window's own figures (bench/measured_run.sh) are read against this floor.
//
//   bench_toolkit_floor MODE READOUTS SECONDS
//     MODE 0: the plot area is repainted and sent to the screen, nothing drawn in it
//     MODE 1: every pixel of the plot area is written on every refresh (a full redraw)
//     MODE 2: a two-pixel strip of it is written (about what thin traces change)
//     READOUTS: that many small opaque widgets beside the plot, each filled on every refresh
// Prints the process's CPU (user + system) over the run as a share of one core.
#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class Plot final : public QWidget {
public:
    Plot(int mode, QRect area) : mode_(mode), area_(area) { setAttribute(Qt::WA_OpaquePaintEvent); }
    QRect area() const { return area_; }
    int paints() const { return paints_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        ++paints_;
        if (mode_ == 1)
            p.fillRect(area_, (paints_ & 1) ? Qt::black : Qt::darkGray);
        else if (mode_ == 2)
            p.fillRect(QRect(area_.left() + paints_ % area_.width(), area_.top(), 2, area_.height()), Qt::red);
    }

private:
    int mode_;
    QRect area_;
    int paints_ = 0;
};

class Readout final : public QWidget {
public:
    explicit Readout(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), (++paints_ & 1) ? Qt::black : Qt::darkBlue);
    }

private:
    int paints_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_toolkit_floor MODE(0|1|2) READOUTS SECONDS\n");
        return 2;
    }
    QApplication app(argc, argv);
    const int mode = std::atoi(argv[1]), readouts = std::atoi(argv[2]), secs = std::atoi(argv[3]);
    // the measured run's window: 1920 x 540, a plot area of about 1700 x 470
    Plot w(mode, QRect(60, 20, 1700, 470));
    w.setFixedSize(1920, 540);
    std::vector<QWidget*> cells;
    for (int i = 0; i < readouts; ++i) {
        auto* c = new Readout(&w);
        c->setGeometry(1780, 20 + i * 50, 130, 40);
        cells.push_back(c);
    }
    w.show();
    QTimer refresh;
    refresh.setInterval(30);  // the window's refresh interval
    double cpu0 = 0;
    int paints0 = 0;
    QElapsedTimer wall;
    QTimer::singleShot(1000, &app, [&] {  // shown and settled
        cpu0 = cpuSeconds();
        paints0 = w.paints();
        wall.start();
        refresh.start();
    });
    QObject::connect(&refresh, &QTimer::timeout, &app, [&] {
        w.update(w.area());
        for (QWidget* c : cells)
            c->update();
        if (wall.elapsed() >= secs * 1000LL) {
            const double s = double(wall.nsecsElapsed()) / 1e9;
            std::printf("mode %d readouts %d: cpu %.2f %% of a core, %.1f refreshes/s\n", mode, readouts,
                        100 * (cpuSeconds() - cpu0) / s, (w.paints() - paints0) / s);
            app.quit();
        }
    });
    return app.exec();
}
