#pragma once
// The About window: version, launch count of this start, the maker's home page and, on request,
// the licence agreement. Showing it pauses the display; closing it does not resume it.
#include <QDialog>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace wmx {

class UrlOpener;

struct AboutSetup {
    double launchCount = 0;              // LaunchCount of this start (already counted)
    QString homeLink;                    // the link of the main window's home-page label
    std::function<void()> pauseDisplay;  // puts the main display into its paused state
    UrlOpener* opener = nullptr;         // the user's default browser
};

class TAbout_Form : public QDialog {
    Q_OBJECT
public:
    explicit TAbout_Form(AboutSetup setup, QWidget* parent = nullptr);

    void Credits_ButtonClick();
    void Close_ButtonClick();

    QLabel* ImageView = nullptr;
    QLabel* Just_Label = nullptr;
    QLabel* Version_Label = nullptr;
    QLabel* Times_Label = nullptr;
    QLabel* Credits_label = nullptr;
    QLabel* URL_Label = nullptr;
    QPushButton* Credits_Button = nullptr;
    QPushButton* Close_Button = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;  // URL_Label clicks

private:
    void FormCreate();
    AboutSetup setup_;
};

}  // namespace wmx
