#pragma once
// The resource browser: the feed's resource list in a collapsible grid, a tool bar of the
// maker's pages and an embedded browser pane. Created once, shown modally, hidden on close.
// It reads the feed state and asks the feed for a manual refresh; it knows no main window.
// The browser engine is started on first use only: the pane and its pages when the window is
// shown or navigated, the check page when it is first loaded.
#include "online/FeedState.h"

#include <QDialog>
#include <QStringList>
#include <QUrl>

#include <cstdint>

class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QVBoxLayout;
class QWebEngineNewWindowRequest;
class QWebEnginePage;
class QWebEngineView;

namespace wmx {

class MessageBoxes;
class WebFeed;

// A panel with a bold header line; a click on the header collapses or expands it.
class FlipPanel : public QWidget {
    Q_OBJECT
public:
    FlipPanel(int expandedHeight, QWidget* parent = nullptr);
    void setContent(QWidget* w);
    QPushButton* header() const { return header_; }
    bool expanded() const { return expanded_; }
    void setExpanded(bool on);  // emits changed() when the state changes
signals:
    void changed();

private:
    QPushButton* header_;
    QWidget* content_ = nullptr;
    int expandedHeight_;
    bool expanded_ = true;
};

// A small spinner that turns while enabled.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* parent = nullptr);
    bool animating() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    QTimer* timer_;
    int angle_ = 0;
};

class TRes_Updata_Form : public QDialog {
    Q_OBJECT
public:
    TRes_Updata_Form(FeedState& feed, WebFeed& web, MessageBoxes& messages, QWidget* parent = nullptr);
    ~TRes_Updata_Form() override;

    // Loads an address into the pane (made first if need be); returns at once.
    void B_Get_Website(const QString& address);
    // The hidden page that loads the feed's check page; nothing reads it, errors are ignored.
    // Only web addresses are loaded; the page is made at the first one.
    void loadCheckPage(const QUrl& url);
    // Makes the pane and its new-window catcher and loads the address asked for so far; once only.
    void createBrowser();
    // What "在线留言" does before the window is shown: message board page, panel collapsed.
    void openOnMessagePage();

    void setPollInterval(int ms);  // Timer1, 500 ms

    // Handlers
    void FormCreate();
    void FormShow();
    void FormResize();
    void FormClose();
    void FlipPanel1Change();
    void StringGridDblClick();
    void Get_Web_ButtonClick();
    void DownLoad_ButtonClick();
    void Refresh_ButtonClick();
    void Res_Cloud_ButtonClick();
    void MSG_ButtonClick();
    void TB_ButtonClick();
    void Tie_Button1Click();
    void HM_ButtonClick();
    void Timer1Timer();
    void WebBrowserxDownloadBegin();
    void WebBrowserxDownloadComplete(bool ok);
    void WebBrowserxNewWindow2(QWebEngineNewWindowRequest& request);
    bool WebBrowsersBeforeNavigate2(const QUrl& url);  // false: that navigation is cancelled

    std::uint8_t BrowserPage = 0;  // 1 message board (right clicks swallowed), 2 cloud, 3 resource, 4 shop, 5 forum, 6 home
    QStringList BrowseLinks;
    QStringList DownloadLinks;

    // Controls (named as in the program's design)
    FlipPanel* FlipPanel1 = nullptr;
    QTableWidget* StringGrid = nullptr;
    QWidget* StatusBar1 = nullptr;
    QPushButton* Get_Web_Button = nullptr;
    QPushButton* DownLoad_Button = nullptr;
    QPushButton* Res_Cloud_Button = nullptr;
    QLineEdit* URLEdit1 = nullptr;
    QPushButton* Refresh_Button = nullptr;
    BusyIndicator* ProgressBar1 = nullptr;
    QPushButton* MSG_Button = nullptr;
    QPushButton* Tie_Button1 = nullptr;
    QPushButton* TB_Button = nullptr;
    QPushButton* HM_Button = nullptr;
    QWebEngineView* WebBrowserx = nullptr;  // none until first use
    QWebEnginePage* WebBrowsers = nullptr;  // catches new-window requests, never shown; made with the pane
    QWebEnginePage* WebBrowser = nullptr;   // the check page; none until the first check
    QTimer* Timer1 = nullptr;

    bool showingLoadFailure() const { return showingFailure_; }
    static QString loadFailureText();

    void setVisible(bool visible) override;

public slots:
    void done(int r) override;  // every way of closing passes here

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;  // ApplicationEvents1Message

private:
    void buildWindow();
    void setColumnWidths();
    void setHeaderCaption();
    bool navigate(const QString& address);
    void pageButton(std::uint8_t page, const QString& address, bool showAddress);
    void pageLoadFailed(const QUrl& url);

    FeedState& feed_;
    WebFeed& web_;
    MessageBoxes& messages_;
    QVBoxLayout* layout_ = nullptr;
    QUrl lastAddress_;
    bool showingFailure_ = false;
};

}  // namespace wmx
