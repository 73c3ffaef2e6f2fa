/*
 * Tests the save commands (Menu_Save_ItemClick, Quick_Save_Data, Quick_Screen_Capture) through the
 * Commands fixture, and the toolkit-backed dialog and screen-capture classes. The fixture's
 * scripted dialogs take one queued answer per request, and a request with no answer left behaves
 * as a cancel. A recording host collects messages, notices, message boxes and stay-on-top
 * releases. Proposed file names are a fixed stem stamped by the fixture's clock, plus a count. The
 * save-as count and the quick-save count are separate: the first counts every dialog opened, the
 * second is shared by quick save and screen capture.
 */
#include "SaveLoadFixture.h"

#include "files/ChannelDataFile.h"
#include "files/TextListing.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>

#include <gtest/gtest.h>

using namespace wmx;
using namespace wmx::test;

TEST(SaveDialog, ProposesCountedStemsWithCsvFirstAndTheLastTypeAfterwards)
{
    Commands t;
    t.frames(5);
    t.c->Menu_Save_ItemClick();  // cancelled
    t.c->Menu_Save_ItemClick();  // cancelled again
    // Both cancelled dialogs still advanced the count, so the second request proposes -2.
    ASSERT_EQ(t.dialogs.saveRequests.size(), 2u);
    const SaveDialogRequest& first = t.dialogs.saveRequests[0];
    EXPECT_EQ(first.title, "保存通道数据");
    EXPECT_EQ(first.types,
              QStringList({"文本文件(.txt)", "文本表格(.csv)", "BMP图片(.bmp)", "JPG图片(.jpg)", "PNG图片(.png)"}));
    EXPECT_EQ(first.patterns, QStringList({"*.txt", "*.csv", "*.bmp", "*.jpg", "*.png"}));
    // selectedType is an index into types, so 1 preselects CSV.
    EXPECT_EQ(first.selectedType, 1);
    EXPECT_EQ(first.proposedName, "Wavemonix-OutPut[26-12-13 09_07]-1");
    EXPECT_EQ(t.dialogs.saveRequests[1].proposedName, "Wavemonix-OutPut[26-12-13 09_07]-2");
    EXPECT_TRUE(t.host.messageBoxes.isEmpty());
    // A cancelled dialog writes nothing.
    EXPECT_TRUE(QDir(t.tmp.path()).entryList(QDir::Files).isEmpty());

    // The type chosen last is offered next time; the count goes on.
    t.dialogs.saveAnswers.push_back(SaveDialogAnswer{t.tmp.path() + "/run", int(SaveType::Bmp)});
    t.c->Menu_Save_ItemClick();
    t.c->Menu_Save_ItemClick();
    // The third request used the BMP answer. The fourth finds no answer and cancels, yet it
    // preselects BMP and proposes -4, and the count reaches 4 with two of the four dialogs
    // cancelled.
    EXPECT_EQ(t.dialogs.saveRequests[3].selectedType, int(SaveType::Bmp));
    EXPECT_EQ(t.dialogs.saveRequests[3].proposedName, "Wavemonix-OutPut[26-12-13 09_07]-4");
    EXPECT_EQ(t.c->saveAsCount(), 4);
}

TEST(SaveDialog, EachTypeWritesItsFileWithTheTypesExtension)
{
    // Each case gives the expected file name after the extension is added to "run", and whether
    // the done message box appears. Only the text types show one.
    struct {
        SaveType type;
        const char* file;
        bool doneMessage;
    } cases[] = {
        {SaveType::Text, "run.txt", true},  {SaveType::Csv, "run.csv", true},  {SaveType::Bmp, "run.bmp", false},
        {SaveType::Jpeg, "run.jpg", false}, {SaveType::Png, "run.png", false},
    };
    for (const auto& c : cases) {
        Commands t;
        t.frames(300, 3);
        t.dialogs.saveAnswers.push_back(SaveDialogAnswer{t.tmp.path() + "/run", int(c.type)});
        t.c->Menu_Save_ItemClick();
        const QString path = t.tmp.path() + "/" + c.file;
        ASSERT_TRUE(QFileInfo(path).isFile()) << c.file;
        // Exactly one file must exist, so no temporary or extra file is left beside the saved one.
        EXPECT_EQ(QDir(t.tmp.path()).entryList(QDir::Files).size(), 1) << c.file;
        EXPECT_EQ(t.host.messageBoxes, c.doneMessage ? QStringList{"数据保存完毕！"} : QStringList{}) << c.file;
        EXPECT_TRUE(t.host.messages.isEmpty()) << t.host.messages.join('|').toStdString();
        const QByteArray bytes = readFile(path);
        if (c.type == SaveType::Text) {
            // The text listing takes the fixture's current time, so the expected bytes are built
            // with the same t.now.
            EXPECT_EQ(bytes, QByteArray::fromStdString(textListing(t.state.live.traces(), t.now)));
        } else if (c.type == SaveType::Csv) {
            EXPECT_EQ(bytes, QByteArray::fromStdString(channelDataText(t.state.live.traces())));
        } else {
            QImageReader r(path);
            // Indexed by the SaveType value, whose order matches the dialog's type list. The two
            // empty entries belong to the text types, which never reach this branch.
            const char* formats[] = {"", "", "bmp", "jpeg", "png"};
            EXPECT_EQ(r.format(), formats[int(c.type)]) << c.file;
            const QImage img = r.read();
            ASSERT_FALSE(img.isNull()) << c.file;
            EXPECT_EQ(img.size(), t.host.chart.size()) << c.file;
            // The chart as it was drawn during the dialog (readouts hidden); JPEG at quality 100
            // stays within a few levels of it.
            t.host.setReadoutsHidden(true);
            const QImage ref = renderWidgetImage(&t.host.chart);
            // Converted to RGB32 so pixel values compare channel by channel with the reference,
            // whatever format the reader returned.
            const QImage got = img.convertToFormat(QImage::Format_RGB32);
            double diff = 0;
            for (int y = 0; y < ref.height(); ++y)
                for (int x = 0; x < ref.width(); ++x) {
                    const QRgb a = ref.pixel(x, y), b = got.pixel(x, y);
                    diff +=
                        std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
                }
            // The result is the mean absolute difference per colour channel. For example, if every
            // pixel differs by 3 in red only, the sum is 3·w·h, and dividing by 3·w·h gives 1.0,
            // under the JPEG bound of 2.0. The lossless types must match exactly.
            diff /= 3.0 * ref.width() * ref.height();
            EXPECT_LT(diff, c.type == SaveType::Jpeg ? 2.0 : 1e-9) << c.file;
        }
    }
}

TEST(SaveDialog, ImagesMatchTheChartAsDrawnAndPngIsCompressedHardest)
{
    Commands t;
    t.frames(2000, 4);
    // An odd size, so the saved image must follow the widget's real size.
    t.host.chart.resize(517, 263);
    // Both answers reuse the stem "a", giving a.png and a.bmp from two consecutive saves.
    t.dialogs.saveAnswers.push_back(SaveDialogAnswer{t.tmp.path() + "/a", int(SaveType::Png)});
    t.dialogs.saveAnswers.push_back(SaveDialogAnswer{t.tmp.path() + "/a", int(SaveType::Bmp)});
    t.c->Menu_Save_ItemClick();
    t.c->Menu_Save_ItemClick();
    const QImage png(t.tmp.path() + "/a.png"), bmp(t.tmp.path() + "/a.bmp");
    ASSERT_EQ(png.size(), QSize(517, 263));
    ASSERT_EQ(bmp.size(), QSize(517, 263));
    // Both lossless: the same pixels. The readouts were hidden while the picture was taken.
    EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32), bmp.convertToFormat(QImage::Format_RGB32));
    t.host.setReadoutsHidden(true);
    EXPECT_EQ(renderWidgetImage(&t.host.chart), bmp.convertToFormat(QImage::Format_RGB32));
    // Strongest compression: no larger than the same picture written by the default setting.
    QByteArray defaultPng;
    QBuffer b(&defaultPng);
    b.open(QIODevice::WriteOnly);
    png.save(&b, "png");
    EXPECT_LE(QFileInfo(t.tmp.path() + "/a.png").size(), defaultPng.size());
}

TEST(SaveDialog, PausesHidesReadoutsDuringTheDialogAndShowsThemAfterwards)
{
    struct {
        bool hiddenBefore;
        bool confirm;
    } cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
    for (const auto& c : cases) {
        Commands t;
        t.frames(10);
        t.host.setReadoutsHidden(c.hiddenBefore);
        bool hiddenDuring = false, pausedDuring = false;
        // The scripted dialog runs this while it is "open", recording what the command changed
        // before showing it.
        t.dialogs.whileSaveDialogOpen = [&] {
            hiddenDuring = t.state.live.readoutsHidden();
            pausedDuring = t.state.live.paused();
        };
        if (c.confirm)
            t.dialogs.saveAnswers.push_back(SaveDialogAnswer{t.tmp.path() + "/x", int(SaveType::Csv)});
        t.c->Menu_Save_ItemClick();
        EXPECT_TRUE(hiddenDuring);
        EXPECT_TRUE(pausedDuring);
        // Readouts come back even when they were hidden before the command; the save does not
        // restore the earlier choice.
        EXPECT_FALSE(t.state.live.readoutsHidden()) << c.hiddenBefore << c.confirm;
        EXPECT_TRUE(t.state.live.paused());  // stays paused
        // Stay-on-top is released once per command, whether the dialog is confirmed or cancelled.
        EXPECT_EQ(t.host.stayOnTopReleased, 1);
        EXPECT_EQ(QFileInfo(t.tmp.path() + "/x.csv").isFile(), c.confirm);
    }
}

TEST(SaveDialog, NoDataSaysSoAndOpensNoDialog)
{
    Commands t;
    t.c->Menu_Save_ItemClick();
    // With no data the command shows one message and opens no dialog, but still releases
    // stay-on-top once. It neither pauses nor counts.
    EXPECT_EQ(t.host.messages, QStringList{"没有数据可以保存！"});
    EXPECT_TRUE(t.dialogs.saveRequests.empty());
    EXPECT_EQ(t.host.stayOnTopReleased, 1);
    EXPECT_FALSE(t.state.live.paused());
    EXPECT_EQ(t.c->saveAsCount(), 0);
}

TEST(SaveDialog, AFailedWriteShowsTheReasonKeepsTheOldFileAndRestoresTheReadouts)
{
    Commands t;
    t.frames(10);
    // A folder whose name already ends in ".csv". The CSV answer targets it directly, and so does
    // the BMP answer, because its path keeps the extension it has.
    const QString folder = t.tmp.path() + "/taken.csv";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString old = t.write("old.txt", "earlier contents");
    t.dialogs.saveAnswers.push_back(SaveDialogAnswer{folder, int(SaveType::Csv)});
    // Parent folders that do not exist make the text and PNG writes fail.
    t.dialogs.saveAnswers.push_back(SaveDialogAnswer{t.tmp.path() + "/missing/dir/run", int(SaveType::Text)});
    t.dialogs.saveAnswers.push_back(SaveDialogAnswer{t.tmp.path() + "/missing/dir/run", int(SaveType::Png)});
    t.dialogs.saveAnswers.push_back(SaveDialogAnswer{folder, int(SaveType::Bmp)});  // has an extension: kept
    for (int i = 0; i < 4; ++i) {
        t.c->Menu_Save_ItemClick();
        ASSERT_EQ(t.host.messages.size(), i + 1);
        EXPECT_TRUE(t.host.messages.back().startsWith("保存失败：")) << t.host.messages.back().toStdString();
        // The prefix is five characters long, so a longer message carries a reason after it.
        EXPECT_GT(t.host.messages.back().size(), 5);
        EXPECT_FALSE(t.state.live.readoutsHidden());
    }
    EXPECT_TRUE(t.host.messageBoxes.isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // An unrelated file in the same folder survives every failed save.
    EXPECT_EQ(readFile(old), "earlier contents");
    // Failed saves still count, as cancelled ones do.
    EXPECT_EQ(t.c->saveAsCount(), 4);
}

TEST(QuickSave, WritesTheChannelFileIntoTheCreatedFolderWithANotice)
{
    Commands t;
    t.frames(7, 3);
    // The output folder is absent at first, and the quick save must create it.
    EXPECT_FALSE(QFileInfo::exists(t.state.outputDirectory));
    t.c->Quick_Save_Data();
    const QString csv = t.out("Wavemonix-OutPut[26-12-13 09_07]-1.csv");
    ASSERT_TRUE(QFileInfo(csv).isFile());
    EXPECT_TRUE(t.state.outputDirectoryExists);
    EXPECT_EQ(readFile(csv), QByteArray::fromStdString(channelDataText(t.state.live.traces())));
    EXPECT_EQ(t.host.notices, QStringList{"数据已保存在：" + t.state.outputDirectory + " 目录下"});
    // The quick save neither pauses nor touches readouts or stay-on-top.
    EXPECT_FALSE(t.state.live.paused());
    // Unlike the dialog save, it releases no stay-on-top.
    EXPECT_EQ(t.host.stayOnTopReleased, 0);
    EXPECT_TRUE(t.host.messages.isEmpty());
}

TEST(QuickSave, NoPointsMeansNoFileNoNoticeAndNoCount)
{
    Commands t;
    t.c->Quick_Save_Data();
    EXPECT_TRUE(QDir(t.state.outputDirectory).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(t.host.notices.isEmpty());
    EXPECT_TRUE(t.host.messages.isEmpty());
    // With no points the shared count stays at 0, so the next quick save would still use -1.
    EXPECT_EQ(t.c->quickSaveCount(), 0);
}

TEST(QuickSave, SaveThenCaptureShareTheCountAndALaterRunOverwritesNothing)
{
    Commands t;
    t.frames(4);
    t.c->Quick_Save_Data();
    t.c->Quick_Screen_Capture();
    const QString csv1 = t.out("Wavemonix-OutPut[26-12-13 09_07]-1.csv");
    // The capture takes -2 after the save's -1, since both share one count.
    const QString bmp2 = t.out("Wavemonix-OutPut[26-12-13 09_07]-2.bmp");
    ASSERT_TRUE(QFileInfo(csv1).isFile());
    ASSERT_TRUE(QFileInfo(bmp2).isFile());
    EXPECT_EQ(t.host.notices.last(), "图像已保存在：" + t.state.outputDirectory + " 目录下");
    ASSERT_EQ(t.screen.asked.size(), 1u);
    // The grab is asked for exactly the host window's frame rectangle.
    EXPECT_EQ(t.screen.asked[0], t.host.frame);
    const QImage shot(bmp2);
    EXPECT_EQ(shot.size(), t.host.frame.size());
    // The fixture's fake screen provides this colour, which shows the saved file holds the grabbed
    // pixels.
    EXPECT_EQ(shot.pixelColor(3, 3), QColor(10, 200, 30));

    // The program starts again within the same minute, with other data.
    const QByteArray csvBefore = readFile(csv1), bmpBefore = readFile(bmp2);
    // After a restart in the same minute the stem repeats, yet existing names are skipped. The
    // save lands on -2.csv, because only -1.csv was taken with that extension, and the capture on
    // -3.bmp, the next count. That makes four files in all.
    t.restart();
    t.frames(9);
    t.c->Quick_Save_Data();
    t.c->Quick_Screen_Capture();
    EXPECT_EQ(readFile(csv1), csvBefore);
    EXPECT_EQ(readFile(bmp2), bmpBefore);
    EXPECT_TRUE(QFileInfo(t.out("Wavemonix-OutPut[26-12-13 09_07]-2.csv")).isFile());
    EXPECT_TRUE(QFileInfo(t.out("Wavemonix-OutPut[26-12-13 09_07]-3.bmp")).isFile());
    EXPECT_EQ(QDir(t.state.outputDirectory).entryList(QDir::Files).size(), 4);
}

TEST(QuickSave, FolderThatCannotBeMadeOrAFailedGrabDoesNothingQuietly)
{
    Commands t;
    t.frames(4);
    // A plain file takes the name where the fixture's output folder would be made, so creating the
    // folder fails.
    t.write("Docs", "a file where the folder should be");
    t.c->Quick_Save_Data();
    t.c->Quick_Screen_Capture();
    EXPECT_TRUE(t.host.notices.isEmpty());
    EXPECT_TRUE(t.host.messages.isEmpty());
    // Capture gives up before asking for a grab when the folder cannot be made.
    EXPECT_TRUE(t.screen.asked.empty());
    EXPECT_FALSE(t.state.outputDirectoryExists);

    Commands u;
    // A second fixture, so the failed grab starts from a fresh count and an empty folder.
    u.screen.fail = true;
    u.c->Quick_Screen_Capture();
    EXPECT_EQ(u.screen.asked.size(), 1u);
    EXPECT_TRUE(u.host.notices.isEmpty());
    EXPECT_EQ(u.c->quickSaveCount(), 0);
    EXPECT_TRUE(QDir(u.state.outputDirectory).entryList(QDir::Files).isEmpty());
}

TEST(QuickSave, TheDefaultFolderIsUnderTheDocumentsFolder)
{
    AppState state;
    RecordingHost host(state);
    ScriptedDialogs dialogs;
    FakeScreen screen;
    SaveLoadController c(state, host, dialogs, screen);
    // The real default lies under the home folder and ends in the program's two nested folders.
    // The exists flag reflects the folder as it is found at construction.
    EXPECT_TRUE(state.outputDirectory.endsWith("/Tervane/Wavemonix/"));
    EXPECT_TRUE(state.outputDirectory.startsWith(QDir::homePath()));
    EXPECT_EQ(state.outputDirectoryExists, QFileInfo(state.outputDirectory).isDir());
}

TEST(ScreenCapture, TheToolkitGrabCoversTheAskedRectangle)
{
    QtScreenCapture capture;
    const QImage img = capture.grab(QRect(10, 20, 64, 48));
    // Headless platforms may return no pixels, so the test is skipped rather than failed.
    if (img.isNull())
        GTEST_SKIP() << "this platform gives no screen pixels";
    EXPECT_EQ(img.size(), QSize(64, 48));
    // An empty rectangle gives a null image instead of a grab.
    EXPECT_TRUE(capture.grab(QRect()).isNull());
}

namespace {
// Acts on the toolkit's file dialog once it is up.
void onFileDialog(std::function<void(QFileDialog*)> act)
{
    // The timer has no parent, so deleteLater frees it. It polls every 5 ms because askSavePath
    // runs a modal loop and returns only after the dialog closes, and the timer fires inside that
    // loop.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        // Stopping before act makes act run only once, even if act spins the event loop.
        timer->stop();
        timer->deleteLater();
        act(d);
    });
    timer->start();
}
}  // namespace

TEST(FileDialogs, TheToolkitDialogsShowTheRequestAndReturnTheChoice)
{
    QTemporaryDir tmp;
    // Creates an empty old.csv so the open dialog has a real file to select.
    QFile(tmp.path() + "/old.csv").open(QIODevice::WriteOnly);
    QtFileDialogs dialogs;
    SaveDialogRequest req;
    req.title = "保存通道数据";
    req.types = QStringList({"文本文件(.txt)", "文本表格(.csv)", "BMP图片(.bmp)"});
    req.patterns = QStringList({"*.txt", "*.csv", "*.bmp"});
    req.selectedType = 1;
    req.directory = tmp.path();
    req.proposedName = "Wavemonix-OutPut[26-12-13 09_07]-1";
    QString title, filter, proposed;
    onFileDialog([&](QFileDialog* d) {
        title = d->windowTitle();
        filter = d->selectedNameFilter();
        proposed = d->selectedFiles().value(0);
        // Choosing the third filter must come back as type 2, the index in the request's lists.
        d->selectNameFilter(d->nameFilters().at(2));
        d->selectFile("run");
        // QFileDialog's accept override is protected, so the public QDialog::accept is called, and
        // it dispatches to the override.
        static_cast<QDialog*>(d)->accept();
    });
    const auto answer = dialogs.askSavePath(req);
    EXPECT_EQ(title, "保存通道数据");
    EXPECT_TRUE(filter.startsWith("文本表格(.csv)")) << filter.toStdString();
    EXPECT_TRUE(proposed.endsWith("/Wavemonix-OutPut[26-12-13 09_07]-1")) << proposed.toStdString();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->type, 2);
    EXPECT_EQ(QFileInfo(answer->path).fileName(), "run");

    onFileDialog([](QFileDialog* d) { d->reject(); });
    EXPECT_FALSE(dialogs.askSavePath(req).has_value());

    QString openTitle;
    onFileDialog([&](QFileDialog* d) {
        openTitle = d->windowTitle();
        d->selectFile(tmp.path() + "/old.csv");
        static_cast<QDialog*>(d)->accept();
    });
    // The request is given as title, filter and folder, in that order. The accepted selection
    // comes back as a full path.
    EXPECT_EQ(dialogs.askOpenPath({"打开数据文件", "文本表格(*.csv)", tmp.path()}), tmp.path() + "/old.csv");
    EXPECT_EQ(openTitle, "打开数据文件");
}
