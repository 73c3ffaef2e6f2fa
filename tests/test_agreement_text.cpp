/*
 * Checks the agreement text's two line wraps and the helpers behind them: displayColumns counts
 * screen columns, wrapParagraph breaks a paragraph to a column limit, and agreementLinesWide and
 * agreementLinesNarrow give the text laid out for the first-start window and the About window. A
 * parameterized test checks that both wraps have the same shape, another checks that they carry
 * the same characters as the unwrapped paragraphs, and the last two pin down column counting and
 * the break rules with small worked cases.
 */
#include "app/AgreementText.h"

#include <gtest/gtest.h>

using namespace wmx;

namespace {

// Strips spaces and line breaks, so texts wrapped in different places compare equal when their
// characters match.
QString withoutBlanks(QString s)
{
    s.remove(u' ');
    s.remove(u'\n');
    return s;
}

// Expected shape of one wrap: the function that gives its lines, the total line count and the
// number of introduction lines.
struct Layout {
    const char* name;
    QStringList (*lines)();
    int count;
    int introLines;  // 0: not fixed for this wrap
};

class AgreementLayout : public ::testing::TestWithParam<Layout> {};

}  // namespace

// Title, blank, introduction, then seven numbered clauses each after a blank line; every line fits.
TEST_P(AgreementLayout, HasTheAgreedShape)
{
    const Layout l = GetParam();
    const QStringList lines = l.lines();
    ASSERT_EQ(lines.size(), l.count);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Wavemonix")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("许可协议")));
    EXPECT_TRUE(lines[1].isEmpty());

    // Clause numbers in order; a line that starts with any of them counts as the start of a
    // clause.
    const QStringList numbers = {"一、", "二、", "三、", "四、", "五、", "六、", "七、"};
    QList<qsizetype> clauseStarts;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        for (const QString& n : numbers) {
            if (lines[i].startsWith(n))
                clauseStarts << i;
        }
    }
    // Exactly seven starts, which also rules out a number repeated at the start of a line.
    ASSERT_EQ(clauseStarts.size(), 7);
    for (int k = 0; k < 7; ++k) {
        EXPECT_TRUE(lines[clauseStarts[k]].startsWith(numbers[k])) << k;
        EXPECT_TRUE(lines[clauseStarts[k] - 1].isEmpty()) << "no blank line before clause " << k + 1;
    }
    if (l.introLines) {
        // Introduction lines lie between the blank at index 1 and the blank before clause 1; with
        // clause 1 at index 7 that is 7 − 1 − 2 = 4.
        EXPECT_EQ(clauseStarts[0] - 1 - 2, l.introLines);  // between the title's blank and clause 1's
    }
    int blanks = 0;
    for (const QString& s : lines) {
        blanks += s.isEmpty();
        EXPECT_FALSE(s.startsWith(u' ') || s.endsWith(u' ')) << s.toStdString();
    }
    // Eight blanks: one after the title plus one before each of the seven clauses.
    EXPECT_EQ(blanks, 8);  // after the title and before each clause, nowhere else
}

// The first-start wrap has 30 lines, 4 of them introduction; the About wrap has 35 lines, with the
// introduction's length left open. Each name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(BothWindows, AgreementLayout,
                         ::testing::Values(Layout{"FirstStart", agreementLinesWide, 30, 4},
                                           Layout{"About", agreementLinesNarrow, 35, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AgreementText, BothWrapsCarryTheSameTextNamingMakerAndProgram)
{
    const QString wide = withoutBlanks(agreementLinesWide().join(u'\n'));
    const QString narrow = withoutBlanks(agreementLinesNarrow().join(u'\n'));
    EXPECT_EQ(wide, narrow);
    // The paragraphs joined with no separator carry the same characters as both wraps.
    EXPECT_EQ(wide, withoutBlanks(agreementParagraphs().join(QString())));
    EXPECT_TRUE(wide.contains(QStringLiteral("Tervane")));
    EXPECT_TRUE(wide.contains(QStringLiteral("Wavemonix")));
    EXPECT_EQ(agreementLinesNarrow().size(), 35);
    // the narrow wrap is narrower: no line of it is wider than the widest wide line
    int widest = 0;
    for (const QString& s : agreementLinesWide())
        widest = std::max(widest, displayColumns(s));
    for (const QString& s : agreementLinesNarrow())
        EXPECT_LT(displayColumns(s), widest) << s.toStdString();
}

TEST(DisplayColumns, CountsCjkAndFullWidthTwice)
{
    EXPECT_EQ(displayColumns(QStringLiteral("abc")), 3);
    // CJK ideographs and full-width punctuation count two columns each; the curly quotes in the
    // next case count two as well, so "“a”" gives 2 + 1 + 2 = 5.
    EXPECT_EQ(displayColumns(QStringLiteral("串口")), 4);
    EXPECT_EQ(displayColumns(QStringLiteral("，。（）")), 8);
    EXPECT_EQ(displayColumns(QStringLiteral("“a”")), 5);
    // A supplementary-plane ideograph takes two UTF-16 units but still counts as two columns, not
    // four: 2 + 1 = 3.
    EXPECT_EQ(displayColumns(QString::fromUcs4(U"\U00020000x")), 3);  // outside the BMP
}

TEST(WrapParagraph, Cases)
{
    struct Case {
        const char* what;
        QString text;
        int columns;
        QStringList expected;
    };
    // With 6 columns, "一二三，" would need 8; because closing punctuation may not start a line, the
    // ideograph before the comma moves down with it, and an opening quote likewise moves down with
    // what follows it.
    const Case cases[] = {
        {"fits on one line", "串口示波器", 10, {"串口示波器"}},
        {"breaks between CJK characters", "串口示波器", 6, {"串口示", "波器"}},
        {"keeps a Latin word whole", "使用Wavemonix软件", 10, {"使用", "Wavemonix", "软件"}},
        {"drops the blank at a break", "abc def", 4, {"abc", "def"}},
        {"closing punctuation pulls the last character down", "一二三，四", 6, {"一二", "三，四"}},
        {"opening punctuation moves down with the next unit", "一二“三”", 6, {"一二", "“三”"}},
        {"a full stop after a word stays with it", "use it.", 6, {"use", "it."}},
        {"splits a word longer than a line", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"empty text", "", 10, {}},
    };
    for (const Case& c : cases) {
        // Besides matching the expected lines, every produced line must fit within the column
        // limit.
        const QStringList got = wrapParagraph(c.text, c.columns);
        EXPECT_EQ(got, c.expected) << c.what << ": " << got.join(u'|').toStdString();
        for (const QString& line : got)
            EXPECT_LE(displayColumns(line), c.columns) << c.what;
    }
}
