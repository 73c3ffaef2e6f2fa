#pragma once
// The second frame format: lines of text carrying numbers, as firmware prints them with println or
// printf. A line of 1 ... 10 numbers separated by commas, spaces, tabs or semicolons is a frame
// (values to CH1 ... CH10 in order); "name:value" pairs put each value on the channel its name was
// given when it first appeared; a line of names followed by a number line of as many values names
// CH1 ... CHn the same way. Anything else is a text line, handed on as such. Numbers are read as C's
// strtod reads them in the "C" locale, whatever the program's locale.
//
// Memory is bounded whatever arrives: a line is kept only up to kMaxTextLine bytes, the rest of a
// longer line is dropped until its end and the line counted as cut.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wmx {

constexpr int kTextChannels = 10;
constexpr std::size_t kMaxTextLine = 4096;
constexpr std::size_t kMaxChannelName = 64;  // bytes; a longer word is not a name

struct TextStats {
    std::uint64_t frames = 0;           // lines taken as frames
    std::uint64_t textLines = 0;        // lines that are not frames (cut lines and headers included)
    std::uint64_t cutLines = 0;         // lines longer than kMaxTextLine
    std::uint64_t extraValueLines = 0;  // frames whose line carried more than ten values (or names)
};

class TextLineSink {
public:
    virtual ~TextLineSink() = default;
    // A frame: `count` values (1 ... 10), CH1 first. A channel a labelled line did not carry is NaN.
    virtual void onValues(const float* values, int count) = 0;
    // A line that is not a frame, without its line end (cut lines: their first kMaxTextLine bytes).
    virtual void onText(std::string_view line) { (void)line; }
    // Channel `channel` (from 0) got its name.
    virtual void onChannelName(int channel, std::string_view name)
    {
        (void)channel;
        (void)name;
    }
};

// Reads one number as strtod does in the "C" locale; true only when the whole token is one number.
// Out-of-range values give what strtod gives (±inf, or 0 / a denormal below the range).
bool parseCNumber(const char* begin, const char* end, double& out);

class TextLineDecoder {
public:
    void feed(const std::uint8_t* data, std::size_t n, TextLineSink& sink);
    // End of the stream: a last line without a line end is decided as it stands.
    void finish(TextLineSink& sink);
    // A new stream: forget the partial line and the channel names (the counters stay).
    void reset();

    const TextStats& stats() const { return stats_; }
    std::size_t pendingBytes() const { return line_.size(); }
    // The name of channel k (from 0); empty when none was given.
    const std::string& channelName(int k) const { return names_[std::size_t(k)]; }

private:
    void takeLine(const char* p, std::size_t n, TextLineSink& sink);
    bool parseLine(const char* p, std::size_t n, TextLineSink& sink);
    int channelFor(std::string_view name, TextLineSink& sink);
    void text(const char* p, std::size_t n, TextLineSink& sink);

    std::string line_;       // the line so far, when a read ended inside it
    bool cutting_ = false;   // dropping the rest of a line that went past kMaxTextLine
    std::array<std::string, kTextChannels> names_;
    int named_ = 0;
    std::vector<std::string> header_;  // names waiting for the next line to show they are a header
    TextStats stats_;
};

}  // namespace wmx
