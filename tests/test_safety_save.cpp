// Saving through a temporary file: refused targets, full disks, file-size limits, symlinks.
#include "SafetyFixtures.h"
#include "files/SafeSave.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace wmx;
using namespace wmx::test;

namespace {

// The system's text for the error number, used to match the reason a save gives.
QString reasonOf(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Nothing but the expected names in the folder: no temporary file left behind.
QStringList entries(const QString& dir)
{
    // Hidden and system entries are listed too, so a leftover temporary file of any name would
    // show.
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name);
}

}  // namespace

TEST(SafeSave, WritesContentAndReplacesAnOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.csv");
    // An empty result means the target is acceptable, even though no file exists there yet.
    EXPECT_EQ(checkSaveTarget(path), QString());
    EXPECT_EQ(saveAtomically(path, QByteArray("first")), QString());
    EXPECT_EQ(contents(path), "first");
    EXPECT_EQ(saveAtomically(path, QByteArray("second, longer")), QString());
    EXPECT_EQ(contents(path), "second, longer");
    // Empty content is a valid save and leaves a zero-length file.
    EXPECT_EQ(saveAtomically(path, QByteArray()), QString());
    EXPECT_EQ(contents(path), "");
    EXPECT_EQ(entries(dir.path()), QStringList{"a.csv"});
}

TEST(SafeSave, KeepsThePermissionsOfTheFileItReplaces)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("private.conf");
    ASSERT_TRUE(writeFile(path, "old"));
    // With 0600 on the old file, the new file must keep 0600.
    ASSERT_EQ(::chmod(native(path).constData(), 0600), 0);
    ASSERT_EQ(saveAtomically(path, QByteArray("new")), QString());
    struct stat st {};
    ASSERT_EQ(::stat(native(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SafeSave, AFailingWriterLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.csv");
    ASSERT_TRUE(writeFile(path, "precious"));
    // The writer returns false after a partial write. The save must report a reason and leave both
    // the old file and the folder as they were.
    const QString why = saveAtomically(path, [](QIODevice& d) {
        d.write("partial");
        return false;
    });
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(contents(path), "precious");
    EXPECT_EQ(entries(dir.path()), QStringList{"a.csv"});
}

TEST(SafeSave, RefusesTargetsThatAreNotRegularFiles)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_TRUE(makeFifo(fifo));
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString device = dir.filePath("device");
    const bool haveDevice = makeCharDevice(device);  // needs root
    const QString linkToFifo = dir.filePath("link-to-fifo");
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    const QString loopA = dir.filePath("loop-a"), loopB = dir.filePath("loop-b");
    // Two links naming each other form a loop, and resolving them fails with ELOOP.
    ASSERT_TRUE(QFile::link(loopB, loopA));
    ASSERT_TRUE(QFile::link(loopA, loopB));
    const QString plain = dir.filePath("plain");
    ASSERT_TRUE(writeFile(plain, "x"));

    struct Case {
        QString path;
        mode_t kindBefore;  // 0: nothing there
        QString mustMention;
    } cases[] = {
        {fifo, S_IFIFO, "管道"},
        {folder, S_IFDIR, "文件夹"},
        {linkToFifo, S_IFLNK, "管道"},
        {loopA, S_IFLNK, reasonOf(ELOOP)},
        {dir.filePath("missing/x.csv"), 0, reasonOf(ENOENT)},
        {plain + "/x.csv", 0, reasonOf(ENOTDIR)},
        {QString(), 0, "文件名"},
    };
    // Copied into a vector so the device case is added only when one could be made.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (haveDevice)
        all.push_back({device, S_IFCHR, "设备"});
    for (const Case& c : all) {
        SCOPED_TRACE(c.path.toStdString());
        // Both the check and the save must refuse. Afterwards the path must be the same kind as
        // before; for example, the link to the fifo is still a link.
        const QString check = checkSaveTarget(c.path);
        EXPECT_TRUE(check.contains(c.mustMention)) << check.toStdString();
        const QString save = saveAtomically(c.path, QByteArray("data"));
        EXPECT_FALSE(save.isEmpty());
        if (!c.path.isEmpty()) {
            EXPECT_EQ(fileKind(c.path), c.kindBefore);
        }
    }
    // Saves through the link did not replace the fifo it points to.
    EXPECT_EQ(fileKind(fifo), mode_t(S_IFIFO));
    if (haveDevice) {
        EXPECT_EQ(fileKind(device), mode_t(S_IFCHR));
    }
}

TEST(SafeSave, ASymlinkKeepsPointingAtTheFileItNames)
{
    QTemporaryDir dir;
    QDir().mkdir(dir.filePath("real"));
    const QString file = dir.filePath("real/data.csv");
    ASSERT_TRUE(writeFile(file, "old"));
    const QString link = dir.filePath("link.csv");
    ASSERT_TRUE(QFile::link("real/data.csv", link));  // relative, resolved against the link's folder
    const QString chain = dir.filePath("chain.csv");
    ASSERT_TRUE(QFile::link(link, chain));

    // Saving through chain, then link, writes the real file, and both links stay links.
    EXPECT_EQ(saveAtomically(chain, QByteArray("new")), QString());
    EXPECT_EQ(fileKind(link), mode_t(S_IFLNK));
    EXPECT_EQ(fileKind(chain), mode_t(S_IFLNK));
    EXPECT_EQ(contents(file), "new");

    // a link to a file not there yet creates that file
    const QString dangling = dir.filePath("later.csv");
    ASSERT_TRUE(QFile::link(dir.filePath("real/later-target.csv"), dangling));
    // A link whose target does not exist yet makes the save create that target.
    EXPECT_EQ(saveAtomically(dangling, QByteArray("made")), QString());
    EXPECT_EQ(fileKind(dangling), mode_t(S_IFLNK));
    EXPECT_EQ(contents(dir.filePath("real/later-target.csv")), "made");

    // A relative link inside a symlinked folder: its ".." leads out of the folder's real place,
    // not back beside the folder's link (where a file of the same name must stay untouched).
    for (const char* d : {"disk", "disk/proj", "disk/shared", "shared"})
        ASSERT_TRUE(QDir().mkpath(dir.filePath(d)));
    ASSERT_TRUE(writeFile(dir.filePath("disk/shared/data.csv"), "old"));
    ASSERT_TRUE(writeFile(dir.filePath("shared/data.csv"), "unrelated"));
    ASSERT_TRUE(QFile::link(dir.filePath("disk/proj"), dir.filePath("proj")));
    // The link lives in disk/proj, so "../shared/data.csv" resolves to disk/shared/data.csv. It
    // must not resolve to shared/data.csv beside the proj link.
    ASSERT_TRUE(QFile::link("../shared/data.csv", dir.filePath("disk/proj/data.csv")));
    EXPECT_EQ(saveAtomically(dir.filePath("proj/data.csv"), QByteArray("new")), QString());
    EXPECT_EQ(contents(dir.filePath("disk/shared/data.csv")), "new");
    EXPECT_EQ(contents(dir.filePath("shared/data.csv")), "unrelated");
    EXPECT_EQ(fileKind(dir.filePath("disk/proj/data.csv")), mode_t(S_IFLNK));
}

TEST(SafeSave, AFullFileSystemKeepsTheOldFileAndSaysWhy)
{
    QTemporaryDir dir;
    TinyFs fs(dir.filePath("tiny"), 64);
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const QString path = fs.dir + "/capture.csv";
    ASSERT_TRUE(writeFile(path, "precious older capture"));
    // Fills the remaining space with a file named filler, which is why the folder lists it.
    fs.fill();
    // small enough to sit in the write buffer until the end
    for (const QByteArray& content : {QByteArray(100, 'a'), QByteArray(200000, 'b')}) {
        // The second content is large enough to fail while writing, not only at the end. Both must
        // name ENOSPC and keep the old file.
        const QString why = saveAtomically(path, content);
        EXPECT_TRUE(why.contains(reasonOf(ENOSPC))) << why.toStdString();
        EXPECT_EQ(contents(path), "precious older capture");
        EXPECT_EQ(entries(fs.dir), (QStringList{"capture.csv", "filler"}));
    }
}

TEST(SafeSave, AFileSizeLimitFailsTheSaveInsteadOfTruncating)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.csv");
    ASSERT_TRUE(writeFile(path, "precious"));
    struct {
        int limit;
        int size;
        int pieces;
    } cases[] = {{100, 1000, 1}, {4096, 5000, 1}, {4096, 1 << 20, 1}, {4096, 6000, 60}};
    for (const auto& c : cases) {
        // Runs in a child so the lowered file-size limit never applies to the test process.
        const int code = runInChild([&] {
            limitFileSize(rlim_t(c.limit));
            const QString why = saveAtomically(path, [&](QIODevice& d) {
                const QByteArray piece(c.size / c.pieces, 'z');
                for (int i = 0; i < c.pieces; ++i)
                    if (d.write(piece) != piece.size())
                        return false;
                return true;
            });
            // The child exits 0 only if the reason names EFBIG.
            return why.contains(reasonOf(EFBIG)) ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << c.limit << " " << c.size;
        // After every case the old content remains and no temporary file is left behind.
        EXPECT_EQ(contents(path), "precious");
        EXPECT_EQ(entries(dir.path()), QStringList{"capture.csv"});
    }
}

TEST(SafeSave, AFolderTheUserMayNotWriteIsRefusedBeforeWriting)
{
    QTemporaryDir dir;
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    ASSERT_EQ(::chmod(native(locked).constData(), 0755), 0);
    // The temporary folder starts owner-only. Opening both folders to 0755 lets an unprivileged
    // child reach locked while still giving it no write access.
    ASSERT_EQ(::chmod(native(dir.path()).constData(), 0755), 0);
    const QString path = locked + "/x.csv";
    if (::geteuid() != 0) {
        ::chmod(native(locked).constData(), 0555);
        EXPECT_FALSE(checkSaveTarget(path).isEmpty());
        EXPECT_FALSE(saveAtomically(path, QByteArray("x")).isEmpty());
        ::chmod(native(locked).constData(), 0755);
        return;
    }
    // root may write anywhere: ask as an unprivileged user in a child
    const int code = runInChild([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 2;
        const QString check = checkSaveTarget(path);
        const QString save = saveAtomically(path, QByteArray("x"));
        return check.contains(reasonOf(EACCES)) && !save.isEmpty() ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    // The refused save made no file.
    EXPECT_FALSE(QFile::exists(path));
}
