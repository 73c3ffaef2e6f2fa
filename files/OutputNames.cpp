/*
 * Builds the dated file names and the output folder of the quick commands. nextFreeOutputPath
 * joins a folder that ends in "/", an outputStem and an extension, and advances a counter that the
 * caller keeps between calls.
 */
#include "OutputNames.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace wmx {

QString outputDatePart(const QDateTime& when)
{
    return when.toString(QStringLiteral("yy-M-d hh_mm"));
}

QString outputStem(const QDateTime& when, int counter)
{
    return QStringLiteral("Wavemonix-OutPut[") + outputDatePart(when) + QStringLiteral("]-") + QString::number(counter);
}

QString listingDate(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy-M-d hh:mm"));
}

QString defaultOutputDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    return QDir::cleanPath(base + QStringLiteral("/Tervane/Wavemonix")) + QLatin1Char('/');
}

bool ensureOutputDirectory(const QString& dir, bool& exists)
{
    // The flag only skips the mkpath call; isDir is checked again, so a folder removed since the
    // last call is created again.
    if (exists && QFileInfo(dir).isDir())
        return true;
    if (dir.isEmpty() || !QDir().mkpath(dir) || !QFileInfo(dir).isDir())
        return false;
    exists = true;
    return true;
}

QString nextFreeOutputPath(const QString& dir, const QDateTime& when, int& counter, const QString& extension)
{
    QString path;
    do {
        ++counter;
        path = dir + outputStem(when, counter) + extension;
    } while (QFileInfo::exists(path) || QFileInfo(path).isSymLink());
    return path;
}

}  // namespace wmx
