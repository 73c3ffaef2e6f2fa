#include "display/LiveModel.h"
#include "measure/Data_Info.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace wmx;

namespace {

// Frame i carries 100·k + i on channel k (k from 1).
void feed(LiveModel &live, int frames, int channels = kChannels) {
    const int start = live.frameCount();
    for (int i = start; i < start + frames; ++i) {
        float v[kChannels];
        for (int k = 0; k < kChannels; ++k)
            v[k] = float(100 * (k + 1) + i);
        live.perFrameUpdate(v, channels);
    }
}

QStringList lines(const TData_Info_Form &f) {
    return f.Info_Show_Box->toPlainText().split(QLatin1Char('\n'));
}

// Sleeps in the event loop (a spinning wait would take the core from the worker).
bool settle(TData_Info_Form &f) {
    const QDeadlineTimer deadline(20000);
    QTimer wake;
    wake.start(20);
    while (f.reportPending() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return !f.reportPending();
}

} // namespace

TEST(DataInfo, LayoutAndFirstReportOnAnEmptyChart) {
    LiveModel live;
    TData_Info_Form f(live);
    EXPECT_EQ(f.windowTitle(), "Data Info");
    EXPECT_EQ(f.size(), QSize(208, 246));
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    EXPECT_EQ(f.Data_S_Label->text(), "数据来源：");
    EXPECT_TRUE(f.Data_S_Label->font().bold());
    EXPECT_EQ(f.Refresh_Info_Button->text(), "刷新");
    EXPECT_EQ(f.Refresh_Info_Button->geometry(), QRect(133, 1, 75, 20));
    EXPECT_EQ(f.Data_S_Box->geometry(), QRect(68, 1, 60, 20));
    EXPECT_EQ(f.Info_Show_Box->geometry(), QRect(0, 23, 210, 222));
    EXPECT_TRUE(f.Info_Show_Box->isReadOnly());
    EXPECT_FALSE(f.Data_S_Box->isEditable());
    EXPECT_EQ(f.Data_S_Box->maxVisibleItems(), 8);
    QStringList items;
    for (int i = 0; i < f.Data_S_Box->count(); ++i)
        items << f.Data_S_Box->itemText(i);
    EXPECT_EQ(items, QStringList({"CH1", "CH2", "CH3", "CH4", "CH5", "CH6", "Ch7", "CH8", "CH9", "CH10"}));
    EXPECT_EQ(f.Data_S_Box->currentIndex(), 0);
    EXPECT_FALSE(f.isVisible()); // created hidden

    // Made at creation, for CH1 of the still empty chart.
    EXPECT_EQ(lines(f),
              QStringList({"Number of values: 0", "Maximum value: 0", "Minimum value: 0", "", "Range: 0", "",
                           "Average: 0", "Median: 0", "Mode: 0", "Std. Deviation: 0", "Variance: 0",
                           "Root Mean Square: 0", "Correlation: 1", "Skewness: 0", "Kurtosis: 0"}));
}

TEST(DataInfo, ChoosingAChannelReportsThatChannel) {
    LiveModel live;
    feed(live, 50);
    TData_Info_Form f(live);
    f.showModeless();
    EXPECT_EQ(lines(f).value(1), "Maximum value: 149 at position 49");

    // The seventh item, spelled "Ch7", is the seventh channel; picked with the keyboard.
    f.Data_S_Box->setFocus();
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(f.Data_S_Box, Qt::Key_Down);
    ASSERT_EQ(f.Data_S_Box->currentText(), "Ch7");
    EXPECT_EQ(lines(f).mid(0, 3), QStringList({"Number of values: 50", "Maximum value: 749 at position 49",
                                               "Minimum value: 700 at position 0"}));
    EXPECT_EQ(lines(f).value(6), "Average: 724.5");

    f.Data_S_Box->setCurrentIndex(9);
    EXPECT_EQ(lines(f).value(2), "Minimum value: 1,000 at position 0");
}

TEST(DataInfo, ReportIsASnapshotUntilRefresh) {
    LiveModel live;
    feed(live, 10);
    TData_Info_Form f(live);
    f.showModeless();
    const QStringList before = lines(f);
    EXPECT_EQ(before.value(0), "Number of values: 10");

    feed(live, 5);
    QCoreApplication::processEvents();
    EXPECT_EQ(lines(f), before);

    // Closing hides; showing again keeps the old report.
    f.close();
    EXPECT_FALSE(f.isVisible());
    f.showModeless();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(lines(f), before);

    QTest::mouseClick(f.Refresh_Info_Button, Qt::LeftButton);
    EXPECT_EQ(lines(f).value(0), "Number of values: 15");
    EXPECT_EQ(lines(f).value(1), "Maximum value: 114 at position 14");
}

TEST(DataInfo, SeparatorsFollowTheLocale) {
    LiveModel live;
    const float v[1] = {2500.5f};
    live.perFrameUpdate(v, 1);
    TData_Info_Form f(live);
    f.setLocale(QLocale(QLocale::German));
    f.Refresh_Info_Button->click();
    EXPECT_EQ(lines(f).value(1), "Maximum value: 2.500,5 at position 0");
    f.setLocale(QLocale(QLocale::English));
    f.Refresh_Info_Button->click();
    EXPECT_EQ(lines(f).value(1), "Maximum value: 2,500.5 at position 0");
}

// A long trace is reduced off the user-interface thread on a copy taken at the click: the window
// keeps handling events, and frames that arrive meanwhile are not in the report.
TEST(DataInfo, LongTraceIsReducedOnACopyWhileTheWindowRuns) {
    LiveModel live;
    const int n = int(TData_Info_Form::kInlinePoints) * 3;
    feed(live, n);
    TData_Info_Form f(live);
    f.showModeless();

    f.Refresh_Info_Button->click();
    EXPECT_TRUE(f.reportPending());
    EXPECT_TRUE(f.Info_Show_Box->toPlainText().isEmpty());
    feed(live, 1000); // the chart goes on while the report is made
    ASSERT_TRUE(settle(f));
    EXPECT_EQ(lines(f).value(0), QStringLiteral("Number of values: %1").arg(n));
    EXPECT_EQ(lines(f).value(1), QStringLiteral("Maximum value: %1 at position %2")
                                     .arg(QLocale(QLocale::English).toString(100 + n - 1))
                                     .arg(n - 1));
}

// Only the newest request is shown, whichever finishes first.
TEST(DataInfo, NewestRequestWins) {
    LiveModel live;
    const int n = int(TData_Info_Form::kInlinePoints) * 2;
    feed(live, n);
    TData_Info_Form f(live);
    f.showModeless();
    const QString lastMin = QStringLiteral("Minimum value: %1 at position 0");
    const QLocale en(QLocale::English);

    // Three long requests in a row: one runs, one waits and is replaced by the third.
    f.Data_S_Box->setCurrentIndex(1);
    f.Data_S_Box->setCurrentIndex(2);
    f.Data_S_Box->setCurrentIndex(3);
    ASSERT_TRUE(settle(f));
    EXPECT_EQ(lines(f).value(2), lastMin.arg(en.toString(400)));

    // A long request overtaken by a short one: the short one's report stays.
    LiveModel mixed;
    feed(mixed, 3);
    feed(mixed, n, 1);        // only CH1 grows long
    TData_Info_Form g(mixed); // CH1 at creation, on the worker
    ASSERT_TRUE(g.reportPending());
    g.Data_S_Box->setCurrentIndex(1);
    EXPECT_EQ(lines(g).value(0), "Number of values: 3");
    ASSERT_TRUE(settle(g));
    EXPECT_EQ(lines(g).value(0), "Number of values: 3");

    // Destroying the window while a report runs waits for the worker and drops its result.
    {
        TData_Info_Form h(live);
        h.Refresh_Info_Button->click();
        EXPECT_TRUE(h.reportPending());
    }
    QCoreApplication::processEvents();
}
