#pragma once
// The first-start licence agreement. OK is usable only after a ten-second countdown; leaving the
// window any other way declines, and a declined agreement takes everything the program stored
// with it, so the next start is a first start again.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace wmx {

struct AppState;
class SettingsStore;

class TFirst_Form : public QDialog {
    Q_OBJECT
public:
    // No parent: the window has its own taskbar entry and stays when the main window hides.
    explicit TFirst_Form(AppState& state);

    void Timer1Timer();  // once a second, from creation on
    void OK_ButtonClick();
    void Exit_ButtonClick();

    int AgreementCountdown = 10;
    bool OkPressed = false;
    bool shownOnce() const { return shownOnce_; }  // at most one showing per start

    QPlainTextEdit* Memo = nullptr;
    QPushButton* Exit_Button = nullptr;
    QPushButton* OK_Button = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;    // FormShow
    void closeEvent(QCloseEvent* e) override;  // FormClose
    void keyPressEvent(QKeyEvent* e) override;

private:
    void FormCreate();
    AppState& state_;
    bool shownOnce_ = false;
};

enum class FirstStartOutcome {
    NotFirstStart,  // launch count other than 1: nothing shown
    Accepted,
    Declined,  // the stored settings are gone; end the program without saving them again
};

// The main window's first-start step: shows the agreement modally when the launch count is
// exactly 1 and, when it is declined, removes the stored settings through `settings` (may be null).
// Later calls in the same start (the main window shown again) show nothing.
FirstStartOutcome runFirstStart(TFirst_Form& form, AppState& state, SettingsStore* settings);

}  // namespace wmx
