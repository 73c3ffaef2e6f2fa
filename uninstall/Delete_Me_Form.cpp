/*
 * Shows a fixed-size modal confirmation window whose button stays disabled while a one-second
 * timer counts down from five, then enables it; clicking it accepts the window. Each showing
 * resets the countdown and starts the timer, and hiding stops it, so every showing waits the full
 * five seconds. runUninstall does the removal through an Uninstaller and passes its message on to
 * the user.
 */
#include "uninstall/Delete_Me_Form.h"

#include "app/Platform.h"
#include "uninstall/Uninstall.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace wmx {

namespace {
const QString kButtonText = QStringLiteral("我确定要删除  Wavemonix ！");
}

TDel_Me_Form::TDel_Me_Form(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("Del_Me_Form");
    setWindowTitle(QStringLiteral("卸载 Wavemonix"));
    setModal(true);
    setFixedSize(245, 79);

    TextLabel = new QLabel(this);
    TextLabel->setObjectName("TextLabel");
    TextLabel->setGeometry(4, 2, 241, 42);
    QFont f = TextLabel->font();
    f.setBold(true);
    TextLabel->setFont(f);
    TextLabel->setTextFormat(Qt::PlainText);
    TextLabel->setText(QStringLiteral("  此操作将从本机中彻底删除 Wavemonix\n"
                                      "并清除其在使用过程中而产生的配置信息！\n") +
                       QString(28, u' ') + QStringLiteral("确定删除？"));

    Button = new QPushButton(this);
    Button->setObjectName("Button");
    // The button fills the bottom 35 pixels of the 79-pixel-high window, starting at x -1 so it
    // runs one pixel past each side edge.
    Button->setGeometry(-1, 79 - 35, 247, 35);
    Button->setAutoDefault(false);
    connect(Button, &QPushButton::clicked, this, &TDel_Me_Form::ButtonClick);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TDel_Me_Form::Timer1Timer);

    FormCreate();
}

void TDel_Me_Form::restartCountdown()
{
    DeleteCountdown = 5;
    Button->setEnabled(false);
    Button->setText(QStringLiteral("(5) ") + kButtonText);
}

void TDel_Me_Form::FormCreate()
{
    restartCountdown();
}

void TDel_Me_Form::showEvent(QShowEvent* e)
{
    restartCountdown();
    Timer1->start();
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    QDialog::showEvent(e);
}

void TDel_Me_Form::hideEvent(QHideEvent* e)
{
    Timer1->stop();
    QDialog::hideEvent(e);
}

void TDel_Me_Form::Timer1Timer()
{
    // The guard keeps the unsigned counter from wrapping below zero; at 3 a tick shows "(2) …" and
    // waits, while at 1 it reaches 0 and falls through to enable the button.
    if (DeleteCountdown > 0)
        DeleteCountdown -= 1;
    if (DeleteCountdown != 0) {
        Button->setText(QStringLiteral("(%1) ").arg(DeleteCountdown) + kButtonText);
        return;
    }
    Timer1->stop();
    Button->setText(kButtonText);
    Button->setEnabled(true);
}

void TDel_Me_Form::ButtonClick()
{
    // Ignores clicks that arrive while the countdown still runs.
    if (!Button->isEnabled())
        return;
    accept();
}

bool runUninstall(Uninstaller& uninstaller, MessageBoxes& messages)
{
    const UninstallReport r = uninstaller.uninstall();
    // Only a non-empty message is shown.
    if (!r.message.isEmpty())
        messages.showMessageBox(r.message);
    return r.endProgram;
}

}  // namespace wmx
