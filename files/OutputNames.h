#pragma once
// File names and the folder of the quick commands.
#include <QDateTime>
#include <QString>

namespace wmx {

// "yy-m-d hh_nn": 14-5-3 09_07
QString outputDatePart(const QDateTime& when);
// "Wavemonix-OutPut[14-5-3 09_07]-1"
QString outputStem(const QDateTime& when, int counter);
// "yyyy-m-d hh:nn", the first line of the text listing
QString listingDate(const QDateTime& when);

// Tervane/Wavemonix/ under the user's documents folder (the home folder when there is none),
// always ending in "/". Not created here.
QString defaultOutputDirectory();

// Creates `dir` with its parents unless `exists` says it is there; sets `exists` on success.
bool ensureOutputDirectory(const QString& dir, bool& exists);

// Increments `counter` until dir + stem + extension names nothing that exists, and returns that
// path: a later run within the same minute never replaces an earlier run's files.
QString nextFreeOutputPath(const QString& dir, const QDateTime& when, int& counter, const QString& extension);

}  // namespace wmx
