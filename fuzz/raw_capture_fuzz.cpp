// The raw capture reader and the replay source under arbitrary bytes: every length bounded before
// it is trusted, times never going back, and the replay handing the pipeline exactly the records
// the reader gives.
#include "FuzzFile.h"
#include "acquisition/RawCapture.h"

using namespace wmx;
using wmx::fuzz::check;

namespace {

struct Count : FrameConsumer {
    std::uint64_t frames = 0;
    void takeFrame(const float*, int count) override
    {
        check(count >= 1 && count <= 63);
        ++frames;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = wmx::fuzz::fileWith(data, size, ".wmxraw");

    RawCaptureReader reader;
    std::uint64_t records = 0, bytes = 0;
    if (reader.open(path).isEmpty()) {
        check(reader.header().modeKnown() == (reader.header().modeByte <= 1));
        check(!rawModeText(reader.header()).isEmpty() == !reader.header().modeKnown());
        RawRecord r;
        std::int64_t last = 0;
        RawCaptureReader::Status s;
        while ((s = reader.next(r)) == RawCaptureReader::Status::Record) {
            check(r.bytes.size() >= 1 && std::uint32_t(r.bytes.size()) <= kMaxRawRecord);
            check(r.atUs >= last);
            last = r.atUs;
            ++records;
            bytes += std::uint64_t(kRawRecordHead) + std::uint64_t(r.bytes.size());
        }
        check(reader.next(r) == s);  // the end stays the end
        check(reader.records() == records);
        check(bytes <= size);
        check(rawEndText(s, records).isEmpty() == (s == RawCaptureReader::Status::End));
    }

    // the same file replayed as fast as it goes: the same records, in both decoder modes' hands
    RawReplaySource replay([] { return std::int64_t(0); });
    if (replay.open(path).isEmpty()) {
        replay.setSpeed(0);
        Pipeline pipeline;
        pipeline.decoder().setMode(replay.header().mode);
        Count count;
        pipeline.attach(&count);
        for (int turns = 0; !replay.atEnd(); ++turns) {
            check(turns <= int(size) + 2);
            pipeline.drain(replay);
        }
        pipeline.finish();
        check(replay.chunksTaken() == records);
        check(replay.waitUs() == -1);
        (void)rawReplayNote(replay);
    }
    return 0;
}
