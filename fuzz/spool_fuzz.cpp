// The capture spool's reader under arbitrary bytes: every byte is accounted for as a record, a
// skipped stretch or the tail; the two passes of a rebuild agree; what is built reads back.
#include "FuzzFile.h"
#include "files/CaptureSpool.h"
#include "files/ChannelDataFile.h"

#include <cstring>

using namespace wmx;
using wmx::fuzz::check;

// Durability is no concern of a fuzz run and every sync costs milliseconds: here they do nothing.
extern "C" int fsync(int) { return 0; }
extern "C" int fdatasync(int) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // half the inputs start as a spool, so the records are reached
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (size && (data[0] & 1))
        bytes.prepend(QByteArray(kSpoolMagic, sizeof kSpoolMagic));
    const QString spool =
        wmx::fuzz::fileWith(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()), ".spool");

    SpoolSummary s;
    const QString why = summariseSpool(spool, s);
    const bool isSpool = bytes.size() >= 8 && std::memcmp(bytes.constData(), kSpoolMagic, 8) == 0;
    check(why.isEmpty() == isSpool);
    if (!isSpool)
        return 0;
    std::uint64_t recordBytes = 0;
    for (int k = 0; k < kChannels; ++k) {
        check(s.points[std::size_t(k)] <= s.frames);
        check(k == 0 || s.points[std::size_t(k)] <= s.points[std::size_t(k - 1)]);
        recordBytes += 4 * s.points[std::size_t(k)];
    }
    recordBytes += 2 * s.frames;
    check(s.frames == s.points[0]);
    check(8 + recordBytes + s.skippedBytes + s.tornBytes == std::uint64_t(bytes.size()));
    check(s.skips.size() == std::min<std::uint64_t>(s.skipCount, kSpoolSkipsKept));
    std::uint64_t kept = 0, after = 8;
    for (const SpoolSkip& k : s.skips) {
        check(k.bytes > 0 && k.offset >= after);
        after = k.offset + k.bytes;
        kept += k.bytes;
    }
    check(kept <= s.skippedBytes && (s.skipCount > s.skips.size() || kept == s.skippedBytes));
    check(s.skipCount <= s.skippedBytes);

    const QString out = spool + QStringLiteral(".csv");
    SpoolSummary again;
    const QString err = saveChannelDataFromSpool(spool, out, again);
    check(again.frames == s.frames && again.skippedBytes == s.skippedBytes && again.tornBytes == s.tornBytes);
    if (s.frames == 0) {
        check(!err.isEmpty());
        return 0;
    }
    check(err.isEmpty());
    const LoadedText lt = readChannelDataFile(out);
    check(lt.error.isEmpty());
    int channels = 0;
    for (int k = 0; k < kChannels; ++k)
        channels += s.points[std::size_t(k)] > 0;
    check(lt.grid.rows() == 1 + channels);
    check(std::uint64_t(lt.grid.columns) == 1 + s.frames);
    QFile::remove(out);
    return 0;
}
