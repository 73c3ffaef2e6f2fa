#pragma once
// Removing the program from this machine: its stored settings and its own program file. Files the
// user saved elsewhere are never touched. One implementation per platform (Uninstall_unix.cpp,
// Uninstall_win.cpp), chosen by the build.
#include <QString>
#include <QStringList>

#include <memory>

namespace wmx {

class SettingsStore;

struct UninstallReport {
    // True when the program must end now, without writing its settings back.
    bool endProgram = false;
    // For the user; empty when there is nothing to say.
    QString message;
};

class Uninstaller {
public:
    virtual ~Uninstaller() = default;
    // Removes the settings first (that always goes ahead), then the program file.
    virtual UninstallReport uninstall() = 0;
};

struct UninstallTarget {
    SettingsStore* settings = nullptr;  // none: no settings to remove
    QString programFile;                // the running program's own file
    // Folders whose programs belong to the system's package manager and are left to it.
    QStringList systemFolders = {QStringLiteral("/usr/"), QStringLiteral("/bin/"),   QStringLiteral("/sbin/"),
                                 QStringLiteral("/lib/"), QStringLiteral("/lib64/"), QStringLiteral("/opt/"),
                                 QStringLiteral("/snap/")};
    // Where dpkg lists the files of each installed package, to name the package to remove.
    QString packageLists = QStringLiteral("/var/lib/dpkg/info");
};

std::unique_ptr<Uninstaller> createUninstaller(UninstallTarget target);

// The Windows helper script that deletes the program file once the program has ended, then itself:
// four CR LF lines, the path in double quotes and each "%" doubled so the interpreter keeps it.
QString finalBatchText(const QString& programFile);

// The installed package that lists `file`, from dpkg's file lists in `listsFolder`; empty if none.
QString owningPackage(const QString& file, const QString& listsFolder);

}  // namespace wmx
