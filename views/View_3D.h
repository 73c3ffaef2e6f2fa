#pragma once
// "3D 立方体": a flat box with three axis arrows turned by CH1-CH3 (pitch, roll, heading), drawn
// with OpenGL 1.1 immediate calls and redrawn every 15 ms while shown. Where no GL context can
// be had (offscreen platform, a remote session without GL) the window shows a plain notice. Which
// of the two is decided when the window is first shown.
#include "app/AppState.h"
#include "views/CubeScene.h"

#include "views/ExtensionView.h"

#include <QWidget>

class QLabel;
class QOpenGLWidget;
class QTimer;

namespace wmx {

class CubeGLWidget;

class TView_3D_Form : public ExtensionView, public FrameListener {
    Q_OBJECT
public:
    explicit TView_3D_Form(AppState& state, QWidget* parent = nullptr);
    ~TView_3D_Form() override;

    // Whether this process can host a GL surface; decided before any GL widget exists, because
    // a GL widget on a platform without GL crashes instead of failing.
    static bool openGlUsable();

    // CubePitch, CubeRoll, CubeHeading as last received (bit for bit), and the pose drawn.
    const CubeAngles& angles() const { return angles_; }
    const CubeAngles& drawnPose() const { return pose_.pose(); }

    void SetView();
    void On_Draw();
    void ReleaseCubeContext();  // once, while the program shuts down
    // The GL surface or the notice; before the native window exists, as a GL child decides how
    // the window is composed. Showing does it too.
    void makeSurface();

    void FormShow() override;
    void FormClose() override;
    void FormResize();
    void Timer1Timer();

    // Angles in: while CubeViewOpen, CH1-CH3 of the current channel values.
    void afterFrame(const std::array<float, kChannels>& values, int channels) override;

    bool hasRenderContext() const;
    QOpenGLWidget* renderSurface() const;  // null without GL, before the first show, after release
    QLabel* notice() const { return notice_; }  // null until first shown
    int drawCount() const { return draws_; }  // pictures drawn so far

    QTimer* Timer1;

    void setVisible(bool visible) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    friend class CubeGLWidget;

    AppState& state_;
    CubeAngles angles_;
    CubePose pose_;
    CubeGLWidget* gl_ = nullptr;
    QLabel* notice_ = nullptr;
    bool released_ = false;
    int draws_ = 0;
};

}  // namespace wmx
