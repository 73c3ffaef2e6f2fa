// Text lines as frames: the line decoder on a table of lines, the number reader against strtod,
// the pipeline's automatic choice, and text streams through a real pseudo-terminal and the logger.
#include "FrameBytes.h"
#include "PtyPair.h"
#include "acquisition/Pipeline.h"
#include "acquisition/SerialPort.h"
#include "acquisition/TextConsole.h"
#include "acquisition/TextLineDecoder.h"
#include "display/LiveModel.h"
#include "files/ChannelDataFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <locale.h>
#include <random>
#include <string>
#include <thread>

using namespace wmx;
using namespace wmx::test;

namespace {

// Formats a float for comparison as text. Nine significant digits are enough to bring back any
// float exactly, so -0.0001f shows as -9.99999975e-05, just as the table expects.
std::string num(float v)
{
    // Every NaN prints as "nan", whatever its sign or payload, so gaps and parsed NaNs all compare
    // equal to one fixed string.
    if (std::isnan(v))
        return "nan";
    char b[64];
    std::snprintf(b, sizeof b, "%.9g", double(v));
    return b;
}

// Every event as text: "V1.5,2" a frame, "T:line" a text line, "N0=temp" a name.
struct Recorder : TextLineSink {
    // All events joined with '|', so a whole decode compares against one expected string from the
    // table.
    std::string events;
    void add(const std::string& e)
    {
        // The separator goes only between events: one event has no leading '|' and no events leave
        // the string empty.
        if (!events.empty())
            events += '|';
        events += e;
    }
    // One "V" event per frame, with the values in channel order separated by commas.
    void onValues(const float* v, int n) override
    {
        std::string e = "V";
        for (int k = 0; k < n; ++k) {
            if (k)
                e += ',';
            e += num(v[k]);
        }
        add(e);
    }
    void onText(std::string_view line) override { add("T:" + std::string(line)); }
    void onChannelName(int ch, std::string_view name) override { add("N" + std::to_string(ch) + "=" + std::string(name)); }
};

// Feeds the whole input in one call, then finish(). The table's "last line without an end" case
// needs finish() to turn the trailing "4,5" into a frame.
std::string decodeWhole(const std::string& in, TextLineDecoder& d)
{
    Recorder r;
    d.feed(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), r);
    d.finish(r);
    return r.events;
}

// One byte per feed() call. The decoder must carry partial lines, a CR and LF split across calls,
// and multi-byte UTF-8 names from call to call, and still give exactly the same events as
// decodeWhole.
std::string decodeBytewise(const std::string& in, TextLineDecoder& d)
{
    Recorder r;
    for (char c : in)
        d.feed(reinterpret_cast<const std::uint8_t*>(&c), 1, r);
    d.finish(r);
    return r.events;
}

struct LineCase {
    const char* what;
    std::string in;
    std::string out;
    // Expected value of stats().extraValueLines after the case, so zero for most rows.
    std::uint64_t extra = 0;  // lines with more than ten values
};

}  // namespace

TEST(TextLines, TableOfLinesWholeAndByteByByte)
{
    // 5000 bytes is more than the 4096-byte cut, so the "long line" row expects only the first
    // 4096 of them as text.
    const std::string a4k(5000, 'a');
    const std::vector<LineCase> cases = {
        {"commas, CRLF", "1.5,2,-3\r\n", "V1.5,2,-3"},
        {"spaces, LF", "1.5 2 -3\n", "V1.5,2,-3"},
        {"tabs and semicolons", "1.5\t2;-3\n", "V1.5,2,-3"},
        {"runs of separators, trailing comma", "  1, 2 ,\t3,\r\n", "V1,2,3"},
        {"CR alone ends a line", "1\r2\r", "V1|V2"},
        {"empty lines are nothing", "\r\n\n  \r\n7\n", "V7"},
        {"last line without an end", "4,5", "V4,5"},
        {"one value", "-0.0001\n", "V-9.99999975e-05"},
        {"labels with commas", "temp:21.5,hum:40\n", "N0=temp|N1=hum|V21.5,40"},
        {"labels with spaces", "temp:21.5 hum:40\n", "N0=temp|N1=hum|V21.5,40"},
        {"label, colon, blank, value", "temp: 21.5, hum: 40\r\n", "N0=temp|N1=hum|V21.5,40"},
        {"a label keeps its channel, a missing one is a gap", "temp:1 hum:2\nhum:3\ntemp:4\n",
         "N0=temp|N1=hum|V1,2|Vnan,3|V4"},
        {"next free channel in order of appearance", "hum:1\ntemp:2\n", "N0=hum|V1|N1=temp|Vnan,2"},
        {"UTF-8 names", "温度:21.5,湿度:40\n", "N0=温度|N1=湿度|V21.5,40"},
        {"header names the channels", "temp,hum\r\n21.5,40\r\n", "T:temp,hum|N0=temp|N1=hum|V21.5,40"},
        {"a header that names known channels again changes nothing",
         "temp,hum\n1,2\ntemp,hum\n3,4\n", "T:temp,hum|N0=temp|N1=hum|V1,2|T:temp,hum|V3,4"},
        {"words before a line of another count are only text", "Starting up\n1,2,3\n", "T:Starting up|V1,2,3"},
        {"a header must be followed by its values at once", "temp,hum\nready\n1,2\n", "T:temp,hum|T:ready|V1,2"},
        {"C numbers: nan, inf, out of range, hex, plus",
         "nan,inf,-inf,1e999,-1e999,1e-999,NaN,Infinity,+5,0x10\n", "Vnan,inf,-inf,inf,-inf,0,nan,inf,5,16"},
        {"more than ten values: the first ten", "1,2,3,4,5,6,7,8,9,10,11,12\n", "V1,2,3,4,5,6,7,8,9,10", 1},
        {"more than ten names: the first ten", "a:1 b:2 c:3 d:4 e:5 f:6 g:7 h:8 i:9 j:10 k:11\nk:12\n",
         "N0=a|N1=b|N2=c|N3=d|N4=e|N5=f|N6=g|N7=h|N8=i|N9=j|V1,2,3,4,5,6,7,8,9,10", 2},
        {"no thousands separators: a comma separates", "1,000.5\n", "V1,0.5"},
        {"a bad token makes the line text", "1,2,x\n", "T:1,2,x"},
        {"half numbers are text", "1e\n1..2\n--1\n+-1\n.\n", "T:1e|T:1..2|T:--1|T:+-1|T:."},
        {"name and plain value mixed", "1,2,temp:3\n", "T:1,2,temp:3"},
        {"name without value, value without name", "temp:\n:5\ntemp:abc\n", "T:temp:|T::5|T:temp:abc"},
        {"a name that is a number is no name", "inf:3\n", "T:inf:3"},
        {"words and numbers", "temp 21.5\nvalue = 3\n", "T:temp 21.5|T:value = 3"},
        {"binary garbage", std::string("\x01\x02\xff\xfe\x24\x00\x7f,1\n", 10) + "5\n",
         std::string("T:\x01\x02\xff\xfe\x24\x00\x7f,1", 11) + "|V5"},
        {"long line cut at 4 KiB, the next line intact", a4k + "\n1,2\n", "T:" + a4k.substr(0, 4096) + "|V1,2"},
    };
    // Each case gets two fresh decoders, so names or counts from one row cannot leak into the
    // next.
    for (const LineCase& c : cases) {
        TextLineDecoder whole, bytewise;
        EXPECT_EQ(decodeWhole(c.in, whole), c.out) << c.what;
        EXPECT_EQ(decodeBytewise(c.in, bytewise), c.out) << c.what << " (byte by byte)";
        // The extra-value count must match in both feeding modes, not only the events.
        EXPECT_EQ(whole.stats().extraValueLines, c.extra) << c.what;
        EXPECT_EQ(bytewise.stats().extraValueLines, c.extra) << c.what;
    }
}

TEST(TextLines, CountsFramesTextAndCutLines)
{
    TextLineDecoder d;
    // "1,2" and "3" are frames (2). "hello" and the 9000-digit line are text (2). Only the
    // 9000-digit line is longer than the cut (1).
    decodeWhole("1,2\nhello\n" + std::string(9000, '7') + "\n3\n", d);
    EXPECT_EQ(d.stats().frames, 2u);
    EXPECT_EQ(d.stats().textLines, 2u);
    EXPECT_EQ(d.stats().cutLines, 1u);
    // a new stream forgets the names, not the counts
    Recorder r;
    const std::string s = "a:1\n";
    // "a:1" names channel 0 and is the third frame.
    d.feed(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), r);
    EXPECT_EQ(d.channelName(0), "a");
    // reset() drops the channel names but keeps the running stats, so frames stays at 3.
    d.reset();
    EXPECT_EQ(d.channelName(0), "");
    EXPECT_EQ(d.stats().frames, 3u);
}

TEST(TextLines, TenMegabytesWithoutLineEndStayBounded)
{
    TextLineDecoder d;
    Recorder r;
    // 160 blocks of 64 KiB make 10,485,760 bytes with no line end at all.
    const std::string block(64 * 1024, '5');
    std::size_t most = 0;
    for (int i = 0; i < 160; ++i) {
        d.feed(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(), r);
        // Records the largest backlog after every call, so a buffer that only grew between checks
        // would still show.
        most = std::max(most, d.pendingBytes());
    }
    // The held bytes never exceed the line cap, and the whole run counts as a single cut line.
    EXPECT_LE(most, kMaxTextLine);
    EXPECT_EQ(d.stats().cutLines, 1u);
    const std::string next = "\n8,9\n";
    d.feed(reinterpret_cast<const std::uint8_t*>(next.data()), next.size(), r);
    // The line end closes the cut line. It comes out as one text event with only its first 4096
    // bytes, and the next line is read as a normal frame.
    EXPECT_EQ(r.events, "T:" + std::string(4096, '5') + "|V8,9");
}

TEST(TextLines, NumbersAsStrtodReadsThemInTheCLocale)
{
    // A reference locale made with newlocale, so the process locale (for example one with a comma
    // decimal point) cannot change what strtod_l accepts.
    const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    ASSERT_TRUE(c);
    const char* tokens[] = {"0", "-0", "1.5", "+1.5", ".5", "5.", "-.5e+2", "1E5", "1e-320", "1e999", "-1e999",
                            "1e-999", "inf", "-INF", "Infinity", "nan", "NAN", "nan(123)", "0x1p3", "-0X1A",
                            "0x", "1e", "e5", "", ".", "+", "++1", "+-1", "1.2.3", "12abc", "3.4028236e38",
                            "1.00000005960464477539", "123456789012345678901234567890"};
    for (const char* t : tokens) {
        const std::string s = t;
        double mine = 0;
        // parseCNumber reads the half-open range [begin, end) and reports whether the whole token
        // is a number.
        const bool ok = parseCNumber(s.data(), s.data() + s.size(), mine);
        char* end = nullptr;
        const double ref = strtod_l(s.c_str(), &end, c);
        // The reference accepts a token only when it is non-empty and strtod_l consumed every
        // character. So "12abc" and "1e" are rejected even though strtod reads a prefix of them.
        const bool refOk = !s.empty() && end == s.c_str() + s.size();
        ASSERT_EQ(ok, refOk) << t;
        if (ok) {
            // NaN never compares equal to itself, so NaN results only have to agree on being NaN.
            // All other values must match the double bit for bit.
            if (std::isnan(ref))
                EXPECT_TRUE(std::isnan(mine)) << t;
            else
                EXPECT_EQ(mine, ref) << t;
        }
    }
    freelocale(c);
}

namespace {

struct Collect : FrameConsumer {
    // Optional. When it is set, each frame is stamped with that pipeline's arrival time for the
    // chunk being handled; otherwise the stamp is -1.
    const Pipeline* p = nullptr;
    std::vector<std::vector<float>> frames;
    std::vector<std::int64_t> times;
    void takeFrame(const float* v, int n) override
    {
        frames.emplace_back(v, v + n);
        // Stamped at delivery time, so a frame held back while the format is still undecided shows
        // the time of the chunk that released it.
        times.push_back(p ? p->chunkArrivalUs() : -1);
    }
};

struct Texts : TextListener {
    std::vector<std::string> lines;
    std::vector<std::pair<int, std::string>> names;
    void textLine(std::string_view l, std::int64_t) override { lines.emplace_back(l); }
    void channelNamed(int ch, std::string_view n) override { names.emplace_back(ch, std::string(n)); }
};

// Feeds `stream` in chunks of 1 ... 300 bytes, chunk i stamped 1000 * (i + 1).
void feedChunks(Pipeline& p, const std::string& stream, unsigned seed, std::vector<std::size_t>* ends = nullptr)
{
    // Seeded, so two pipelines fed with the same seed get identical chunk boundaries and stamps,
    // and their frames and times can be compared element by element.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> cut(1, 300);
    std::int64_t t = 0;
    for (std::size_t at = 0; at < stream.size();) {
        // The last chunk is shorter when fewer bytes remain than were drawn.
        const std::size_t n = std::min(stream.size() - at, cut(rng));
        t += 1000;
        p.feed(reinterpret_cast<const std::uint8_t*>(stream.data() + at), n, t);
        at += n;
        // Records the stream offset at the end of each chunk.
        if (ends)
            ends->push_back(at);
    }
    // finish() lets the pipeline flush what it still holds, such as a last line or bytes kept
    // while choosing the format.
    p.finish();
}

// count CRLF-ended lines of `channels` random values in [-1000, 1000) with four decimals. Seeded,
// so the same arguments always give the same text.
std::string printedLines(int count, int channels, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> v(-1000, 1000);
    std::string s;
    char b[32];
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < channels; ++k) {
            // The first value of a line has no leading comma.
            std::snprintf(b, sizeof b, k ? ",%.4f" : "%.4f", v(rng));
            s += b;
        }
        s += "\r\n";
    }
    return s;
}

// Frame i carries the values i, i/2 and -i, appended one after another.
Bytes binaryFrames(int count)
{
    Bytes out;
    for (int i = 0; i < count; ++i)
        out += frame({float(i), float(i) * 0.5f, -float(i)});
    return out;
}

}  // namespace

TEST(TextLines, AutomaticChoiceReadsTextAsTextWithEachFramesOwnArrivalTime)
{
    // A comment line comes first, so the automatic choice has to treat it as text and still read
    // the 400 number lines that follow.
    const std::string stream = "# boot\r\n" + printedLines(400, 4, 7);
    Pipeline text, automatic;
    text.setFormat(FrameFormat::Text);
    automatic.setFormat(FrameFormat::Auto);
    Collect a, b;
    a.p = &text;
    b.p = &automatic;
    text.attach(&a);
    automatic.attach(&b);
    Texts texts;
    automatic.attachText(&texts);
    // Both pipelines use seed 3, so the text-only pipeline gives the reference frames and times
    // for the automatic one.
    feedChunks(text, stream, 3);
    feedChunks(automatic, stream, 3);
    EXPECT_EQ(automatic.activeFormat(), FrameFormat::Text);
    ASSERT_EQ(a.frames.size(), 400u);
    EXPECT_EQ(b.frames, a.frames);
    EXPECT_EQ(b.times, a.times);  // frames held while looking keep their chunks' times
    // Only the leading "# boot" line reaches the text listener; every number line became a frame.
    EXPECT_EQ(texts.lines, std::vector<std::string>{"# boot"});
}

TEST(TextLines, AutomaticChoiceTable)
{
    Bytes bin = binaryFrames(300);
    const std::string binary(bin.begin(), bin.end());
    std::string noisyBinary;
    // Takes 200 slices of 14 bytes from the binary stream and adds "ok\r\n" after slices 0, 10,
    // ... 190, so 20 text lines in all. The choice must still be binary.
    for (int i = 0; i < 200; ++i)
        noisyBinary += binary.substr(std::size_t(i) * 14, 14) + (i % 10 == 0 ? "ok\r\n" : "");
    struct Case {
        const char* what;
        std::string stream;
        FrameFormat expect;
    } cases[] = {
        {"binary frames", binary, FrameFormat::Binary},
        {"binary frames with a few text lines", noisyBinary, FrameFormat::Binary},
        {"number lines", printedLines(100, 10, 1), FrameFormat::Text},
        {"two number lines, then the end", "1,2\n3,4\n", FrameFormat::Text},
        {"labelled lines", "temp:21.5 hum:40\ntemp:21.6 hum:41\ntemp:21.7 hum:42\n", FrameFormat::Text},
        {"printable text only", std::string(3000, 'x') + "\nhello\n", FrameFormat::Text},
        {"random bytes", [] {
             // 4000 seeded random bytes with no structure. The expected choice is binary.
             std::mt19937 rng(5);
             std::string s(4000, 0);
             for (char& c : s)
                 c = char(rng() & 0xFF);
             return s;
         }(), FrameFormat::Binary},
        {"nothing", "", FrameFormat::Binary},
    };
    for (const Case& c : cases) {
        Pipeline p;
        p.setFormat(FrameFormat::Auto);
        Collect got;
        p.attach(&got);
        feedChunks(p, c.stream, 11);
        EXPECT_EQ(p.activeFormat(), c.expect) << c.what;
        // After finish() nothing stays held back, whichever format was chosen.
        EXPECT_EQ(p.pendingBytes(), 0u) << c.what;
        // the frames are those of the chosen format read from the first byte
        Pipeline ref;
        // A pipeline fixed to the expected format from the first byte. The automatic one must give
        // as many frames, so nothing read while choosing was lost.
        ref.setFormat(c.expect);
        Collect want;
        ref.attach(&want);
        feedChunks(ref, c.stream, 11);
        EXPECT_EQ(got.frames.size(), want.frames.size()) << c.what;
    }
}

TEST(TextLines, FormatChoiceStartsTheStreamAnewAndResetLooksAgain)
{
    Pipeline p;
    p.setFormat(FrameFormat::Auto);
    EXPECT_EQ(p.activeFormat(), FrameFormat::Auto);
    const std::string lines = printedLines(10, 2, 2);
    // This feed() call passes no time argument.
    p.feed(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size());
    EXPECT_EQ(p.activeFormat(), FrameFormat::Text);
    // reset() undoes the choice and goes back to looking.
    p.reset();
    EXPECT_EQ(p.activeFormat(), FrameFormat::Auto);
    const Bytes bin = binaryFrames(20);
    p.feed(bin.data(), bin.size());
    EXPECT_EQ(p.activeFormat(), FrameFormat::Binary);
    // Setting a format by hand takes effect at once, without waiting for data.
    p.setFormat(FrameFormat::Text);
    EXPECT_EQ(p.activeFormat(), FrameFormat::Text);
}

namespace {
QCoreApplication& app()
{
    // Function-local statics: the application object is built once, on the first call, and stays
    // until the process exits. argc and argv are static too, because QCoreApplication keeps
    // referring to them after its constructor returns.
    static int argc = 1;
    static char name[] = "textlines_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}
}  // namespace

// Lines as devsim --text prints them, through a real pseudo-terminal into the live model's traces:
// every line once, in order, bit for bit what strtod makes of it.
TEST(TextLines, PseudoTerminalLinesReachTheTracesOnceInOrder)
{
    app();
    PtyPair pty;
    ASSERT_FALSE(pty.path.empty());
    // A real serial port opened on the pseudo-terminal's path, so the bytes go through the
    // system's port handling.
    auto port = createSystemSerialPort();
    LineSettings ls;
    ls.baud = 115200;
    // open() returns an empty string on success; any other text is the reason it failed.
    ASSERT_EQ(port->open(QString::fromStdString(pty.path), ls), QString());
    Pipeline p;
    p.setFormat(FrameFormat::Auto);
    LiveModel live;
    // Every channel is switched on, so the live model keeps a trace for each value column.
    for (int k = 0; k < kChannels; ++k)
        live.setChannelOn(k, true);
    p.attach(&live);
    Texts texts;
    p.attachText(&texts);
    // reset() runs before the device thread starts, so the automatic choice begins at the header.
    p.reset();

    const int kLines = 30000;
    std::thread device([&] {
        // A header first, which should name channels 0 to 2.
        std::string out = "temp,hum,volt\r\n";
        char b[96];
        for (int i = 0; i < kLines; ++i) {
            // The third value, i * -0.0625, is a multiple of 1/16 and so exact in binary.
            std::snprintf(b, sizeof b, "%d,%.4f,%.4f\r\n", i, std::sin(i * 0.01) * 100, i * -0.0625);
            out += b;
            if (i % 5000 == 2500)
                out += "note: halfway\r\n";
            // The buffer is written out once it passes 7000 bytes, and after the last line.
            if (out.size() > 7000 || i == kLines - 1) {
                const std::size_t cut = out.size() / 3 + 1;  // a read may end inside a line
                pty.writeAll(out.data(), cut);
                pty.writeAll(out.data() + cut, out.size() - cut);
                out.clear();
            }
        }
    });
    QElapsedTimer t;
    t.start();
    // Pumps Qt events and drains the port until every line has become a frame, giving up after 60
    // s.
    while (live.frameCount() < kLines && t.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        p.drain(*port);
    }
    device.join();
    // Closing and draining once more, then finish(), picks up bytes that were still in flight when
    // the last frame was counted.
    port->close();
    p.drain(*port);
    p.finish();
    ASSERT_EQ(live.frameCount(), kLines);
    EXPECT_EQ(p.activeFormat(), FrameFormat::Text);
    ASSERT_EQ(live.trace(0).size(), std::size_t(kLines));
    char b[32];
    for (int i = 0; i < kLines; ++i) {
        // Channel 0 holds whole numbers, so it must match exactly.
        ASSERT_EQ(live.trace(0).at(std::size_t(i)), float(i)) << i;
        // The expected channel 1 value comes from the same "%.4f" text the device sent, read by
        // strtod and rounded to float.
        std::snprintf(b, sizeof b, "%.4f", std::sin(i * 0.01) * 100);
        ASSERT_EQ(live.trace(1).at(std::size_t(i)), float(std::strtod(b, nullptr))) << i;
    }
    EXPECT_EQ(texts.names, (std::vector<std::pair<int, std::string>>{{0, "temp"}, {1, "hum"}, {2, "volt"}}));
    EXPECT_EQ(texts.lines.size(), 7u);  // the header and six notes
}

TEST(TextLines, BinaryStreamsHandOnThePrintableLinesBetweenFrames)
{
    // Seeded, so the stream is the same on every run.
    std::mt19937 rng(9);
    std::string stream;
    std::vector<std::string> said;
    for (int i = 0; i < 3000; ++i) {
        const Bytes f = frame({float(i), float(rng()), -1.0f});
        stream.append(f.begin(), f.end());
        // A text line after frames 7, 107, ... 2907: thirty lines, in order.
        if (i % 100 == 7) {
            said.push_back("step " + std::to_string(i) + ": ok");
            stream += said.back() + "\r\n";
        }
        if (i % 250 == 3)  // garbage without a line end is nobody's line
            stream += std::string("\x01\x80zz", 4);
    }
    Pipeline p;
    Collect c;
    Texts t;
    p.attach(&c);
    p.attachText(&t);
    // Without this switch, printable lines in a binary stream are not passed on as text.
    p.setBinaryTextLines(true);
    feedChunks(p, stream, 4);
    ASSERT_EQ(c.frames.size(), 3000u);
    // Only the CRLF-ended lines arrive, in order. The 4-byte garbage after frames 3, 253, ...
    // never forms a line, and not a single frame is lost around it.
    EXPECT_EQ(t.lines, said);
}

TEST(TextConsole, LineStoreKeepsTheNewestTenThousand)
{
    TextLineStore s;
    // 10005 adds, five more than the store keeps, so lines "0" to "4" drop out.
    for (int i = 0; i < 10005; ++i)
        s.add(QString::number(i), 1000 * i);
    EXPECT_EQ(s.size(), TextLineStore::kMaxLines);
    EXPECT_EQ(s.added(), 10005u);
    EXPECT_EQ(s.line(0).text, "5");
    // text(first, last, withTime) joins the given range with a newline after each line.
    EXPECT_EQ(s.text(s.size() - 2, s.size() - 1, false), "10003\n10004\n");
    // With times on, each line ends with a space and its text.
    EXPECT_TRUE(s.text(0, 0, true).endsWith(" 5\n"));
    s.clear();
    EXPECT_EQ(s.size(), 0u);
    // clear() empties the store and counts the clear, so clears() is 1.
    EXPECT_EQ(s.clears(), 1u);
}

TEST(TextConsole, HistoryWalksTheLastTwentyLikeAShell)
{
    SendHistory h;
    // With nothing sent, up() returns what is being typed.
    EXPECT_EQ(h.up("typing"), "typing");  // nothing sent yet
    for (int i = 0; i < 25; ++i)
        h.push(QString("cmd%1").arg(i));
    // 25 pushes, cmd0 to cmd24. The repeated cmd24 is not stored again, and only the newest twenty
    // remain, so cmd5 is the oldest.
    h.push("cmd24");  // a repeat of the newest is kept once
    EXPECT_EQ(h.lines().size(), SendHistory::kMax);
    EXPECT_EQ(h.lines().first(), "cmd5");
    // The first up() keeps "half" as the draft. The argument to later up() calls is ignored.
    EXPECT_EQ(h.up("half"), "cmd24");
    EXPECT_EQ(h.up("ignored"), "cmd23");
    EXPECT_EQ(h.down(), "cmd24");
    // Going down past the newest entry brings the saved draft back.
    EXPECT_EQ(h.down(), "half");  // past the newest: what was being typed
    for (int i = 0; i < 30; ++i)
        h.up("x");
    EXPECT_EQ(h.up("x"), "cmd5");  // stops at the oldest
}

TEST(TextConsole, PayloadTable)
{
    struct Case {
        QString text;
        bool hex;
        LineEnding end;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {"AT+RST", false, LineEnding::CRLF, QByteArray("AT+RST\r\n")},
        {"温度", false, LineEnding::None, QString("温度").toUtf8()},
        {"x", false, LineEnding::LF, QByteArray("x\n")},
        {"x", false, LineEnding::CR, QByteArray("x\r")},
        {"01 02 ff", true, LineEnding::None, QByteArray("\x01\x02\xff", 3)},
        {"0x24,0X0a, 7F", true, LineEnding::None, QByteArray("\x24\x0a\x7f", 3)},
        {"0102FF", true, LineEnding::LF, QByteArray("\x01\x02\xff\n", 4)},
        {"", true, LineEnding::None, QByteArray()},
        {"1", true, LineEnding::None, std::nullopt},
        {"0g", true, LineEnding::None, std::nullopt},
        {"12 3", true, LineEnding::None, std::nullopt},
    };
    for (const Case& c : cases) {
        QString why;
        const auto got = sendPayload(c.text, c.hex, c.end, &why);
        EXPECT_EQ(got, c.bytes) << c.text.toStdString();
        // A reason is given exactly when there is no payload.
        EXPECT_EQ(why.isEmpty(), c.bytes.has_value()) << c.text.toStdString();
    }
}

TEST(TextConsole, WriterPutsBytesOnThePortAndReportsTheSystemsReason)
{
    app();
    PtyPair pty;
    ASSERT_FALSE(pty.path.empty());
    PortWriter w;
    std::vector<std::pair<qint64, QString>> results;
    // Each result comes through the written signal: bytes written and an error text that is empty
    // on success.
    QObject::connect(&w, &PortWriter::written, [&](qint64 n, const QString& e) { results.emplace_back(n, e); });
    const QByteArray msg("hello\r\n");
    // write() returns true when the write was started; the outcome arrives later through the
    // signal.
    ASSERT_TRUE(w.write(pty.slave, msg));
    QElapsedTimer t;
    t.start();
    while (results.empty() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].first, msg.size());
    EXPECT_TRUE(results[0].second.isEmpty());
    char buf[16] = {};
    // The bytes written to the slave side are read back, unchanged, from the master side.
    ASSERT_EQ(::read(pty.master, buf, sizeof buf), msg.size());
    EXPECT_EQ(QByteArray(buf, int(msg.size())), msg);

    QString why;
    // An invalid descriptor fails at once with a reason, and no signal is expected.
    EXPECT_FALSE(w.write(-1, msg, &why));  // no port
    EXPECT_FALSE(why.isEmpty());
    pty.closeMaster();  // the device went away: the system says why
    // The write is still accepted; the system's error arrives in the signal.
    ASSERT_TRUE(w.write(pty.slave, msg));
    t.restart();
    while (results.size() < 2 && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[1].second.isEmpty());
}

// The logger reads text lines with --format text or auto, and keeps them by channel in its file.
TEST(TextLines, LoggerWritesTextLinesAsFrames)
{
    QTemporaryDir dir;
    // "a:1 b:2", "a:3 b:4" and "5" are three frames, and "ignored text" is the one text line. "5"
    // fills channel 0 only.
    const std::string lines = "a:1 b:2\nignored text\na:3 b:4\n5\n";
    QFile in(dir.filePath("lines.txt"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(lines.data(), qint64(lines.size()));
    in.close();
    // In binary format the same file holds no frames, so the logger must fail.
    for (const char* format : {"text", "auto", "binary"}) {
        QProcess logger;
        const QString out = dir.filePath(QStringLiteral("out-%1.csv").arg(format));
        logger.start(WMX_LOGGER, {"--file", in.fileName(), "--format", format, "-o", out});
        ASSERT_TRUE(logger.waitForFinished(30000));
        const QString err = logger.readAllStandardError();
        if (std::string(format) == "binary") {
            EXPECT_NE(logger.exitCode(), 0) << format;  // nothing to write: no frames
            continue;
        }
        ASSERT_EQ(logger.exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(err.contains("frames taken: 3")) << err.toStdString();
        EXPECT_TRUE(err.contains("text lines: 1")) << err.toStdString();
        // Going by the expected cells, the first index picks the channel (a is 1, b is 2) and the
        // second the frame.
        const LoadedText lt = readChannelDataFile(out);
        ASSERT_TRUE(lt.error.isEmpty()) << lt.error.toStdString();
        ASSERT_GE(lt.grid.rows(), 3);
        EXPECT_EQ(lt.grid.cell(1, 1), "1");
        EXPECT_EQ(lt.grid.cell(1, 2), "3");
        EXPECT_EQ(lt.grid.cell(1, 3), "5");
        EXPECT_EQ(lt.grid.cell(2, 2), "4");
    }
    // the lines that are not frames beside the capture
    QProcess withText;
    // With --text-out, the lines that are not frames go to a file of their own, each ending with a
    // newline.
    withText.start(WMX_LOGGER, {"--file", in.fileName(), "--format", "text", "--text-out", dir.filePath("text.txt"),
                                "-o", dir.filePath("t.csv")});
    ASSERT_TRUE(withText.waitForFinished(30000));
    ASSERT_EQ(withText.exitCode(), 0) << withText.readAllStandardError().toStdString();
    QFile text(dir.filePath("text.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll(), "ignored text\n");

    QProcess bad;
    // An unknown format name makes the logger exit with code 2.
    bad.start(WMX_LOGGER, {"--file", in.fileName(), "--format", "csv", "-o", dir.filePath("x.csv")});
    ASSERT_TRUE(bad.waitForFinished(30000));
    EXPECT_EQ(bad.exitCode(), 2);
}
