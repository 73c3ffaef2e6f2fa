// A running program's file can be unlinked on Unix: no helper script is needed, the program
// removes its settings and its file and ends.
#include "uninstall/Uninstall.h"

#include "app/SettingsStore.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace wmx {

namespace {

class UnixUninstaller final : public Uninstaller {
public:
    explicit UnixUninstaller(UninstallTarget target) : t_(std::move(target)) {}

    UninstallReport uninstall() override
    {
        if (t_.settings)
            t_.settings->removeAll();

        const QFileInfo given(t_.programFile);
        if (!given.exists() && !given.isSymLink())
            return {true, QString()};  // nothing left to remove
        // A link to the program leaves the program itself behind: remove what it points at.
        const QString real = given.canonicalFilePath();
        if (real.isEmpty() || !QFileInfo(real).isFile())
            return {false, cannotRemove(t_.programFile, QStringLiteral("不是普通文件"))};

        if (managedBySystem(real) || managedBySystem(given.absoluteFilePath()))
            return {true, packagedMessage(real)};

        if (::unlink(QFile::encodeName(real).constData()) != 0) {
            const int err = errno;
            return {false, cannotRemove(real, QString::fromLocal8Bit(std::strerror(err)))};
        }
        return {true, QString()};
    }

private:
    // Under a system folder, or installed by another user for us (not ours and not writable).
    bool managedBySystem(const QString& path) const
    {
        for (const QString& folder : t_.systemFolders)
            if (path.startsWith(folder))
                return true;
        struct stat st {};
        const QByteArray native = QFile::encodeName(path);
        if (::stat(native.constData(), &st) != 0)
            return false;
        return st.st_uid != ::geteuid() && ::access(native.constData(), W_OK) != 0 && errno == EACCES;
    }

    QString packagedMessage(const QString& real) const
    {
        QString package = owningPackage(real, t_.packageLists);
        if (package.isEmpty() && real != t_.programFile)
            package = owningPackage(QFileInfo(t_.programFile).absoluteFilePath(), t_.packageLists);
        QString how = package.isEmpty()
                          ? QStringLiteral("请用安装它的软件包管理器卸载，或请系统管理员删除该文件。")
                          : QStringLiteral("请用软件包管理器卸载软件包 %1，例如：\nsudo apt remove %1").arg(package);
        return QStringLiteral("Wavemonix 的配置信息已清除。\n程序文件 %1 由系统安装，未删除；\n").arg(real) + how;
    }

    static QString cannotRemove(const QString& path, const QString& reason)
    {
        return QStringLiteral("Wavemonix 的配置信息已清除，但程序文件无法删除：\n%1\n%2").arg(path, reason);
    }

    UninstallTarget t_;
};

}  // namespace

std::unique_ptr<Uninstaller> createUninstaller(UninstallTarget target)
{
    return std::make_unique<UnixUninstaller>(std::move(target));
}

}  // namespace wmx
