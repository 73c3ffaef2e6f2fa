// The uninstall confirmation and the removal it starts, on a copy of a program in a temp folder.
#include "app/Platform.h"
#include "app/SettingsStore.h"
#include "uninstall/Delete_Me_Form.h"
#include "uninstall/Uninstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

using namespace wmx;

namespace {

// The button caption once the countdown ends; while it runs, "(n) " is put in front.
const QString kButtonText = QStringLiteral("我确定要删除  Wavemonix ！");

// Keeps the text of each message box instead of showing it, so the failure reason can be checked.
struct Recorded : MessageBoxes {
    QStringList shown;
    void showMessageBox(const QString& text) override { shown << text; }
};

// Drives the countdown without waiting: each call is handled as one tick of the 1000 ms timer.
void tick(TDel_Me_Form& f, int n)
{
    for (int i = 0; i < n; ++i)
        f.Timer1Timer();
}

}  // namespace

TEST(DelMeForm, TextsAndTheCountdownRestartingOnEachShowing)
{
    TDel_Me_Form f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("卸载 Wavemonix"));
    EXPECT_EQ(f.TextLabel->text().split(u'\n'),
              QStringList({QStringLiteral("  此操作将从本机中彻底删除 Wavemonix"),
                           QStringLiteral("并清除其在使用过程中而产生的配置信息！"),
                           QString(28, u' ') + QStringLiteral("确定删除？")}));
    EXPECT_TRUE(f.TextLabel->font().bold());
    EXPECT_FALSE(f.Timer1->isActive()) << "the timer waits for the window to be shown";
    EXPECT_EQ(f.Button->text(), "(5) " + kButtonText);
    EXPECT_FALSE(f.Button->isEnabled());

    // Two showings in a row check that the countdown starts again at 5 each time.
    for (int showing = 1; showing <= 2; ++showing) {
        f.show();
        EXPECT_TRUE(f.Timer1->isActive());
        EXPECT_EQ(f.Timer1->interval(), 1000);
        struct Step {
            int seconds;
            QString caption;
            bool enabled;
        };
        // Seconds are cumulative: after 5 ticks the prefix goes, the button is enabled and the
        // timer stops; the step at 7 checks that further ticks change nothing.
        const Step steps[] = {{0, "(5) " + kButtonText, false},
                              {1, "(4) " + kButtonText, false},
                              {4, "(1) " + kButtonText, false},
                              {5, kButtonText, true},
                              {7, kButtonText, true}};
        int done = 0;
        for (const Step& s : steps) {
            // Only the difference is ticked, e.g. from 1 s to 4 s three calls.
            tick(f, s.seconds - done);
            done = s.seconds;
            EXPECT_EQ(f.Button->text(), s.caption) << "showing " << showing << ", " << s.seconds << " s";
            EXPECT_EQ(f.Button->isEnabled(), s.enabled) << "showing " << showing << ", " << s.seconds << " s";
            EXPECT_EQ(f.Timer1->isActive(), s.seconds < 5);
        }
        f.hide();
        EXPECT_FALSE(f.Timer1->isActive());
    }

    // hidden half-way: the next showing starts at 5 again, disabled
    f.show();
    // Five ticks run the countdown out before hiding, so the reset on the next showing is visible.
    tick(f, 5);
    f.hide();
    f.show();
    EXPECT_EQ(f.Button->text(), "(5) " + kButtonText);
    EXPECT_FALSE(f.Button->isEnabled());
}

TEST(DelMeForm, ConfirmsOnlyWithTheEnabledButton)
{
    TDel_Me_Form f;
    int result = -1;
    // A zero-delay single shot runs inside exec's event loop, once the dialog is up; if the last
    // click failed to close it, done(-2) ends exec so the test fails instead of hanging.
    QTimer::singleShot(0, &f, [&] {
        f.ButtonClick();  // too early, even when called directly
        QTest::mouseClick(f.Button, Qt::LeftButton);
        EXPECT_TRUE(f.isVisible());
        tick(f, 5);
        QTest::mouseClick(f.Button, Qt::LeftButton);
        if (f.isVisible())
            f.done(-2);
    });
    result = f.exec();
    EXPECT_EQ(result, QDialog::Accepted);

    // closed without the button (Escape): not confirmed
    QTimer::singleShot(0, &f, [&] { QTest::keyClick(&f, Qt::Key_Escape); });
    EXPECT_EQ(f.exec(), QDialog::Rejected);
}

// Confirming removes the settings and the program copy and ends; a program that cannot be removed
// gets the system's reason in a message box, and the program keeps running.
TEST(DelMeForm, ConfirmedRemovalOnACopy)
{
    // One pass where the program copy can be removed, one where it cannot.
    for (const bool removable : {true, false}) {
        QTemporaryDir dir;
        const QString configRoot = dir.path() + "/config";
        const QString programDir = dir.path() + "/app dir";
        QDir().mkpath(programDir);
        const QByteArray dirNative = QFile::encodeName(programDir);
        const QString program = programDir + "/wavemonix";
        bool mounted = false;
        QString reason;
        if (!removable) {
            // As root, permission bits do not stop removal, so a file system is mounted over the
            // folder and later made read-only, giving EROFS; otherwise the folder loses write
            // permission, giving EACCES.
            if (::geteuid() == 0) {
                // room for the copy of this program, whatever its build makes its size
                const QByteArray size =
                    "size=" + QByteArray::number(QFileInfo(QCoreApplication::applicationFilePath()).size() / (1 << 20) + 16) + "m";
                if (::mount("tmpfs", dirNative.constData(), "tmpfs", 0, size.constData()) != 0)
                    GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
                mounted = true;
            } else {
                reason = QString::fromLocal8Bit(std::strerror(EACCES));
            }
        }
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
        if (mounted) {
            // Remounted read-only only after the copy, so the copy itself can succeed.
            ASSERT_EQ(::mount("tmpfs", dirNative.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
            reason = QString::fromLocal8Bit(std::strerror(EROFS));
        } else if (!removable) {
            // Owner read and execute without write: the folder's entries cannot be removed.
            QFile::setPermissions(programDir, QFile::ReadOwner | QFile::ExeOwner);
        }

        // Writing one value makes the store create its settings folder, which is checked below
        // before the removal.
        auto store = createFileSettingsStore(configRoot);
        ASSERT_TRUE(store->open());
        store->writeInt("D7AC265A-A874-0C7A-29FC-18898A6BBF25", 5);
        ASSERT_TRUE(store->close());
        const QString settingsFolder = configRoot + "/{BDED78D7-F6DA-6067-1973-1D9C76A2F2BC}";
        ASSERT_TRUE(QFileInfo(settingsFolder).isDir());

        UninstallTarget target;
        target.settings = store.get();
        target.programFile = program;
        // A path under the temp folder that the test never creates.
        target.packageLists = dir.path() + "/none";
        const auto uninstaller = createUninstaller(target);
        Recorded messages;

        TDel_Me_Form f;
        QTimer::singleShot(0, &f, [&] {
            tick(f, 5);
            QTest::mouseClick(f.Button, Qt::LeftButton);
        });
        ASSERT_EQ(f.exec(), QDialog::Accepted);
        const bool endProgram = runUninstall(*uninstaller, messages);
        // Read before unmounting, since detaching the mount hides the copy it held.
        const bool programKept = QFileInfo::exists(program);
        if (mounted)
            ::umount2(dirNative.constData(), MNT_DETACH);
        else
            QFile::setPermissions(programDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // The settings folder goes in both passes, even when the program copy stays.
        EXPECT_FALSE(QFileInfo::exists(settingsFolder)) << removable;
        // Only the copy is removed, never the running test program.
        EXPECT_TRUE(QFileInfo::exists(QCoreApplication::applicationFilePath()));
        if (removable) {
            EXPECT_TRUE(endProgram);
            EXPECT_FALSE(programKept);
            EXPECT_TRUE(messages.shown.isEmpty());
        } else {
            EXPECT_FALSE(endProgram);
            EXPECT_TRUE(programKept);
            ASSERT_EQ(messages.shown.size(), 1);
            // The message must carry the system's text for the expected error.
            EXPECT_TRUE(messages.shown.front().contains(reason)) << messages.shown.front().toStdString();
        }
    }
}
