// Registry backend: HKEY_CLASSES_ROOT\{BDED78D7-…}\{1EB6E5DE-…}, REG_DWORD integers, REG_BINARY
// doubles (8 bytes, least significant first), REG_SZ strings.
#include "SettingsStore.h"

#include <windows.h>

#include <cstring>

namespace wmx {

namespace {

const wchar_t kParent[] = L"{BDED78D7-F6DA-6067-1973-1D9C76A2F2BC}";
// The key lies under the parent, so removeAll's deletion of the parent takes every value with it.
const wchar_t kKey[] = L"{BDED78D7-F6DA-6067-1973-1D9C76A2F2BC}\\{1EB6E5DE-4129-4F5C-DF26-30F579842184}";

class RegistrySettingsStore final : public SettingsStore {
public:
    // Releases any handle still open, so a store dropped without close() holds no key.
    ~RegistrySettingsStore() override { close(); }

    bool open() override
    {
        // A second open() drops the earlier handle first. RegCreateKeyExW opens the key, or
        // creates it along with its parent path.
        close();
        return RegCreateKeyExW(HKEY_CLASSES_ROOT, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                               nullptr) == ERROR_SUCCESS;
    }

    std::optional<std::uint32_t> readInt(const QString& name) const override
    {
        DWORD type = 0, v = 0, size = sizeof v;
        // Reads straight into a DWORD. A value of another type, or of another size than 4 bytes,
        // reads as missing.
        if (!key_ || RegQueryValueExW(key_, wname(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v),
                                      &size) != ERROR_SUCCESS || type != REG_DWORD || size != sizeof v)
            return std::nullopt;
        return std::uint32_t(v);
    }

    std::optional<double> readFloat(const QString& name) const override
    {
        DWORD type = 0;
        double v = 0;
        DWORD size = sizeof v;
        // A REG_BINARY value of any length other than 8 bytes reads as missing.
        if (!key_ || RegQueryValueExW(key_, wname(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v),
                                      &size) != ERROR_SUCCESS || type != REG_BINARY || size != sizeof v)
            return std::nullopt;
        return v;
    }

    std::optional<QString> readString(const QString& name) const override
    {
        DWORD type = 0, size = 0;
        const std::wstring n = wname(name);
        // The first query passes no buffer and only learns the type and the size in bytes.
        if (!key_ || RegQueryValueExW(key_, n.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return std::nullopt;
        // One zeroed wide character more than the stored bytes need, so the text ends in a
        // terminator even when the stored string has none.
        std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(key_, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        return QString::fromWCharArray(buf.c_str());
    }

    void writeInt(const QString& name, std::uint32_t v) override
    {
        const DWORD d = v;
        set(name, REG_DWORD, &d, sizeof d);
    }
    void writeFloat(const QString& name, double v) override { set(name, REG_BINARY, &v, sizeof v); }
    void writeString(const QString& name, const QString& v) override
    {
        // The size passed on includes the terminating zero, counted in bytes.
        const std::wstring w = v.toStdWString();
        set(name, REG_SZ, w.c_str(), DWORD((w.size() + 1) * sizeof(wchar_t)));
    }
    void remove(const QString& name) override
    {
        if (key_)
            RegDeleteValueW(key_, wname(name).c_str());
    }

    bool close() override
    {
        // Each RegSetValueExW call has already stored its value, so closing only releases the
        // handle. It returns false when no handle was open.
        if (!key_)
            return false;
        RegCloseKey(key_);
        key_ = nullptr;
        return true;
    }

    void removeAll() override
    {
        // Drops the handle into the key about to be deleted. Later reads and writes do nothing
        // until open() is called again.
        close();
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kParent);
        RegDeleteKeyW(HKEY_CLASSES_ROOT, kParent);
    }

private:
    static std::wstring wname(const QString& n) { return n.toStdWString(); }
    void set(const QString& name, DWORD type, const void* data, DWORD size)
    {
        // Writes made before open() or after close() are dropped silently.
        if (key_)
            RegSetValueExW(key_, wname(name).c_str(), 0, type, static_cast<const BYTE*>(data), size);
    }
    HKEY key_ = nullptr;
};

}  // namespace

std::unique_ptr<SettingsStore> createRegistrySettingsStore()
{
    return std::make_unique<RegistrySettingsStore>();
}

}  // namespace wmx
