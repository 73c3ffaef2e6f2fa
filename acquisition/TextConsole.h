#pragma once
// The serial terminal's logic, without widgets: the store of the text lines that arrived (the
// newest 10 000, each with its arrival time), the lines sent before (the newest 20, walked with the
// arrow keys), what a send box's text becomes on the wire (text or hexadecimal bytes, and a line
// end), and a writer that puts bytes on the open port from a thread of its own, so a port that
// does not take them never stalls the window.
#include "acquisition/Pipeline.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <optional>
#include <thread>

namespace wmx {

// Text lines as they arrive. A TextListener: attach it to the pipeline.
class TextLineStore : public TextListener {
public:
    static constexpr std::size_t kMaxLines = 10000;

    struct Line {
        QString text;
        std::int64_t wallMs;  // arrival, milliseconds since the epoch
    };

    void textLine(std::string_view line, std::int64_t arrivedUs) override;
    void add(const QString& text, std::int64_t wallMs);
    void clear();

    std::size_t size() const { return lines_.size(); }
    const Line& line(std::size_t i) const { return lines_[i]; }  // 0: the oldest kept
    // Lines added since the start, dropped ones included: a view shows lines [added() - size(), added()).
    std::uint64_t added() const { return added_; }
    std::uint64_t clears() const { return clears_; }

    // The lines from `first` to `last` (inclusive), one a line, with their times when asked.
    QString text(std::size_t first, std::size_t last, bool withTime) const;
    static QString timeText(std::int64_t wallMs);  // "hh:mm:ss.zzz", local time

private:
    std::deque<Line> lines_;
    std::uint64_t added_ = 0;
    std::uint64_t clears_ = 0;
};

// Lines sent, newest last, at most 20 (a repeat of the newest is kept once). up()/down() walk them
// like a shell's history; down() past the newest gives back what was being typed.
class SendHistory {
public:
    static constexpr int kMax = 20;
    void push(const QString& line);
    QString up(const QString& typing);
    QString down();
    const QStringList& lines() const { return lines_; }

private:
    QStringList lines_;
    int pos_ = -1;  // -1: not walking
    QString typing_;
};

enum class LineEnding { None = 0, LF, CR, CRLF };

// "01 02 ff", "0x01,0x02", "0102FF": whole bytes in hexadecimal separated by blanks, commas or
// nothing. An error text names the first thing that is not a byte.
std::optional<QByteArray> parseHexBytes(const QString& text, QString* error = nullptr);
// The bytes a send box puts on the wire: the text as UTF-8 or the hexadecimal bytes, then the line end.
std::optional<QByteArray> sendPayload(const QString& text, bool hex, LineEnding ending, QString* error = nullptr);

// Writes to a port's descriptor on a thread of its own, one request at a time, waiting at most a
// few seconds for a port that does not take bytes. The descriptor is duplicated for each request,
// so closing the port meanwhile is safe.
class PortWriter : public QObject {
    Q_OBJECT
public:
    explicit PortWriter(QObject* parent = nullptr);
    ~PortWriter() override;
    // False (and `why` set) when the descriptor cannot be used or a write is still under way.
    bool write(int fd, const QByteArray& bytes, QString* why = nullptr);
    bool busy() const { return busy_; }
    int timeoutMs = 3000;

signals:
    // `error` empty on success; otherwise the system's reason.
    void written(qint64 bytes, const QString& error);

private:
    std::thread worker_;
    bool busy_ = false;
};

}  // namespace wmx
