/*
 * Shows the store's lines in a read-only text view and sends the send box's text to the port. A
 * 100 ms timer, running only while the window is shown, calls refresh. refresh appends just the
 * lines the view has not shown, found by comparing shown_ and clears_ with the store's counters.
 * When lines come faster than a few screens per refresh and the view follows the newest, the view
 * holds only the newest screens. It is rebuilt whole from the store once anyone can look back.
 * Sending goes through sendPayload and PortWriter, whose written signal enables the send button
 * again.
 */
#include "acquisition/TextConsoleWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace wmx {

TextConsoleWindow::TextConsoleWindow(TextLineStore& store, std::function<int()> portHandle, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store), portHandle_(std::move(portHandle))
{
    setWindowTitle(QStringLiteral("串口终端"));
    resize(720, 480);
    Lines_Text = new QPlainTextEdit(this);
    Lines_Text->setReadOnly(true);
    // No maximum block count: the widget's own trimming lays out every line it removes, which at
    // thousands of lines a second cost more than everything else; refresh() trims instead.
    Lines_Text->setLineWrapMode(QPlainTextEdit::NoWrap);
    Lines_Text->setFont(QFont(QStringLiteral("Monospace")));
    Show_Time_Box = new QCheckBox(QStringLiteral("显示时间"), this);
    Pause_Scroll_Box = new QCheckBox(QStringLiteral("暂停滚动"), this);
    Find_Edit = new QLineEdit(this);
    Find_Edit->setPlaceholderText(QStringLiteral("查找内容"));
    Find_Button = new QPushButton(QStringLiteral("查找"), this);
    Copy_Button = new QPushButton(QStringLiteral("复制"), this);
    Clear_Button = new QPushButton(QStringLiteral("清空"), this);
    Send_Edit = new QLineEdit(this);
    Send_Edit->setPlaceholderText(QStringLiteral("发送内容（↑↓ 选择最近发送的 20 行）"));
    Send_Mode_Box = new QComboBox(this);
    Send_Mode_Box->addItems({QStringLiteral("文本"), QStringLiteral("十六进制")});
    Line_End_Box = new QComboBox(this);
    Line_End_Box->addItems({QStringLiteral("无"), QStringLiteral("LF"), QStringLiteral("CR"), QStringLiteral("CRLF")});
    // The line-end items are in LineEnding's order, so send() converts the index directly; CRLF is
    // the default.
    Line_End_Box->setCurrentIndex(int(LineEnding::CRLF));
    Send_Button = new QPushButton(QStringLiteral("发送"), this);
    Send_Status_Label = new QLabel(this);

    auto* tools = new QHBoxLayout;
    tools->addWidget(Show_Time_Box);
    tools->addWidget(Pause_Scroll_Box);
    tools->addStretch(1);
    tools->addWidget(Find_Edit);
    tools->addWidget(Find_Button);
    tools->addWidget(Copy_Button);
    tools->addWidget(Clear_Button);
    auto* sendRow = new QHBoxLayout;
    sendRow->addWidget(Send_Edit, 1);
    sendRow->addWidget(Send_Mode_Box);
    sendRow->addWidget(Line_End_Box);
    sendRow->addWidget(Send_Button);
    auto* box = new QVBoxLayout(this);
    box->addLayout(tools);
    box->addWidget(Lines_Text, 1);
    box->addLayout(sendRow);
    box->addWidget(Send_Status_Label);

    connect(Show_Time_Box, &QCheckBox::toggled, this, &TextConsoleWindow::rebuild);
    connect(Pause_Scroll_Box, &QCheckBox::toggled, this, &TextConsoleWindow::makeWhole);
    connect(Lines_Text->verticalScrollBar(), &QScrollBar::actionTriggered, this, &TextConsoleWindow::makeWhole);
    connect(Find_Button, &QPushButton::clicked, this, &TextConsoleWindow::findNext);
    connect(Find_Edit, &QLineEdit::returnPressed, this, &TextConsoleWindow::findNext);
    connect(Copy_Button, &QPushButton::clicked, this, &TextConsoleWindow::copySelection);
    connect(Clear_Button, &QPushButton::clicked, this, &TextConsoleWindow::clearLines);
    connect(Send_Button, &QPushButton::clicked, this, &TextConsoleWindow::send);
    connect(Send_Edit, &QLineEdit::returnPressed, this, &TextConsoleWindow::send);
    // Runs on the window's thread after each write finishes; the button that send() disabled is
    // enabled again only here.
    connect(&writer_, &PortWriter::written, this, [this](qint64 bytes, const QString& error) {
        Send_Button->setEnabled(true);
        Send_Status_Label->setText(error.isEmpty() ? QStringLiteral("已发送 %1 字节").arg(bytes)
                                                   : QStringLiteral("发送失败：%1（已发送 %2 字节）").arg(error).arg(bytes));
    });
    // The filter takes the Up and Down keys from the send box for the history.
    Send_Edit->installEventFilter(this);
    Send_Edit->setFocus();  // typing goes to the device as soon as the window is up
    timer_.setInterval(100);  // lines show at most ten times a second, however fast they come
    connect(&timer_, &QTimer::timeout, this, &TextConsoleWindow::refresh);
}

QString TextConsoleWindow::lineText(std::size_t i) const
{
    const TextLineStore::Line& l = store_.line(i);
    // Uses timeShown_, the setting at the last rebuild, so every line in the view has the same
    // format until the next rebuild.
    return timeShown_ ? TextLineStore::timeText(l.wallMs) + QLatin1Char(' ') + l.text : l.text;
}

void TextConsoleWindow::rebuild()
{
    timeShown_ = Show_Time_Box->isChecked();
    Lines_Text->clear();
    skimmed_ = false;
    // Starts from the oldest kept line so the whole store is shown: with 25000 added and 10000
    // kept, shown_ becomes 15000 and fresh becomes 10000. maySkim is false, so the text is laid
    // out whole, and with skimmed_ false, showNew does not call rebuild again.
    shown_ = store_.added() - store_.size();
    clears_ = store_.clears();
    showNew(false);
}

void TextConsoleWindow::refresh()
{
    showNew(true);
}

int TextConsoleWindow::skimLines() const
{
    // Three screens of lines, at least 100: a 600-pixel viewport at 15-pixel spacing holds 40
    // lines, giving 120. The max(1, ...) guards against a zero line spacing.
    const int perScreen = Lines_Text->viewport()->height() / std::max(1, Lines_Text->fontMetrics().lineSpacing());
    return std::max(100, 3 * perScreen);
}

void TextConsoleWindow::makeWhole()
{
    // Connected to the pause box and the scroll bar, so a skimmed view becomes whole as soon as
    // someone pauses or scrolls.
    if (skimmed_)
        rebuild();
}

void TextConsoleWindow::showNew(bool maySkim)
{
    // cleared, lines dropped before they were shown, or the times switched: show the store anew
    if (store_.clears() != clears_ || store_.added() - shown_ > store_.size() || timeShown_ != Show_Time_Box->isChecked())
        return rebuild();
    // After the check above, fresh is at most size(), so the index arithmetic below cannot
    // underflow.
    const std::uint64_t fresh = store_.added() - shown_;
    if (fresh == 0)
        return;
    const bool following = !Pause_Scroll_Box->isChecked();
    const std::size_t skim = std::min(store_.size(), std::size_t(skimLines()));
    // fast means more than a skim's worth since the last refresh. Any fast refresh resets
    // slowRefreshes_, so ten slow ones in a row at 100 ms make up the one second needed before the
    // view is whole again.
    const bool fast = fresh > skim;
    slowRefreshes_ = fast ? 0 : slowRefreshes_ + 1;
    // whole again only after a second at the slower pace: a rate near the limit must not make
    // every other refresh lay out all the lines
    if (maySkim && following && (fast || (skimmed_ && slowRefreshes_ < kSlowRefreshesToWhole))) {
        // only the newest screens: the lines before them would have scrolled by unseen
        QStringList lines;
        // skim is at most size(), so the start index cannot underflow; the whole text is replaced
        // and scrolled to the end.
        for (std::size_t i = store_.size() - skim; i < store_.size(); ++i)
            lines << lineText(i);
        Lines_Text->setPlainText(lines.join(QLatin1Char('\n')));
        Lines_Text->verticalScrollBar()->setValue(Lines_Text->verticalScrollBar()->maximum());
        skimmed_ = true;
        shown_ = store_.added();
        return;
    }
    if (skimmed_)
        return rebuild();  // a slower pace or a pause: whole again, so the lines above can be read
    QStringList lines;
    lines.reserve(qsizetype(fresh));
    for (std::size_t i = store_.size() - std::size_t(fresh); i < store_.size(); ++i)
        lines << lineText(i);
    QScrollBar* bar = Lines_Text->verticalScrollBar();
    // The scroll position is taken before appending so a paused view can stay where it was.
    const int keep = bar->value();
    Lines_Text->appendPlainText(lines.join(QLatin1Char('\n')));
    QTextDocument* doc = Lines_Text->document();
    // The view keeps no more blocks than the store does: with 10000 blocks and 50 appended, excess
    // is 50, and the cursor selects from the start to the start of block 50.
    if (const int excess = doc->blockCount() - int(TextLineStore::kMaxLines); excess > 0) {
        QTextCursor cut(doc);  // the oldest lines, selected by position: no layout of what goes
        cut.setPosition(doc->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
        cut.removeSelectedText();
    }
    if (Pause_Scroll_Box->isChecked())
        bar->setValue(keep);
    else
        bar->setValue(bar->maximum());
    shown_ = store_.added();
}

void TextConsoleWindow::send()
{
    QString why;
    // Mode index 1 means hexadecimal. A parse error shows in the status label and leaves the text
    // in the box.
    const std::optional<QByteArray> bytes =
        sendPayload(Send_Edit->text(), Send_Mode_Box->currentIndex() == 1, LineEnding(Line_End_Box->currentIndex()), &why);
    if (!bytes) {
        Send_Status_Label->setText(why);
        return;
    }
    // With no port handle the writer gets -1 and reports that the port is not open; a refused
    // write also keeps the text in the box.
    if (!writer_.write(portHandle_ ? portHandle_() : -1, *bytes, &why)) {
        Send_Status_Label->setText(QStringLiteral("发送失败：") + why);
        return;
    }
    // Only an accepted write enters the history, as typed, and the box is then cleared; the button
    // stays disabled until written arrives.
    history_.push(Send_Edit->text());
    Send_Edit->clear();
    Send_Button->setEnabled(false);
    Send_Status_Label->setText(QStringLiteral("正在发送…"));
}

void TextConsoleWindow::findNext()
{
    const QString needle = Find_Edit->text();
    if (needle.isEmpty())
        return;
    // A skimmed view holds only the newest screens, so it is made whole first and the search
    // covers every kept line.
    makeWhole();
    // find searches forward from the cursor; on a miss the cursor moves to the start and the
    // search runs once more.
    if (!Lines_Text->find(needle)) {
        Lines_Text->moveCursor(QTextCursor::Start);  // wrap around once
        if (!Lines_Text->find(needle))
            Send_Status_Label->setText(QStringLiteral("未找到“%1”").arg(needle));
    }
}

void TextConsoleWindow::copySelection()
{
    // selectedText separates lines with U+2029, which is replaced by newlines for the clipboard.
    // Without a selection, every kept line is copied, with times when the time box is checked.
    QString selected = Lines_Text->textCursor().selectedText();
    if (!selected.isEmpty())
        QApplication::clipboard()->setText(selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
    else if (store_.size())
        QApplication::clipboard()->setText(store_.text(0, store_.size() - 1, Show_Time_Box->isChecked()));
}

void TextConsoleWindow::clearLines()
{
    store_.clear();
    // The changed clear count makes refresh call rebuild, which empties the view.
    refresh();
}

bool TextConsoleWindow::eventFilter(QObject* o, QEvent* e)
{
    if (o == Send_Edit && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // The current text goes to up() so the first step saves it; returning true keeps the key
        // from reaching the line edit.
        if (key == Qt::Key_Up) {
            Send_Edit->setText(history_.up(Send_Edit->text()));
            return true;
        }
        if (key == Qt::Key_Down) {
            Send_Edit->setText(history_.down());
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

void TextConsoleWindow::showEvent(QShowEvent* e)
{
    // Catches up on lines that arrived while the window was hidden before the timer resumes;
    // hideEvent stops the timer, so a hidden window does no layout.
    refresh();
    timer_.start();
    QWidget::showEvent(e);
}

void TextConsoleWindow::hideEvent(QHideEvent* e)
{
    timer_.stop();
    QWidget::hideEvent(e);
}

}  // namespace wmx
