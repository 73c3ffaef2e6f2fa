#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: fixed responses per path, with chosen status,
// delays, pieces sent with gaps, or no answer at all. Runs on the test's own event loop.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <functional>

namespace wmx::test {

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "text/plain; charset=utf-8";
    int delayMs = 0;         // before the head is sent
    bool never = false;      // accept the request and never answer
    bool sendLength = true;  // without it the end of the body is the end of the connection
    int pieces = 1;          // body sent in this many pieces ...
    int pieceGapMs = 0;      // ... this far apart
    bool hangUp = false;     // close the connection without any answer
};

struct HttpRequestSeen {
    QByteArray method, path;
    QHash<QByteArray, QByteArray> headers;  // names in lower case
};

class LoopbackHttpServer : public QObject {
public:
    LoopbackHttpServer()
    {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                serve(s);
        });
        server_.listen(QHostAddress::LocalHost, 0);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    QString url(const QString& path) const { return base() + path; }
    void route(const QByteArray& path, HttpResponse r) { routes_[path] = std::move(r); }
    int hits(const QByteArray& path) const
    {
        int n = 0;
        for (const auto& r : requests)
            n += r.path == path;
        return n;
    }
    QList<HttpRequestSeen> requests;

private:
    void serve(QTcpSocket* s)
    {
        auto* buffer = new QByteArray;
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        QObject::connect(s, &QObject::destroyed, [buffer] { delete buffer; });
        QObject::connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
            *buffer += s->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            HttpRequestSeen seen;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            seen.method = first.value(0);
            seen.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    seen.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
            }
            buffer->clear();
            requests.append(seen);
            HttpResponse r = routes_.value(seen.path, HttpResponse{404, "not here"});
            if (r.never)
                return;
            if (r.hangUp) {
                s->disconnectFromHost();
                return;
            }
            QTimer::singleShot(r.delayMs, s, [s, r] { answer(s, r); });
        });
    }
    static void answer(QTcpSocket* s, const HttpResponse& r)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Type: " + r.contentType
                          + "\r\nConnection: close\r\n";
        if (r.sendLength)
            head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        s->write(head + "\r\n");
        const int pieces = std::max(1, r.pieces);
        const qsizetype step = (r.body.size() + pieces - 1) / pieces;
        for (int i = 0; i < pieces; ++i) {
            const QByteArray part = r.body.mid(i * step, step);
            QTimer::singleShot(i * r.pieceGapMs, s, [s, part, last = i == pieces - 1] {
                s->write(part);
                if (last)
                    s->disconnectFromHost();
            });
        }
    }
    QTcpServer server_;
    QHash<QByteArray, HttpResponse> routes_;
};

// Runs the event loop until pred holds or ms have passed.
inline bool waitUntil(const std::function<bool()>& pred, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for ms.
inline void spin(int ms) { waitUntil([] { return false; }, ms); }

}  // namespace wmx::test
