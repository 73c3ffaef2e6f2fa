#pragma once
// The two link labels of the main window's status bar: URLLabel1 (fixed caption, the maker's
// home page) and URLLabel2 (the version notice and the feed's entries in turn). The main window
// keeps its labels; this controller only dresses them, rotates URLLabel2 and opens the links.
#include "online/FeedState.h"

#include <QObject>
#include <QString>

class QLabel;

namespace wmx {

class AdRotation;
class UrlOpener;

class StatusLinks : public QObject {
    Q_OBJECT
public:
    StatusLinks(QLabel* URLLabel1, QLabel* URLLabel2, FeedState& state, UrlOpener& opener,
                int rotateIntervalMs = 5000, QObject* parent = nullptr);

    // Shows rotation entry 0 (the version notice) in URLLabel2; call after WebFeed::start.
    void showNotice();
    void show(const QString& text, const QString& link);
    AdRotation* rotation() const { return rotation_; }
    QString currentLink() const { return link2_; }

    void URLLabel1Click();
    void URLLabel2Click();
    // The menu items "加入软件讨论群" and "联系作者QQ": compiled-in links, handed to the desktop.
    void Support_QQ_ZoneClick();
    void Contract_MEClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* URLLabel1;
    QLabel* URLLabel2;
    FeedState& s_;
    UrlOpener& opener_;
    AdRotation* rotation_;
    QString link2_;
};

}  // namespace wmx
