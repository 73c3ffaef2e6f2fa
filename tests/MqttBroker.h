#pragma once
// A real MQTT broker for tests: /usr/sbin/mosquitto on 127.0.0.1 with a generated configuration
// in a temporary folder; stopped, restarted (on the same port, with its saved sessions) and
// secured with a password file or TLS certificates made here by openssl.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <pwd.h>
#include <unistd.h>

namespace wmx::test {

constexpr int kBrokerLimitMs = 60000;  // generous: a loaded machine is slow, never wrong

inline bool waitUntil(const std::function<bool()>& done, int ms = kBrokerLimitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(1000);
    }
    return done();
}

inline quint16 freeTcpPort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

// Runs a program to its end; true when it exited with 0.
inline bool runTool(const QString& program, const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(kBrokerLimitMs))
        return false;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class MqttBroker {
public:
    QTemporaryDir dir;
    quint16 port = freeTcpPort();
    QString extra;  // configuration lines added to the listener's

    static bool available() { return QFile::exists(QStringLiteral("/usr/sbin/mosquitto")); }

    ~MqttBroker() { stop(); }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString url(const QString& topic = {}, bool tls = false) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(tls ? "mqtts" : "mqtt")
            .arg(port)
            .arg(topic.isEmpty() ? QString() : QLatin1Char('/') + topic);
    }

    // Starts it and waits until it takes connections.
    bool start()
    {
        QFile conf(path("broker.conf"));
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // run as whoever runs the test: a broker started as root would switch to its own user
        // and could not read the files made here
        const passwd* pw = ::getpwuid(::geteuid());
        QByteArray text = "user " + QByteArray(pw ? pw->pw_name : "root") + "\n";
        text += "persistence true\npersistence_location " + QFile::encodeName(dir.path()) + "/\n";
        text += "log_dest file " + QFile::encodeName(path("broker.log")) + "\n";
        text += "listener " + QByteArray::number(port) + " 127.0.0.1\n";
        text += extra.toUtf8();
        if (!extra.contains("password_file") && !extra.contains("require_certificate"))
            text += "allow_anonymous true\n";
        else
            text += "allow_anonymous false\n";
        conf.write(text);
        conf.close();
        proc_ = std::make_unique<QProcess>();
        proc_->setProcessChannelMode(QProcess::MergedChannels);
        proc_->start(QStringLiteral("/usr/sbin/mosquitto"), {"-c", path("broker.conf")});
        if (!proc_->waitForStarted(kBrokerLimitMs))
            return false;
        return waitUntil([&] {
            if (proc_->state() != QProcess::Running)
                return true;
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            return s.waitForConnected(200);
        }) && proc_->state() == QProcess::Running;
    }

    // Ends it as a service manager would (it saves its sessions first).
    void stop()
    {
        if (!proc_)
            return;
        proc_->terminate();
        if (!proc_->waitForFinished(kBrokerLimitMs))
            proc_->kill();
        proc_->waitForFinished(kBrokerLimitMs);
        proc_.reset();
    }

    QString log() const
    {
        QFile f(dir.filePath("broker.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // A password file with one user.
    bool addPasswordFile(const QString& user, const QString& password)
    {
        const QString file = path("passwd");
        QFile::remove(file);
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.close();
        if (!runTool("/usr/bin/mosquitto_passwd", {"-b", file, user, password}))
            return false;
        extra += "password_file " + file + "\n";
        return true;
    }

    // A CA and a server certificate for 127.0.0.1 signed by it; `ca` is written for the clients.
    bool addTls(QString* ca)
    {
        if (!makeCa("ca"))
            return false;
        const QString key = path("server.key"), csr = path("server.csr"), crt = path("server.crt");
        const QString ext = path("server.ext");
        QFile e(ext);
        if (!e.open(QIODevice::WriteOnly))
            return false;
        e.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        e.close();
        if (!runTool("openssl", {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj",
                                 "/CN=127.0.0.1"}) ||
            !runTool("openssl", {"x509", "-req", "-in", csr, "-CA", path("ca.crt"), "-CAkey", path("ca.key"),
                                 "-CAcreateserial", "-out", crt, "-days", "2", "-extfile", ext}))
            return false;
        extra += "cafile " + path("ca.crt") + "\ncertfile " + crt + "\nkeyfile " + key + "\n";
        *ca = path("ca.crt");
        return true;
    }

    // A CA of its own (for a client that trusts the wrong one).
    bool makeCa(const QString& name)
    {
        return runTool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path(name + ".key"),
                                   "-out", path(name + ".crt"), "-days", "2", "-subj", "/CN=Test CA " + name});
    }

private:
    std::unique_ptr<QProcess> proc_;
};

}  // namespace wmx::test
