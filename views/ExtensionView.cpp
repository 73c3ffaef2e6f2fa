/*
 * Routes Qt's show, hide and close events to the view's FormShow and FormClose, counting only
 * program-driven shows and hides.
 */
#include "views/ExtensionView.h"

#include "views/CentreOnMainWindow.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QShowEvent>

namespace wmx {

ExtensionView::ExtensionView(const bool& open, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), open_(open)
{
}

void ExtensionView::showEvent(QShowEvent* e)
{
    centreOnMainWindowFirstTime(*this);
    QWidget::showEvent(e);
    if (!e->spontaneous())
        FormShow();
}

void ExtensionView::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // Testing open_ keeps a close, which also hides the window, from calling FormClose twice.
    if (!e->spontaneous() && open_)
        FormClose();
}

void ExtensionView::closeEvent(QCloseEvent* e)
{
    FormClose();
    e->accept();
}

}  // namespace wmx
