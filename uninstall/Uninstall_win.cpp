// Windows keeps a running program's file locked, so a small script beside it waits until the
// program has ended, deletes the file and then itself.
#include "uninstall/Uninstall.h"

#include "app/SettingsStore.h"
#include "files/SafeSave.h"

#include <QDir>
#include <QFileInfo>

#include <optional>
#include <string>

#include <windows.h>

namespace wmx {

namespace {

// The script is read in the system's ANSI code page; nullopt when that cannot hold `text`.
std::optional<QByteArray> toAnsi(const QString& text)
{
    const std::wstring w = text.toStdWString();
    if (w.empty())
        return QByteArray();
    const UINT cp = GetACP();
    const bool utf8 = cp == CP_UTF8;  // UTF-8 takes neither flags nor a default-character report
    BOOL usedDefault = FALSE;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int n = WideCharToMultiByte(cp, flags, w.c_str(), int(w.size()), nullptr, 0, nullptr,
                                      utf8 ? nullptr : &usedDefault);
    if (n <= 0 || usedDefault)
        return std::nullopt;
    QByteArray out(n, '\0');
    WideCharToMultiByte(cp, flags, w.c_str(), int(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The short form of a path is plain ASCII where the volume keeps short names.
QString shortPath(const QString& path)
{
    const std::wstring w = path.toStdWString();
    const DWORD n = GetShortPathNameW(w.c_str(), nullptr, 0);
    if (n == 0)
        return QString();
    std::wstring out(n, L'\0');
    const DWORD m = GetShortPathNameW(w.c_str(), out.data(), n);
    if (m == 0 || m >= n)
        return QString();
    out.resize(m);
    return QString::fromStdWString(out);
}

class WindowsUninstaller final : public Uninstaller {
public:
    explicit WindowsUninstaller(UninstallTarget target) : t_(std::move(target)) {}

    UninstallReport uninstall() override
    {
        if (t_.settings)
            t_.settings->removeAll();

        const QString program = QDir::toNativeSeparators(QFileInfo(t_.programFile).absoluteFilePath());
        const QString script = QFileInfo(t_.programFile).absolutePath() + QStringLiteral("/_Final.bat");

        std::optional<QByteArray> text = toAnsi(finalBatchText(program));
        if (!text) {
            const QString alt = shortPath(program);
            if (!alt.isEmpty())
                text = toAnsi(finalBatchText(alt));
        }
        if (!text)
            return {false, failed(script, QStringLiteral("程序路径无法用系统代码页表示：") + program)};

        QString reason = checkSaveTarget(script);
        if (reason.isEmpty())
            reason = saveAtomically(script, *text);
        if (!reason.isEmpty())
            return {false, failed(script, reason)};

        const std::wstring scriptNative = QDir::toNativeSeparators(script).toStdWString();
        SetFileAttributesW(scriptNative.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
        start(scriptNative);
        return {true, QString()};  // ends even when the script did not start
    }

private:
    // Hidden and at idle priority, through the system's own command interpreter (never one found
    // on the search path); not waited for.
    static void start(const std::wstring& script)
    {
        wchar_t systemDir[MAX_PATH] = {};
        const UINT len = GetSystemDirectoryW(systemDir, MAX_PATH);
        if (len == 0 || len >= MAX_PATH)
            return;
        const std::wstring interpreter = std::wstring(systemDir) + L"\\cmd.exe";
        std::wstring commandLine = L"cmd.exe /d /s /c \"\"" + script + L"\"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(interpreter.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                           IDLE_PRIORITY_CLASS | CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }

    static QString failed(const QString& script, const QString& reason)
    {
        return QStringLiteral("无法建立卸载文件 %1：\n%2").arg(QDir::toNativeSeparators(script), reason);
    }

    UninstallTarget t_;
};

}  // namespace

std::unique_ptr<Uninstaller> createUninstaller(UninstallTarget target)
{
    return std::make_unique<WindowsUninstaller>(std::move(target));
}

}  // namespace wmx
