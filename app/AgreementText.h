#pragma once
// The licence agreement, one text in two line wraps: the first-start window's wide memo and the
// About window's narrower one. Both wraps come from the same paragraphs, so they never disagree.
#include <QString>
#include <QStringList>

namespace wmx {

// Title, introduction and the seven numbered clauses, one string each.
QStringList agreementParagraphs();

// Title, blank line, the introduction, then each clause after a blank line.
QStringList agreementLines(int columns);
QStringList agreementLinesWide();    // 30 lines, for the first-start window
QStringList agreementLinesNarrow();  // 35 lines, for the About window

// Columns a text takes in a fixed-pitch view: two for CJK and full-width characters, one otherwise.
int displayColumns(const QString& text);

// Greedy wrap to at most `columns` display columns. Latin words stay whole (unless longer than a
// line); closing punctuation never starts a line and opening punctuation never ends one.
QStringList wrapParagraph(const QString& text, int columns);

}  // namespace wmx
