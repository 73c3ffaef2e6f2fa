// Window behaviour driven through the real windows built as the program builds them: the save
// dialog's type list, "在线留言", and where the extension views open.
#include "FakePlatform.h"
#include "LoopbackHttpServer.h"
#include "PtyPair.h"

#include "app/MainMenus.h"
#include "app/WindowSet.h"
#include "files/FileDialogs.h"
#include "online/RecordingUrlOpener.h"
#include "online/Res_Updata.h"
#include "views/Air.h"
#include "views/Chart_3D.h"
#include "views/Chart_Alone.h"
#include "views/View_3D.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>

using namespace wmx;
using namespace wmx::test;

namespace {

// Runs `step` on every tick while a modal loop runs, until it returns true; gives up after
// `limitMs` by closing whatever is modal, so a missing window cannot hang the test.
class ModalDriver : public QObject {
public:
    // The step is polled every 20 ms. The limit defaults to 30 seconds.
    ModalDriver(std::function<bool()> step, int limitMs = 30000) : step_(std::move(step)), limitMs_(limitMs)
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            // This guard ignores any tick that is still queued after the timer was stopped.
            if (done)
                return;
            if (step_()) {
                done = true;
                timer_.stop();
            } else if ((waited_ += 20) > limitMs_) {
                timer_.stop();
                // Closing the active modal widget ends its loop, so the blocking call returns and
                // the test then fails on driver.done.
                if (QWidget* w = QApplication::activeModalWidget())
                    w->close();
            }
        });
        timer_.start();
    }
    bool done = false;

private:
    std::function<bool()> step_;
    int limitMs_;
    int waited_ = 0;
    QTimer timer_;
};

}  // namespace

TEST(SaveDialog, TypesReadAsDesignedAndTheirPatternsStillFilter)
{
    QTemporaryDir dir;
    QtFileDialogs dialogs;
    SaveDialogRequest req;
    req.title = QStringLiteral("保存通道数据");
    req.types = QStringList{QStringLiteral("文本文件(.txt)"), QStringLiteral("文本表格(.csv)"),
                            QStringLiteral("BMP图片(.bmp)"), QStringLiteral("JPG图片(.jpg)"),
                            QStringLiteral("PNG图片(.png)")};
    req.patterns = QStringList{"*.txt", "*.csv", "*.bmp", "*.jpg", "*.png"};
    // types and patterns pair up by index. selectedType 1 is the .csv entry, so the dialog should
    // open on it.
    req.selectedType = 1;
    req.directory = dir.path();
    req.proposedName = "run";

    QStringList shown, filtersSeen;
    QString current;
    // askSavePath blocks inside the dialog's modal loop, so the driver must exist first. Only its
    // timer can reach the dialog.
    ModalDriver driver([&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d)
            return false;
        // "fileTypeCombo" is the object name of the type combo in Qt's widget-based file dialog.
        // Until the combo and the model exist, the step returns false and retries on the next
        // tick.
        auto* combo = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        auto* model = d->findChild<QFileSystemModel*>();
        if (!combo || !model)
            return false;
        for (int i = 0; i < combo->count(); ++i)
            shown << combo->itemText(i);
        current = combo->currentText();
        // The model's name filters are recorded before and after the pick, to see that the filter
        // follows the chosen type.
        filtersSeen << model->nameFilters().join(',');
        // The user picks "PNG图片(.png)" from the list.
        combo->setCurrentIndex(4);
        // setCurrentIndex alone does not emit activated, which is the signal a user's pick
        // produces. So the signal is emitted by hand.
        emit combo->activated(4);
        filtersSeen << model->nameFilters().join(',');
        d->selectFile(QStringLiteral("picture"));
        static_cast<QDialog*>(d)->accept();
        return true;
    });
    const auto answer = dialogs.askSavePath(req);
    ASSERT_TRUE(driver.done);
    // The combo shows the type captions verbatim, while the model filters by the matching
    // patterns: *.csv, then *.png.
    EXPECT_EQ(shown, req.types);
    EXPECT_EQ(current, QStringLiteral("文本表格(.csv)"));
    EXPECT_EQ(filtersSeen, (QStringList{"*.csv", "*.png"}));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->type, 4);
    EXPECT_EQ(QFileInfo(answer->path).fileName(), "picture");
}

TEST(OnlineMessage, ShowsTheBrowserModallyOnTheMessagePageWithTheGridLaidOut)
{
    LoopbackHttpServer server;
    for (const char* p : {"/msg.html", "/cloud.html"})
        server.route(p, {200, "<html><head><title>" + QByteArray(p + 1) + "</title></head></html>", "text/html"});
    server.route("/wavemonix/res.txt",
                 {200, "11\r\nx\r\n$$$\r\n*A tool whose description is long enough to need the room;1.0;2024-01-01;1.5;"
                       "@http://127.0.0.1:1/a@http://127.0.0.1:1/b\r\n###\r\n"});
    RecordingUrlOpener opener;
    TestWindow w;
    // Links go to the recording opener, so nothing is opened on the host.
    w.tp.platform.links = &opener;
    w.tp.platform.feedBase = server.base();
    w.state.feed.MessageLink = server.url("/msg.html");
    w.state.feed.CloudLink = server.url("/cloud.html");
    buildWindows(*w.form, w.state, w.tp.platform);
    w.form->show();
    TRes_Updata_Form* res = w.form->windows()->resources;
    ASSERT_NE(res, nullptr);
    ASSERT_TRUE(waitUntil([&] { return w.state.feed.FeedFetched; }, 20000));

    // The pty pair provides a real device node, so the port scan and open go through the program's
    // ordinary open path.
    PtyPair pty;
    w.tp.ports.list = {{"ptyDevice", QString::fromStdString(pty.path)}};
    w.form->ports().Scan_Prt();
    w.form->ports().Open_Port_ButtonClick();
    ASSERT_TRUE(w.state.portOpen);
    w.form->OnTop_Button->click();
    ASSERT_TRUE(w.form->OnTop_Button->isChecked());

    // Each field starts at the opposite of the value expected later, so a field that is never
    // recorded fails its check.
    struct {
        bool modal = false, portOpen = true, onTop = true, paused = false, collapsed = false;
        int page = -1;
        QString title;
        int column0 = -1, expected = -2;
    } seen;
    int phase = 0;
    // In phase 0, the step waits until the message page has finished loading, records the window
    // state and expands the panel. In phase 1, it waits until the grid is visible and at least 500
    // px wide, then records the widths and closes.
    ModalDriver driver([&] {
        if (QApplication::activeModalWidget() != res || !res->WebBrowserx)
            return false;
        if (phase == 0) {
            if (res->WebBrowserx->url() != QUrl(w.state.feed.MessageLink) || res->WebBrowserx->page()->isLoading())
                return false;
            seen.modal = res->isModal();
            seen.portOpen = w.state.portOpen;
            seen.onTop = w.form->OnTop_Button->isChecked();
            seen.paused = w.state.live.paused();
            seen.collapsed = !res->FlipPanel1->expanded();
            seen.page = res->BrowserPage;
            seen.title = res->WebBrowserx->title();
            res->FlipPanel1->header()->click();  // the user expands the panel
            phase = 1;
            return false;
        }
        if (!res->StringGrid->isVisible() || res->StringGrid->width() < 500)
            return false;
        seen.column0 = res->StringGrid->columnWidth(0);
        seen.expected = res->StringGrid->width() - 195;
        res->close();
        return true;
    });
    // trigger() blocks in the resource window's modal loop until the driver closes that window.
    w.form->menus().OnLine_MSG->trigger();
    ASSERT_TRUE(driver.done) << "the browser was not shown modally on its message page";
    EXPECT_FALSE(res->isVisible());
    EXPECT_TRUE(seen.modal);
    // While the message page is open, the port is closed, staying on top is switched off and the
    // live data is paused.
    EXPECT_FALSE(seen.portOpen);
    EXPECT_FALSE(seen.onTop);
    EXPECT_TRUE(seen.paused);
    EXPECT_TRUE(seen.collapsed);
    EXPECT_EQ(seen.page, 1);
    EXPECT_EQ(seen.title, "msg.html");
    // The description column takes the room the others leave, as when opened through "查看最新资源".
    EXPECT_EQ(seen.column0, seen.expected);
    EXPECT_GT(seen.column0, 600);
}

TEST(ExtensionViews, EachOpensCentredOnTheMainWindowTheFirstTime)
{
    TestWindow w;
    buildWindows(*w.form, w.state, w.tp.platform);
    // The window is moved away from the screen origin, so centring is measured against a real
    // offset.
    w.form->move(137, 93);
    w.form->show();
    const QPoint centre = w.form->frameGeometry().center();
    WindowSet* ws = w.form->windows();
    MainMenus& m = w.form->menus();
    struct Case {
        const char* name;
        QWidget* view;
        QAction* item;
    } cases[] = {
        {"3D立方体", ws->cube, m.Show_3D_Item},  // a top level without a parent
        {"地平仪", ws->indicator, m.Show_Air_Form_Item},
        {"3D图表", ws->pointChart, m.Show_3D_Chart_Item},
        {"通道独立显示", ws->chartAlone, m.Channel_Alone_Item},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.view, nullptr) << c.name;
        c.item->trigger();
        ASSERT_TRUE(c.view->isVisible()) << c.name;
        // A tolerance of 2 px (Manhattan length) allows for rounding when a window is centred.
        EXPECT_LE((c.view->frameGeometry().center() - centre).manhattanLength(), 2)
            << c.name << " at " << c.view->frameGeometry().center().x() << "," << c.view->frameGeometry().center().y();
        // Once placed, a window keeps the place it was given when it is opened again.
        c.view->move(11, 17);
        c.view->hide();
        c.view->show();
        EXPECT_EQ(c.view->pos(), QPoint(11, 17)) << c.name;
        c.view->hide();
    }
}
