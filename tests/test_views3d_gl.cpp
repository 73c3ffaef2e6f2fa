// The cube drawn by real OpenGL (Mesa under Xvfb in CI), read back pixel by pixel. Without a
// display or without GL the tests skip.
#include "FakePlatform.h"
#include "app/WindowSet.h"
#include "online/RecordingUrlOpener.h"
#include "online/Res_Updata.h"
#include "online/WebEngineSetup.h"
#include "views/View_3D.h"

#include <QApplication>
#include <QDir>
#include <QOpenGLWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace wmx;

namespace {

struct CubeGl : ::testing::Test {
    AppState state;
    std::unique_ptr<TView_3D_Form> form;
    void SetUp() override
    {
        if (!TView_3D_Form::openGlUsable())
            GTEST_SKIP() << "no OpenGL on platform " << QGuiApplication::platformName().toStdString();
        form = std::make_unique<TView_3D_Form>(state);
        state.live.addListener(form.get());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        ASSERT_TRUE(form->hasRenderContext());
    }
    void angles(float pitch, float roll, float heading)
    {
        const float v[3] = {pitch, roll, heading};
        state.live.perFrameUpdate(v, 3);
    }
    QImage picture() { return form->renderSurface()->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }
    // The colour where a model point lands, with the pose drawn.
    QRgb colourAt(const QImage& img, const Vec3& p)
    {
        double x = 0, y = 0;
        QOpenGLWidget* s = form->renderSurface();
        EXPECT_TRUE(cubeProjectToWindow(p, form->drawnPose(), s->width(), s->height(), x, y));
        const qreal dpr = s->devicePixelRatioF();
        return img.pixel(int(x * dpr), int(y * dpr)) & 0xFFFFFF;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // GL needs a window system; without a display fall back to offscreen, where the tests skip.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        QDir().mkpath(home.path() + "/run");
        QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path() + "/run"));
    }
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2;
}

const QRgb kBlue = 0x0000FF, kRed = 0xFF0000, kGreen = 0x00FF00, kYellow = 0xFFFF00, kOrange = 0xFF8000,
           kMagenta = 0xFF00FF;

}  // namespace

TEST_F(CubeGl, ArrowsAndFacesWhereTheAnglesPutThem)
{
    struct Probe {
        const char* what;
        Vec3 model;
        QRgb colour;
        bool shown;  // false: that colour must not be there (hidden behind something nearer)
    };
    struct Case {
        const char* name;
        float pitch, roll, heading;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"before any frame", 0, 0, 0,
         {{"blue arrow up", {0, 1.8, 0}, kBlue, true},
          {"red arrow left", {-2.55, 0, 0}, kRed, true},
          {"top face seen from above", {0.6, 0.5, 0.6}, kYellow, true},
          {"front face seen from in front", {0.6, 0, 1.2}, kGreen, true},
          // Pointing away, the green tip is behind the blue shaft.
          {"green arrow away", {0, 0, -2.7}, kBlue, true}}},
        {"pitch 90", 90, 0, 0,
         {{"front face on top", {0.6, 0, 1.2}, kGreen, true},
          {"bottom face towards the viewer", {0.6, -0.5, 0.6}, kOrange, true},
          {"green arrow down", {0, 0, -2.6}, kGreen, true},
          {"blue arrow away, behind the slab", {0, 1.8, 0}, kBlue, false}}},
        {"roll 90", 0, 90, 0,
         {{"blue arrow left", {0, 1.8, 0}, kBlue, true},
          {"right face on top", {1.2, 0, 0.6}, kMagenta, true},
          {"front face still in front", {0.6, 0, 1.2}, kGreen, true}}},
        {"heading 90", 0, 0, 90,
         {{"green arrow right", {0, 0, -2.6}, kGreen, true},
          {"right face towards the viewer", {1.2, 0, 0.6}, kMagenta, true},
          {"red arrow away, hidden", {-2.55, 0, 0}, kRed, false},
          {"blue arrow still up", {0, 1.8, 0}, kBlue, true}}},
    };
    for (const Case& k : cases) {
        angles(k.pitch, k.roll, k.heading);
        const QImage img = picture();
        for (const Probe& p : k.probes) {
            const QRgb got = colourAt(img, p.model);
            EXPECT_EQ(near(got, p.colour), p.shown)
                << k.name << ": " << p.what << " got #" << QString::number(got, 16).toStdString();
        }
    }
}

TEST_F(CubeGl, NonFiniteAnglesAndReopeningKeepThePose)
{
    angles(0, 0, 90);
    const QImage turned = picture();
    EXPECT_NE(turned, (angles(0, 0, 0), picture()));
    angles(0, 0, 90);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        angles(bad, 0, 0);
        EXPECT_EQ(picture(), turned);
        angles(0, 0, -bad);
        EXPECT_EQ(picture(), turned);
    }
    angles(0, 0, 90);
    form->close();
    EXPECT_FALSE(state.cubeViewOpen);
    angles(45, 45, 45);  // closed: not taken
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(picture(), turned);
}

TEST_F(CubeGl, RedrawsEvery15MsOnlyWhileShown)
{
    EXPECT_TRUE(form->Timer1->isActive());
    const int before = form->drawCount();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->drawCount() >= before + 3; }, 2000));
    form->close();
    QTest::qWait(50);
    const int closed = form->drawCount();
    QTest::qWait(100);
    EXPECT_EQ(form->drawCount(), closed);
}

TEST_F(CubeGl, ZeroHeightThenResizeFollowsTheClientArea)
{
    form->resize(334, 0);
    QTest::qWait(50);
    form->Timer1Timer();
    QTest::qWait(50);
    (void)picture();
    form->resize(200, 150);
    QTest::qWait(50);
    QOpenGLWidget* s = form->renderSurface();
    ASSERT_EQ(s->size(), QSize(200, 150));
    angles(0, 0, 0);
    const QImage img = picture();
    EXPECT_EQ(img.size(), QSize(200, 150) * s->devicePixelRatioF());
    EXPECT_TRUE(near(colourAt(img, {0, 1.8, 0}), kBlue));
    EXPECT_TRUE(near(colourAt(img, {-2.55, 0, 0}), kRed));
}

TEST_F(CubeGl, ContextReleasedOnce)
{
    form->ReleaseCubeContext();
    EXPECT_FALSE(form->hasRenderContext());
    EXPECT_EQ(form->renderSurface(), nullptr);
    EXPECT_FALSE(form->Timer1->isActive());
    form->ReleaseCubeContext();
    form->On_Draw();
    form->SetView();
    form->hide();
    form->show();
    EXPECT_FALSE(form->Timer1->isActive());
}

// A widget that draws through the GPU anywhere in a window's widget tree makes the toolkit compose
// the whole window with OpenGL, which without a GPU is a software renderer at tens of percent of a
// core. The main window, with every other window built as at start-up, must stay a raster window,
// also when it is made anew (stay on top) and while the cube draws and the other views are open.
TEST(MainWindowComposition, RasterWithEveryWindowBuiltAndOpen)
{
    if (!TView_3D_Form::openGlUsable())
        GTEST_SKIP() << "no OpenGL on platform " << QGuiApplication::platformName().toStdString();
    test::TestWindow w(0x3FF);
    RecordingUrlOpener opener;
    w.tp.platform.links = &opener;
    buildWindows(*w.form, w.state, w.tp.platform);
    ASSERT_NE(w.form->windows()->cube, nullptr);
    ASSERT_NE(w.form->windows()->resources, nullptr);
    w.form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get()));
    EXPECT_EQ(w.form->windowHandle()->surfaceType(), QSurface::RasterSurface);

    w.form->Show_3D_ItemClick();
    w.form->Show_Air_Form_ItemClick();
    w.form->Show_3D_Chart_ItemClick();
    w.form->Channel_Alone_ItemClick();
    TView_3D_Form* cube = w.form->windows()->cube;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cube));
    ASSERT_TRUE(cube->hasRenderContext());
    const int drawn = cube->drawCount();
    EXPECT_TRUE(QTest::qWaitFor([&] { return cube->drawCount() > drawn; }, 30000));
    w.frames(50);

    w.form->OnTop_Button->click();  // a window of new flags is a new native window
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get()));
    EXPECT_EQ(w.form->windowHandle()->surfaceType(), QSurface::RasterSurface);
    EXPECT_EQ(cube->windowHandle()->surfaceType(), QSurface::OpenGLSurface);  // the cube keeps its own

    // closing the main window closes the windows it does not own through the toolkit
    w.form->close();
    EXPECT_FALSE(cube->isVisible());
}
