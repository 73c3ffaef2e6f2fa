/*
 * Tests the uninstaller against a layout built in a temporary folder, with no real install
 * touched. Each case builds a configuration root holding stored settings, another program's
 * settings beside them, a copied program file and user data below the program's folder. It then
 * runs the uninstaller made from an UninstallTarget and checks the report's endProgram flag and
 * message, and what is left on disk. In every uninstall case the settings folder must go, and the
 * neighbouring files and the running test binary must stay. Further tests cover finding the
 * package whose file list names a path, and the text of the batch script that deletes the program.
 */
#include "app/SettingsStore.h"
#include "uninstall/Uninstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

using namespace wmx;

namespace {

// the running test binary: copied, never removed
QString ownBinary()
{
    // /proc/self/exe links to the executable of the current process, so its target is the binary
    // that the fixture copies and that must still exist afterwards.
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

// The folder name that the settings store creates under the configuration root; the fixture checks
// that it exists after writing and that it is gone after uninstalling.
const QString kSettingsFolder = QStringLiteral("{BDED78D7-F6DA-6067-1973-1D9C76A2F2BC}");

// A configuration root with stored settings and, beside them, files that are not the program's.
struct Installed {
    // QTemporaryDir removes itself and everything built below it when the fixture is destroyed.
    QTemporaryDir dir;
    // neighbour lies beside the settings folder and userData lies inside programDir, so an
    // uninstaller that deleted whole parent folders would fail expectOnlyProgramDataGone.
    QString configRoot, programDir, program, settingsFolder, neighbour, userData;
    // Kept after close() so that target() can give the uninstaller the same store that wrote the
    // value.
    std::unique_ptr<SettingsStore> store;

    Installed()
    {
        configRoot = dir.path() + "/config";
        programDir = dir.path() + "/my tools";
        QDir().mkpath(programDir);
        // a copy of a real program, never the running binary itself
        program = programDir + "/wavemonix";
        EXPECT_TRUE(QFile::copy(ownBinary(), program));
        // One value is written and the store closed before the folder is checked, so the settings
        // folder is on disk for the uninstaller to remove.
        store = createFileSettingsStore(configRoot);
        EXPECT_TRUE(store->open());
        store->writeFloat("D3635DD6-74B6-A042-F8FB-AF8226A46CC0", 3.0);
        EXPECT_TRUE(store->close());
        settingsFolder = configRoot + "/" + kSettingsFolder;
        EXPECT_TRUE(QFileInfo(settingsFolder).isDir());
        neighbour = configRoot + "/other-program/settings.ini";
        QDir().mkpath(QFileInfo(neighbour).path());
        writeFile(neighbour);
        userData = programDir + "/Tervane/Wavemonix/data.csv";
        QDir().mkpath(QFileInfo(userData).path());
        writeFile(userData);
    }
    // An ASSERT inside a void helper only returns from this helper on failure; the calling test
    // keeps running.
    static void writeFile(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1,2,3\n");
    }
    // packageLists points at a folder that is never created, so no package list can claim the
    // program; systemFolders keeps its default.
    UninstallTarget target(const QString& programFile) const
    {
        UninstallTarget t;
        t.settings = store.get();
        t.programFile = programFile;
        t.packageLists = dir.path() + "/no-dpkg";
        return t;
    }
    // The program file is not checked here because some cases require it to stay; each test checks
    // it on its own.
    void expectOnlyProgramDataGone() const
    {
        EXPECT_FALSE(QFileInfo::exists(settingsFolder));
        EXPECT_TRUE(QFileInfo::exists(neighbour)) << "a file outside the settings folder was removed";
        EXPECT_TRUE(QFileInfo::exists(userData)) << "the user's saved data was removed";
        EXPECT_TRUE(QFileInfo::exists(ownBinary()));
    }
};

void writeList(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

}  // namespace

TEST(Uninstall, RemovesSettingsAndTheProgramCopyAndEnds)
{
    Installed in;
    // endProgram set with an empty message is the plain success case, where the program may quit
    // without telling the user anything.
    const UninstallReport r = createUninstaller(in.target(in.program))->uninstall();
    EXPECT_TRUE(r.endProgram);
    EXPECT_TRUE(r.message.isEmpty()) << r.message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(in.program));
    in.expectOnlyProgramDataGone();
    // the next start finds nothing stored: a first start again
    auto again = createFileSettingsStore(in.configRoot);
    ASSERT_TRUE(again->open());
    EXPECT_FALSE(again->readFloat("D3635DD6-74B6-A042-F8FB-AF8226A46CC0").has_value());
}

TEST(Uninstall, StartedThroughALinkRemovesTheProgramItself)
{
    Installed in;
    const QString link = in.dir.path() + "/wavemonix-link";
    // The link, not the program, becomes programFile; the copy it points to must disappear, so the
    // uninstaller has to follow the link.
    ASSERT_EQ(::symlink(QFile::encodeName(in.program).constData(), QFile::encodeName(link).constData()), 0);
    const UninstallReport r = createUninstaller(in.target(link))->uninstall();
    EXPECT_TRUE(r.endProgram);
    EXPECT_FALSE(QFileInfo::exists(in.program));
    in.expectOnlyProgramDataGone();
}

TEST(Uninstall, ProgramAlreadyGoneStillRemovesSettingsAndEnds)
{
    Installed in;
    // A program file that is already missing must not be reported as a failure.
    ASSERT_TRUE(QFile::remove(in.program));
    const UninstallReport r = createUninstaller(in.target(in.program))->uninstall();
    EXPECT_TRUE(r.endProgram);
    EXPECT_TRUE(r.message.isEmpty());
    in.expectOnlyProgramDataGone();
}

// A program the package manager installed is left to it; the user is told how to remove it.
TEST(Uninstall, SystemInstalledProgramIsKeptAndThePackageNamed)
{
    struct Case {
        const char* what;
        QByteArray listed;       // content of the package's file list
        QString expectedAdvice;  // part of the message
    };
    // The first list names the program's canonical path on a line of its own. The second names
    // only other paths, including that path with a suffix, so matching by prefix must not claim it
    // and the message falls back to the other advice.
    const Case cases[] = {
        {"listed by dpkg", "/.\n/usr\n%1\n/usr/share/doc/wavemonix\n", "sudo apt remove wavemonix-bin"},
        {"not listed", "/usr/bin/something-else\n%1-old\n", "软件包管理器"},
    };
    for (const Case& c : cases) {
        Installed in;
        UninstallTarget t = in.target(in.program);
        // Putting the program's folder among the system folders is what makes the uninstaller
        // leave the file to the package manager.
        t.systemFolders = {in.programDir + "/"};
        t.packageLists = in.dir.path() + "/dpkg-info";
        QDir().mkpath(t.packageLists);
        QByteArray listed = c.listed;
        listed.replace("%1", QFile::encodeName(QFileInfo(in.program).canonicalFilePath()));
        // The expected package name is this file name without the colon and architecture, as the
        // OwningPackage test also shows.
        writeList(t.packageLists + "/wavemonix-bin:amd64.list", listed);
        // A second list that names another file must not be taken as the owner.
        writeList(t.packageLists + "/unrelated.list", "/usr/bin/unrelated\n");

        const UninstallReport r = createUninstaller(t)->uninstall();
        EXPECT_TRUE(r.endProgram) << c.what;  // the user's part is done
        EXPECT_TRUE(QFileInfo::exists(in.program)) << c.what;
        EXPECT_TRUE(r.message.contains(QFileInfo(in.program).canonicalFilePath())) << c.what;
        EXPECT_TRUE(r.message.contains(c.expectedAdvice)) << c.what << ": " << r.message.toStdString();
        in.expectOnlyProgramDataGone();
    }
}

// A program file that cannot be removed: the system's reason, and the program keeps running.
TEST(Uninstall, UnremovableProgramReportsTheReasonAndKeepsRunning)
{
    Installed in;
    QString reason;
    bool mounted = false;
    const QByteArray dirNative = QFile::encodeName(in.programDir);
    // Root ignores permission bits, so only a read-only file system mounted over the program
    // folder makes the removal fail.
    if (::geteuid() == 0) {
        // root may write anywhere: only a read-only file system stops it
        if (::mount("tmpfs", dirNative.constData(), "tmpfs", 0, "size=64m") != 0)
            GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
        mounted = true;
        // The new mount hides the folder's earlier contents, so the program is copied onto the
        // tmpfs before it is remounted read-only.
        ASSERT_TRUE(QFile::copy(ownBinary(), in.program));
        ASSERT_EQ(::mount("tmpfs", dirNative.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64m"), 0);
        // strerror gives the system's text for the error, and the report's message must contain
        // that text.
        reason = QString::fromLocal8Bit(std::strerror(EROFS));
    } else {
        // Without write permission on its folder, the file inside cannot be unlinked.
        QFile::setPermissions(in.programDir, QFile::ReadOwner | QFile::ExeOwner);
        reason = QString::fromLocal8Bit(std::strerror(EACCES));
    }

    const UninstallReport r = createUninstaller(in.target(in.program))->uninstall();
    // Read before cleanup: detaching the mount shows the original copy beneath it again, which
    // would hide a removal on the tmpfs.
    const bool programKept = QFileInfo::exists(in.program);
    // Write permission is restored in the other branch so that QTemporaryDir can delete the folder
    // at the end.
    if (mounted)
        ::umount2(dirNative.constData(), MNT_DETACH);
    else
        QFile::setPermissions(in.programDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_FALSE(r.endProgram);
    EXPECT_TRUE(programKept);
    EXPECT_TRUE(r.message.contains(reason)) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(in.program)) << r.message.toStdString();
    // The settings are removed even though removing the program failed.
    EXPECT_FALSE(QFileInfo::exists(in.settingsFolder)) << "the settings go first, whatever follows";
}

TEST(OwningPackage, MatchesWholeLinesOnly)
{
    QTemporaryDir dir;
    // Neither line is the exact path: one adds a suffix and the other continues as a folder, so a
    // prefix or substring match would claim the package tool.
    writeList(dir.path() + "/tool.list", "/usr/bin/wavemonix-old\n/usr/bin/wavemonix/extra\n");
    writeList(dir.path() + "/wavemonix:arm64.list", "/usr/bin\n/usr/bin/wavemonix\n");
    // Only files ending in .list are read, so this exact match must not count.
    writeList(dir.path() + "/notes.txt", "/usr/bin/wavemonix\n");
    // The package name is the list's file name before the colon, without the architecture.
    EXPECT_EQ(owningPackage("/usr/bin/wavemonix", dir.path()), "wavemonix");
    // A shorter path is not a whole line in any list.
    EXPECT_EQ(owningPackage("/usr/bin/wave", dir.path()), "");
    // A missing list folder gives an empty name rather than an error.
    EXPECT_EQ(owningPackage("/usr/bin/wavemonix", dir.path() + "/missing"), "");
}

TEST(FinalBatch, FourQuotedLinesWithPercentSignsKept)
{
    struct Case {
        QString program;
        QString quoted;
    };
    // Each % is doubled because a single % in a batch line starts a variable reference; the &
    // needs no escape inside the quotes.
    const Case cases[] = {
        {R"(C:\Tools\Wavemonix.exe)", R"("C:\Tools\Wavemonix.exe")"},
        {R"(C:\Program Files\My Tools\Wavemonix.exe)", R"("C:\Program Files\My Tools\Wavemonix.exe")"},
        {R"(D:\100% sure\%PATH%\w.exe)", R"("D:\100%% sure\%%PATH%%\w.exe")"},
        {R"(C:\工具 & 测试\Wavemonix.exe)", R"("C:\工具 & 测试\Wavemonix.exe")"},
    };
    for (const Case& c : cases) {
        // The script deletes the program and loops back to :try while the file still exists, then
        // deletes %0, the batch file itself, selecting hidden files with /ah.
        const QString text = finalBatchText(c.program);
        EXPECT_EQ(text, ":try\r\n"
                        "del /q /f /a " + c.quoted + "\r\n"
                        "if exist " + c.quoted + " goto try\r\n"
                        "del /q /f /ah %0\r\n");
        EXPECT_EQ(text.count(QStringLiteral("\r\n")), 4);
        // If every \n is part of a CR LF pair, the two counts are equal, so no line ends in a bare
        // LF.
        EXPECT_EQ(text.count(u'\n'), 4) << "every line ends in CR LF";
    }
}
