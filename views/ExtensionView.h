#pragma once
// What the extension views (cube, attitude indicator, 3D point chart) share as windows: opened
// centred on the main window the first time, and their FormShow/FormClose called for a show, a
// close, and a hide by the program. A minimised window stays open.
#include <QWidget>

class QCloseEvent;
class QHideEvent;
class QShowEvent;

namespace wmx {

class ExtensionView : public QWidget {
    Q_OBJECT
public:
    virtual void FormShow() = 0;
    virtual void FormClose() = 0;

protected:
    // `open` is the view's flag in the shared state, set by FormShow and cleared by FormClose.
    ExtensionView(const bool& open, QWidget* parent, Qt::WindowFlags flags);

    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    const bool& open_;
};

}  // namespace wmx
