#pragma once
// The five types of the save dialog, in the dialog's order, and writing the two text types.
#include "display/LiveModel.h"

#include <QDateTime>
#include <QString>

#include <array>

namespace wmx {

enum class SaveType { Text = 0, Csv = 1, Bmp = 2, Jpeg = 3, Png = 4 };

struct SaveTypeInfo {
    SaveType type;
    const char* label;      // as the dialog lists it
    const char* extension;  // with the dot
};

constexpr std::array<SaveTypeInfo, 5> kSaveTypes = {{
    {SaveType::Text, "文本文件(.txt)", ".txt"},
    {SaveType::Csv, "文本表格(.csv)", ".csv"},
    {SaveType::Bmp, "BMP图片(.bmp)", ".bmp"},
    {SaveType::Jpeg, "JPG图片(.jpg)", ".jpg"},
    {SaveType::Png, "PNG图片(.png)", ".png"},
}};

inline const SaveTypeInfo& saveTypeInfo(SaveType t)
{
    return kSaveTypes[std::size_t(t)];
}
inline bool isImageType(SaveType t)
{
    return t == SaveType::Bmp || t == SaveType::Jpeg || t == SaveType::Png;
}

// A name entered without an extension gets the type's extension; one with an extension is kept.
QString withTypeExtension(const QString& path, SaveType type);

bool allTracesEmpty(const std::array<Trace, kChannels>& traces);

// Writes the text listing or the channel data file through the checked atomic save.
// Empty on success, otherwise the reason for the user.
QString saveChannelsAs(SaveType type, const QString& path, const std::array<Trace, kChannels>& traces,
                       const QDateTime& when);

}  // namespace wmx
