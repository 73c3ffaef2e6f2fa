// The channel-independent view and its title dialog, driven headless through the live model the
// way the main window feeds them.
#include "app/Settings.h"
#include "views/Chart_Alone.h"
#include "views/Set_Sub_Chart_Labels.h"
#include "views/SubBarChart.h"
#include "views/SubPlot.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace wmx;

namespace {

// Channel k (0-based) in frame f holds f*(k+1)*0.5-3. At frame 7 that is 0.5 for CH1 and 32 for
// CH10, and at frame 1 it is -2.5 for CH1, so the sign depends on the frame.
std::array<float, 10> frameValues(int frame)
{
    std::array<float, 10> v{};
    for (int k = 0; k < 10; ++k)
        v[std::size_t(k)] = float(frame) * (k + 1) * 0.5f - 3;
    return v;
}

// Fixture that owns the settings store, the app state and the form, and hooks the form to the live
// model as a listener so that perFrameUpdate reaches it the way the main window's feed does.
struct View {
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
    AppState state;
    std::unique_ptr<TChart_Alone_Form> form;

    explicit View(const QString& root = QString())
    {
        // An empty root falls back to the fixture's own temporary folder; tests that pre-seed
        // titles or block the store pass their own root.
        store = createFileSettingsStore(root.isEmpty() ? dir.path() : root);
        form = std::make_unique<TChart_Alone_Form>(state, store.get());
        state.live.addListener(form.get());
    }
    // The listener is removed in the destructor body, which runs before any member is destroyed,
    // so the live model is not left pointing at the form while the fixture is torn down.
    ~View() { state.live.removeListener(form.get()); }

    // Frames numbered on from the live model's count, each carrying `channels` values.
    void frames(int n, int channels = 10)
    {
        // Each frame is numbered from the live model's current count, so the values continue where
        // earlier calls stopped: after 60 frames the next one carries frameValues(61).
        for (int i = 0; i < n; ++i) {
            const auto v = frameValues(state.live.frameCount() + 1);
            // Only the first `channels` values are handed over; the rest of the array is ignored
            // by this call.
            state.live.perFrameUpdate(v.data(), channels);
        }
    }
    const SubChartModel& model() const { return form->model(); }
    // Bar values are collected as doubles so they compare directly with asBars of the float frame
    // values.
    std::vector<double> bars() const
    {
        std::vector<double> b;
        for (const auto& bar : model().bars())
            b.push_back(bar.value);
        return b;
    }
};

// Widens each float to double so a whole frame compares element by element with the bar values.
std::vector<double> asBars(const std::array<float, 10>& v)
{
    return std::vector<double>(v.begin(), v.end());
}

// Sends one key click per character with Key_unknown and the character as its text, so a line edit
// receives text that keyClicks cannot deliver.
void typeText(QWidget* w, const QString& text)
{
    // keyClicks aborts on characters beyond Latin-1
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

}  // namespace

TEST(ChannelView, WindowAndDialogTexts)
{
    View v;
    EXPECT_EQ(v.form->windowTitle(), "通道独立显示");
    EXPECT_EQ(SubBarChart::titleText(), "各通道数据直方图      (双击图表隐藏/显示标签)");
    EXPECT_EQ(v.form->size(), QSize(784, 482));
    QStringList items;
    // Separators are recorded as "-" so the menu order, separators included, is checked as a
    // single list; no item may start checked.
    for (QAction* a : v.form->Sub_Chart_PopupMenu->actions()) {
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        EXPECT_FALSE(a->isChecked());
    }
    EXPECT_EQ(items, QStringList({"暂停更新", "暂停各通道更新", "暂停直方图更新", "-", "通道标题设置", "-", "清空图表"}));
    for (QAction* a : {v.form->Sub_Chart_Pause_Item, v.form->Sub_Series_Pause_Item, v.form->Bar_Pause_Item})
        EXPECT_TRUE(a->isCheckable());

    TSet_Sub_Chart_Labels_Form* d = v.form->labelsForm();
    EXPECT_EQ(d->windowTitle(), "通道标题设置");
    EXPECT_EQ(d->size(), QSize(249, 156));
    EXPECT_EQ(d->Button1->text(), "- 恢复默认标题 -");
    for (int n = 1; n <= 10; ++n) {
        QLineEdit* e = d->LabeledEdit[std::size_t(n - 1)];
        EXPECT_EQ(d->EditLabel[std::size_t(n - 1)]->text(),
                  n == 10 ? QStringLiteral("CH10: ") : QStringLiteral("CH%1：").arg(n));
        // Odd channels sit in the left column at x 40 and even channels in the right column at x
        // 168, two per row, 27 px apart. For example CH5 is at (40, 54) and CH10 at (168, 108).
        EXPECT_EQ(e->geometry(), QRect(n % 2 ? 40 : 168, (n - 1) / 2 * 27, 81, 21)) << n;
        EXPECT_EQ(e->maxLength(), 15);
    }
}

TEST(ChannelView, OpeningTwiceBringsTheSameWindowToTheFront)
{
    View v;
    // channelViewOpen follows the form's visibility: it is false before the first showOrRaise,
    // true after it, and false again after close.
    EXPECT_FALSE(v.state.channelViewOpen);
    v.form->showOrRaise();
    EXPECT_TRUE(v.form->isVisible());
    EXPECT_TRUE(v.state.channelViewOpen);

    QWidget other;  // another window comes in front
    other.show();
    other.activateWindow();
    QApplication::processEvents();
    v.form->showOrRaise();
    QApplication::processEvents();
    EXPECT_TRUE(v.form->isVisible());
    // The second showOrRaise must bring the existing form back in front of the other window, not
    // just leave it visible.
    EXPECT_EQ(QApplication::activeWindow(), v.form.get());
    int views = 0;
    // Counting the top-level TChart_Alone_Form widgets shows that raising again did not create a
    // second view.
    for (QWidget* w : QApplication::topLevelWidgets())
        views += qobject_cast<TChart_Alone_Form*>(w) != nullptr;
    EXPECT_EQ(views, 1);

    // closing hides and keeps what is shown
    v.frames(5);
    v.form->close();
    EXPECT_FALSE(v.form->isVisible());
    EXPECT_FALSE(v.state.channelViewOpen);
    // Closing only hides the form: the five points stay in the model and are still there once the
    // form is shown again.
    EXPECT_EQ(v.model().pointCount(), 5u);
    v.form->showOrRaise();
    EXPECT_TRUE(v.state.channelViewOpen);
    EXPECT_EQ(v.model().pointCount(), 5u);
}

TEST(ChannelView, FedOnlyWhileOpenAndContinuesAfterAGap)
{
    View v;
    v.frames(20);  // never opened
    // Frames fed before the first showOrRaise leave the model empty, and all ten bars stay at
    // zero.
    EXPECT_EQ(v.model().pointCount(), 0u);
    EXPECT_EQ(v.bars(), std::vector<double>(10, 0.0));

    v.form->showOrRaise();
    v.frames(10);  // frames 21 ... 30
    v.form->close();
    v.frames(40);  // 31 ... 70 unseen
    v.form->showOrRaise();
    v.frames(3);   // 71 ... 73
    // Ten frames before the close plus three after it give 13 points; the 40 frames in between are
    // never stored.
    EXPECT_EQ(v.model().pointCount(), 13u);
    const auto s = v.model().visible(0, 1000);
    // The gap from 31 to 70 splits the points into two stretches, which start at frames 21 and 71.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].x, 21);
    EXPECT_EQ(s[1].x, 71);
    // The window ends at the last frame, 73, and spans 50 frames, so its low edge is 73-50 = 23.
    EXPECT_EQ(v.form->Plot[0]->xLow(), 23);
}

TEST(ChannelView, BarsFollowTheLatestValues)
{
    View v;
    v.form->showOrRaise();
    v.frames(7);
    // At frame 7 every value is positive, from 0.5 for CH1 up to 32 for CH10, so the bars rise
    // from left to right.
    EXPECT_EQ(v.bars(), asBars(frameValues(7)));
    EXPECT_EQ(v.bars(), asBars(v.state.live.channelValues()));
    // drawn heights grow with the values (all positive at frame 7, rising with the channel)
    for (int i = 1; i < 10; ++i)
        EXPECT_GT(v.form->Chart_ST->barRect(i).height(), v.form->Chart_ST->barRect(i - 1).height()) << i;

    // a frame carrying only CH1: every plot gets a point, the others repeat their last value
    const float one = 1234.5f;
    // A frame carrying a single value updates only CH1's bar, but the frame count still advances
    // to 8.
    v.state.live.perFrameUpdate(&one, 1);
    auto expect = frameValues(7);
    expect[0] = one;
    EXPECT_EQ(v.bars(), asBars(expect));
    for (int n = 1; n <= 10; ++n) {
        const Trace& t = v.model().plot(n).trace;
        // Every plot gains its eighth point; channels without a new value repeat their frame-7
        // value.
        ASSERT_EQ(t.size(), 8u);
        EXPECT_EQ(t.at(7), expect[std::size_t(n - 1)]) << n;
        // The new point is labelled with frame number 8, the live model's count after this update.
        EXPECT_EQ(t.labelAt(7), 8);
    }
    const auto& bars = v.model().bars();
    for (int i = 0; i < 10; ++i) {
        // Bars and plots take their colours from kChannelColours by channel index, so bar i and
        // plot i+1 share a colour.
        EXPECT_EQ(bars[std::size_t(i)].colour, kChannelColours[std::size_t(i)]);
        EXPECT_EQ(v.model().plot(i + 1).colour, kChannelColours[std::size_t(i)]);
    }
}

TEST(ChannelView, FiftyFrameWindowMoves)
{
    View v;
    v.form->showOrRaise();
    struct Check {
        int frame;
        double xLow;
    };
    // Up to frame 50 the window stays at 0..50. After that its low edge is frame-50, so frame 51
    // gives 1 and frame 120 gives 70.
    for (const Check c : {Check{30, 0}, Check{50, 0}, Check{51, 1}, Check{120, 70}}) {
        // Only the frames still missing up to c.frame are fed, so each check builds on the one
        // before.
        v.frames(c.frame - v.state.live.frameCount());
        for (SubPlot* p : v.form->Plot) {
            EXPECT_EQ(p->xLow(), c.xLow) << c.frame;
            EXPECT_EQ(p->xHigh(), c.xLow + 50) << c.frame;
        }
    }
    // the vertical range follows what is in the window
    const ValueRange y = v.form->Plot[3]->yRange();
    // CH4 rises by 2 per frame, so over the window 70..120 its lowest value is at frame 70 (137)
    // and its highest at frame 120 (237).
    EXPECT_EQ(y.lo, frameValues(70)[3]);
    EXPECT_EQ(y.hi, frameValues(120)[3]);
}

TEST(ChannelView, PauseItems)
{
    struct Case {
        // The member pointer lets one loop trigger each of the three pause actions on a fresh
        // form.
        QAction* TChart_Alone_Form::*item;
        bool barsMove, plotsMove;
    };
    const Case cases[] = {
        {&TChart_Alone_Form::Bar_Pause_Item, false, true},
        {&TChart_Alone_Form::Sub_Series_Pause_Item, true, false},
        {&TChart_Alone_Form::Sub_Chart_Pause_Item, false, false},
    };
    for (const Case& c : cases) {
        // A new View per case keeps one pause case from affecting the next.
        View v;
        v.form->showOrRaise();
        // After 60 frames the window is 10..60; this is the baseline each pause is measured
        // against.
        v.frames(60);
        (v.form.get()->*c.item)->trigger();
        EXPECT_TRUE((v.form.get()->*c.item)->isChecked());
        v.frames(10);
        // Paused bars stay at frame 60's values while the live count moves on to 70.
        EXPECT_EQ(v.bars(), asBars(frameValues(c.barsMove ? 70 : 60)));
        EXPECT_EQ(v.model().pointCount(), c.plotsMove ? 70u : 60u);
        // Plots that keep moving show the window 20..70; paused plots stay at 10..60 and skip
        // frames 61 to 70.
        EXPECT_EQ(v.form->Plot[0]->xLow(), c.plotsMove ? 20 : 10);
        (v.form.get()->*c.item)->trigger();  // unchecked: both follow again
        v.frames(1);
        EXPECT_EQ(v.bars(), asBars(frameValues(71)));
        // After un-pausing, frame 71 reaches both the bars and the plots, and the plot's last
        // point carries label 71 even when frames 61 to 70 were skipped.
        EXPECT_EQ(v.model().plot(1).trace.labelAt(v.model().pointCount() - 1), 71);
    }
    // the pause of everything wins over the other two
    View v;
    v.form->showOrRaise();
    v.frames(3);
    v.form->Sub_Chart_Pause_Item->trigger();
    // The model's revision counter stays the same across the three frames that follow, so with
    // this pause no update reaches the model at all.
    const auto revision = v.model().revision();
    v.frames(3);
    EXPECT_EQ(v.model().revision(), revision);
}

TEST(ChannelView, ClearFromEitherSide)
{
    // After a clear there are ten zero-valued bars labelled CH1 to CH10, no points, and every
    // plot's window is back at 0..50.
    auto expectCleared = [](const View& v) {
        ASSERT_EQ(v.model().bars().size(), 10u);
        EXPECT_EQ(v.bars(), std::vector<double>(10, 0.0));
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(v.model().bars()[std::size_t(i)].label, QStringLiteral("CH%1").arg(i + 1));
        EXPECT_EQ(v.model().pointCount(), 0u);
        for (SubPlot* p : v.form->Plot) {
            EXPECT_EQ(p->xLow(), 0);
            EXPECT_EQ(p->xHigh(), 50);
        }
    };
    {  // the main chart's clear empties the view and restarts the count
        View v;
        v.form->showOrRaise();
        v.frames(80);
        v.state.live.clearChart();
        expectCleared(v);
        // The main chart's clear also resets the live frame count, so the next frame is plotted at
        // x = 1.
        EXPECT_EQ(v.state.live.frameCount(), 0);
        v.frames(1);
        EXPECT_EQ(v.model().visible(0, 50).at(0).x, 1);
    }
    {  // the view's own "清空图表" leaves the main chart and its count alone
        View v;
        v.form->showOrRaise();
        v.frames(500);
        v.form->Clear_All_Sub_Chart_Item->trigger();
        expectCleared(v);
        // The view's own clear leaves the live count at 500 and the main chart's trace at 500
        // points.
        EXPECT_EQ(v.state.live.frameCount(), 500);
        EXPECT_EQ(v.state.live.trace(0).size(), 500u);
        v.frames(1);
        // The next frame is numbered 501, so the window's low edge is 501-50 = 451, and the model
        // holds just that one point.
        EXPECT_EQ(v.form->Plot[9]->xLow(), 451);
        EXPECT_EQ(v.model().pointCount(), 1u);
    }
}

TEST(ChannelView, DoubleClickTogglesValueMarks)
{
    View v;
    v.form->showOrRaise();
    // Value marks start hidden, and each double-click on the bar chart flips them.
    EXPECT_FALSE(v.model().marksVisible());
    QTest::mouseDClick(v.form->Chart_ST, Qt::LeftButton);
    EXPECT_TRUE(v.model().marksVisible());
    QTest::mouseDClick(v.form->Chart_ST, Qt::LeftButton);
    EXPECT_FALSE(v.model().marksVisible());
}

TEST(ChannelView, MarkTexts)
{
    // Mark texts use thousands separators and at most three decimals, and drop trailing zeros.
    // 999.9996 rounds to "1,000", -0.0004 rounds to plain "0" without a sign, and NaN and the
    // infinities get fixed words.
    const std::pair<double, const char*> cases[] = {
        {0, "0"},         {1234.5, "1,234.5"},   {-0.0004, "0"},           {-1234567.891, "-1,234,567.891"},
        {0.1, "0.1"},     {999.9996, "1,000"},   {100, "100"},             {-12.25, "-12.25"},
        {NAN, "NaN"},     {INFINITY, "INF"},     {-INFINITY, "-INF"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(barMarkText(v), QString::fromUtf8(text)) << v;
}

TEST(ChannelView, ResizeRuleOnOddSizes)
{
    View v;
    v.form->showOrRaise();
    QApplication::processEvents();
    struct Case {
        int width, height, row, left, right;
    };
    // Row heights follow subPlotLayout: 403/5 = 80.6 gives 81, and 402/5 = 80.4 gives 80. A width
    // of 787 splits into 393 on the left and 394 on the right.
    const Case cases[] = {{787, 403, 81, 393, 394}, {785, 405, 81, 392, 392}, {786, 402, 80, 393, 393}};
    for (const Case& c : cases) {
        v.form->Chart_Panel_A->resize(c.width, c.height);
        const int h = c.height;
        // Rows are stacked up from the bottom edge, so with a row height of 81 and a height of 403
        // the top row starts at y = -2.
        for (int r = 0; r < 5; ++r) {
            // Panel_B ... Panel_A from the top, stacked on the bottom edge
            EXPECT_EQ(v.form->Rows[std::size_t(r)]->geometry(), QRect(0, h - (5 - r) * c.row, c.width, c.row));
        }
        for (int n = 1; n <= 10; ++n) {
            const SubPlot* p = v.form->Plot[std::size_t(n - 1)];
            EXPECT_EQ(p->parentWidget(), v.form->Rows[std::size_t((n - 1) / 2)]);
            // Odd plots fill the left part of their row from x 0. Even plots are right-aligned, so
            // for a width of 787 the right plot starts at 787-394 = 393.
            const QRect expect = n % 2 ? QRect(0, 0, c.left, c.row) : QRect(c.width - c.right, 0, c.right, c.row);
            EXPECT_EQ(p->geometry(), expect) << c.width << "x" << c.height << " plot " << n;
        }
    }
    EXPECT_EQ(v.form->Rows[0]->objectName(), "Panel_B");
    EXPECT_EQ(v.form->Rows[4]->objectName(), "Panel_A");
    // moving the splitter resizes the panel and lays the plots out again
    const int before = v.form->Plot[0]->height();
    // The second size goes to Chart_Panel_A, and its 177 px split into five rows gives plots 35 px
    // tall.
    v.form->Splitter1->setSizes({300, 177});
    EXPECT_EQ(v.form->Chart_Panel_A->height(), 177);
    EXPECT_EQ(v.form->Plot[0]->height(), 35);  // 35.4
    EXPECT_NE(v.form->Plot[0]->height(), before);
}

TEST(ChannelView, RepaintIsCoalesced)
{
    View v;
    v.form->showOrRaise();
    QApplication::processEvents();
    // Flushing the repaint queued by showing the form lets the paint counters start from a settled
    // state.
    v.form->flushRepaint();
    QApplication::processEvents();
    std::vector<int> before;
    for (SubPlot* p : v.form->Plot)
        before.push_back(p->paintCount());
    const int barsBefore = v.form->Chart_ST->paintCount();

    v.frames(1000);  // nothing painted per frame
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(v.form->Plot[i]->paintCount(), before[i]);
    // The frames only mark a repaint as pending; nothing is painted until a flush.
    EXPECT_TRUE(v.form->repaintPending());
    v.form->flushRepaint();  // what the refresh timer does
    QApplication::processEvents();
    EXPECT_FALSE(v.form->repaintPending());
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(v.form->Plot[i]->paintCount(), before[i] + 1) << i;
    EXPECT_EQ(v.form->Chart_ST->paintCount(), barsBefore + 1);

    // a grab draws the traces in their colours on black
    const QImage img = v.form->Plot[0]->grab().toImage();
    // Counts pixels of exactly 0xFF0000 in plot 1's grab; more than 50 shows that the trace was
    // drawn in its colour.
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            red += img.pixelColor(x, y) == QColor(0xFF0000);
    EXPECT_GT(red, 50);
}

TEST(ChannelView, TitlesStoredRestoredAndDefaulted)
{
    QTemporaryDir root;
    {
        auto s = createFileSettingsStore(root.path());
        ASSERT_TRUE(s->open());
        // Only CH4 is pre-seeded, so the other nine titles must come from the defaults.
        s->writeString("CH4-Title", "油压");
        ASSERT_TRUE(s->close());
    }
    {
        View v(root.path());
        TSet_Sub_Chart_Labels_Form* d = v.form->labelsForm();
        for (int n = 1; n <= 10; ++n) {
            // Titles missing from the store fall back to "CH<n>", both on the plots and in the
            // dialog's edits.
            const QString expect = n == 4 ? QStringLiteral("油压") : QStringLiteral("CH%1").arg(n);
            EXPECT_EQ(v.form->Plot[std::size_t(n - 1)]->titleText(), expect);
            EXPECT_EQ(d->LabeledEdit[std::size_t(n - 1)]->text(), expect);
        }
        // After the view has loaded, the store holds all ten titles, the defaults included.
        auto s = createFileSettingsStore(root.path());
        ASSERT_TRUE(s->open());
        for (int n = 1; n <= 10; ++n)
            EXPECT_EQ(s->readString(settings::channelTitle(n)),
                      n == 4 ? QStringLiteral("油压") : QStringLiteral("CH%1").arg(n));
        s->close();

        // typing renames the plot at once; at most fifteen characters
        d->show();
        QLineEdit* e3 = d->LabeledEdit[2];
        e3->clear();
        // The edit's maximum of 15 characters cuts "Pressure-left-front" to "Pressure-left-f", and
        // the plot takes the cut text while it is typed.
        QTest::keyClicks(e3, "Pressure-left-front");
        EXPECT_EQ(v.form->Plot[2]->titleText(), "Pressure-left-f");
        QLineEdit* e7 = d->LabeledEdit[6];
        e7->clear();
        typeText(e7, QStringLiteral("左前轮胎温度"));
        EXPECT_EQ(v.form->Plot[6]->titleText(), "左前轮胎温度");
        d->close();  // every close stores all ten
    }
    {
        View v(root.path());
        EXPECT_EQ(v.form->Plot[2]->titleText(), "Pressure-left-f");
        EXPECT_EQ(v.form->Plot[3]->titleText(), "油压");
        EXPECT_EQ(v.form->Plot[6]->titleText(), "左前轮胎温度");
        EXPECT_EQ(v.form->labelsForm()->LabeledEdit[6]->text(), "左前轮胎温度");

        // restore the defaults and close through the menu item's modal run
        QTimer::singleShot(0, v.form.get(), [&v] {
            v.form->labelsForm()->Button1->click();
            v.form->labelsForm()->reject();  // Esc
        });
        v.form->Show_Sub_Chart_Set_Item->trigger();
        for (int n = 1; n <= 10; ++n) {
            EXPECT_EQ(v.form->Plot[std::size_t(n - 1)]->titleText(), QStringLiteral("CH%1").arg(n));
            EXPECT_EQ(v.form->labelsForm()->LabeledEdit[std::size_t(n - 1)]->text(), QStringLiteral("CH%1").arg(n));
        }
    }
    // Closing with Esc after restoring the defaults still writes all ten default titles to the
    // store.
    auto s = createFileSettingsStore(root.path());
    ASSERT_TRUE(s->open());
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(s->readString(settings::channelTitle(n)), QStringLiteral("CH%1").arg(n));
}

TEST(ChannelView, LongStoredTitleIsKeptWhole)
{
    QTemporaryDir root;
    // This title is longer than the 15 characters the edits allow when typing.
    const QString longTitle = QStringLiteral("A title longer than fifteen");
    {
        auto s = createFileSettingsStore(root.path());
        ASSERT_TRUE(s->open());
        s->writeString("CH1-Title", longTitle);
        ASSERT_TRUE(s->close());
    }
    View v(root.path());
    EXPECT_EQ(v.form->Plot[0]->titleText(), longTitle);
    v.form->labelsForm()->show();
    v.form->labelsForm()->close();  // opened and closed without typing: nothing is cut off
    // Showing and closing the dialog without typing leaves the long title whole, on the plot and
    // in the store.
    EXPECT_EQ(v.form->Plot[0]->titleText(), longTitle);
    auto s = createFileSettingsStore(root.path());
    ASSERT_TRUE(s->open());
    EXPECT_EQ(s->readString("CH1-Title"), longTitle);
}

TEST(ChannelView, TitlesWithoutAUsableStore)
{
    QTemporaryDir dir;
    // A plain file takes the place of the settings folder, so the store cannot be used there.
    const QString blocker = dir.filePath("not-a-folder");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    View v(blocker);
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(v.form->Plot[std::size_t(n - 1)]->titleText(), QStringLiteral("CH%1").arg(n));
    v.form->labelsForm()->show();
    v.form->labelsForm()->LabeledEdit[0]->setText("x");
    v.form->labelsForm()->close();
    EXPECT_FALSE(v.form->labelsForm()->isVisible());
    // Without a usable store, editing still renames the plot and the dialog still closes.
    EXPECT_EQ(v.form->Plot[0]->titleText(), "x");
    // The blocking file stays empty, so nothing was written into it.
    EXPECT_EQ(QFileInfo(blocker).size(), 0);
}
