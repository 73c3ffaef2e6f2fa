#pragma once
// The readers that take a path get the fuzzer's bytes through a file of the process's own.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace wmx::fuzz {

inline void check(bool ok)
{
    if (!ok)
        std::abort();
}

// A file in the temporary folder holding `data`; the same name for every input of one run.
inline QString fileWith(const std::uint8_t* data, std::size_t size, const char* suffix)
{
    const char* tmp = std::getenv("TMPDIR");
    const QString path = QStringLiteral("%1/wmx-fuzz-%2%3")
                             .arg(QString::fromLocal8Bit(tmp && *tmp ? tmp : "/tmp"))
                             .arg(::getpid())
                             .arg(QLatin1String(suffix));
    QFile f(path);
    check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    check(f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    f.close();
    return path;
}

}  // namespace wmx::fuzz
