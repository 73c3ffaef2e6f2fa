#pragma once
// Placing and showing a window of its own beside the program's main window.
#include <QApplication>
#include <QRect>
#include <QWidget>
#include <QWindow>

namespace wmx {

// The main window for `w`: the top of its parent chain or, for a window without a parent (one
// that draws through the GPU lives outside the main window's tree), the window it was made
// transient for. None when neither is known.
inline QWidget* mainWindowOf(QWidget& w)
{
    QWidget* top = w.parentWidget();
    if (!top) {
        const QWindow* handle = w.windowHandle();
        const QWindow* owner = handle ? handle->transientParent() : nullptr;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (owner && t->windowHandle() == owner)
                top = t;
    }
    while (top && top->parentWidget())
        top = top->parentWidget();
    return top;
}

// Moves `w` so that its frame is centred on the main window's frame; without a main window it
// stays where it is.
inline void centreOnMainWindow(QWidget& w)
{
    const QWidget* main = mainWindowOf(w);
    if (!main)
        return;
    QRect g = w.frameGeometry();
    g.moveCenter(main->frameGeometry().center());
    w.move(g.topLeft());
}

// The same the first time only: once placed (by this or by any move, Qt::WA_Moved) a window keeps
// its place, where the user may have moved it since. Call from showEvent.
inline void centreOnMainWindowFirstTime(QWidget& w)
{
    if (!w.testAttribute(Qt::WA_Moved))
        centreOnMainWindow(w);
}

// A view opened again from its menu item: shown, or, when it is already open, brought back from
// the task bar and raised.
inline void showOrRaiseWindow(QWidget& w)
{
    if (w.isVisible()) {
        w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
        w.raise();
        w.activateWindow();
        return;
    }
    w.show();
}

}  // namespace wmx
