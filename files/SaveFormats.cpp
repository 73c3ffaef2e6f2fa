/*
 * Gives a save path its type's extension and writes the channel traces, as the text listing or as
 * channel data, through the checked atomic save.
 */
#include "SaveFormats.h"

#include "TextListing.h"
#include "files/ChannelDataFile.h"
#include "files/SafeSave.h"

#include <QFileInfo>

namespace wmx {

QString withTypeExtension(const QString& path, SaveType type)
{
    // Any suffix is kept, even one that differs from the type's. For "run." the suffix is empty
    // and the dot is dropped, so the result is "run.csv" and not "run..csv".
    if (!QFileInfo(path).suffix().isEmpty())
        return path;
    QString p = path;
    if (p.endsWith(QLatin1Char('.')))
        p.chop(1);
    return p + QLatin1String(saveTypeInfo(type).extension);
}

bool allTracesEmpty(const std::array<Trace, kChannels>& traces)
{
    for (const Trace& t : traces)
        if (t.size())
            return false;
    return true;
}

QString saveChannelsAs(SaveType type, const QString& path, const std::array<Trace, kChannels>& traces,
                       const QDateTime& when)
{
    QString why = checkSaveTarget(path);
    if (!why.isEmpty())
        return why;
    if (type == SaveType::Text)
        return saveAtomically(path, [&](QIODevice& d) { return writeTextListing(d, traces, when); });
    // Every type other than Text writes the channel data format.
    return saveAtomically(path, [&](QIODevice& d) { return writeChannelData(d, traces); });
}

}  // namespace wmx
