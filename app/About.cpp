/*
 * Builds the modal About dialog from an AboutSetup: a painted trace picture, bold labels for the
 * blurb, version and launch count, a credits line, a link label, and a checkable button that lays
 * the agreement memo over the labels. The constructor places every widget at fixed pixel positions
 * inside a 301 × 152 window, then FormCreate fills the texts from setup_. Showing the dialog calls
 * pauseDisplay and centres it on its parent. Releases over the link label reach eventFilter
 * because the constructor installs the dialog as that label's filter, and only eventFilter opens
 * the link.
 */
#include "app/About.h"

#include "app/AgreementText.h"
#include "online/UrlOpener.h"

#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cmath>

namespace wmx {

namespace {

// A small trace on a dark screen, like the main chart.
QPixmap programPicture()
{
    // A 64 × 64 transparent pixmap with a dark rounded panel inset by 2 px, so its border stays
    // inside the picture.
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x10, 0x10, 0x10));
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 2));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 8, 8);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
    // Grid lines every 12 px starting at 14: x and y take 14, 26, 38 and 50, four lines each way.
    for (int x = 14; x < 60; x += 12)
        p.drawLine(x, 6, x, 58);
    for (int y = 14; y < 60; y += 12)
        p.drawLine(6, y, 58, y);
    QPainterPath wave;
    for (int x = 6; x <= 58; ++x) {
        // The period is 26 px, so x from 6 to 58 covers 52 px, which is exactly two waves. The
        // amplitude of 18 around 32 keeps y between 14 and 50, and the minus sign makes the trace
        // rise first because Qt's y axis points down.
        const double y = 32 - 18 * std::sin((x - 6) * 2 * M_PI / 26.0);
        x == 6 ? wave.moveTo(x, y) : wave.lineTo(x, y);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x00, 0xFF, 0x00), 2));
    p.drawPath(wave);
    return pm;
}

// Copies the label's own font and sets only the bold flag on it; the label belongs to `parent`.
QLabel* boldLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

}  // namespace

// With the customize hint, the title bar shows only what the hints ask for, and here that is just
// the title.
TAbout_Form::TAbout_Form(AboutSetup setup, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), setup_(std::move(setup))
{
    setObjectName("About_Form");
    setWindowTitle(QStringLiteral("...关于..."));
    setModal(true);
    // All geometry below depends on this size. For example, the Close button's x of 301 − 8 − 90 =
    // 203 leaves it 8 px from the right edge, matching the Credits button's 8 px on the left.
    setFixedSize(301, 152);

    ImageView = new QLabel(this);
    ImageView->setObjectName("ImageView");
    ImageView->setGeometry(6, 4, 64, 64);
    ImageView->setPixmap(programPicture());

    // The label starts empty; FormCreate sets its text.
    Just_Label = boldLabel(this, "Just_Label", QString());
    Just_Label->setGeometry(84, 2, 208, 66);
    Just_Label->setWordWrap(true);
    Just_Label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    Version_Label = boldLabel(this, "Version_Label", QStringLiteral("软件版本： v1.0"));
    Version_Label->setGeometry(8, 70, 140, 18);
    Times_Label = boldLabel(this, "Times_Label", QStringLiteral("启动次数："));
    Times_Label->setGeometry(152, 70, 145, 18);

    Credits_label = new QLabel(this);
    Credits_label->setObjectName("Credits_label");
    Credits_label->setGeometry(8, 87, 285, 18);

    URL_Label = new QLabel(this);
    URL_Label->setObjectName("URL_Label");
    URL_Label->setGeometry(8, 104, 285, 18);
    QFont uf = URL_Label->font();
    uf.setUnderline(true);
    URL_Label->setFont(uf);
    // The link looks like a link: it is underlined and drawn in the palette's highlight colour.
    QPalette up = URL_Label->palette();
    up.setColor(QPalette::WindowText, up.color(QPalette::Highlight));
    URL_Label->setPalette(up);
    URL_Label->setCursor(Qt::PointingHandCursor);
    URL_Label->installEventFilter(this);

    Credits_Button = new QPushButton(QStringLiteral("版权声明"), this);
    Credits_Button->setObjectName("Credits_Button");
    Credits_Button->setCheckable(true);
    Credits_Button->setAutoDefault(false);
    Credits_Button->setGeometry(8, 125, 90, 24);
    Close_Button = new QPushButton(QStringLiteral("确定"), this);
    Close_Button->setObjectName("Close_Button");
    Close_Button->setGeometry(301 - 8 - 90, 125, 90, 24);
    connect(Credits_Button, &QPushButton::clicked, this, &TAbout_Form::Credits_ButtonClick);
    connect(Close_Button, &QPushButton::clicked, this, &TAbout_Form::Close_ButtonClick);

    // The memo covers the whole area above the button row, which starts at y = 125. It is created
    // after the labels, so it is stacked above them.
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(0, 0, 302, 122);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setContextMenuPolicy(Qt::NoContextMenu);
    QFont mf = Memo1->font();
    mf.setPixelSize(11);  // the 52-column wrap fits beside the scroll bar
    Memo1->setFont(mf);
    Memo1->setPlainText(agreementLinesNarrow().join(u'\n'));
    Memo1->hide();  // its scroll bars are its own and hide with it

    FormCreate();
}

void TAbout_Form::FormCreate()
{
    Just_Label->setText(QStringLiteral("Wavemonix 串口示波器\n多通道虚拟仪器与数据记录\nTervane 出品"));
    Credits_label->setText(QStringLiteral("© Tervane 版权所有"));
    URL_Label->setText(setup_.homeLink);
    URL_Label->setToolTip(setup_.homeLink);
    // Shortest form of the count, so a launch count of 3.0 is shown as "3".
    Times_Label->setText(QStringLiteral("启动次数： ") +
                         QString::number(setup_.launchCount, 'g', QLocale::FloatingPointShortest));
}

void TAbout_Form::Credits_ButtonClick()
{
    // Visibility follows the check state. Raising the memo keeps it above the labels whenever it
    // is shown.
    Memo1->setVisible(Credits_Button->isChecked());
    if (Memo1->isVisible())
        Memo1->raise();
}

void TAbout_Form::Close_ButtonClick()
{
    close();
}

void TAbout_Form::showEvent(QShowEvent* e)
{
    // The callback is optional; an empty function is skipped.
    if (setup_.pauseDisplay)
        setup_.pauseDisplay();
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    QDialog::showEvent(e);
}

bool TAbout_Form::eventFilter(QObject* o, QEvent* e)
{
    // The release must be a left-button release still inside the label, so pressing and then
    // dragging off the label opens nothing. With no opener set, nothing opens.
    if (o == URL_Label && e->type() == QEvent::MouseButtonRelease) {
        const auto* me = static_cast<QMouseEvent*>(e);
        // only web pages: the label must never start a local program or open a local file
        if (me->button() == Qt::LeftButton && URL_Label->rect().contains(me->position().toPoint()) &&
            setup_.opener)
            openWebLink(*setup_.opener, setup_.homeLink);
        // Every release over the label is consumed here, whether or not it opened the link.
        return true;
    }
    return QDialog::eventFilter(o, e);
}

}  // namespace wmx
