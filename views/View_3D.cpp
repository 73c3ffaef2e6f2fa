/*
 * Shows a cube whose pose follows the first three channel values. The drawing surface is made only
 * when the window is first shown: a CubeGLWidget when a probe finds OpenGL usable, otherwise a
 * text label. A 15 ms timer schedules repaints between FormShow and FormClose, afterFrame feeds
 * new angles into pose_, and paintGL draws cubeScene with the pose's model-view matrix.
 * ReleaseCubeContext deletes the widget; afterwards neither the surface nor the timer comes back.
 */
#include "View_3D.h"

#include "online/WebEngineSetup.h"
#include "views/CentreOnMainWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_1_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QOpenGLWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace wmx {

class CubeGLWidget : public QOpenGLWidget {
public:
    explicit CubeGLWidget(TView_3D_Form& form) : QOpenGLWidget(&form), form_(form) {}

    // gl_ stays null until initializeGL gets 1.1 functions for the context.
    bool live() const { return gl_ != nullptr; }

    // Viewport, clear values and projection for the current client size.
    void setView()
    {
        projection_ = cubeProjection(width(), height());
        // Without functions or a context only the stored projection changes; outside paintGL the
        // context must be made current before any GL call.
        if (!gl_ || !context())
            return;
        makeCurrent();
        applyView();
        doneCurrent();
    }

protected:
    void initializeGL() override
    {
        gl_ = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_1_1>(context());
        if (gl_)
            gl_->initializeOpenGLFunctions();
        projection_ = cubeProjection(width(), height());
    }

    void resizeGL(int, int) override { projection_ = cubeProjection(width(), height()); }

    void paintGL() override
    {
        if (!gl_)
            return;
        applyView();
        // Counts drawn frames on the form.
        ++form_.draws_;
        gl_->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl_->glMatrixMode(GL_MODELVIEW);
        // applyView left the model-view matrix at identity; the pose's matrix replaces it here.
        gl_->glLoadMatrixd(cubeModelView(form_.pose_.pose()).m.data());
        for (const CubePrimitive& p : cubeScene()) {
            // Any kind other than a strip or triangles is drawn as quads.
            gl_->glBegin(p.kind == CubePrimitive::TriangleStrip ? GL_TRIANGLE_STRIP
                         : p.kind == CubePrimitive::Triangles   ? GL_TRIANGLES
                                                                : GL_QUADS);
            gl_->glColor3d(p.colour.r, p.colour.g, p.colour.b);
            for (const auto& v : p.vertices)
                gl_->glVertex3f(v[0], v[1], v[2]);
            gl_->glEnd();
        }
    }

private:
    void applyView()
    {
        const qreal dpr = devicePixelRatioF();
        gl_->glClearColor(0, 0, 0, 0);
        gl_->glClearDepth(1.0);
        // The viewport is in device pixels: a 334-pixel-wide widget at ratio 1.5 gets 501.
        gl_->glViewport(0, 0, GLsizei(width() * dpr), GLsizei(height() * dpr));
        gl_->glMatrixMode(GL_PROJECTION);
        gl_->glLoadMatrixd(projection_.m.data());
        gl_->glMatrixMode(GL_MODELVIEW);
        gl_->glEnable(GL_DEPTH_TEST);
        gl_->glDepthFunc(GL_LESS);
        gl_->glLoadIdentity();
        gl_->glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    }

    TView_3D_Form& form_;
    QOpenGLFunctions_1_1* gl_ = nullptr;
    Mat4 projection_ = cubeProjection(0, 0);
};

bool TView_3D_Form::openGlUsable()
{
    // Worked out on the first call only; later calls return the stored answer.
    static const bool usable = [] {
        const QString platform = QGuiApplication::platformName();
        // These platforms have no window surfaces GL can present to.
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") ||
            platform == QLatin1String("linuxfb") || platform == QLatin1String("vnc"))
            return false;
        // A context that can be created and made current on an offscreen surface counts as usable.
        QOpenGLContext probe;
        if (!probe.create())
            return false;
        QOffscreenSurface surface;
        surface.setFormat(probe.format());
        surface.create();
        if (!surface.isValid() || !probe.makeCurrent(&surface))
            return false;
        probe.doneCurrent();
        return true;
    }();
    return usable;
}

TView_3D_Form::TView_3D_Form(AppState& state, QWidget* parent) : ExtensionView(state.cubeViewOpen, parent, Qt::Window), state_(state)
{
    setObjectName("View_3D_Form");
    setWindowTitle(QStringLiteral("3D 立方体"));
    resize(334, 292);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // About 66 ticks a second; started only by FormShow.
    Timer1->setInterval(15);
    connect(Timer1, &QTimer::timeout, this, &TView_3D_Form::Timer1Timer);
}

// Deciding on GL loads the driver (tens of MB for a software renderer), so it waits until the
// cube is first shown instead of costing every start.
void TView_3D_Form::makeSurface()
{
    // Builds the surface at most once per window, and never after release.
    if (gl_ || notice_ || released_)
        return;
    if (openGlUsable()) {
        ensureSharedGlContext();
        gl_ = new CubeGLWidget(*this);
        gl_->setObjectName("Cube_Surface");
        layout()->addWidget(gl_);
    } else {
        notice_ = new QLabel(QStringLiteral("本机没有可用的 OpenGL，无法显示 3D 立方体。"), this);
        notice_->setObjectName("No_GL_Notice");
        notice_->setAlignment(Qt::AlignCenter);
        notice_->setWordWrap(true);
        layout()->addWidget(notice_);
    }
}

TView_3D_Form::~TView_3D_Form()
{
    // Detaches from the live listeners and clears the open flag so it cannot outlast the window.
    state_.live.removeListener(this);
    state_.cubeViewOpen = false;
}

bool TView_3D_Form::hasRenderContext() const
{
    return gl_ && gl_->live();
}

QOpenGLWidget* TView_3D_Form::renderSurface() const
{
    return gl_;
}

void TView_3D_Form::SetView()
{
    if (gl_)
        gl_->setView();
}

void TView_3D_Form::On_Draw()
{
    if (gl_)
        gl_->update();
}

void TView_3D_Form::ReleaseCubeContext()
{
    // One-way: released_ also keeps makeSurface and FormShow from bringing back the surface or
    // timer.
    if (released_)
        return;
    released_ = true;
    Timer1->stop();
    delete gl_;  // the widget takes its context with it
    gl_ = nullptr;
}

void TView_3D_Form::FormShow()
{
    state_.cubeViewOpen = true;
    if (!released_)
        Timer1->start();
}

void TView_3D_Form::FormClose()
{
    state_.cubeViewOpen = false;
    Timer1->stop();
}

void TView_3D_Form::FormResize()
{
    SetView();
}

void TView_3D_Form::Timer1Timer()
{
    On_Draw();
}

void TView_3D_Form::afterFrame(const std::array<float, kChannels>& values, int)
{
    // Frames are ignored while the window is closed.
    if (!state_.cubeViewOpen)
        return;
    // Channels 1 to 3 drive pitch, roll and heading.
    angles_.CubePitch = values[0];
    angles_.CubeRoll = values[1];
    angles_.CubeHeading = values[2];
    pose_.follow(angles_);
}

void TView_3D_Form::setVisible(bool visible)
{
    // The surface is made before the base class shows the window, so it is in the layout at first
    // show.
    if (visible)
        makeSurface();
    QWidget::setVisible(visible);
}

void TView_3D_Form::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    FormResize();
}

}  // namespace wmx
