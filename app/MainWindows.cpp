// The main window's handlers that open the other windows or hand work to them. Each forwards to
// the window or controller the composition root built; without it the command does nothing.
#include "app/About.h"
#include "app/Agreement.h"
#include "app/Main.h"
#include "app/My_Showmessage.h"
#include "app/WindowSet.h"
#include "files/Data_In_Form.h"
#include "files/SaveLoadController.h"
#include "measure/Data_Info.h"
#include "online/Res_Updata.h"
#include "online/StatusLinks.h"
#include "online/WebFeed.h"
#include "uninstall/Delete_Me_Form.h"
#include "views/Air.h"
#include "views/Chart_3D.h"
#include "views/Chart_Alone.h"
#include "views/Spectrum.h"
#include "views/View_3D.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QWindow>

namespace wmx {

namespace {
// A null w, meaning that window was not built, does nothing. The transient parent is set only when
// the main window already has a native window. winId() forces w's native window to exist, so that
// windowHandle() is not null on the next line.
void showOrRaise(QWidget* w, QWidget* main)
{
    if (!w)
        return;
    // A window without a parent (the cube) still stays above the main window; made transient for
    // it before it is first shown, it also opens centred on it.
    if (!w->parentWidget() && main->windowHandle()) {
        w->winId();  // its window exists from here on
        w->windowHandle()->setTransientParent(main->windowHandle());
    }
    w->show();
    w->raise();
    w->activateWindow();
}
}  // namespace

// Takes ownership of the set, deleting any set it held before, and then connects the menu items.
// Each call connects the items again, so it is meant to be called once.
void TForm1::setWindows(WindowSet* windows)
{
    windows_.reset(windows);
    connectWindowItems();
}

// Connects only the items whose handlers open other windows or hand work to them. The other items
// are connected elsewhere.
void TForm1::connectWindowItems()
{
    MainMenus& m = menus_;
    connect(m.Menu_Save_Item, &QAction::triggered, this, &TForm1::Menu_Save_ItemClick);
    connect(m.Normal_Load_Item, &QAction::triggered, this, &TForm1::Normal_Load_ItemClick);
    connect(m.View_Data_Info_Item, &QAction::triggered, this, &TForm1::View_Data_Info_ItemClick);
    connect(m.Show_3D_Item, &QAction::triggered, this, &TForm1::Show_3D_ItemClick);
    connect(m.Show_Air_Form_Item, &QAction::triggered, this, &TForm1::Show_Air_Form_ItemClick);
    connect(m.Show_3D_Chart_Item, &QAction::triggered, this, &TForm1::Show_3D_Chart_ItemClick);
    connect(m.Channel_Alone_Item, &QAction::triggered, this, &TForm1::Channel_Alone_ItemClick);
    connect(m.Spectrum_Item, &QAction::triggered, this, &TForm1::Spectrum_ItemClick);
    connect(m.Spectrum_Chart_Item, &QAction::triggered, this, &TForm1::Spectrum_ItemClick);
    connect(m.OnLine_MSG, &QAction::triggered, this, &TForm1::OnLine_MSGClick);
    connect(m.CHeck_Updata_Item, &QAction::triggered, this, &TForm1::CHeck_Updata_ItemClick);
    connect(m.Support_QQ_Zone, &QAction::triggered, this, &TForm1::Support_QQ_ZoneClick);
    connect(m.Contract_ME, &QAction::triggered, this, &TForm1::Contract_MEClick);
    connect(m.SYS_About_Item, &QAction::triggered, this, &TForm1::SYS_About_ItemClick);
    connect(m.Del_Me, &QAction::triggered, this, &TForm1::Del_MeClick);
}

// When the program's message form is set, it receives every message, even one with empty text.
// Without the form, empty text shows nothing; otherwise the platform's box is used, if there is
// one.
void TForm1::My_Showmessage(const QString& Caption, const QString& Text)
{
    if (messageForm_)
        messageForm_->My_Showmessage(Caption, Text);
    else if (!Text.isEmpty() && platform_.messages)
        platform_.messages->showMessageBox(Text);
}

void TForm1::ShowMessageBox(const QString& Text)
{
    if (platform_.messages)
        platform_.messages->showMessageBox(Text);
}

// ---- saving, capture, loading ------------------------------------------------------------

void TForm1::Menu_Save_ItemClick()
{
    // This and the next three handlers forward to the file controller only when both the set and
    // its controller exist.
    if (windows_ && windows_->files)
        windows_->files->Menu_Save_ItemClick();
}

void TForm1::Normal_Load_ItemClick()
{
    if (windows_ && windows_->files)
        windows_->files->Normal_Load_ItemClick();
}

void TForm1::Quick_Save_Data()
{
    if (windows_ && windows_->files)
        windows_->files->Quick_Save_Data();
}

void TForm1::Quick_Screen_Capture()
{
    if (windows_ && windows_->files)
        windows_->files->Quick_Screen_Capture();
}

// ---- other windows ------------------------------------------------------------------------

void TForm1::View_Data_Info_ItemClick()
{
    if (windows_ && windows_->dataInfo)
        windows_->dataInfo->showModeless();
}

void TForm1::Show_3D_ItemClick()
{
    // makeSurface is called on every request, before the cube is shown or raised.
    if (windows_ && windows_->cube) {
        windows_->cube->makeSurface();
        showOrRaise(windows_->cube, this);
    }
}

void TForm1::Show_Air_Form_ItemClick()
{
    if (windows_)
        showOrRaise(windows_->indicator, this);
}

void TForm1::Show_3D_Chart_ItemClick()
{
    if (windows_)
        showOrRaise(windows_->pointChart, this);
}

void TForm1::Channel_Alone_ItemClick()
{
    if (windows_ && windows_->chartAlone)
        windows_->chartAlone->showOrRaise();
}

void TForm1::Spectrum_ItemClick()
{
    if (windows_ && windows_->spectrum)
        windows_->spectrum->showOrRaise();
}

// Steps run in this order: stay-on-top is turned off through the same handler the button uses, the
// display is paused unless it already is, and the port is closed.
void TForm1::prepareForModal()
{
    OnTop_Button->setChecked(false);
    OnTop_ButtonClick();
    if (!state_.live.paused())
        display_->setPaused(true);
    ports_->closePort();
}

void TForm1::CHeck_Updata_ItemClick()
{
    if (!windows_ || !windows_->resources)
        return;
    prepareForModal();
    windows_->resources->exec();
}

// Works like the update check, except that the resource dialog is switched to its message page
// before exec().
void TForm1::OnLine_MSGClick()
{
    if (!windows_ || !windows_->resources)
        return;
    prepareForModal();
    windows_->resources->openOnMessagePage();
    windows_->resources->exec();
}

void TForm1::Support_QQ_ZoneClick()
{
    if (windows_ && windows_->links)
        windows_->links->Support_QQ_ZoneClick();
}

void TForm1::Contract_MEClick()
{
    if (windows_ && windows_->links)
        windows_->links->Contract_MEClick();
}

void TForm1::SYS_About_ItemClick()
{
    if (windows_ && windows_->about)
        windows_->about->exec();  // showing it pauses the display
}

void TForm1::Del_MeClick()
{
    // Does nothing unless the dialog, the uninstaller and the message service all exist.
    if (!windows_ || !windows_->delMe || !platform_.uninstaller || !platform_.messages)
        return;
    // The display is paused before the confirmation dialog and is not resumed if the user
    // declines.
    display_->setPaused(true);
    if (windows_->delMe->exec() != QDialog::Accepted)
        return;
    // Only a successful uninstall closes the window without saving the settings and then quits. A
    // failed one leaves the program running.
    if (runUninstall(*platform_.uninstaller, *platform_.messages)) {
        closeWithoutSaving();
        QCoreApplication::quit();
    }
}

// ---- start and end ------------------------------------------------------------------------

void TForm1::runFirstStart()
{
    if (!windows_ || !windows_->first)
        return;
    // Only a declined agreement ends the program, without writing the settings back. Any other
    // outcome leaves the window open.
    if (wmx::runFirstStart(*windows_->first, state_, platform_.settings) == FirstStartOutcome::Declined) {
        closeWithoutSaving();
        QCoreApplication::quit();
    }
}

void TForm1::closeWindows()
{
    if (!windows_)
        return;
    // The cube's context is released before the cube is closed.
    if (windows_->cube) {
        windows_->cube->ReleaseCubeContext();
        windows_->cube->close();  // a top level of its own: it would keep the program running
    }
    if (windows_->resources)
        windows_->resources->close();
    if (windows_->web)
        windows_->web->shutdown();
}

}  // namespace wmx
