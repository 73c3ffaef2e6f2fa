/*
 * Word-wraps the agreement paragraphs for a fixed-pitch memo. Text is first split into units that
 * are never broken, each unit is measured in display columns (two for wide characters, one
 * otherwise), and the units are packed greedily into lines. When a unit opens a new line,
 * punctuation that may not start or end a line is carried over with it. agreementLines assembles
 * the title, a blank line, the introduction, and each clause after a blank line, at 66 or 52
 * columns.
 */
#include "app/AgreementText.h"

namespace wmx {

namespace {

constexpr int kWideColumns = 66;
constexpr int kNarrowColumns = 52;

bool isWide(char32_t c)
{
    // Besides the CJK and full-width blocks, curly double quotes are counted as two columns as
    // well.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD) || c == 0x201C || c == 0x201D;
}

bool noLineStart(const QString& unit)
{
    static const QString closing = QStringLiteral("，。、；：！？）】」』”’》〉…,.;:!?)]");
    // Only a unit of exactly one character can match the set; a longer unit such as a word never
    // does.
    return unit.size() == 1 && closing.contains(unit[0]);
}

bool noLineEnd(const QString& unit)
{
    static const QString opening = QStringLiteral("（【「『“‘《〈([");
    return unit.size() == 1 && opening.contains(unit[0]);
}

bool isWordChar(QChar c)
{
    // Only ASCII letters, digits and - _ / . join into words, so version numbers and paths stay
    // whole. Every non-ASCII letter becomes a unit of its own.
    return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'/' || c == u'.');
}

// Units that are never split: a Latin word, a blank, or one other character.
QStringList units(const QString& text)
{
    QStringList out;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype j = i + 1;
        // For "v1.0." the scan runs to the end, then backs off the final dot, giving the unit
        // "v1.0" with "." as its own unit. A lone "." stays one unit because j − 1 > i fails.
        if (isWordChar(text[i])) {
            while (j < text.size() && isWordChar(text[j]))
                ++j;
            // a trailing full stop belongs to the sentence, not the word
            while (j - 1 > i && text[j - 1] == u'.')
                --j;
        } else if (text[i].isHighSurrogate() && j < text.size()) {
            ++j;
        }
        out << text.mid(i, j - i);
        i = j;
    }
    return out;
}

QString trimmedRight(QString s)
{
    while (!s.isEmpty() && s.back() == u' ')
        s.chop(1);
    return s;
}

}  // namespace

int displayColumns(const QString& text)
{
    int n = 0;
    // Counting over UCS-4 makes a surrogate pair count as one character.
    for (const char32_t c : text.toUcs4())
        n += isWide(c) ? 2 : 1;
    return n;
}

QStringList wrapParagraph(const QString& text, int columns)
{
    QStringList lines;
    QStringList line;  // units of the line being filled
    int width = 0;
    auto flush = [&] {
        // Trailing blanks are dropped from each finished line.
        lines << trimmedRight(line.join(QString()));
        line.clear();
        width = 0;
    };
    const QStringList all = units(text);
    for (qsizetype k = 0; k < all.size(); ++k) {
        const QString& u = all[k];
        // A blank never starts a line.
        if (line.isEmpty() && u == QStringLiteral(" "))
            continue;
        const int w = displayColumns(u);
        // An empty line takes a unit even when it does not fit, so every unit is always placed.
        if (width + w <= columns || line.isEmpty()) {
            // A word wider than a line is cut into pieces one column wide per character, which
            // works because word units are ASCII. A 130-character word at 52 columns gives two
            // full lines, and the last 26 characters start the next line at width 26.
            if (w > columns && line.isEmpty() && u.size() > 1) {  // a word longer than a line
                QString rest = u;
                while (displayColumns(rest) > columns) {
                    lines << rest.left(columns);
                    rest = rest.mid(columns);
                }
                line << rest;
                width = displayColumns(rest);
                continue;
            }
            line << u;
            width += w;
            continue;
        }
        // The unit starts a new line. Carry along what may not stay behind.
        QStringList carried;
        // A closing mark pulls the previous unit down with it, as when the last character of a
        // full line moves so that "。" does not begin a line. The size > 1 test keeps the old line
        // from being left empty.
        if (noLineStart(u) && line.size() > 1)
            carried.prepend(line.takeLast());
        // Opening marks at the end of the full line move down to the new line.
        while (line.size() > 1 && noLineEnd(line.back()))
            carried.prepend(line.takeLast());
        flush();
        for (const QString& c : carried) {
            line << c;
            width += displayColumns(c);
        }
        // A blank that would begin the new line is dropped, unless units were carried ahead of it.
        if (!(line.isEmpty() && u == QStringLiteral(" "))) {
            line << u;
            width += w;
        }
    }
    // The last partial line is flushed; an empty paragraph gives no lines.
    if (!line.isEmpty())
        flush();
    return lines;
}

QStringList agreementParagraphs()
{
    return {
        QStringLiteral("Wavemonix 串口示波器 用户许可协议"),
        QStringLiteral("感谢您使用 Tervane 出品的 Wavemonix 串口示波器。本协议是您与 Tervane "
                       "之间关于使用本软件的约定，请在使用前仔细阅读。点击“已阅”即表示您已读懂并同意"
                       "下列全部条款；如不同意，请点击“退出”，本软件将立即结束运行，"
                       "并删除它在本机保存的全部配置信息。"),
        QStringLiteral("一、授权：Tervane 免费授予您使用本软件的非独占权利，您可以在个人学习、"
                       "教学科研和商业项目中用它观察、测量和记录数据。"),
        QStringLiteral("二、版权：本软件的程序、界面和文档的版权归 Tervane 所有。您可以免费转发未经修改的"
                       "软件，但不得出售本软件，也不得删改其中的版权信息。"),
        QStringLiteral("三、无担保：本软件按现有状态提供，不保证没有缺陷。显示和保存的测量结果仅供参考，"
                       "请勿把它作为安全防护、医疗等关键场合的唯一依据。"),
        QStringLiteral("四、责任限制：在法律允许的范围内，因使用或无法使用本软件而造成的数据丢失、"
                       "设备损坏或其他损失，Tervane 不承担赔偿责任。"),
        QStringLiteral("五、数据与隐私：本软件只在本机保存少量配置信息，例如端口号、波特率和启动次数；"
                       "您保存的数据文件和图片由您自行管理。本软件不收集也不上传您的测量数据。"),
        QStringLiteral("六、网络访问：运行时本软件会通过 HTTP 读取 Tervane 网站上的一个小型文本，"
                       "用来提示新版本和显示资源链接；除网络访问本身必需的信息外，不发送任何个人信息。"),
        QStringLiteral("七、终止：您可以随时停止使用或卸载本软件。卸载时本软件删除它的配置信息和程序文件"
                       "（由软件包管理器安装的，请用软件包管理器卸载），您保存的数据文件不受影响。"),
    };
}

QStringList agreementLines(int columns)
{
    const QStringList paragraphs = agreementParagraphs();
    QStringList lines;
    lines << wrapParagraph(paragraphs.front(), columns) << QString();
    lines << wrapParagraph(paragraphs[1], columns);
    for (qsizetype i = 2; i < paragraphs.size(); ++i)
        lines << QString() << wrapParagraph(paragraphs[i], columns);
    return lines;
}

QStringList agreementLinesWide()
{
    return agreementLines(kWideColumns);
}

QStringList agreementLinesNarrow()
{
    return agreementLines(kNarrowColumns);
}

}  // namespace wmx
