#pragma once
// The resource rows of the feed as the resource browser shows them, and its panel header.
// A resource line is either a separator (exactly " ") or
// "<lead char>description;version;time;size;@browse link@download link".
#include <QList>
#include <QString>
#include <QStringList>

namespace wmx {

inline constexpr qsizetype kMaxResourceRows = 1000;

struct ResourceRow {
    bool separator = false;
    QString description, version, updated, size;  // shown as text, never parsed
    QString browseLink, downloadLink;             // empty for a separator
};

struct ResourceTable {
    QList<ResourceRow> rows;
    qsizetype malformedLine = -1;  // index in the feed lines of the line that stopped the filling
};

// Lines strictly between the first "$$$" and the first "###" line; none when either is missing
// or "###" comes first. Filling stops at a malformed line (fewer than four ";" fields or fewer
// than three "@" fields) and after kMaxResourceRows rows.
ResourceTable resourceRows(const QStringList& feedLines);

// "获取最新资源成功...   共计：12条...     当前版本: 1.0 , 最新版本: 1.1" and the hint for the
// panel's state.
QString resourceHeaderCaption(int resourceCount, float programVersion, float latestVersion, bool expanded);

}  // namespace wmx
