/*
 * Fetches the feed over HTTP into the shared FeedState and rotates its entries for the status bar.
 * start resets the state, seeds entry 0 with the version notice and fetches at once. A retry timer
 * repeats the fetch until one succeeds or the attempts run out, and each round also hands the
 * check page address to the loader callback. A reply streams into a capped buffer; finishFetch
 * evaluates it and reports through fetchFinished.
 */
#include "online/WebFeed.h"

#include "online/FeedParser.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace wmx {

#ifndef WMX_FEED_BASE
#define WMX_FEED_BASE "https://www.wavemonix.example"
#endif
const char* const kDefaultFeedBase = WMX_FEED_BASE;

namespace {
constexpr qint64 kReadChunk = 256 * 1024;

QString normalisedBase(QString base)
{
    base = base.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    // An empty result leaves the feed with no addresses: a base ending in two slashes loses both,
    // and none in any letter case gives empty.
    if (base.isEmpty() || base.compare(u"none", Qt::CaseInsensitive) == 0 || !isWebLink(base))
        return {};
    return base;
}
}  // namespace

QString feedBaseAddress()
{
    // A variable that is set but empty or none gives an empty base; it does not fall back to the
    // compiled default.
    if (qEnvironmentVariableIsSet(kFeedBaseVariable))
        return normalisedBase(qEnvironmentVariable(kFeedBaseVariable));
    return normalisedBase(QString::fromUtf8(kDefaultFeedBase));
}

WebFeed::WebFeed(FeedState& state, const QString& baseAddress, FeedTiming timing, QObject* parent)
    : QObject(parent), s_(state), base_(normalisedBase(baseAddress)), timing_(timing)
{
    Get_Web_Timer = new QTimer(this);
    Get_Web_Timer->setInterval(timing_.retryIntervalMs);
    connect(Get_Web_Timer, &QTimer::timeout, this, &WebFeed::Get_Web_TimerTimer);
    IdHTTP = new QNetworkAccessManager(this);
}

WebFeed::~WebFeed() { dropReply(); }

QUrl WebFeed::feedUrl() const { return enabled() ? QUrl(base_ + kFeedPath) : QUrl(); }
QUrl WebFeed::checkPageUrl() const { return enabled() ? QUrl(base_ + kCheckPagePath) : QUrl(); }

void WebFeed::start(int storedFeedStatus)
{
    s_.FeedStatus = 0;
    s_.FeedBusy = false;
    s_.FeedFetched = false;
    s_.FeedAttempts = 0;
    s_.FeedLines.clear();
    s_.AdTexts.clear();
    s_.AdLinks.clear();
    s_.AdIndex = 1;
    s_.ResourceCount = 0;
    s_.LatestVersion = 0.0f;

    s_.FeedStatus = storedFeedStatus;
    // Entry 0 exists even when the feed is off; AdIndex 1 makes the first rotation tick show entry
    // 1, or wrap to 0 when there is no other.
    s_.AdTexts.append(versionNotice(s_.FeedStatus));
    s_.AdLinks.append(s_.UpdateLink);

    if (!enabled())
        return;
    Get_Web_Timer->start(timing_.retryIntervalMs);
    B_Refresh_Web();
}

void WebFeed::Get_Web_Data()
{
    if (s_.FeedBusy)
        return;
    s_.FeedBusy = true;
    s_.FeedLines.clear();
    buffer_.clear();
    tooLarge_ = false;
    s_.FeedFetched = false;
    if (!enabled()) {
        s_.FeedBusy = false;
        emit fetchFinished(false);
        return;
    }

    QNetworkRequest request(feedUrl());
    request.setRawHeader("User-Agent", kFeedUserAgent);
    request.setRawHeader("Accept", kFeedAccept);
    request.setTransferTimeout(timing_.readTimeoutMs);
    // A redirect is not a success, as with any other status outside 2xx.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = IdHTTP->get(request);
    reply->setReadBufferSize(kReadChunk);
    reply_ = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared length over the cap aborts before any body is read; the abort still ends in
        // finishFetch, which sees tooLarge_.
        if (length.isValid() && length.toLongLong() > kMaxFeedBytes) {
            tooLarge_ = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, &WebFeed::readSome);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishFetch(reply); });
}

void WebFeed::readSome()
{
    if (!reply_ || tooLarge_ || !reply_->isOpen())
        return;
    // Asking for at most one byte past the cap lets an oversized body be noticed while storing
    // only that one extra byte.
    buffer_ += reply_->read(kMaxFeedBytes + 1 - buffer_.size());
    if (buffer_.size() > kMaxFeedBytes) {
        // A feed this large is not ours: stop reading instead of keeping it.
        tooLarge_ = true;
        buffer_.clear();
        reply_->abort();
    }
}

void WebFeed::finishFetch(QNetworkReply* reply)
{
    reply->deleteLater();
    // Every reply is freed, but one that is no longer current, dropped or replaced, changes
    // nothing.
    if (reply != reply_)
        return;
    readSome();
    reply_ = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool ok = false;
    if (!tooLarge_ && reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        const FeedEvaluation e = evaluateFeed(buffer_);
        applyEvaluation(s_, e);
        ok = e.ok();
    }
    buffer_.clear();
    buffer_.squeeze();
    // Only a feed that evaluates as ok stops the retries; a failed one leaves the timer running.
    if (ok)
        Get_Web_Timer->stop();
    s_.FeedBusy = false;
    emit fetchFinished(ok);
}

void WebFeed::dropReply()
{
    if (!reply_)
        return;
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    // Disconnecting first keeps the abort's finished signal from reaching finishFetch, so the
    // caller must clear FeedBusy itself, as shutdown does.
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
    buffer_.clear();
}

void WebFeed::B_Visit_Link()
{
    if (checkPageLoader_ && enabled())
        checkPageLoader_(checkPageUrl());
}

void WebFeed::B_Refresh_Web()
{
    Get_Web_Data();
    B_Visit_Link();
    // Attempts grow only on timer ticks, so the first fetch plus six ticks make at most seven
    // requests before the timer stops.
    if (s_.FeedAttempts > 5)
        Get_Web_Timer->stop();
}

void WebFeed::Get_Web_TimerTimer()
{
    ++s_.FeedAttempts;
    B_Refresh_Web();
}

void WebFeed::shutdown()
{
    Get_Web_Timer->stop();
    if (reply_) {
        dropReply();
        s_.FeedBusy = false;
    }
}

AdRotation::AdRotation(FeedState& state, int intervalMs, QObject* parent) : QObject(parent), s_(state)
{
    AD_Timer = new QTimer(this);
    AD_Timer->setInterval(intervalMs);
    connect(AD_Timer, &QTimer::timeout, this, &AdRotation::AD_TimerTimer);
    AD_Timer->start();
}

void AdRotation::AD_TimerTimer()
{
    if (s_.AdTexts.isEmpty())
        return;
    // An out-of-range index wraps to 0: with three texts and AdIndex 1 the ticks show 1, 2, 0, 1
    // and so on.
    if (s_.AdIndex < 0 || s_.AdIndex >= s_.AdTexts.size())
        s_.AdIndex = 0;
    const qsizetype i = s_.AdIndex;
    emit show(s_.AdTexts[i], i < s_.AdLinks.size() ? s_.AdLinks[i] : QString());
    s_.AdIndex = int(i + 1);
}

}  // namespace wmx
