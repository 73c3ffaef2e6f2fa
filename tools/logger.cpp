// wavemonix-logger: unattended capture without a screen. Reads a serial port, a raw byte file or
// standard input through the program's acquisition pipeline, appends every frame to a spool beside
// the output as it arrives, and builds the channel data file from the spool at the end (Ctrl+C,
// SIGTERM, a frame count, a duration, or the end of the input). Prints the link's health figures,
// records the raw bytes on request, and replays a raw capture through the same pipeline.
#include "acquisition/LinkHealth.h"
#include "acquisition/Pipeline.h"
#include "acquisition/RawCapture.h"
#include "acquisition/NetPort.h"
#include "acquisition/MqttPort.h"
#include "acquisition/MqttPublisher.h"
#include "acquisition/SerialPort.h"
#include "files/CaptureSpool.h"
#include "files/SafeSave.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <vector>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wmx;

namespace {

// A socket pair that main creates before installing the handlers. The handler writes a byte to end
// 1. readStream, pollSignal and the QSocketNotifier watch end 0. Nothing ever reads the byte back,
// so once a signal has come, every later check sees it.
int g_sigPipe[2] = {-1, -1};
void onSignal(int)
{
    // errno is saved and restored because the write inside the handler could change the errno that
    // the interrupted code is about to inspect. main makes end 1 non-blocking, so the handler
    // cannot block on a full socket.
    const int saved = errno;
    const char c = 1;
    (void)!::write(g_sigPipe[1], &c, 1);
    errno = saved;
}

// True when Ctrl+C or SIGTERM came, waiting at most `ms` for it.
bool pollSignal(int ms)
{
    // Returns true as soon as a signal byte is waiting, and after `ms` milliseconds otherwise. The
    // byte stays unread, so a second call also returns true at once.
    pollfd p = {g_sigPipe[0], POLLIN, 0};
    return ::poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
}

// The help text. parse prints it on standard output for -h or --help. Errors print only a short
// hint that points here.
const char kHelp[] =
    "usage: wavemonix-logger (--port PATH | --file PATH | --stdin | --replay RAW) --output FILE.csv [options]\n"
    "       wavemonix-logger --recover SPOOL --output FILE.csv\n"
    "\n"
    "Captures frames without a window and writes them as a channel data file.\n"
    "\n"
    "Input (exactly one):\n"
    "  --port PATH        read the serial port PATH (for example /dev/ttyUSB0), or a network\n"
    "                     source: tcp://HOST:PORT (connect to the device), tcp://:PORT (let\n"
    "                     the device connect), udp://:PORT (datagrams from any sender) or\n"
    "                     mqtt://HOST:PORT/TOPIC (frame bytes published to a broker's topic;\n"
    "                     mqtts:// for TLS)\n"
    "  --file PATH        read raw bytes from the file PATH (a recorded stream)\n"
    "  --stdin            read raw bytes from standard input (a pipe)\n"
    "  --replay RAW       replay the raw capture RAW (see --raw) through the same decoding\n"
    "\n"
    "Output:\n"
    "  -o, --output FILE  the channel data file to write; frames are spooled to FILE.spool while\n"
    "                     capturing and the file is built from the spool at the end\n"
    "\n"
    "Options:\n"
    "  --baud N           baud rate of the port, a whole number above 0 (default 128000)\n"
    "  --bluetooth        take 42-byte frames (ten channels) as in the Bluetooth receive mode\n"
    "  --format F         binary (default): \"$\" frames; text: lines of numbers such as\n"
    "                     \"1.5,2,-3\" or \"temp:21.5 hum:40\"; auto: decided from the first 2 KiB\n"
    "  --frames N         stop after N frames (a whole number above 0)\n"
    "  --seconds S        stop after S seconds (a number above 0, fractions allowed)\n"
    "  --raw RAW          also record the bytes received, with their arrival times, to the raw\n"
    "                     capture RAW (replaced only when the capture is complete)\n"
    "  --text-out FILE    also write the text lines that are not frames to FILE, one a line (in\n"
    "                     binary mode the printable lines between frames)\n"
    "  --speed X          pace of --replay: X times the recorded pace (a number above 0), or\n"
    "                     'max' for as fast as possible (the default)\n"
    "  --stats            print the link's health figures on standard error once a second\n"
    "  --recover SPOOL    rebuild the output from the complete frames of SPOOL, the spool an\n"
    "                     interrupted capture left behind; the spool itself is kept\n"
    "  -h, --help         show this text and exit\n"
    "\n"
    "Publishing (MQTT):\n"
    "  --mqtt URL         also publish the decoded frames to the broker URL, mqtt://HOST[:PORT]\n"
    "                     (or mqtts:// for TLS); a broker that goes away is reconnected while\n"
    "                     messages wait in a bounded buffer\n"
    "  --topic T          the topic to publish to\n"
    "  --mqtt-payload P   frames (default): the frames' exact bytes, a message every 10 ms or\n"
    "                     64 KiB; json: {\"t\":[times],\"ch1\":[...],...} every 100 ms\n"
    "  --qos Q            0 (default) or 1\n"
    "  --mqtt-buffer MIB  the buffer for messages not sent yet (default 64); past it the\n"
    "                     oldest are dropped and counted\n"
    "Broker security (for --mqtt and an mqtt:// --port):\n"
    "  --mqtt-user NAME   user name\n"
    "  --mqtt-password-env VAR   the password is in the environment variable VAR\n"
    "  --mqtt-password-file F    the password is the first line of F (only its owner may\n"
    "                     read it)\n"
    "  --mqtt-ca FILE     TLS: trust this CA certificate instead of the system's store\n"
    "  --mqtt-cert FILE, --mqtt-key FILE   TLS: a client certificate and its key\n"
    "  --mqtt-client-id ID   a fixed client id with a kept session (the broker holds QoS 1\n"
    "                     messages for it while it is away)\n"
    "\n"
    "Ctrl+C or SIGTERM ends a capture in every input mode; what was taken is written.\n"
    "Input, output, spool and raw capture must be four different files.\n"
    "Exit status: 0 when the file was written, 1 on a failure, 2 on a wrong command line.\n";

// Every command-line error goes through here: a message on standard error, then exit status 2,
// before any file has been opened or written.
[[noreturn]] void usageError(const char* what, const QString& arg = {})
{
    if (arg.isEmpty())
        std::fprintf(stderr, "wavemonix-logger: %s\n", what);
    else
        std::fprintf(stderr, "wavemonix-logger: %s: %s\n", what, qPrintable(arg));
    std::fputs("try 'wavemonix-logger --help'\n", stderr);
    std::exit(2);
}

// The whole text must be the number. "12x" fails the end check, a value too large for 64 bits
// fails with out_of_range, and "-3" or "0" fail the v <= 0 test. Empty text is rejected
// explicitly.
std::int64_t positiveInteger(const QString& text, const char* option)
{
    const QByteArray b = text.toLatin1();
    std::int64_t v = 0;
    const auto r = std::from_chars(b.constData(), b.constData() + b.size(), v);
    if (b.isEmpty() || r.ec != std::errc() || r.ptr != b.constData() + b.size() || v <= 0)
        usageError(option, text + " (a whole number above 0 is needed)");
    return v;
}

// The upper bound of 1e9 seconds keeps `ceil(seconds * 1000)`, turned into a qint64 of
// milliseconds in main, well within range.
double positiveSeconds(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0 || v > 1e9)
        usageError("--seconds", text + " (a number of seconds above 0 is needed)");
    return v;
}

// "max" maps to 0, the same value main passes to setSpeed when --speed was not given. Any other
// value must be a finite number in (0, 1e6].
double replaySpeed(const QString& text)
{
    if (text == QLatin1String("max"))
        return 0;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0 || v > 1e6)
        usageError("--speed", text + " (a number above 0 or 'max' is needed)");
    return v;
}

// The parsed command line. The value −1 in `speed`, `frames` and `seconds` means the option was
// not given. Validation ensures that exactly one of port, file, fromStdin, replay and recover is
// set.
struct Options {
    QString port, file, output, recover, raw, replay, textOut;
    bool fromStdin = false, bluetooth = false, stats = false;
    FrameFormat format = FrameFormat::Binary;
    double speed = -1;  // unset
    int baud = 128000;
    std::int64_t frames = -1;
    double seconds = -1;
    // MQTT
    QString mqtt, topic, mqttUser, passwordEnv, passwordFile, ca, cert, key, clientId;
    MqttPayload payload = MqttPayload::Frames;
    int qos = 0;
    std::int64_t bufferMiB = 64;
};

// Any error exits through usageError, so the Options returned are always consistent. An option
// given twice keeps its last value, because each occurrence overwrites the field.
Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        auto next = [&]() -> QString {
            if (i + 1 >= argc)
                usageError("a value is missing after", a);
            return QString::fromLocal8Bit(argv[++i]);
        };
        if (a == "-h" || a == "--help") {
            std::fputs(kHelp, stdout);
            std::exit(0);
        } else if (a == "--port") {
            o.port = next();
        } else if (a == "--file") {
            o.file = next();
        } else if (a == "--stdin") {
            o.fromStdin = true;
        } else if (a == "--output" || a == "-o") {
            o.output = next();
        } else if (a == "--recover") {
            o.recover = next();
        } else if (a == "--raw") {
            o.raw = next();
        } else if (a == "--text-out") {
            o.textOut = next();
        } else if (a == "--replay") {
            o.replay = next();
        } else if (a == "--speed") {
            o.speed = replaySpeed(next());
        } else if (a == "--stats") {
            o.stats = true;
        } else if (a == "--baud") {
            // positiveInteger rejects zero and negative values, and the check below caps the baud
            // at 4000000, so int(b) cannot overflow.
            const std::int64_t b = positiveInteger(next(), "--baud");
            if (b > 4000000)
                usageError("--baud", QString::number(b) + " (at most 4000000)");
            o.baud = int(b);
        } else if (a == "--bluetooth") {
            o.bluetooth = true;
        } else if (a == "--format") {
            const QString f = next();
            if (f == "binary")
                o.format = FrameFormat::Binary;
            else if (f == "text")
                o.format = FrameFormat::Text;
            else if (f == "auto")
                o.format = FrameFormat::Auto;
            else
                usageError("--format", f + " (binary, text or auto)");
        } else if (a == "--frames") {
            o.frames = positiveInteger(next(), "--frames");
        } else if (a == "--seconds") {
            o.seconds = positiveSeconds(next());
        } else if (a == "--mqtt") {
            o.mqtt = next();
        } else if (a == "--topic") {
            o.topic = next();
        } else if (a == "--mqtt-payload") {
            const QString p = next();
            if (p == "frames")
                o.payload = MqttPayload::Frames;
            else if (p == "json")
                o.payload = MqttPayload::Json;
            else
                usageError("--mqtt-payload", p + " (frames or json)");
        } else if (a == "--qos") {
            const QString q = next();
            // Only the literal texts "0" and "1" are accepted, so toInt cannot meet anything else.
            if (q != "0" && q != "1")
                usageError("--qos", q + " (0 or 1)");
            o.qos = q.toInt();
        } else if (a == "--mqtt-buffer") {
            o.bufferMiB = positiveInteger(next(), "--mqtt-buffer");
            if (o.bufferMiB > 65536)
                usageError("--mqtt-buffer", QString::number(o.bufferMiB) + " (at most 65536)");
        } else if (a == "--mqtt-user") {
            o.mqttUser = next();
        } else if (a == "--mqtt-password-env") {
            o.passwordEnv = next();
        } else if (a == "--mqtt-password-file") {
            o.passwordFile = next();
        } else if (a == "--mqtt-ca") {
            o.ca = next();
        } else if (a == "--mqtt-cert") {
            o.cert = next();
        } else if (a == "--mqtt-key") {
            o.key = next();
        } else if (a == "--mqtt-client-id") {
            o.clientId = next();
        } else {
            usageError("unknown option", a);
        }
    }
    if (o.output.isEmpty())
        usageError("--output is needed");
    // --recover counts as an input, so it cannot be combined with a capture source.
    const int inputs = int(!o.port.isEmpty()) + int(!o.file.isEmpty()) + int(o.fromStdin) + int(!o.recover.isEmpty()) +
                       int(!o.replay.isEmpty());
    if (inputs != 1)
        usageError("give exactly one of --port, --file, --stdin, --replay and --recover");
    if (o.speed >= 0 && o.replay.isEmpty())
        usageError("--speed goes with --replay");
    if (!o.raw.isEmpty() && !o.recover.isEmpty())
        usageError("--raw does not go with --recover");
    if (!o.mqtt.isEmpty() && !o.recover.isEmpty())
        usageError("--mqtt does not go with --recover");
    // The address is parsed once to test it and, on failure, a second time to get the message. CR
    // LF inside the message becomes a space so that the error stays on one line.
    if (MqttAddress m; !o.mqtt.isEmpty() && !parseMqttAddress(o.mqtt, m, false).isEmpty())
        usageError("--mqtt", parseMqttAddress(o.mqtt, m, false).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    if (o.mqtt.isEmpty() && !o.topic.isEmpty())
        usageError("--topic goes with --mqtt");
    if (!o.passwordEnv.isEmpty() && !o.passwordFile.isEmpty())
        usageError("give one of --mqtt-password-env and --mqtt-password-file");
    return o;
}

// What names a file: its device and inode when it exists, else where it would be made (a dangling
// link leads to its target; the folder is resolved when it exists).
struct FileId {
    // True when stat succeeded, in which case the file is identified by `dev` and `ino` and
    // `where` stays empty. Otherwise only `where` is filled in.
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    QString where;
    // Two existing files match when their device and inode match, so hard links and different
    // spellings of one path are caught. Two files that do not exist match on the resolved path
    // text. An existing file never matches a missing one.
    bool sameAs(const FileId& o) const
    {
        if (exists != o.exists)
            return false;
        return exists ? dev == o.dev && ino == o.ino : where == o.where;
    }
};

// stat follows symbolic links, so a link to the output is recognised as the output itself. For a
// missing file, links are followed for up to 40 hops to the path they would create. The canonical
// folder then makes "out.csv" and "./out.csv" give the same `where`.
FileId fileIdOf(const QString& path)
{
    FileId id;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        return id;
    }
    QString target = path;
    for (int hops = 0; hops < 40 && QFileInfo(target).isSymLink(); ++hops)
        target = QFileInfo(target).symLinkTarget();
    const QFileInfo t(target);
    const QString dir = t.absoluteDir().canonicalPath();
    id.where = (dir.isEmpty() ? t.absolutePath() : dir) + QLatin1Char('/') + t.fileName();
    return id;
}

// Two of input, output, spool and raw capture naming one file would overwrite each other (or the
// input): refused before anything is opened for writing.
void refuseSameFiles(const Options& o)
{
    struct Role {
        const char* name;
        QString path;
        FileId id;
    };
    std::vector<Role> roles;
    // The input file is the --file, --replay or --recover path. Standard input takes part only
    // when it is a regular file, that is a redirection from a file, because only then could a
    // write land on it.
    const QString input = !o.file.isEmpty() ? o.file : !o.replay.isEmpty() ? o.replay : o.recover;
    if (!input.isEmpty()) {
        roles.push_back({"the input", input, fileIdOf(input)});
    } else if (o.fromStdin) {
        struct stat st {};
        if (::fstat(0, &st) == 0 && S_ISREG(st.st_mode)) {
            Role in{"standard input", QStringLiteral("-"), {}};
            in.id.exists = true;
            in.id.dev = st.st_dev;
            in.id.ino = st.st_ino;
            roles.push_back(in);
        }
    }
    roles.push_back({"the output", o.output, fileIdOf(o.output)});
    // --recover writes no spool, so the spool takes part only in a capture. The spool path is
    // always the output path with ".spool" appended.
    if (o.recover.isEmpty())
        roles.push_back({"the spool", o.output + QStringLiteral(".spool"), fileIdOf(o.output + QStringLiteral(".spool"))});
    if (!o.raw.isEmpty())
        roles.push_back({"the raw capture", o.raw, fileIdOf(o.raw)});
    // Every pair of roles is compared. The first clash found exits with status 2, before anything
    // is opened for writing.
    for (std::size_t i = 0; i < roles.size(); ++i)
        for (std::size_t j = i + 1; j < roles.size(); ++j)
            if (roles[i].id.sameAs(roles[j].id)) {
                std::fprintf(stderr, "wavemonix-logger: %s and %s are the same file (%s, %s): one would overwrite the other\n",
                             roles[i].name, roles[j].name, qPrintable(roles[i].path), qPrintable(roles[j].path));
                std::exit(2);
            }
}

// The raw capture beside the capture; a failed write stops the recording and is said at once.
struct RawRecording {
    // Records the bytes the pipeline passes to its tap. `failed` makes sure the failure is
    // announced and the tap detached only once.
    RawCaptureWriter writer;
    Pipeline* pipeline = nullptr;
    bool failed = false;
    // On the first failure seen, the writer is detached so the pipeline stops feeding it, and the
    // reason is printed at once. Later calls return immediately.
    void check()
    {
        if (failed || !writer.failed())
            return;
        failed = true;
        pipeline->detachTap(&writer);
        std::fprintf(stderr, "raw capture stopped: cannot write %s: %s\n", qPrintable(writer.path()),
                     qPrintable(writer.error()));
    }
    // Called once a second. It flushes only while recording, then reports a failure that the flush
    // may have caused.
    void flush()
    {
        if (writer.recording())
            writer.flush();
        check();
    }
    // True when the capture is in place (or none was asked for).
    bool finish()
    {
        // A recording never started returns true. One that failed still goes through
        // writer.finish, so the partial file's location can be reported. The message is not
        // repeated when check already printed it.
        if (!writer.recording() && !failed)
            return true;
        pipeline->detachTap(&writer);
        const QString err = writer.finish();
        if (err.isEmpty()) {
            std::fprintf(stderr, "raw capture written: %s\n", qPrintable(writer.path()));
            return true;
        }
        if (!failed)
            std::fprintf(stderr, "cannot write raw capture %s: %s\n", qPrintable(writer.path()), qPrintable(err));
        std::fprintf(stderr, "what was recorded is kept in %s\n", qPrintable(writer.partialPath()));
        return false;
    }
};

// The text lines that are not frames, kept beside the capture; every write checked.
struct TextOut : TextListener {
    // Opened and truncated by main only for --text-out. When it is not open, close returns true.
    QFile file;
    QString error;
    qint64 lastFlushMs = 0;
    // After the first failed write or flush, every later line is dropped, so the file never has a
    // gap followed by more lines. A flush happens at most once a second.
    void textLine(std::string_view line, std::int64_t) override
    {
        if (!error.isEmpty())
            return;
        QByteArray b(line.data(), qsizetype(line.size()));
        b += '\n';
        if (file.write(b) != b.size())
            error = file.errorString();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (error.isEmpty() && now - lastFlushMs >= 1000) {  // a crash loses at most a second
            lastFlushMs = now;
            if (!file.flush())
                error = file.errorString();
        }
    }
    // Flushes only when nothing has failed yet. It prints the stored error, so main only needs the
    // boolean.
    bool close()
    {
        if (!file.isOpen())
            return true;
        if (error.isEmpty() && !file.flush())
            error = file.errorString();
        file.close();
        if (!error.isEmpty())
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(file.fileName()), qPrintable(error));
        return error.isEmpty();
    }
};

// Bytes waiting are those the reader holds and those the decoder holds for a frame not yet whole:
// at the end of the stream the latter are decided (a frame or discarded), so the last line and the
// final report add up.
void printStats(const LinkHealth& health, const Pipeline& pipeline, std::int64_t nowUs, std::size_t queued)
{
    // For example, 300 bytes queued in the reader plus 40 held by the decoder are shown as 340
    // bytes waiting.
    const std::size_t waiting = queued + pipeline.pendingBytes();
    std::fprintf(stderr, "%s\n", qPrintable(healthLine(health.snapshot(nowUs, waiting))));
}

// Where the spool was damaged: the stretches skipped to reach the next good record, and the tail.
void printSpoolDamage(const SpoolSummary& s)
{
    // `skips` may list fewer places than `skipCount`. The places not listed are summed up in one
    // line.
    if (s.skippedBytes) {
        std::fprintf(stderr, "damaged bytes skipped: %llu in %llu place%s; the frames after them were recovered\n",
                     (unsigned long long)s.skippedBytes, (unsigned long long)s.skipCount, s.skipCount == 1 ? "" : "s");
        for (const SpoolSkip& k : s.skips)
            std::fprintf(stderr, "  skipped %llu bytes at offset %llu\n", (unsigned long long)k.bytes,
                         (unsigned long long)k.offset);
        if (s.skipCount > s.skips.size())
            std::fprintf(stderr, "  and %llu more places\n", (unsigned long long)(s.skipCount - s.skips.size()));
    }
    if (s.tornBytes)
        std::fprintf(stderr, "bytes after the last complete frame (left out): %llu\n", (unsigned long long)s.tornBytes);
}

// Builds the output from the spool and removes the spool once the file is safely written.
int buildOutput(const QString& spool, const QString& output, bool readFailed)
{
    SpoolSummary summary;
    // The case of no frames at all is recognised by a fixed text in the error message together
    // with a frame count of zero. It ends with status 1 and removes the spool, since the spool
    // holds nothing to recover.
    const QString err = saveChannelDataFromSpool(spool, output, summary);
    if (summary.frames == 0 && err.contains(QStringLiteral("没有完整的帧"))) {
        std::fputs("no frame received: nothing written\n", stderr);
        QFile::remove(spool);
        return 1;
    }
    printSpoolDamage(summary);
    // When the output cannot be written, the spool is kept and the exact command that rebuilds the
    // file from it is printed.
    if (!err.isEmpty()) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(output), qPrintable(err));
        std::fprintf(stderr, "the frames are kept in %s; rebuild the file with:\n"
                             "  wavemonix-logger --recover '%s' -o FILE.csv\n",
                     qPrintable(spool), qPrintable(spool));
        return 1;
    }
    QFile::remove(spool);
    std::fprintf(stderr, "written: %s\n", qPrintable(output));
    // A read error gives status 1 even though the file was written, because the capture ended
    // early.
    return readFailed ? 1 : 0;
}

// --recover only reads the spool and never removes it, even when the output was written.
int recover(const Options& o)
{
    if (QString why = checkSaveTarget(o.output); !why.isEmpty()) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(o.output), qPrintable(why));
        return 1;
    }
    SpoolSummary summary;
    const QString err = saveChannelDataFromSpool(o.recover, o.output, summary);
    std::fprintf(stderr, "frames recovered: %llu\n", (unsigned long long)summary.frames);
    printSpoolDamage(summary);
    if (!err.isEmpty()) {
        std::fprintf(stderr, "cannot recover %s: %s\n", qPrintable(o.recover), qPrintable(err));
        return 1;
    }
    std::fprintf(stderr, "written: %s\nspool kept: %s\n", qPrintable(o.output), qPrintable(o.recover));
    return 0;
}

// Once a second: the spool and the raw capture to the disk, and the figures when asked for.
struct Ticker {
    // `next` is public because readStream also uses it to bound its poll wait, so that maybe()
    // runs close to each one-second mark.
    SpoolWriter& spool;
    RawRecording& raw;
    const std::function<void()> stats;
    QDeadlineTimer next{1000};
    // Does nothing until a second has passed since the last tick. Then it flushes the spool and
    // the raw capture, prints the figures when asked, and rearms for one more second.
    void maybe()
    {
        if (!next.hasExpired())
            return;
        spool.flush();
        raw.flush();
        if (stats)
            stats();
        next.setRemainingTime(1000);
    }
};

// Reads a file or a pipe until its end, a signal, the frame limit or the deadline.
// Returns the system's reason when a read failed (what came before is still captured).
QString readStream(int fd, Pipeline& pipeline, SpoolWriter& spool, Ticker& tick, QDeadlineTimer deadline)
{
    // A 64 KiB read buffer. Being static, it lives outside the stack and keeps its size across
    // calls.
    static std::uint8_t buf[1 << 16];
    QDeadlineTimer& nextFlush = tick.next;
    for (;;) {
        tick.maybe();
        // A spool error, the frame limit and the deadline are checked before every wait, so each
        // of them ends the read within one pass.
        if (!spool.error().isEmpty() || pipeline.limitReached() || deadline.hasExpired())
            return {};
        pollfd fds[2] = {{fd, POLLIN, 0}, {g_sigPipe[0], POLLIN, 0}};
        // The wait lasts until the next tick or the deadline, whichever is sooner. With no
        // deadline, it waits at most 1000 ms. For example, 400 ms to the tick and 250 ms to the
        // deadline gives a 250 ms wait.
        const qint64 wait = std::min(nextFlush.remainingTime(), deadline.isForever() ? qint64(1000) : deadline.remainingTime());
        const int r = ::poll(fds, 2, int(std::max<qint64>(wait, 0)));
        if (r < 0 && errno != EINTR)
            return QString::fromLocal8Bit(std::strerror(errno));
        // A timeout or EINTR goes round again, so the tick and the stop conditions are rechecked.
        if (r <= 0)
            continue;
        // A signal is tested before input, so a pending Ctrl+C ends the read even while data keeps
        // arriving.
        if (fds[1].revents & POLLIN)
            return {};
        // POLLHUP and POLLERR also lead to a read, which then returns 0 or the error, instead of
        // polling a closed descriptor forever.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return QString::fromLocal8Bit(std::strerror(errno));
        }
        // A read of 0 bytes is the end of the file or a closed pipe, and counts as a normal end.
        if (n == 0)
            return {};
        pipeline.feed(buf, std::size_t(n));
        tick.raw.check();
    }
}

// Replays a raw capture at its pace until its end, a signal, the frame limit or the deadline.
void replay(RawReplaySource& src, Pipeline& pipeline, SpoolWriter& spool, Ticker& tick, QDeadlineTimer deadline)
{
    // Stops at a spool error, the frame limit, the deadline, the end of the capture (a negative
    // wait) or a signal.
    for (;;) {
        tick.maybe();
        if (!spool.error().isEmpty() || pipeline.limitReached() || deadline.hasExpired())
            return;
        pipeline.drain(src, 100);
        tick.raw.check();
        const std::int64_t wait = src.waitUs();
        if (wait < 0)
            return;
        const qint64 cap = std::min(tick.next.remainingTime(), deadline.isForever() ? qint64(1000) : deadline.remainingTime());
        // The wait is rounded up to whole milliseconds (1500 µs becomes 2 ms) and cut to the next
        // tick and the deadline. Waiting in pollSignal lets Ctrl+C end the replay at once.
        if (pollSignal(int(std::clamp<std::int64_t>((wait + 999) / 1000, 0, std::max<qint64>(cap, 0)))))
            return;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // a size limit must fail a write (and be reported), not kill the capture or the recovery
    ::signal(SIGXFSZ, SIG_IGN);
    // The order matters: parse exits on a bad command line, and refuseSameFiles runs before
    // --recover or a capture opens any file for writing.
    QCoreApplication app(argc, argv);
    const Options o = parse(argc, argv);
    refuseSameFiles(o);
    if (!o.recover.isEmpty())
        return recover(o);

    // Everything that can be known before the capture is checked before it starts.
    if (QString why = checkSaveTarget(o.output); !why.isEmpty()) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(o.output), qPrintable(why));
        return 1;
    }
    const QString spoolPath = o.output + ".spool";
    int inputFd = -1;
    if (!o.file.isEmpty()) {
        // Opening a directory read-only succeeds, so a directory is refused here with EISDIR,
        // which gives the usual "cannot read" message.
        inputFd = ::open(QFile::encodeName(o.file).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (inputFd >= 0 && ::fstat(inputFd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(inputFd);
            inputFd = -1;
            errno = EISDIR;
        }
        if (inputFd < 0) {
            std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(o.file), std::strerror(errno));
            return 1;
        }
    } else if (o.fromStdin) {
        // Standard input is read as descriptor 0. main never closes it later.
        inputFd = 0;
    }
    RawReplaySource replaySource;
    if (!o.replay.isEmpty()) {
        if (QString why = replaySource.open(o.replay); !why.isEmpty()) {
            std::fprintf(stderr, "cannot replay %s: %s\n", qPrintable(o.replay), qPrintable(why));
            return 1;
        }
        // A speed that was not given (−1) becomes 0, the as-fast-as-possible pace.
        replaySource.setSpeed(o.speed < 0 ? 0 : o.speed);
    }
    // The signal socket pair has to exist before the handlers are installed, because the handler
    // writes to it. With sa_flags at zero, interrupted calls may return EINTR, and the read loops
    // retry those.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_sigPipe) != 0)
        return 1;
    ::fcntl(g_sigPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);

    Pipeline pipeline;
    // A replay takes the Bluetooth mode from the capture's header, even without --bluetooth.
    const bool bluetooth =
        o.bluetooth || (!o.replay.isEmpty() && replaySource.header().mode == FrameDecoder::Mode::Bluetooth);
    pipeline.decoder().setMode(bluetooth ? FrameDecoder::Mode::Bluetooth : FrameDecoder::Mode::Normal);
    pipeline.setFormat(o.format);
    if (o.frames > 0)
        pipeline.setFrameLimit(o.frames);
    LinkHealth health(pipeline);
    pipeline.attach(&health);
    RawRecording raw;
    raw.pipeline = &pipeline;
    if (!o.raw.isEmpty()) {
        RawHeader h;
        h.startUtcUs = QDateTime::currentMSecsSinceEpoch() * 1000;
        // The header records a baud only for a serial port. A replay copies the recorded baud. A
        // network source, a file or standard input store 0.
        h.baud = o.port.isEmpty() ? (o.replay.isEmpty() ? 0 : replaySource.header().baud)
                                  : isNetAddress(o.port) ? 0 : std::uint32_t(o.baud);
        h.mode = pipeline.decoder().mode();
        // a replay's chunks carry the recorded times: the new capture keeps them
        if (QString why = raw.writer.start(o.raw, h, o.replay.isEmpty() ? steadyMicros() : 0); !why.isEmpty()) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(o.raw), qPrintable(why));
            return 1;
        }
        pipeline.attachTap(&raw.writer);
    }
    TextOut textOut;
    if (!o.textOut.isEmpty()) {
        textOut.file.setFileName(o.textOut);
        if (!textOut.file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(o.textOut), qPrintable(textOut.file.errorString()));
            return 1;
        }
        pipeline.attachText(&textOut);
        // Binary text lines are turned on only together with --text-out, the only place they go in
        // this program.
        pipeline.setBinaryTextLines(true);
    }

    // The broker's user, password and certificates, for the source and the publisher alike.
    MqttSecurity security;
    security.user = o.mqttUser;
    security.caFile = o.ca;
    security.certFile = o.cert;
    security.keyFile = o.key;
    security.clientId = o.clientId;
    if (!o.passwordEnv.isEmpty() || !o.passwordFile.isEmpty()) {
        const QString why = o.passwordEnv.isEmpty() ? passwordFromFile(o.passwordFile, security.password)
                                                    : passwordFromEnvironment(o.passwordEnv, security.password);
        if (!why.isEmpty()) {
            std::fprintf(stderr, "mqtt password: %s\n", qPrintable(why));
            return 1;
        }
    }
    setMqttSourceSecurity(security);
    std::atomic<bool> publishFailed{false};  // set from the link's thread
    MqttPublisher publisher(pipeline);
    if (!o.mqtt.isEmpty()) {
        MqttPublishSettings ps;
        parseMqttAddress(o.mqtt, ps.broker, false);
        ps.topic = o.topic;
        ps.payload = o.payload;
        ps.qos = o.qos;
        // MiB to bytes: the default of 64 gives 67108864 bytes.
        ps.bufferBytes = std::size_t(o.bufferMiB) << 20;
        ps.security = security;
        // said at once, from the link's thread: a file or a pipe is read without an event loop
        QObject::connect(&publisher, &MqttPublisher::notice, &app, [](const QString& what) {
            std::fprintf(stderr, "mqtt: %s\n", qPrintable(what));
        }, Qt::DirectConnection);
        QObject::connect(&publisher, &MqttPublisher::failed, &app, [&](const QString& why) {
            std::fprintf(stderr, "mqtt: %s\n", qPrintable(why));
            publishFailed = true;
            // The exit is queued to the event loop. It ends app.exec in serial-port mode. The
            // file, pipe and replay loops do not run the event loop, and for them publishFailed is
            // checked at the end.
            QMetaObject::invokeMethod(&app, [&] { app.exit(0); }, Qt::QueuedConnection);
        }, Qt::DirectConnection);
        if (const QString why = publisher.start(ps); !why.isEmpty()) {
            std::fprintf(stderr, "mqtt: %s\n", qPrintable(why));
            return 1;
        }
        pipeline.attach(&publisher);
    }

    std::unique_ptr<SerialPort> serial;
    SpoolWriter spool;
    if (!o.port.isEmpty()) {
        serial = createPortAdapter();
        // connected before the port opens: its first chunk may arrive at once
        QObject::connect(serial.get(), &SerialPort::chunksReady, &app, [&] {
            pipeline.drain(*serial);
            raw.check();
            if (pipeline.limitReached() || !spool.error().isEmpty())
                app.exit(0);
        }, Qt::QueuedConnection);
        QObject::connect(serial.get(), &SerialPort::failed, &app, [&](const QString& why) {
            std::fprintf(stderr, "port closed: %s\n", qPrintable(why));
            app.exit(0);
        }, Qt::QueuedConnection);
        QObject::connect(serial.get(), &SerialPort::notice, &app, [](const QString& what) {
            std::fprintf(stderr, "%s\n", qPrintable(what));
        }, Qt::QueuedConnection);
        LineSettings ls;
        ls.baud = o.baud;
        // A slow line (9600 baud or less) is read every 20 ms. Faster lines are read every 1 ms.
        ls.readIntervalMs = o.baud <= 9600 ? 20 : 1;
        const QString err = serial->open(o.port, ls);
        if (!err.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(o.port), qPrintable(err));
            return 1;
        }
    }

    // The spool is created after every other opening step, so an earlier failure leaves no spool
    // behind. A port's chunks are only drained inside app.exec, so they still reach the spool.
    if (QString why = spool.create(spoolPath); !why.isEmpty()) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(spoolPath), qPrintable(why));
        return 1;
    }
    pipeline.attach(&spool);

    // Seconds are rounded up to whole milliseconds: 0.0015 s gives a 2 ms deadline.
    const QDeadlineTimer deadline =
        o.seconds > 0 ? QDeadlineTimer(qint64(std::ceil(o.seconds * 1000))) : QDeadlineTimer(QDeadlineTimer::Forever);
    QString readError;
    if (serial) {
        // The signal byte wakes the event loop through this notifier. Once the byte is there the
        // notifier stays ready, and repeated exit calls do no harm.
        QSocketNotifier sig(g_sigPipe[0], QSocketNotifier::Read);
        QObject::connect(&sig, &QSocketNotifier::activated, &app, [&] { app.exit(0); });
        QTimer flushTimer;
        QObject::connect(&flushTimer, &QTimer::timeout, &app, [&] {
            raw.flush();
            if (o.stats) {
                printStats(health, pipeline, steadyMicros(), serial->queuedBytes());
                if (const QString note = serial->linkNote(); !note.isEmpty())
                    std::fprintf(stderr, "%s\n", qPrintable(QString(note).replace(QLatin1Char('\n'), QStringLiteral("; "))));
                if (const QString pub = publisher.statusText(); !pub.isEmpty())
                    std::fprintf(stderr, "%s\n", qPrintable(QString(pub).replace(QLatin1Char('\n'), QStringLiteral("; "))));
            }
            // A spool that cannot be flushed ends the capture, because frames kept after that
            // point could not be saved.
            if (!spool.flush())
                app.exit(0);
        });
        flushTimer.start(1000);
        // re-armed in steps: a timer's interval is an int of milliseconds (under 25 days)
        QTimer stopTimer;
        stopTimer.setSingleShot(true);
        // Each arming lasts at most an hour. For example, a deadline of 2.5 h is waited out in
        // steps of 1 h, 1 h and 0.5 h, and the timeout that finds the deadline expired ends the
        // loop.
        const auto armStop = [&] {
            if (deadline.hasExpired())
                app.exit(0);
            else
                stopTimer.start(int(std::min<qint64>(deadline.remainingTime(), 3600 * 1000)));
        };
        QObject::connect(&stopTimer, &QTimer::timeout, &app, armStop);
        if (!deadline.isForever())
            armStop();
        app.exec();
        serial->close();  // the reader stops; what it read stays queued and is taken next
        // After the frame limit, nothing more is drained, so the frames beyond it are not
        // captured.
        if (!pipeline.limitReached())
            pipeline.drain(*serial);
    } else if (!o.replay.isEmpty()) {
        // A replay reports its figures against the recorded clock, so rates match the capture
        // rather than the replay pace.
        Ticker tick{spool, raw, o.stats ? std::function<void()>([&] { printStats(health, pipeline, replaySource.clockUs(), 0); })
                                        : std::function<void()>()};
        replay(replaySource, pipeline, spool, tick, deadline);
    } else {
        Ticker tick{spool, raw, o.stats ? std::function<void()>([&] { printStats(health, pipeline, steadyMicros(), 0); })
                                        : std::function<void()>()};
        readError = readStream(inputFd, pipeline, spool, tick, deadline);
        // Standard input (descriptor 0) is left open. Only a file opened by main is closed.
        if (inputFd > 0)
            ::close(inputFd);
    }
    // finish settles the bytes the decoder holds, as either a frame or discarded. After the frame
    // limit they stay undecided and are reported as waiting.
    if (!pipeline.limitReached())
        pipeline.finish();
    if (!o.mqtt.isEmpty()) {
        pipeline.detach(&publisher);
        // what is queued gets a while to reach the broker; what does not is said
        const bool allSent = publishFailed || publisher.stop(10000);
        const MqttPublishCounters c = publisher.counters();
        std::fprintf(stderr, "mqtt frames published: %llu in %llu messages\n", (unsigned long long)c.link.framesSent,
                     (unsigned long long)c.link.batchesSent);
        std::fprintf(stderr, "mqtt frames dropped (buffer full): %llu in %llu messages\n",
                     (unsigned long long)c.link.framesDropped, (unsigned long long)c.link.batchesDropped);
        if (!allSent || c.link.queuedBatches) {
            std::fprintf(stderr, "mqtt messages not sent at the end: %llu\n", (unsigned long long)c.link.queuedBatches);
            // the link may have been stopped before it said why
            if (!publishFailed && !c.link.lastError.isEmpty())
                std::fprintf(stderr, "mqtt: %s\n", qPrintable(c.link.lastError));
            publishFailed = true;  // what was to reach the broker did not: never a success
        }
    }
    // All three are closed before any result is used, so each one prints its own error and a
    // failed spool does not leave the raw capture unfinished.
    const bool spoolOk = spool.close();
    const bool rawOk = raw.finish();
    const bool textOk = textOut.close();
    // the figures of the stream's last second, however long the capture went on after it; bytes
    // still waiting are those a frame limit left undecided
    std::fputs(qPrintable(healthReport(health.snapshot(health.lastFrameUs(), pipeline.pendingBytes()))),
               stderr);
    // A header with an unknown mode byte was replayed in the normal mode, as decided at 1060, and
    // the report says so.
    if (!o.replay.isEmpty() && !replaySource.header().modeKnown())
        std::fprintf(stderr, "raw capture header: unknown decoder mode %u, replayed in the normal mode\n",
                     unsigned(replaySource.header().modeByte));
    // A truncated or damaged end is reported only when the replay reached it. A replay stopped
    // earlier says nothing about the end of the capture.
    if (!o.replay.isEmpty() && replaySource.atEnd()) {
        const auto end = replaySource.endStatus();
        const auto n = (unsigned long long)replaySource.chunksTaken();
        if (end == RawCaptureReader::Status::Truncated)
            std::fprintf(stderr, "raw capture truncated: replayed up to its last complete record (%llu records)\n", n);
        else if (end == RawCaptureReader::Status::Damaged)
            std::fprintf(stderr, "raw capture damaged after record %llu: replayed the records before it\n", n);
    }
    if (!readError.isEmpty())
        std::fprintf(stderr, "read error on %s: %s\n", o.fromStdin ? "standard input" : qPrintable(o.file),
                     qPrintable(readError));
    // With a spool that failed, no output is built. The recovery command is offered only when the
    // spool holds at least one frame.
    if (!spoolOk) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(spoolPath), qPrintable(spool.error()));
        if (spool.frames())
            std::fprintf(stderr, "the complete frames in it can be rebuilt with:\n"
                                 "  wavemonix-logger --recover '%s' -o FILE.csv\n", qPrintable(spoolPath));
        return 1;
    }
    const int built = buildOutput(spoolPath, o.output, !readError.isEmpty());
    // A failure from buildOutput is returned as it is. A written file still gives status 1 when
    // the raw capture, the text file or publishing failed.
    return built == 0 && (!rawOk || !textOk || publishFailed) ? 1 : built;
}
