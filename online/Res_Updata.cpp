/*
 * A modal resource browser: a collapsible grid of resources from the fetched feed, a toolbar and a
 * web view. Addresses go through navigate, which accepts only web links and records lastAddress_;
 * the view is built lazily and loads that address when made. Pop-ups land on a hidden CatcherPage
 * that refuses to load and forwards the address to navigate, and a failed load of the requested
 * address is replaced by a local notice that Refresh retries. Timer1 polls the shared FeedState
 * after a fetch request, and an application-wide event filter sizes the grid and blocks right
 * clicks on the message board page.
 */
#include "online/Res_Updata.h"

#include "app/Platform.h"
#include "online/ResourceList.h"
#include "online/WebEngineSetup.h"
#include "online/WebFeed.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <functional>

namespace wmx {

namespace {

// Fixed client size of the dialog; kPanelHeight is the grid panel's expanded height and
// kToolBarHeight the height of each toolbar control.
constexpr int kClientWidth = 1044;
constexpr int kClientHeight = 522;
constexpr int kPanelHeight = 177;
constexpr int kToolBarHeight = 25;

// The hidden page given to new-window requests: it hands the address on and loads nothing.
class CatcherPage final : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    // Called for each main-frame navigation; its result decides whether the page may load it.
    std::function<bool(const QUrl&)> beforeNavigate;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        // Subframe navigations, and all navigations when no callback is set, are allowed; a
        // main-frame one is left to the callback.
        return !(isMainFrame && beforeNavigate) || beforeNavigate(url);
    }
};

// The check page is loaded and forgotten: no dialogs, no new windows from it.
class QuietPage final : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    // Alerts and console output are discarded; confirm and prompt answer as if cancelled.
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
};

QPushButton* toolButton(QWidget* parent, const char* name, const QString& text, int width)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(width, kToolBarHeight);
    return b;
}

}  // namespace

FlipPanel::FlipPanel(int expandedHeight, QWidget* parent) : QWidget(parent), expandedHeight_(expandedHeight)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new QPushButton(this);
    header_->setObjectName(QStringLiteral("FlipPanel1Header"));
    header_->setFlat(true);
    header_->setStyleSheet(QStringLiteral("text-align: left; padding-left: 4px;"));
    QFont f = header_->font();
    f.setBold(true);
    header_->setFont(f);
    layout->addWidget(header_);
    // The header toggles the panel; setExpanded ignores a request for the state it already has.
    connect(header_, &QPushButton::clicked, this, [this] { setExpanded(!expanded_); });
    // Starts at the expanded height; setExpanded shrinks it to the header's height when collapsed.
    setFixedHeight(expandedHeight_);
}

void FlipPanel::setContent(QWidget* w)
{
    content_ = w;
    // The content joins the header in the panel's layout and takes its visibility from the current
    // expanded state.
    layout()->addWidget(w);
    w->setVisible(expanded_);
}

void FlipPanel::setExpanded(bool on)
{
    if (on == expanded_)
        return;
    expanded_ = on;
    if (content_)
        content_->setVisible(on);
    setFixedHeight(on ? expandedHeight_ : header_->sizeHint().height());
    // Emitted only on a real change, after visibility and height are updated.
    emit changed();
}

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(kToolBarHeight, kToolBarHeight);
    timer_ = new QTimer(this);
    // 30 degrees every 80 ms makes one turn in 12 ticks, 960 ms.
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
    // The timer runs only while the widget is enabled, so enabling and disabling are what start
    // and stop the spinner.
    if (isEnabled())
        timer_->start();
}

bool BusyIndicator::animating() const { return timer_->isActive(); }

void BusyIndicator::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::EnabledChange) {
        if (isEnabled())
            timer_->start();
        else
            timer_->stop();
        // Repaints so a disabled indicator clears at once.
        update();
    }
    QWidget::changeEvent(e);
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    if (!isEnabled())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::Highlight), 3, Qt::SolidLine, Qt::RoundCap));
    // Arc angles are in sixteenths of a degree and positive counter-clockwise, so the growing
    // angle_ turns a 270-degree arc clockwise.
    p.drawArc(rect().adjusted(4, 4, -4, -4), -angle_ * 16, 270 * 16);
}

TRes_Updata_Form::TRes_Updata_Form(FeedState& feed, WebFeed& web, MessageBoxes& messages, QWidget* parent)
    : QDialog(parent), feed_(feed), web_(web), messages_(messages)
{
    // FormCreate needs the grid and timer that buildWindow makes.
    buildWindow();
    FormCreate();
    // The filter sees events of every object in the application; the destructor removes it.
    qApp->installEventFilter(this);
}

TRes_Updata_Form::~TRes_Updata_Form() { qApp->removeEventFilter(this); }

void TRes_Updata_Form::buildWindow()
{
    setObjectName(QStringLiteral("Res_Updata_Form"));
    setWindowTitle(QStringLiteral("Tervane  最新资源浏览"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    setModal(true);

    auto* layout = layout_ = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FlipPanel1 = new FlipPanel(kPanelHeight, this);
    FlipPanel1->setObjectName(QStringLiteral("FlipPanel1"));
    StringGrid = new QTableWidget(FlipPanel1);
    StringGrid->setObjectName(QStringLiteral("StringGrid"));
    StringGrid->setColumnCount(4);
    StringGrid->setHorizontalHeaderLabels({QStringLiteral("资源说明   (...双击浏览...)"), QStringLiteral("版本"),
                                           QStringLiteral("更新时间"), QStringLiteral("大小(MB)")});
    StringGrid->verticalHeader()->setVisible(false);
    StringGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows keep a fixed 20-pixel height.
    StringGrid->verticalHeader()->setDefaultSectionSize(20);
    StringGrid->horizontalHeader()->setStretchLastSection(false);
    StringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StringGrid->verticalScrollBar()->setObjectName(QStringLiteral("ScrollBar_V"));
    FlipPanel1->setContent(StringGrid);
    layout->addWidget(FlipPanel1);

    StatusBar1 = new QWidget(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(kToolBarHeight);
    auto* bar = new QHBoxLayout(StatusBar1);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    Get_Web_Button = toolButton(StatusBar1, "Get_Web_Button", QStringLiteral("检查更新资源"), 110);
    DownLoad_Button = toolButton(StatusBar1, "DownLoad_Button", QStringLiteral("打开选中资源下载页"), 127);
    // Download stays disabled until FormShow finds a fetched feed.
    DownLoad_Button->setEnabled(false);
    Res_Cloud_Button = toolButton(StatusBar1, "Res_Cloud_Button", QStringLiteral("资源云"), 60);
    URLEdit1 = new QLineEdit(StatusBar1);
    URLEdit1->setObjectName(QStringLiteral("URLEdit1"));
    URLEdit1->setReadOnly(true);
    URLEdit1->setFixedHeight(kToolBarHeight);
    Refresh_Button = toolButton(StatusBar1, "Refresh_Button", QStringLiteral("刷新"), 48);
    ProgressBar1 = new BusyIndicator(StatusBar1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // Disabled means still: page loads enable it and the end of a load disables it.
    ProgressBar1->setEnabled(false);
    MSG_Button = toolButton(StatusBar1, "MSG_Button", QStringLiteral("留言板"), 50);
    Tie_Button1 = toolButton(StatusBar1, "Tie_Button1", QStringLiteral("贴吧"), 50);
    // The forum button is built and wired but hidden.
    Tie_Button1->setVisible(false);
    TB_Button = toolButton(StatusBar1, "TB_Button", QStringLiteral("Tervane淘宝"), 85);
    HM_Button = toolButton(StatusBar1, "HM_Button", QStringLiteral("Tervane主页"), 85);
    bar->addWidget(Get_Web_Button);
    bar->addSpacing(5);
    bar->addWidget(DownLoad_Button);
    bar->addSpacing(5);
    bar->addWidget(Res_Cloud_Button);
    bar->addSpacing(5);
    bar->addWidget(URLEdit1, 1);
    bar->addSpacing(2);
    bar->addWidget(Refresh_Button);
    bar->addSpacing(2);
    bar->addWidget(ProgressBar1);
    bar->addSpacing(5);
    bar->addWidget(MSG_Button);
    bar->addWidget(Tie_Button1);
    bar->addSpacing(2);
    bar->addWidget(TB_Button);
    bar->addSpacing(2);
    bar->addWidget(HM_Button);
    layout->addWidget(StatusBar1);

    Timer1 = new QTimer(this);
    // Poll period for the fetch result, 500 ms unless setPollInterval changes it.
    Timer1->setInterval(500);

    connect(FlipPanel1, &FlipPanel::changed, this, &TRes_Updata_Form::FlipPanel1Change);
    // The row and column arguments are dropped; the handler reads the current row.
    connect(StringGrid, &QTableWidget::cellDoubleClicked, this, [this] { StringGridDblClick(); });
    connect(Get_Web_Button, &QPushButton::clicked, this, &TRes_Updata_Form::Get_Web_ButtonClick);
    connect(DownLoad_Button, &QPushButton::clicked, this, &TRes_Updata_Form::DownLoad_ButtonClick);
    connect(Refresh_Button, &QPushButton::clicked, this, &TRes_Updata_Form::Refresh_ButtonClick);
    connect(Res_Cloud_Button, &QPushButton::clicked, this, &TRes_Updata_Form::Res_Cloud_ButtonClick);
    connect(MSG_Button, &QPushButton::clicked, this, &TRes_Updata_Form::MSG_ButtonClick);
    connect(TB_Button, &QPushButton::clicked, this, &TRes_Updata_Form::TB_ButtonClick);
    connect(Tie_Button1, &QPushButton::clicked, this, &TRes_Updata_Form::Tie_Button1Click);
    connect(HM_Button, &QPushButton::clicked, this, &TRes_Updata_Form::HM_ButtonClick);
    connect(Timer1, &QTimer::timeout, this, &TRes_Updata_Form::Timer1Timer);
}

void TRes_Updata_Form::createBrowser()
{
    // Later calls return here, so the view, its catcher page and connections are made once.
    if (WebBrowserx)
        return;
    // The pane and its pages start the browser engine (and its helper processes): they are made
    // when the window is first shown or navigated, never at start-up.
    ensureSharedGlContext();
    WebBrowserx = new QWebEngineView(this);
    WebBrowserx->setObjectName(QStringLiteral("WebBrowserx"));
    // A failed load gets our own plain notice instead of the engine's page.
    WebBrowserx->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // Stretch 1 gives the view all height the panel and toolbar leave.
    layout_->addWidget(WebBrowserx, 1);

    auto* catcher = new CatcherPage(this);
    catcher->beforeNavigate = [this](const QUrl& url) { return WebBrowsersBeforeNavigate2(url); };
    // WebBrowserxNewWindow2 opens pop-ups in this hidden page, whose callback sends the address to
    // navigate and refuses to load it.
    WebBrowsers = catcher;

    connect(WebBrowserx, &QWebEngineView::loadStarted, this, &TRes_Updata_Form::WebBrowserxDownloadBegin);
    connect(WebBrowserx, &QWebEngineView::loadFinished, this, &TRes_Updata_Form::WebBrowserxDownloadComplete);
    connect(WebBrowserx->page(), &QWebEnginePage::newWindowRequested, this,
            &TRes_Updata_Form::WebBrowserxNewWindow2);
    connect(WebBrowserx->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
            return;
        const auto domain = info.errorDomain();
        if (domain == QWebEngineLoadingInfo::HttpStatusCodeDomain || domain == QWebEngineLoadingInfo::NoErrorDomain)
            return;  // the server's own error page is shown as it is
        if (info.errorCode() == -3)
            return;  // superseded by another navigation
        const QUrl url = info.url();
        // Deferred to the event loop, so the view's content is replaced only after this signal
        // handler has returned.
        QTimer::singleShot(0, this, [this, url] { pageLoadFailed(url); });
    });

    if (lastAddress_.isValid())
        WebBrowserx->load(lastAddress_);  // what was asked for before the pane existed
}

QString TRes_Updata_Form::loadFailureText() { return QStringLiteral("页面无法加载，请检查网络连接后点击“刷新”重试。"); }

void TRes_Updata_Form::pageLoadFailed(const QUrl& url)
{
    // Only a failure of the address last asked for is shown; failures of any other page are
    // ignored.
    if (url != lastAddress_)
        return;
    // Marks the view as holding the notice, so Refresh loads lastAddress_ again instead of
    // reloading the notice.
    showingFailure_ = true;
    const QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                                        "<body style=\"font-family:sans-serif;margin:24px\"><p>%1</p><p>%2</p></body></html>")
                             .arg(loadFailureText().toHtmlEscaped(), url.toDisplayString().toHtmlEscaped());
    WebBrowserx->setHtml(html);
}

bool TRes_Updata_Form::navigate(const QString& address)
{
    if (!isWebLink(address))
        return false;
    // Recorded even without a view so createBrowser can load it later; a refused address leaves
    // the previous one in place.
    lastAddress_ = QUrl(address, QUrl::StrictMode);
    showingFailure_ = false;
    if (WebBrowserx)
        WebBrowserx->load(lastAddress_);
    return true;
}

void TRes_Updata_Form::B_Get_Website(const QString& address)
{
    // When the view already exists, navigate has already loaded the address and createBrowser
    // returns at once.
    if (navigate(address))
        createBrowser();  // a pane made now loads the address just set
}

void TRes_Updata_Form::loadCheckPage(const QUrl& url)
{
    // A non-web address is ignored without notice.
    if (!isWebLink(url.toString()))
        return;
    if (!WebBrowser) {
        ensureSharedGlContext();
        // Made once and reused for every check.
        WebBrowser = new QuietPage(this);  // a page without a view
    }
    WebBrowser->load(url);
}

void TRes_Updata_Form::openOnMessagePage()
{
    // Page 1 turns on the right-click block in eventFilter.
    BrowserPage = 1;
    navigate(feed_.MessageLink);  // loaded when the window is shown
    FlipPanel1->setExpanded(false);
}

void TRes_Updata_Form::setPollInterval(int ms) { Timer1->setInterval(ms); }

void TRes_Updata_Form::FormCreate()
{
    BrowserPage = 0;
    BrowseLinks.clear();
    DownloadLinks.clear();
    // One empty row until a fetched feed fills the grid.
    StringGrid->setRowCount(1);
    setColumnWidths();
    navigate(feed_.CloudLink);  // the pane loads it when it is made
}

void TRes_Updata_Form::setColumnWidths()
{
    // 195 is the sum of the three fixed columns (50, 80, 65), so the description column takes the
    // rest, never below 20: a 900-pixel grid gives 705.
    StringGrid->setColumnWidth(0, std::max(20, StringGrid->width() - 195));
    StringGrid->setColumnWidth(1, 50);
    StringGrid->setColumnWidth(2, 80);
    StringGrid->setColumnWidth(3, 65);
}

void TRes_Updata_Form::setHeaderCaption()
{
    FlipPanel1->header()->setText(
        resourceHeaderCaption(feed_.ResourceCount, ProgramVersion, feed_.LatestVersion, FlipPanel1->expanded()));
}

void TRes_Updata_Form::FormShow()
{
    DownLoad_Button->setEnabled(false);
    setColumnWidths();
    // Without a fetched feed the grid keeps what it had and download stays disabled.
    if (!feed_.FeedFetched)
        return;
    StringGrid->setRowCount(1);
    DownLoad_Button->setEnabled(true);
    setHeaderCaption();

    const ResourceTable table = resourceRows(feed_.FeedLines);
    BrowseLinks.clear();
    DownloadLinks.clear();
    StringGrid->clearContents();
    // At least one row even when the feed lists none.
    StringGrid->setRowCount(int(std::max<qsizetype>(1, table.rows.size())));
    for (int r = 0; r < table.rows.size(); ++r) {
        const ResourceRow& row = table.rows[r];
        const QString cells[4] = {row.description, row.version, row.updated, row.size};
        for (int c = 0; c < 4; ++c)
            StringGrid->setItem(r, c, new QTableWidgetItem(cells[c]));
        // Both link lists are filled in row order, so a grid row indexes both.
        BrowseLinks.append(row.browseLink);
        DownloadLinks.append(row.downloadLink);
    }
    if (table.malformedLine >= 0) {
        // rows.size() + 1 is the 1-based number of the first bad entry: with three good rows the
        // message names entry 4.
        messages_.showMessageBox(QStringLiteral("资源列表第 %1 条格式有误，该条及其后的资源无法显示。")
                                     .arg(table.rows.size() + 1));
    }
}

void TRes_Updata_Form::FormResize() { StringGrid->setColumnWidth(0, std::max(20, StringGrid->width() - 195)); }

// Points the pane back at the resource cloud so the next showing starts there; BrowserPage is left
// as it was.
void TRes_Updata_Form::FormClose() { navigate(feed_.CloudLink); }

void TRes_Updata_Form::done(int r)
{
    // done is the common end of accept, reject and closing the window, so every way out resets the
    // address.
    FormClose();
    QDialog::done(r);
}

void TRes_Updata_Form::setVisible(bool visible)
{
    if (visible)
        createBrowser();  // before the window is laid out, so the pane takes its place with the rest
    QDialog::setVisible(visible);
}

void TRes_Updata_Form::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Refills the grid from the current FeedState on every showing.
    FormShow();
}

void TRes_Updata_Form::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    FormResize();
}

void TRes_Updata_Form::FlipPanel1Change()
{
    // The caption shows feed values, so it is rewritten only once a feed was fetched.
    if (feed_.FeedFetched)
        setHeaderCaption();
}

void TRes_Updata_Form::StringGridDblClick()
{
    const int row = StringGrid->currentRow();
    // The row must have a link entry; a row past the fetched list, such as the single empty row,
    // is ignored.
    if (!feed_.FeedFetched || row < 0 || row >= BrowseLinks.size())
        return;
    // A separator row has no link; links from the feed are followed only when they are web addresses.
    const QString link = BrowseLinks[row];
    if (!isWebLink(link))
        return;
    // Page 3 marks a resource page opened from the grid.
    BrowserPage = 3;
    URLEdit1->setText(link);
    navigate(link);
}

void TRes_Updata_Form::DownLoad_ButtonClick()
{
    const int row = StringGrid->currentRow();
    if (!feed_.FeedFetched || row < 0 || row >= DownloadLinks.size())
        return;
    const QString link = DownloadLinks[row];
    // A non-web download link leaves the view and address box unchanged.
    if (!isWebLink(link))
        return;
    URLEdit1->setText(link);
    navigate(link);
}

void TRes_Updata_Form::Refresh_ButtonClick()
{
    if (!WebBrowserx) {
        createBrowser();  // loads the last address
        return;
    }
    // After a failure the view holds local HTML, so a reload would only repeat the notice; the
    // recorded address is loaded instead.
    if (showingFailure_ && lastAddress_.isValid()) {
        showingFailure_ = false;
        WebBrowserx->load(lastAddress_);
    } else {
        WebBrowserx->reload();
    }
}

void TRes_Updata_Form::pageButton(std::uint8_t page, const QString& address, bool showAddress)
{
    BrowserPage = page;
    // The spinner starts at once; the view's loadFinished stops it.
    ProgressBar1->setEnabled(true);
    if (showAddress)
        URLEdit1->setText(address);
    navigate(address);
}

// The message board's address is not put in the address box.
void TRes_Updata_Form::MSG_ButtonClick() { pageButton(1, feed_.BoardLink, false); }
void TRes_Updata_Form::Res_Cloud_ButtonClick() { pageButton(2, feed_.CloudLink, true); }
void TRes_Updata_Form::TB_ButtonClick() { pageButton(4, feed_.ShopLink, true); }
void TRes_Updata_Form::Tie_Button1Click() { pageButton(5, feed_.ForumLink, true); }
void TRes_Updata_Form::HM_ButtonClick() { pageButton(6, feed_.HomeLink, true); }

void TRes_Updata_Form::Get_Web_ButtonClick()
{
    // A fetch already running is not started again.
    if (feed_.FeedBusy)
        return;
    Get_Web_Button->setText(QStringLiteral("正在获取资源..."));
    Timer1->start();
    // The outcome is read from FeedState by Timer1.
    web_.Get_Web_Data();
}

void TRes_Updata_Form::Timer1Timer()
{
    // Fetched means success and refills the grid; not fetched and no longer busy means failure;
    // still busy keeps polling.
    if (feed_.FeedFetched) {
        Timer1->stop();
        Get_Web_Button->setText(QStringLiteral("资源更新成功..."));
        FormShow();
    } else if (!feed_.FeedBusy) {
        Timer1->stop();
        Get_Web_Button->setText(QStringLiteral("资源更新失败..."));
    }
}

void TRes_Updata_Form::WebBrowserxDownloadBegin() { ProgressBar1->setEnabled(true); }

void TRes_Updata_Form::WebBrowserxDownloadComplete(bool) { ProgressBar1->setEnabled(false); }

void TRes_Updata_Form::WebBrowserxNewWindow2(QWebEngineNewWindowRequest& request)
{
    ProgressBar1->setEnabled(true);
    // Opening in the hidden catcher page brings the pop-up's address back through
    // WebBrowsersBeforeNavigate2.
    request.openIn(WebBrowsers);
}

bool TRes_Updata_Form::WebBrowsersBeforeNavigate2(const QUrl& url)
{
    // The catcher never loads anything; the address goes to the main view through navigate, which
    // drops non-web links.
    navigate(url.toString());
    return false;
}

bool TRes_Updata_Form::eventFilter(QObject* watched, QEvent* event)
{
    // The grid gets its width only when it is first laid out visible, which with the panel
    // collapsed (opened through "在线留言") is after the window was shown.
    if (watched == StringGrid && event->type() == QEvent::Resize)
        FormResize();
    // On the message board page, right-button presses, releases, double clicks and context-menu
    // events aimed at the view or any widget inside it are consumed, so no menu opens there.
    if (BrowserPage == 1) {
        const QEvent::Type t = event->type();
        bool right = false;
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease || t == QEvent::MouseButtonDblClick)
            right = static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
        else if (t == QEvent::ContextMenu)
            right = true;
        if (right && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (WebBrowserx && (w == WebBrowserx || WebBrowserx->isAncestorOf(w)))
                return true;
        }
    }
    // Every other event goes on to its target as usual.
    return QDialog::eventFilter(watched, event);
}

}  // namespace wmx
