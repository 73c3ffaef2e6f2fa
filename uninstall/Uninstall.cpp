/*
 * Builds the text of the Windows helper script that deletes the program file and then itself, and
 * finds the dpkg package whose file list names a given path.
 */
#include "uninstall/Uninstall.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace wmx {

QString finalBatchText(const QString& programFile)
{
    QString quoted = programFile;
    // The batch interpreter reads a doubled "%" as a literal one.
    quoted.replace(u'%', QStringLiteral("%%"));
    quoted = u'"' + quoted + u'"';
    // The script retries the delete until the file no longer exists, then removes itself through
    // %0.
    return QStringLiteral(":try\r\n") + QStringLiteral("del /q /f /a ") + quoted + QStringLiteral("\r\n") +
           QStringLiteral("if exist ") + quoted + QStringLiteral(" goto try\r\n") +
           QStringLiteral("del /q /f /ah %0\r\n");
}

QString owningPackage(const QString& file, const QString& listsFolder)
{
    const QByteArray wanted = QFile::encodeName(file);
    QDirIterator it(listsFolder, {QStringLiteral("*.list")}, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        while (!f.atEnd()) {
            QByteArray line = f.readLine();
            // readLine keeps the trailing newline, which would stop the exact byte comparison from
            // matching.
            if (line.endsWith('\n'))
                line.chop(1);
            if (line == wanted) {
                // With no colon, indexOf gives -1 and left(-1) keeps the whole name.
                const QString name = QFileInfo(f.fileName()).completeBaseName();
                return name.left(name.indexOf(u':'));  // "pkg:amd64" names the package "pkg"
            }
        }
    }
    return QString();
}

}  // namespace wmx
