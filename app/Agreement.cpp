/*
 * Holds the first-start licence dialog and the step that decides whether to run it. The
 * constructor fills a memo with the wide wrap of the agreement, adds two buttons, centres the
 * window on the primary screen, and FormCreate starts a one-second timer counting down from ten
 * before OK is enabled. The dialog writes its outcome into the shared AppState: showing it sets
 * agreementAccepted to false, and only OK sets it to true. runFirstStart runs the dialog modally
 * on the first launch only and erases the stored settings when the agreement is declined.
 */
#include "app/Agreement.h"

#include "app/AgreementText.h"
#include "app/AppState.h"
#include "app/SettingsStore.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace wmx {

namespace {
// The OK caption; while the countdown runs, the remaining seconds are appended in parentheses.
const QString kOkText = QStringLiteral("已阅");
}

TFirst_Form::TFirst_Form(AppState& state)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), state_(state)
{
    setObjectName("First_Form");
    setWindowTitle(QStringLiteral("欢迎使用Wavemonix    [首次运行请阅读用户许可协议]"));
    setModal(true);
    setFixedSize(394, 261);

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo");
    Memo->setGeometry(0, 0, 396, 233);
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setFocusPolicy(Qt::ClickFocus);  // Tab skips it
    Memo->setContextMenuPolicy(Qt::NoContextMenu);
    QFont mf = Memo->font();
    mf.setPixelSize(11);  // the 66-column wrap fits beside the scroll bar
    Memo->setFont(mf);
    Memo->setPlainText(agreementLinesWide().join(u'\n'));

    // Neither button is a default button: Enter must not leave the window by accident.
    Exit_Button = new QPushButton(QStringLiteral("退出"), this);
    Exit_Button->setObjectName("Exit_Button");
    // Both buttons sit in the bottom 25 px row: Exit at the left edge, and OK ending at the right
    // edge from x = 394 − 120 = 274.
    Exit_Button->setGeometry(0, 261 - 25, 120, 25);
    Exit_Button->setAutoDefault(false);
    OK_Button = new QPushButton(this);
    OK_Button->setObjectName("OK_Button");
    OK_Button->setGeometry(394 - 120, 261 - 25, 120, 25);
    OK_Button->setAutoDefault(false);
    connect(Exit_Button, &QPushButton::clicked, this, &TFirst_Form::Exit_ButtonClick);
    connect(OK_Button, &QPushButton::clicked, this, &TFirst_Form::OK_ButtonClick);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TFirst_Form::Timer1Timer);

    // The window has no parent to centre on, so it uses the primary screen; without a screen it
    // stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

void TFirst_Form::FormCreate()
{
    // Ticks one to nine show (9) down to (1), and the tenth tick reaches zero and enables OK, so
    // OK becomes usable after about ten seconds.
    AgreementCountdown = 10;
    OK_Button->setText(kOkText + QStringLiteral("(10)"));
    OK_Button->setEnabled(false);
    OkPressed = false;
    Timer1->start();
}

void TFirst_Form::Timer1Timer()
{
    AgreementCountdown -= 1;
    if (AgreementCountdown > 0) {
        OK_Button->setText(kOkText + QStringLiteral("(%1)").arg(AgreementCountdown));
        return;
    }
    Timer1->stop();
    OK_Button->setText(kOkText);
    OK_Button->setEnabled(true);
}

void TFirst_Form::showEvent(QShowEvent* e)
{
    // AppState starts with acceptance set to true. Clearing it on show means that any way out
    // other than OK counts as declining.
    state_.agreementAccepted = false;
    shownOnce_ = true;
    QDialog::showEvent(e);
}

void TFirst_Form::OK_ButtonClick()
{
    if (!OK_Button->isEnabled())  // the countdown has not run out
        return;
    state_.agreementAccepted = true;
    // Marks OK so that a later closeEvent does not clear the acceptance.
    OkPressed = true;
    accept();
}

void TFirst_Form::Exit_ButtonClick()
{
    state_.agreementAccepted = false;
    reject();
}

void TFirst_Form::closeEvent(QCloseEvent* e)
{
    // Closing by the window's close key without OK counts as declining.
    if (!OkPressed)
        state_.agreementAccepted = false;
    QDialog::closeEvent(e);
}

void TFirst_Form::keyPressEvent(QKeyEvent* e)
{
    // Escape would decline and end the program; only the buttons and the close key decide.
    if (e->key() == Qt::Key_Escape) {
        // Accepting the key stops QDialog from turning Escape into reject.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

FirstStartOutcome runFirstStart(TFirst_Form& form, AppState& state, SettingsStore* settings)
{
    // The dialog runs only when the count is exactly 1.0 and it has not been shown in this start,
    // so a second call returns at once.
    if (state.launchCount != 1.0 || form.shownOnce())
        return FirstStartOutcome::NotFirstStart;
    form.exec();
    if (state.agreementAccepted)
        return FirstStartOutcome::Accepted;
    // A null store skips removal, but the outcome is still Declined.
    if (settings)
        settings->removeAll();
    return FirstStartOutcome::Declined;
}

}  // namespace wmx
