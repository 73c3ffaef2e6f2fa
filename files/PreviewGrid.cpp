#include "PreviewGrid.h"

#include "files/SafeSave.h"

#include <QFile>
#include <QStringDecoder>

namespace wmx {

std::shared_ptr<ChannelDataGrid> splitAnyText(const QByteArray& bytes)
{
    LoadedText loaded = parseChannelDataText(bytes);
    if (loaded.error.isEmpty())
        return std::make_shared<ChannelDataGrid>(std::move(loaded.grid));

    // Decode as the checked path does, put a header of the same width in front so the reader
    // accepts the text, then drop that header row again.
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.mid(3));
    else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        text = QStringDecoder(QStringDecoder::Utf16)(bytes);
    else
        text = QString::fromLocal8Bit(bytes);
    auto grid = std::make_shared<ChannelDataGrid>();
    if (text.isEmpty())
        return grid;
    qsizetype firstEnd = text.indexOf(QLatin1Char('\n'));
    const qsizetype cr = text.indexOf(QLatin1Char('\r'));
    if (firstEnd < 0 || (cr >= 0 && cr < firstEnd))
        firstEnd = cr;
    const qsizetype commas = QStringView(text).left(firstEnd < 0 ? text.size() : firstEnd).count(QLatin1Char(','));
    QByteArray framed = "\xEF\xBB\xBFWavemonix" + QByteArray(commas, ',') + "\n" + text.toUtf8();
    loaded = parseChannelDataText(framed);
    if (!loaded.error.isEmpty() || loaded.grid.rows() < 1)
        return grid;
    *grid = std::move(loaded.grid);
    grid->rows_.erase(grid->rows_.begin());
    return grid;
}

std::shared_ptr<ChannelDataGrid> readAnyTextFile(const QString& path)
{
    // The program's own files (the large ones) are read in pieces as the load command reads them;
    // only other text is read whole.
    LoadedText checked = readChannelDataFile(path);
    if (checked.error.isEmpty())
        return std::make_shared<ChannelDataGrid>(std::move(checked.grid));
    QFile f(path);
    if (!openRegularFile(f, path))
        return nullptr;
    return splitAnyText(f.readAll());
}

}  // namespace wmx
