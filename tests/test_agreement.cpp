// The first-start agreement and the About window, driven headless.
#include "FakePlatform.h"
#include "app/About.h"
#include "app/Agreement.h"
#include "app/AgreementText.h"
#include "app/AppState.h"
#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "online/RecordingUrlOpener.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

using namespace wmx;

namespace {

// Name of the program's settings folder under the generic configuration location; the tests remove
// it to turn the next start into a first start.
const QString kSettingsFolder = QStringLiteral("{BDED78D7-F6DA-6067-1973-1D9C76A2F2BC}");

// The settings folder under the test's own XDG_CONFIG_HOME (a temporary folder, see gui_main).
QString settingsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/" + kSettingsFolder;
}

// One program start as far as settings go: load them (which counts the start) into `state`.
std::unique_ptr<SettingsStore> start(AppState& state)
{
    // The store is opened anew on each call, and its launch count is copied into state because
    // runFirstStart decides on that count; the store is returned so runFirstStart can keep or
    // remove the folder through it.
    auto store = createFileSettingsStore();
    LoadedSettings ls;
    EXPECT_TRUE(loadSettings(*store, ls));
    state.launchCount = ls.launchCount;
    return store;
}

// Runs `act` inside the next modal loop of `dialog`; `act` must close it, else the loop is ended.
void whileModal(QDialog& dialog, std::function<void()> act)
{
    // A zero-time single shot fires once the dialog's modal loop, started by exec or
    // runFirstStart, processes events, so act sees the window shown; with the dialog as context it
    // cannot fire after the dialog is gone.
    QTimer::singleShot(0, &dialog, [&dialog, act] {
        EXPECT_TRUE(dialog.isVisible());
        act();
        // Closing the window here keeps a test whose act forgot to close it from hanging inside
        // the modal loop.
        if (dialog.isVisible()) {
            ADD_FAILURE() << "the window stayed open";
            dialog.done(QDialog::Rejected);
        }
    });
}

// Calls the countdown slot directly, n times, instead of waiting a real second per tick; n of zero
// or less does nothing.
void tick(TFirst_Form& f, int n)
{
    for (int i = 0; i < n; ++i)
        f.Timer1Timer();
}

class FirstStart : public ::testing::Test {
protected:
    // Removed both before and after each test, so every test starts with no settings and leaves
    // none behind.
    void SetUp() override { QDir(settingsFolder()).removeRecursively(); }
    void TearDown() override { QDir(settingsFolder()).removeRecursively(); }
};

}  // namespace

TEST(Agreement, WindowTextsAndTheCountdownToOk)
{
    AppState state;
    TFirst_Form f(state);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("欢迎使用Wavemonix    [首次运行请阅读用户许可协议]"));
    EXPECT_EQ(f.Exit_Button->text(), QStringLiteral("退出"));
    EXPECT_EQ(f.Memo->toPlainText().split(u'\n'), agreementLinesWide());
    EXPECT_TRUE(f.Memo->isReadOnly());
    EXPECT_TRUE(f.Timer1->isActive()) << "the countdown runs from creation";
    EXPECT_EQ(f.Timer1->interval(), 1000);

    struct Step {
        int ticks;  // seconds since creation
        const char* caption;
        bool enabled;
    };
    // Caption and enablement at given seconds since creation: the bracketed count falls from 10 to
    // 1; from 10 ticks on the bare caption shows, the button is enabled and the timer has stopped,
    // and step 12 checks that extra ticks change nothing.
    const Step steps[] = {{0, "已阅(10)", false}, {1, "已阅(9)", false}, {9, "已阅(1)", false},
                          {10, "已阅", true},     {12, "已阅", true}};
    int done = 0;
    for (const Step& s : steps) {
        // Ticks only the difference from the previous step, e.g. 9 − 1 = 8 ticks to go from the 1
        // s step to the 9 s step.
        tick(f, s.ticks - done);
        done = s.ticks;
        EXPECT_EQ(f.OK_Button->text(), QString::fromUtf8(s.caption)) << s.ticks << " s";
        EXPECT_EQ(f.OK_Button->isEnabled(), s.enabled) << s.ticks << " s";
        EXPECT_EQ(f.Timer1->isActive(), s.ticks < 10) << s.ticks << " s";
    }
}

TEST(Agreement, OkDoesNothingBeforeTheCountdownEnds)
{
    AppState state;
    // A launch count of exactly one makes runFirstStart show the window modally.
    state.launchCount = 1;
    TFirst_Form f(state);
    // One tick short of the end of the countdown, so OK is still disabled.
    tick(f, 9);
    whileModal(f, [&] {
        f.OK_ButtonClick();  // even called directly
        // Neither the direct slot call nor a click on the disabled button may close the window or
        // mark the agreement accepted.
        QTest::mouseClick(f.OK_Button, Qt::LeftButton);
        EXPECT_TRUE(f.isVisible());
        EXPECT_FALSE(state.agreementAccepted);
        // The tenth tick enables OK, and the click that follows ends the modal loop.
        tick(f, 1);
        QTest::mouseClick(f.OK_Button, Qt::LeftButton);
    });
    // runFirstStart runs the modal loop in which the queued action executes; with a null store it
    // still reports acceptance.
    EXPECT_EQ(runFirstStart(f, state, nullptr), FirstStartOutcome::Accepted);
    EXPECT_TRUE(f.OkPressed);
}

TEST(Agreement, EscapeAndEnterDoNotLeaveTheWindow)
{
    AppState state;
    state.launchCount = 1;
    TFirst_Form f(state);
    whileModal(f, [&] {
        // Escape, which a QDialog normally takes as reject, and Return, which normally activates
        // the default button, must both leave the window open; only OK after the countdown closes
        // it.
        QTest::keyClick(&f, Qt::Key_Escape);
        QTest::keyClick(&f, Qt::Key_Return);
        EXPECT_TRUE(f.isVisible());
        tick(f, 10);
        QTest::mouseClick(f.OK_Button, Qt::LeftButton);
    });
    EXPECT_EQ(runFirstStart(f, state, nullptr), FirstStartOutcome::Accepted);
}

// Every way out of the window except OK declines: the settings folder goes, the next start is a
// first start again. OK keeps the settings and the next start counts 2 and shows nothing.
TEST_F(FirstStart, DecliningForgetsEverythingAcceptingKeepsIt)
{
    struct Case {
        const char* what;
        std::function<void(TFirst_Form&)> leave;
        FirstStartOutcome outcome;
    };
    // Each case pairs one way of leaving the window with the outcome it must give; only the
    // enabled OK button accepts.
    const Case cases[] = {
        {"退出 at once", [](TFirst_Form& f) { QTest::mouseClick(f.Exit_Button, Qt::LeftButton); },
         FirstStartOutcome::Declined},
        {"closed before the countdown ends", [](TFirst_Form& f) { f.close(); }, FirstStartOutcome::Declined},
        {"closed after the countdown",
         [](TFirst_Form& f) {
             tick(f, 10);
             f.close();
         },
         FirstStartOutcome::Declined},
        {"已阅 after the countdown",
         [](TFirst_Form& f) {
             tick(f, 10);
             QTest::mouseClick(f.OK_Button, Qt::LeftButton);
         },
         FirstStartOutcome::Accepted},
    };
    for (const Case& c : cases) {
        // Each case starts with no settings folder, so start() counts 1 and creates the folder
        // afresh.
        QDir(settingsFolder()).removeRecursively();
        {
            AppState state;
            const auto store = start(state);
            // A genuine first start: launch count 1 and an existing folder, so a decline has
            // something to remove.
            ASSERT_EQ(state.launchCount, 1.0) << c.what;
            ASSERT_TRUE(QFileInfo(settingsFolder()).isDir()) << c.what;
            TFirst_Form f(state);
            whileModal(f, [&] { c.leave(f); });
            EXPECT_EQ(runFirstStart(f, state, store.get()), c.outcome) << c.what;
            const bool declined = c.outcome == FirstStartOutcome::Declined;
            EXPECT_EQ(state.agreementAccepted, !declined) << c.what;
            // A decline removes the settings folder through the store; acceptance leaves it in
            // place.
            EXPECT_EQ(QFileInfo::exists(settingsFolder()), !declined) << c.what;
            // the main window shown again in the same start (restored, say): no second showing
            if (!declined) {
                QTimer unblock;  // ends a wrong second showing instead of hanging; dies unfired otherwise
                unblock.setSingleShot(true);
                QObject::connect(&unblock, &QTimer::timeout, &f, [&] {
                    ADD_FAILURE() << "shown a second time";
                    f.done(QDialog::Rejected);
                });
                // Interval 0, started after the connection: it fires on the next pass of an event
                // loop, and that loop is a modal one only if runFirstStart wrongly shows the
                // window again.
                unblock.start(0);
                // The same state a second time is already accepted, so the result is NotFirstStart
                // and nothing is shown.
                EXPECT_EQ(runFirstStart(f, state, store.get()), FirstStartOutcome::NotFirstStart) << c.what;
                EXPECT_FALSE(f.isVisible());
                EXPECT_TRUE(state.agreementAccepted);
            }
        }
        // The next start reads what is left on disk: after a decline the folder is gone and the
        // count starts at 1 again; after acceptance it rises to 2.
        AppState next;
        const auto store = start(next);
        const bool declined = c.outcome == FirstStartOutcome::Declined;
        EXPECT_EQ(next.launchCount, declined ? 1.0 : 2.0) << c.what;
        if (!declined) {
            TFirst_Form f(next);
            // With a count of 2 the window stays hidden and acceptance is taken as already given.
            EXPECT_EQ(runFirstStart(f, next, store.get()), FirstStartOutcome::NotFirstStart) << c.what;
            EXPECT_FALSE(f.isVisible());
            EXPECT_TRUE(next.agreementAccepted);
        }
    }
}

TEST_F(FirstStart, OnlyALaunchCountOfExactlyOneShowsTheAgreement)
{
    // Zero, a fraction, two and a value just above one are all "not a first start", which pins the
    // check to exact equality with 1.
    for (double count : {0.0, 0.5, 2.0, 1.0 + 1e-9}) {
        AppState state;
        state.launchCount = count;
        TFirst_Form f(state);
        EXPECT_EQ(runFirstStart(f, state, nullptr), FirstStartOutcome::NotFirstStart) << count;
    }
}

// Removal only ever takes the settings folder: other programs' settings stay.
TEST_F(FirstStart, DecliningLeavesOtherConfigurationAlone)
{
    // A file in a neighbouring folder of the same configuration location, which the decline must
    // leave alone.
    const QString other = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/other/x.ini";
    QDir().mkpath(QFileInfo(other).path());
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    AppState state;
    const auto store = start(state);
    TFirst_Form f(state);
    // The exit slot called directly inside the modal loop declines just as a click would.
    whileModal(f, [&] { f.Exit_ButtonClick(); });
    EXPECT_EQ(runFirstStart(f, state, store.get()), FirstStartOutcome::Declined);
    EXPECT_FALSE(QFileInfo::exists(settingsFolder()));
    EXPECT_TRUE(QFileInfo::exists(other));
    // The test removes its own folder itself, since the fixture clears only the settings folder.
    QDir(QFileInfo(other).path()).removeRecursively();
}

// ---- About ---------------------------------------------------------------------------------

TEST(About, TextsShowVersionLaunchCountAndHomePage)
{
    struct Case {
        double launchCount;
        const char* times;
    };
    // Counts of up to seven digits print as plain integers, with no exponent and no grouping, even
    // though launchCount is a double.
    const Case cases[] = {{1, "启动次数： 1"}, {2, "启动次数： 2"}, {5, "启动次数： 5"}, {1234567, "启动次数： 1234567"}};
    for (const Case& c : cases) {
        AboutSetup setup;
        setup.launchCount = c.launchCount;
        setup.homeLink = QStringLiteral("http://www.tervane.example/");
        TAbout_Form f(setup);
        EXPECT_EQ(f.windowTitle(), QStringLiteral("...关于..."));
        EXPECT_EQ(f.Version_Label->text(), QStringLiteral("软件版本： v1.0"));
        EXPECT_EQ(f.Times_Label->text(), QString::fromUtf8(c.times));
        EXPECT_EQ(f.URL_Label->text(), setup.homeLink);
        EXPECT_EQ(f.Credits_Button->text(), QStringLiteral("版权声明"));
        EXPECT_EQ(f.Close_Button->text(), QStringLiteral("确定"));
        EXPECT_TRUE(f.Just_Label->text().contains(QStringLiteral("Tervane")));
        EXPECT_TRUE(f.Credits_label->text().contains(QStringLiteral("Tervane")));
        EXPECT_TRUE(f.Version_Label->font().bold() && f.Times_Label->font().bold());
    }
}

TEST(About, CreditsButtonTogglesTheAgreement)
{
    // Default setup, with no link and no opener.
    TAbout_Form f(AboutSetup{});
    f.show();
    EXPECT_FALSE(f.Memo1->isVisible());
    EXPECT_EQ(f.Memo1->toPlainText().split(u'\n'), agreementLinesNarrow());
    // The credits button is checkable: each click flips its checked state and the agreement's
    // visibility together, starting hidden.
    for (bool shown : {true, false, true}) {
        QTest::mouseClick(f.Credits_Button, Qt::LeftButton);
        EXPECT_EQ(f.Credits_Button->isChecked(), shown);
        EXPECT_EQ(f.Memo1->isVisible(), shown);
    }
    // the agreement covers the upper part, the buttons stay usable
    EXPECT_LE(f.Memo1->geometry().bottom(), f.Credits_Button->geometry().top());
    // The close button hides the window.
    QTest::mouseClick(f.Close_Button, Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
}

TEST(About, HomePageLinkOpensOnlyWebPages)
{
    struct Case {
        const char* link;
        bool opened;
    };
    // Only http and https links reach the opener; a file URL, a bare path and an empty link are
    // refused, so nothing is recorded for them.
    const Case cases[] = {{"http://www.tervane.example/", true},
                          {"https://www.tervane.example/a?b=1", true},
                          {"file:///etc/passwd", false},
                          {"/usr/bin/xterm", false},
                          {"", false}};
    for (const Case& c : cases) {
        RecordingUrlOpener opener;
        AboutSetup setup;
        setup.homeLink = QString::fromUtf8(c.link);
        setup.opener = &opener;
        TAbout_Form f(setup);
        f.show();
        // A click on the link label is the action that may open the link.
        QTest::mouseClick(f.URL_Label, Qt::LeftButton);
        ASSERT_EQ(opener.opened.size(), c.opened ? 1 : 0) << c.link;
        if (c.opened) {
            // The opener receives exactly the URL parsed from the setup's link.
            EXPECT_EQ(opener.opened.front(), QUrl(setup.homeLink));
        }
    }
}

// Opening About pauses the real main window; closing it does not resume, a second opening
// does not toggle the pause off again.
TEST(About, OpeningPausesTheDisplayUntilTheUserResumes)
{
    test::TestWindow w;
    // Five frames are counted before About opens; the count must stay at 5 afterwards, because
    // frames arriving while paused are not counted.
    w.frames(5);
    ASSERT_EQ(w.state.live.frameCount(), 5);
    AboutSetup setup;
    setup.launchCount = 2;
    // pauseDisplay is the hook About calls on opening; here it pauses the real display, which the
    // test then reads through state.live.
    setup.pauseDisplay = [&] { w.form->display().setPaused(true); };
    TAbout_Form f(setup, w.form.get());
    // Two openings: a toggle would switch the pause off on the second one, and the checks after
    // each opening rule that out.
    for (int opening = 0; opening < 2; ++opening) {
        whileModal(f, [&] {
            EXPECT_TRUE(w.state.live.paused());
            w.frames(3);  // data keeps arriving while the window is open
            QTest::mouseClick(f.Close_Button, Qt::LeftButton);
        });
        // exec runs the modal loop in which the queued action checks the pause and clicks close.
        f.exec();
        EXPECT_TRUE(w.state.live.paused()) << "opening " << opening + 1;
        EXPECT_TRUE(w.form->display().Pause_All_Button->isChecked());
        w.frames(3);
        // Frames sent both during and after each opening leave the count at the five sent before
        // the first opening.
        EXPECT_EQ(w.state.live.frameCount(), 5) << "opening " << opening + 1;
    }
}
