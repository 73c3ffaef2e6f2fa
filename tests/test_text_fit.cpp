// Every fixed text of every window fits its control at the window's designed size, measured with
// the toolkit's font metrics in the font the program runs with (WenQuanYi Micro Hei here and on CI).
#include "FakePlatform.h"

#include "app/My_Showmessage.h"
#include "app/WindowSet.h"
#include "files/FileDialogs.h"
#include "files/ImageExport.h"
#include "online/RecordingUrlOpener.h"
#include "uninstall/Uninstall.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace wmx;
using namespace wmx::test;

namespace {

// The pieces the platform gives, none of them used here: they only make every window exist.
struct NoUninstall final : Uninstaller {
    UninstallReport uninstall() override { return {}; }
};
struct NoDialogs final : FileDialogs {
    std::optional<SaveDialogAnswer> askSavePath(const SaveDialogRequest&) override { return std::nullopt; }
    QString askOpenPath(const OpenDialogRequest&) override { return {}; }
};
struct NoScreen final : ScreenCapture {
    QImage grab(const QRect&) override { return {}; }
};

QString withoutMnemonic(QString t)
{
    t.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    t.remove(u'&');
    return t.replace(QChar(0xE000), u'&');
}

int widest(const QFontMetrics& fm, const QString& text)
{
    int w = 0;
    for (const QString& line : text.split(u'\n'))
        w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

bool inLayout(const QLayout* l, const QWidget* w)
{
    for (int i = 0; l && i < l->count(); ++i) {
        QLayoutItem* item = l->itemAt(i);
        if (item->widget() == w || (item->layout() && inLayout(item->layout(), w)))
            return true;
    }
    return false;
}

// A button whose width nothing adapts: fixed by size constraints, or placed by hand.
bool fixedWidth(const QWidget* w)
{
    return w->minimumWidth() == w->maximumWidth() || !w->parentWidget() || !inLayout(w->parentWidget()->layout(), w);
}

QString where(const QWidget* top, const QWidget* w)
{
    return QStringLiteral("%1/%2 (%3)")
        .arg(top->objectName(), w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                          : w->objectName(),
             QString::fromLatin1(w->metaObject()->className()));
}

// What does not fit in one window, one line per text.
QStringList cutTexts(QWidget* top)
{
    QStringList cuts;
    for (QLabel* l : top->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(top) || l->text().isEmpty() || !l->pixmap().isNull())
            continue;
        QString text = l->text();
        const bool rich = l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        if (rich) {
            QTextDocument doc;
            doc.setHtml(text);
            text = doc.toPlainText();
        }
        if (l->buddy())
            text = withoutMnemonic(text);
        if (text.contains(QChar(0x2026)))
            continue;  // elided by design, the full text is elsewhere
        const QFontMetrics fm(l->font());
        const QRect box = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        int room = box.width() - std::max(0, l->indent());
        if (l->wordWrap()) {
            const int need =
                fm.boundingRect(QRect(0, 0, room, 1 << 20), int(l->alignment()) | Qt::TextWordWrap, text).height();
            if (need > box.height())
                cuts << QStringLiteral("%1 \"%2\": %3 px high, has %4").arg(where(top, l), text).arg(need).arg(box.height());
            continue;
        }
        const int need = widest(fm, text);
        if (need > room)
            cuts << QStringLiteral("%1 \"%2\": needs %3 px, has %4").arg(where(top, l), text).arg(need).arg(room);
    }
    for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(top) || b->text().isEmpty() || !fixedWidth(b))
            continue;
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        QStyle::SubElement contents;
        if (qobject_cast<QCheckBox*>(b))
            contents = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<QRadioButton*>(b))
            contents = QStyle::SE_RadioButtonContents;
        else if (qobject_cast<QPushButton*>(b))
            contents = QStyle::SE_PushButtonContents;
        else
            continue;
        int room = b->style()->subElementRect(contents, &opt, b).width();
        if (!b->icon().isNull())
            room -= b->iconSize().width() + 4;
        const QString text = withoutMnemonic(b->text());
        const int need = widest(QFontMetrics(b->font()), text);
        if (need > room)
            cuts << QStringLiteral("%1 \"%2\": needs %3 px, has %4").arg(where(top, b), text).arg(need).arg(room);
    }
    // Neighbours in a row or column that overlap hide each other's text: the layout was given
    // less than its parts need.
    for (QLayout* layout : top->findChildren<QLayout*>()) {
        QList<QWidget*> parts;
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget* w = layout->itemAt(i)->widget(); w && w->isVisibleTo(top))
                parts << w;
        for (qsizetype i = 0; i < parts.size(); ++i)
            for (qsizetype j = i + 1; j < parts.size(); ++j)
                if (parts[i]->geometry().intersects(parts[j]->geometry()))
                    cuts << QStringLiteral("%1 overlaps %2").arg(where(top, parts[i]), where(top, parts[j]));
    }
    return cuts;
}

}  // namespace

TEST(TextFit, EveryFixedTextFitsAtTheDesignedSize)
{
    ASSERT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
        << "no Chinese font: the measures would mean nothing";
    // The windows are measured at their designed size, which the main window takes only on a
    // screen large enough (ctest gives the offscreen platform one, see cmake/parts/windows.cmake).
    const QRect screenArea = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_GE(screenArea.width(), 1194) << "run with QT_QPA_PLATFORM=offscreen:configfile=tests/offscreen-1280x1024.json";
    RecordingUrlOpener opener;
    NoDialogs dialogs;
    NoScreen screen;
    NoUninstall uninstaller;
    TestWindow w;
    w.tp.platform.links = &opener;
    w.tp.platform.dialogs = &dialogs;
    w.tp.platform.screen = &screen;
    w.tp.platform.uninstaller = &uninstaller;
    TMy_Showmessage_Form messageForm(w.form.get());
    w.form->setMessageForm(&messageForm);
    buildWindows(*w.form, w.state, w.tp.platform);
    w.form->links().showHealthPanel();
    w.form->show();

    QStringList cuts;
    int windows = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!QByteArray(top->metaObject()->className()).startsWith("wmx::"))
            continue;  // menus, pop-ups and the toolkit's own
        ++windows;
        const bool wasVisible = top->isVisible();
        top->show();
        QCoreApplication::processEvents();
        cuts << cutTexts(top);
        if (!wasVisible)
            top->hide();
    }
    EXPECT_GE(windows, 8);
    EXPECT_TRUE(cuts.isEmpty()) << cuts.join(u'\n').toStdString();
}
