#pragma once
// Reading the feed text. The feed is outside input: any bytes, any line length, any line count.
// What is kept is capped (see the limits below); a feed past the size or line limits fails whole.
//
// Format, lines numbered from 1: line 1 the latest version times ten as a decimal integer; line 2
// free text; lines 3 up to the "$$$" marker advertising entries ("<lead char>text@link"); between
// "$$$" and "###" resource entries (see ResourceList.h); anything after "###" is not read. Lines
// 3 to last-but-one starting with "/" are comments and removed first.
#include "online/FeedState.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace wmx {

inline constexpr qsizetype kMaxFeedBytes = 1024 * 1024;  // a larger response fails the fetch
inline constexpr qsizetype kMaxFeedLines = 20000;        // more lines fail the fetch
inline constexpr qsizetype kMaxAdEntries = 1000;         // the rotation never grows past this
inline constexpr qsizetype kMaxAdTextChars = 256;        // longer status-bar texts are cut
inline constexpr qsizetype kMaxLinkChars = 2048;         // a longer link is kept empty (never opened)

// Splits at CR LF, LF or CR; a final line break does not start an empty line.
// Empty optional when there would be more than maxLines lines.
std::optional<QStringList> splitFeedLines(QStringView text, qsizetype maxLines = kMaxFeedLines);

// Removes every line from the third to the last-but-one whose first character is "/".
// False when one of those lines is empty: the feed is then malformed and lines stay as they were.
bool removeCommentLines(QStringList& lines);

// Index of the first line equal to marker, -1 when missing.
qsizetype markerIndex(const QStringList& lines, QStringView marker);

// An optional sign and decimal digits that fit 32 bits, nothing else.
std::optional<int> parseDecimalInt(QStringView s);

// The result of reading one response, step by step: a failing step leaves the results of the
// steps before it (lines, resource count, advertising pairs taken so far), as the fetch applies them.
struct FeedEvaluation {
    QStringList lines;                            // decoded lines (comments removed once that step passed)
    bool linesRead = false;                       // decoding and splitting passed
    std::optional<int> resourceCount;             // set once the comment lines were removed
    QList<std::pair<QString, QString>> ads;       // (text, link) pairs taken before any failure
    std::optional<float> latestVersion;           // set only when every step passed
    bool ok() const { return latestVersion.has_value(); }
};

FeedEvaluation evaluateFeed(const QByteArray& body);

// Applies an evaluation to the state as a successful or failed fetch does. The rotation keeps at
// most kMaxAdEntries entries. Does not touch FeedBusy or the timers.
void applyEvaluation(FeedState& s, const FeedEvaluation& e);

}  // namespace wmx
