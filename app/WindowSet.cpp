#include "app/WindowSet.h"

#include "app/About.h"
#include "app/Agreement.h"
#include "app/Main.h"
#include "display/ChartWidget.h"
#include "display/SevenSegment.h"
#include "files/Data_In_Form.h"
#include "files/SaveLoadController.h"
#include "measure/Data_Info.h"
#include "online/Res_Updata.h"
#include "online/StatusLinks.h"
#include "online/UrlOpener.h"
#include "online/WebFeed.h"
#include "uninstall/Delete_Me_Form.h"
#include "views/Air.h"
#include "views/Chart_3D.h"
#include "views/Chart_Alone.h"
#include "views/Spectrum.h"
#include "views/View_3D.h"

#include <QPushButton>

namespace wmx {

namespace {

// What saving, loading and playback need of the main window, through its handlers.
class MainWindowHost final : public SaveLoadHost {
public:
    explicit MainWindowHost(TForm1& f) : f_(f) {}

    void releaseStayOnTop() override
    {
        f_.OnTop_Button->setChecked(false);
        f_.OnTop_ButtonClick();
    }
    void pauseDisplay() override { f_.Pause_All_ItemClick(); }
    void setReadoutsHidden(bool hidden) override
    {
        f_.menus().Hide_Digital_Num_Item->setChecked(hidden);
        f_.Hide_Digital_Num_ItemClick();
    }
    void closePort() override { f_.ports().closePort(); }
    void clearChart() override { f_.Clear_Chart_ItemClick(); }
    void selectFixedPanning() override { f_.Fixed_Dot_Dis_ItemClick(); }
    void showNotice(const QString& text) override { f_.showCaptionNotice(text); }
    void showMessage(const QString& text) override { f_.My_Showmessage(QString(), text); }
    void showMessageBox(const QString& text) override { f_.ShowMessageBox(text); }
    QWidget* chartWidget() override { return f_.chart(); }
    QRect windowFrame() override { return f_.frameGeometry(); }
    void playbackStarted(int channels) override
    {
        DisplayControls& d = f_.display();
        f_.ports().Open_Port_Button->setEnabled(false);
        d.Pause_All_Button->setChecked(false);
        f_.state().live.setPaused(false);
        f_.menus().Normal_Load_Item->setEnabled(false);
        f_.menus().Menu_Save_Item->setEnabled(false);
        d.Pause_All_Button->setText(QStringLiteral("终止载入"));
        for (int k = 0; k < kChannels; ++k)
            d.setChannel(k, k < channels);
        d.setFrameRateTimerRunning(true);
    }
    void playbackColumn(const std::array<float, kChannels>& column) override { f_.SNMP_Playback(column); }
    void repaintNow() override
    {
        f_.refreshView();
        f_.chart()->repaint();  // playback mode shows each point before the next
    }
    void playbackEnded() override
    {
        DisplayControls& d = f_.display();
        d.setFrameRateTimerRunning(f_.state().portOpen);
        f_.ports().Open_Port_Button->setEnabled(true);
        f_.menus().Normal_Load_Item->setEnabled(true);
        f_.menus().Menu_Save_Item->setEnabled(true);
        d.Pause_All_Button->setText(QStringLiteral("暂停更新"));
        d.setPaused(true);  // the display is paused afterwards
        f_.refreshView();
    }

private:
    TForm1& f_;
};

}  // namespace

WindowSet::~WindowSet()
{
    delete resources;
    delete cube;
}

namespace {
// The names a text stream gives its channels become the channel view's titles.
class ChannelTitleFeed : public QObject, public TextListener {
public:
    ChannelTitleFeed(Pipeline& pipeline, TChart_Alone_Form* view) : QObject(view), pipeline_(pipeline), view_(view)
    {
        pipeline_.attachText(this);
    }
    ~ChannelTitleFeed() override { pipeline_.detachText(this); }
    void textLine(std::string_view, std::int64_t) override {}
    void channelNamed(int channel, std::string_view name) override
    {
        view_->setChannelTitle(channel + 1, QString::fromUtf8(name.data(), qsizetype(name.size())));
    }

private:
    Pipeline& pipeline_;
    TChart_Alone_Form* view_;
};
}  // namespace

void buildWindows(TForm1& form, AppState& state, Platform& platform)
{
    auto* w = new WindowSet;
    w->first = new TFirst_Form(state);
    w->first->setParent(&form, w->first->windowFlags());
    if (platform.links) {
        AboutSetup about;
        about.launchCount = state.launchCount;
        about.homeLink = state.feed.HomeLink;
        about.pauseDisplay = [&form] { form.display().setPaused(true); };
        about.opener = platform.links;
        w->about = new TAbout_Form(about, &form);
    }
    w->dataInfo = new TData_Info_Form(state.live, &form);
    if (platform.uninstaller)
        w->delMe = new TDel_Me_Form(&form);

    // Extension views, fed after each frame in this order. The cube's OpenGL widget lives in a top
    // level of its own, outside the main window's tree: a widget that draws through the GPU
    // anywhere under a window makes the toolkit compose that whole window with OpenGL.
    w->cube = new TView_3D_Form(state);
    w->indicator = new TAir_Form(state, &form);
    w->pointChart = new T_3D_Chart_Form(state, &form);
    w->chartAlone = new TChart_Alone_Form(state, platform.settings, &form);
    new ChannelTitleFeed(state.pipeline, w->chartAlone);
    w->spectrum = new TSpectrum_Form(state, platform, &form);
    for (FrameListener* l :
         std::initializer_list<FrameListener*>{w->cube, w->indicator, w->pointChart, w->chartAlone, w->spectrum})
        state.live.addListener(l);

    form.links().setDialogs(platform.dialogs);  // made after the main window, their parent
    if (platform.dialogs && platform.screen) {
        auto* host = new MainWindowHost(form);
        w->files = new SaveLoadController(state, *host, *platform.dialogs, *platform.screen, &form);
        QObject::connect(w->files, &QObject::destroyed, [host] { delete host; });
    }

    if (platform.links) {
        w->web = new WebFeed(state.feed, platform.feedBase, {}, &form);
        w->links = new StatusLinks(form.URLLabel1, form.URLLabel2, state.feed, *platform.links, 5000, &form);
        if (platform.messages) {
            // The browser draws through the GPU too: a top level of its own, like the cube.
            w->resources = new TRes_Updata_Form(state.feed, *w->web, *platform.messages);
            w->web->setCheckPageLoader([res = w->resources](const QUrl& url) { res->loadCheckPage(url); });
        }
    }

    form.setWindows(w);
    if (w->web) {
        w->web->start(state.feed.FeedStatus);
        w->links->showNotice();
    }
}

}  // namespace wmx
