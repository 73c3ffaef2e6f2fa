#pragma once
// The uninstall confirmation: the button becomes usable five seconds after each showing. The
// window only confirms; the removal itself is runUninstall below.
#include <QDialog>

#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace wmx {

class MessageBoxes;
class Uninstaller;

class TDel_Me_Form : public QDialog {
    Q_OBJECT
public:
    explicit TDel_Me_Form(QWidget* parent = nullptr);

    void Timer1Timer();  // once a second while shown
    void ButtonClick();  // closes the window as accepted

    std::uint8_t DeleteCountdown = 5;

    QLabel* TextLabel = nullptr;
    QPushButton* Button = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;  // FormShow
    void hideEvent(QHideEvent* e) override;

private:
    void FormCreate();
    void restartCountdown();
};

// The removal after a confirmation: settings, then the program file. Tells the user through
// `messages` what could not be done. True when the program must end now without saving its
// settings; false when it keeps running (the program file could not be removed).
bool runUninstall(Uninstaller& uninstaller, MessageBoxes& messages);

}  // namespace wmx
