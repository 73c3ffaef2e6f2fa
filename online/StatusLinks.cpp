/*
 * Drives the status bar's two link labels. It styles them, puts the home caption in the first and
 * lets an AdRotation push text and link into the second. A left click, caught by an event filter,
 * opens the clicked label's link. The rotation's show signal and showNotice both end in show,
 * which keeps the link that a click on the second label opens.
 */
#include "online/StatusLinks.h"

#include "online/UrlOpener.h"
#include "online/WebFeed.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>

namespace wmx {

namespace {
void dress(QLabel* label, bool underline, QPalette::ColorRole colour)
{
    QFont f = label->font();
    f.setBold(true);
    f.setUnderline(underline);
    label->setFont(f);
    QPalette p = label->palette();
    // The text colour is copied from another role of the label's own palette, so it follows that
    // palette.
    p.setColor(QPalette::WindowText, p.color(colour));
    label->setPalette(p);
    label->setTextFormat(Qt::PlainText);  // feed texts are shown as text, never as markup
    label->setCursor(Qt::PointingHandCursor);
}
}  // namespace

StatusLinks::StatusLinks(QLabel* url1, QLabel* url2, FeedState& state, UrlOpener& opener, int rotateIntervalMs,
                         QObject* parent)
    : QObject(parent), URLLabel1(url1), URLLabel2(url2), s_(state), opener_(opener)
{
    dress(URLLabel1, true, QPalette::Highlight);
    dress(URLLabel2, false, QPalette::Link);
    URLLabel1->setText(s_.HomeCaption);
    URLLabel1->setToolTip(s_.HomeLink);
    URLLabel1->installEventFilter(this);
    URLLabel2->installEventFilter(this);
    rotation_ = new AdRotation(s_, rotateIntervalMs, this);
    connect(rotation_, &AdRotation::show, this, &StatusLinks::show);
}

void StatusLinks::showNotice()
{
    if (!s_.AdTexts.isEmpty())
        show(s_.AdTexts.first(), s_.AdLinks.value(0));
}

void StatusLinks::show(const QString& text, const QString& link)
{
    URLLabel2->setText(text);
    // The link is kept even when it is no web address; then no tool tip shows it, and openWebLink
    // refuses it on a click.
    URLLabel2->setToolTip(isWebLink(link) ? link : QString());
    link2_ = link;
}

void StatusLinks::URLLabel1Click() { openWebLink(opener_, s_.HomeLink); }
void StatusLinks::URLLabel2Click() { openWebLink(opener_, link2_); }

// These two may name any handler the desktop knows (they are ours, not the feed's).
void StatusLinks::Support_QQ_ZoneClick() { opener_.openUrl(QUrl(s_.GroupLink)); }
void StatusLinks::Contract_MEClick() { opener_.openUrl(QUrl(s_.ContactLink)); }

bool StatusLinks::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* me = static_cast<QMouseEvent*>(event);
        auto* label = qobject_cast<QLabel*>(watched);
        // Acting on a release inside the label's rect means a press dragged off the label opens
        // nothing; the base call consumes nothing, so the labels still get every event.
        if (me->button() == Qt::LeftButton && label && label->rect().contains(me->position().toPoint())) {
            if (watched == URLLabel1)
                URLLabel1Click();
            else if (watched == URLLabel2)
                URLLabel2Click();
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace wmx
