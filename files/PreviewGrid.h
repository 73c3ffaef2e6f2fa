#pragma once
// The grid of the load preview. Picking a file through the load command checks it first (empty,
// header); picking one through "重新载入" does not: any text file fills the grid.
#include "files/ChannelDataFile.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace wmx {

// Splits any text into the preview grid: as many columns as the first line has commas plus one.
// An empty text gives an empty grid.
std::shared_ptr<ChannelDataGrid> splitAnyText(const QByteArray& bytes);
// Reads and splits a file without the header checks; null when it cannot be read.
std::shared_ptr<ChannelDataGrid> readAnyTextFile(const QString& path);

}  // namespace wmx
