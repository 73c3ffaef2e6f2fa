#pragma once
// Fetching the feed in the background, its retries and the status-bar rotation.
// QNetworkAccessManager works on the user-interface thread's event loop: a fetch never blocks
// the window, and its result is applied to the FeedState in one step when the reply has ended,
// so the state is never seen half built. A failed fetch tells nobody anything.
#include "online/FeedState.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace wmx {

inline constexpr char kFeedUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";
inline constexpr char kFeedAccept[] = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
inline const QString kFeedPath = QStringLiteral("/wavemonix/res.txt");
inline const QString kCheckPagePath = QStringLiteral("/wavemonix/check.html");

// Replaces the compiled-in base address (scheme and host, e.g. "http://127.0.0.1:8080");
// empty or "none" switches the feed off.
inline constexpr char kFeedBaseVariable[] = "WAVEMONIX_FEED_BASE";
extern const char* const kDefaultFeedBase;

// The base address to use: the variable's value when it is set, else the compiled-in one.
// Empty when the feed is off or the value is not an http or https address.
QString feedBaseAddress();

struct FeedTiming {
    int readTimeoutMs = 5000;     // no byte for this long ends the fetch as failed
    int retryIntervalMs = 10000;  // Get_Web_Timer
};

class WebFeed : public QObject {
    Q_OBJECT
public:
    // baseAddress: as feedBaseAddress() returns it; empty means off (every fetch fails at once,
    // start() makes no attempt).
    WebFeed(FeedState& state, const QString& baseAddress, FeedTiming timing = {}, QObject* parent = nullptr);
    ~WebFeed() override;  // a fetch in flight is dropped at once, its state left as it is

    // Start-up: resets the feed state (not the links), takes the stored status, puts the
    // version notice with UpdateLink into the rotation as entry 0, starts Get_Web_Timer and
    // makes the first attempt.
    void start(int storedFeedStatus);

    void Get_Web_Data();        // one fetch; returns at once, the outcome arrives as fetchFinished
    void B_Refresh_Web();       // one attempt: fetch, check page, stop after the 6th tick
    void B_Visit_Link();        // hands the check page to the loader, if any
    void Get_Web_TimerTimer();

    // Stops the retries and drops a fetch in flight (exit).
    void shutdown();

    bool enabled() const { return !base_.isEmpty(); }
    QUrl feedUrl() const;
    QUrl checkPageUrl() const;
    // Loads the check page into a hidden browser pane; nothing reads the page.
    void setCheckPageLoader(std::function<void(const QUrl&)> loader) { checkPageLoader_ = std::move(loader); }

    QTimer* Get_Web_Timer = nullptr;

signals:
    void fetchFinished(bool ok);

private:
    void readSome();
    void finishFetch(QNetworkReply* reply);
    void dropReply();

    FeedState& s_;
    QString base_;
    FeedTiming timing_;
    QNetworkAccessManager* IdHTTP = nullptr;
    QPointer<QNetworkReply> reply_;
    QByteArray buffer_;
    bool tooLarge_ = false;
    std::function<void(const QUrl&)> checkPageLoader_;
};

// Shows the rotation entries in turn. Each tick emits the entry at AdIndex (wrapping to 0) and
// advances AdIndex; AD_Timer runs from construction.
class AdRotation : public QObject {
    Q_OBJECT
public:
    explicit AdRotation(FeedState& state, int intervalMs = 5000, QObject* parent = nullptr);
    void AD_TimerTimer();
    QTimer* AD_Timer = nullptr;

signals:
    void show(const QString& text, const QString& link);

private:
    FeedState& s_;
};

}  // namespace wmx
