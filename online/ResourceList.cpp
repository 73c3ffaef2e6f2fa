/*
 * Turns the feed's lines into the rows of the resource grid and builds the text of the grid
 * panel's header; both are plain functions that keep no state.
 */
#include "online/ResourceList.h"

namespace wmx {

ResourceTable resourceRows(const QStringList& lines)
{
    ResourceTable t;
    // Only the first occurrence of each marker counts: for the lines x, $$$, r1, ### the markers
    // sit at 1 and 3, so only r1 is read.
    const qsizetype a = lines.indexOf(QStringLiteral("$$$"));
    const qsizetype b = lines.indexOf(QStringLiteral("###"));
    if (a < 0 || b <= a)
        return t;
    for (qsizetype i = a + 1; i < b && t.rows.size() < kMaxResourceRows; ++i) {
        const QString& line = lines[i];
        ResourceRow row;
        if (line == u" ") {
            row.separator = true;
            row.description = line;
            t.rows.append(row);
            continue;
        }
        // One line is split twice: for Xd;1;t;2;@b@c the ';' cells give d (lead char dropped), 1,
        // t and 2, and the '@' fields give b and c.
        const QStringList cells = line.split(u';');
        const QStringList links = line.split(u'@');
        if (cells.size() < 4 || links.size() < 3) {
            t.malformedLine = i;
            break;
        }
        row.description = cells[0].mid(1);
        row.version = cells[1];
        row.updated = cells[2];
        row.size = cells[3];
        row.browseLink = links[1];
        row.downloadLink = links[2];
        t.rows.append(row);
    }
    return t;
}

QString resourceHeaderCaption(int resourceCount, float programVersion, float latestVersion, bool expanded)
{
    const QString blanks(35, u' ');
    return QStringLiteral("获取最新资源成功...   共计：") + QString::number(resourceCount) + QStringLiteral("条...     ")
           + QStringLiteral("当前版本: ") + QString::asprintf("%.1f", double(programVersion))
           + QStringLiteral(" , 最新版本: ") + QString::asprintf("%.1f", double(latestVersion)) + blanks
           + (expanded ? QStringLiteral("--> 单击隐藏 <--") : QStringLiteral("--> 单击显示 <--"));
}

}  // namespace wmx
