#pragma once
// Real failures for tests: a tiny file system, a file-size limit in a child process, special files.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <csignal>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wmx::test {

inline QByteArray native(const QString& p)
{
    return QFile::encodeName(p);
}

// Runs `body` in a forked child; returns its exit code, or 128 + signal when it was killed.
inline int runInChild(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// In a child: writes past `bytes` fail with EFBIG instead of killing the process.
inline void limitFileSize(rlim_t bytes)
{
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &rl);
}

// A tmpfs of `kib` KiB mounted on `dir` while the object lives; mounted() is false without the right.
struct TinyFs {
    QString dir;
    bool ok = false;
    TinyFs(const QString& where, int kib) : dir(where)
    {
        QDir().mkpath(dir);
        const QByteArray opts = "size=" + QByteArray::number(kib) + "k";
        ok = ::mount("tmpfs", native(dir).constData(), "tmpfs", 0, opts.constData()) == 0;
    }
    ~TinyFs()
    {
        if (ok)
            ::umount2(native(dir).constData(), MNT_DETACH);
    }
    bool mounted() const { return ok; }
    // Fills the file system to its last byte with a file named "filler".
    void fill() const
    {
        QFile f(dir + "/filler");
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(512, 'x');
        while (f.write(block) > 0) {
        }
        while (f.write("x", 1) > 0) {
        }
    }
};

inline bool makeFifo(const QString& path)
{
    return ::mkfifo(native(path).constData(), 0600) == 0;
}

// A character device node of our own (the null device's numbers), made only where we may (root).
inline bool makeCharDevice(const QString& path)
{
    return ::mknod(native(path).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

inline mode_t fileKind(const QString& path)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & S_IFMT;
}

inline QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

}  // namespace wmx::test
