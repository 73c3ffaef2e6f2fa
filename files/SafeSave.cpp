#include "SafeSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace wmx {

namespace {

QString systemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString quoted(const QString& path)
{
    return QStringLiteral("“%1”").arg(QDir::toNativeSeparators(path));
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("文件夹");
    if (S_ISCHR(mode))
        return QStringLiteral("字符设备");
    if (S_ISBLK(mode))
        return QStringLiteral("块设备");
    if (S_ISFIFO(mode))
        return QStringLiteral("管道（FIFO）");
    if (S_ISSOCK(mode))
        return QStringLiteral("套接字");
    return QStringLiteral("特殊文件");
}

struct Target {
    QString path;    // where the bytes go: symlinks resolved, so the link itself survives
    QString reason;  // empty when the target may be written
};

// The folder part of an absolute path with its symlinks and ".." resolved as the system does
// (".." after a symlinked folder leads out of the link's target, not back where the text says),
// then the last name; the path unchanged when its folder does not exist.
QString physicalPath(const QString& p)
{
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    const QByteArray folder = QFile::encodeName(slash > 0 ? p.left(slash) : QStringLiteral("/"));
    char* real = ::realpath(folder.constData(), nullptr);
    if (!real)
        return p;
    QString out = QFile::decodeName(real);
    std::free(real);
    if (!out.endsWith(QLatin1Char('/')))
        out += QLatin1Char('/');
    return out + p.mid(slash + 1);
}

// Follows symlinks by hand: a link to a file that does not exist yet still names where to write.
Target resolveTarget(const QString& path)
{
    if (path.isEmpty())
        return {{}, QStringLiteral("保存失败：没有给出文件名。")};
    QString p = QFileInfo(path).absoluteFilePath();
    for (int hops = 0;; ++hops) {
        struct stat st {};
        const QByteArray native = QFile::encodeName(p);
        if (::lstat(native.constData(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return {physicalPath(p), {}};
            return {p, QStringLiteral("不能保存到%1：%2").arg(quoted(path), systemReason(errno))};
        }
        if (!S_ISLNK(st.st_mode))
            return {physicalPath(p), {}};
        if (hops >= 40)
            return {p, QStringLiteral("不能保存到%1：%2").arg(quoted(path), systemReason(ELOOP))};
        std::string link(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(native.constData(), link.data(), link.size());
        if (n < 0)
            return {p, QStringLiteral("不能保存到%1：%2").arg(quoted(path), systemReason(errno))};
        link.resize(std::size_t(n));
        const QString to = QFile::decodeName(QByteArray::fromStdString(link));
        // left uncleaned: the next lstat lets the system walk its ".." from the real folders
        p = to.startsWith(QLatin1Char('/')) ? to : physicalPath(p).section(QLatin1Char('/'), 0, -2) + QLatin1Char('/') + to;
    }
}

QString checkResolved(const QString& asked, const QString& target)
{
    const QByteArray native = QFile::encodeName(target);
    struct stat st {};
    if (::stat(native.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            QString why = QStringLiteral("不能保存到%1：这是%2，不是普通文件。").arg(quoted(asked), kindOf(st.st_mode));
            if (S_ISDIR(st.st_mode))
                why += QLatin1Char('\n') + systemReason(EISDIR);
            return why;
        }
        if (::access(native.constData(), W_OK) != 0)
            return QStringLiteral("不能保存到%1：%2").arg(quoted(asked), systemReason(errno));
    }
    // the new content is written beside the target and renamed over it, so the folder must take a new file
    const QString dir = QFileInfo(target).absolutePath();
    const QByteArray nativeDir = QFile::encodeName(dir);
    struct stat ds {};
    if (::stat(nativeDir.constData(), &ds) != 0)
        return QStringLiteral("不能保存到%1：文件夹%2不可用。\n%3").arg(quoted(asked), quoted(dir), systemReason(errno));
    if (!S_ISDIR(ds.st_mode))
        return QStringLiteral("不能保存到%1：%2不是文件夹。\n%3").arg(quoted(asked), quoted(dir), systemReason(ENOTDIR));
    if (::access(nativeDir.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("不能在文件夹%1中保存文件。\n%2").arg(quoted(dir), systemReason(errno));
    return {};
}

// `err` is errno taken right after the failing call: after a short write (a file-size limit, a
// disk filling up mid-write) Qt reports no reason of its own, but the system's is still there.
QString failed(const QString& asked, const QSaveFile& f, int err)
{
    QString why = f.errorString();
    if (f.error() == QFileDevice::NoError || why.isEmpty() || why == QFile().errorString())
        why = err ? systemReason(err) : QStringLiteral("写入未完成。");
    return QStringLiteral("保存%1失败：%2").arg(quoted(asked), why);
}

}  // namespace

QString checkSaveTarget(const QString& path)
{
    const Target t = resolveTarget(path);
    if (!t.reason.isEmpty())
        return t.reason;
    return checkResolved(path, t.path);
}

QString saveAtomically(const QString& path, const std::function<bool(QIODevice&)>& write)
{
    const Target t = resolveTarget(path);
    if (!t.reason.isEmpty())
        return t.reason;
    if (QString why = checkResolved(path, t.path); !why.isEmpty())
        return why;

    QSaveFile f(t.path);
    f.setDirectWriteFallback(false);  // never write the target in place: a failure would truncate it
    errno = 0;
    if (!f.open(QIODevice::WriteOnly))
        return failed(path, f, errno);
    // A small write can sit in the buffer until commit(), which would ignore a full disk: flush and
    // check first, and drop the temporary file on any failure so the old file stays.
    errno = 0;
    const bool wrote = write(f);
    if (!wrote || f.error() != QFileDevice::NoError || !f.flush() || f.error() != QFileDevice::NoError) {
        const QString why = failed(path, f, errno);
        f.cancelWriting();
        return why;
    }
    errno = 0;
    if (!f.commit())
        return failed(path, f, errno);
    return {};
}

QString saveAtomically(const QString& path, const QByteArray& content)
{
    return saveAtomically(path, [&content](QIODevice& d) { return d.write(content) == content.size(); });
}

bool openRegularFile(QFile& f, const QString& path, QIODevice::OpenMode extra)
{
    // Only a regular file has an end: a FIFO or a device could feed a reader for ever (and opening
    // a FIFO waits for a writer), so look before opening and check again what was opened.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (!f.open(QIODevice::ReadOnly | extra))
        return false;
    if (::fstat(f.handle(), &st) != 0 || !S_ISREG(st.st_mode)) {
        f.close();
        return false;
    }
    return true;
}

}  // namespace wmx
