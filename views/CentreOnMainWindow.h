#pragma once
// Placing a window of its own on the program's main window, the top of its parent chain.
#include <QRect>
#include <QWidget>

namespace wmx {

// Moves `w` so that its frame is centred on the main window's frame; a window without a parent
// stays where it is.
inline void centreOnMainWindow(QWidget& w)
{
    QWidget* main = w.parentWidget();
    while (main && main->parentWidget())
        main = main->parentWidget();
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

}  // namespace wmx
