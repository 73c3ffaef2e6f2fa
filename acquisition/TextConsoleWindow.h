#pragma once
// "串口终端": the text lines that arrive and are not frames, and a send box that writes to the open
// port. Thin: the lines, the history and the bytes to send come from TextConsole.
#include "acquisition/TextConsole.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace wmx {

class TextConsoleWindow : public QWidget {
    Q_OBJECT
public:
    // `portHandle` gives the open port's descriptor (-1: closed).
    TextConsoleWindow(TextLineStore& store, std::function<int()> portHandle, QWidget* parent = nullptr);

    void refresh();  // shows the lines that came since the last refresh
    void send();
    void findNext();
    void copySelection();  // the selection, else every line kept
    void clearLines();

    QPlainTextEdit* Lines_Text;
    QCheckBox* Show_Time_Box;     // "显示时间"
    QCheckBox* Pause_Scroll_Box;  // "暂停滚动"
    QLineEdit* Find_Edit;
    QPushButton* Find_Button;     // "查找"
    QPushButton* Copy_Button;     // "复制"
    QPushButton* Clear_Button;    // "清空"
    QLineEdit* Send_Edit;
    QComboBox* Send_Mode_Box;     // "文本" / "十六进制"
    QComboBox* Line_End_Box;      // "无" / "LF" / "CR" / "CRLF"
    QPushButton* Send_Button;     // "发送"
    QLabel* Send_Status_Label;
    PortWriter& writer() { return writer_; }
    const SendHistory& history() const { return history_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void rebuild();
    QString lineText(std::size_t i) const;

    TextLineStore& store_;
    std::function<int()> portHandle_;
    PortWriter writer_;
    SendHistory history_;
    QTimer timer_;
    std::uint64_t shown_ = 0;  // store.added() at the last refresh
    std::uint64_t clears_ = 0;
    bool timeShown_ = false;
    // While it follows the newest lines and they come faster than a screenful a refresh, the text
    // holds just the newest few screens: the rest would scroll by unseen, and laying out every
    // line was most of the window's cost. The store keeps them all, and the text is whole again
    // (from the store) as soon as anyone can look back: scrolling paused, a search, a slower pace.
    bool skimmed_ = false;
    int slowRefreshes_ = 0;  // refreshes in a row that brought at most a skim's worth
    static constexpr int kSlowRefreshesToWhole = 10;
    int skimLines() const;
    void showNew(bool maySkim);
    void makeWhole();
};

}  // namespace wmx
