#pragma once
// Persistent settings: one key holding typed values (integer, 8-byte float, string), opened or
// created by whoever uses it. Backends: a per-user file on Linux, the registry on Windows.
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace wmx {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // Opens the key, creating it when missing. False when it can be neither opened nor created.
    virtual bool open() = 0;
    // A value of another type than asked for reads as missing.
    virtual std::optional<std::uint32_t> readInt(const QString& name) const = 0;
    virtual std::optional<double> readFloat(const QString& name) const = 0;
    virtual std::optional<QString> readString(const QString& name) const = 0;
    virtual void writeInt(const QString& name, std::uint32_t v) = 0;
    virtual void writeFloat(const QString& name, double v) = 0;
    virtual void writeString(const QString& name, const QString& v) = 0;
    virtual void remove(const QString& name) = 0;
    // Makes the writes since open() lasting. False when that failed (nothing half-written stays).
    virtual bool close() = 0;
    // Deletes the key's parent and with it everything the program stored.
    virtual void removeAll() = 0;
};

// Per-user file under the XDG configuration folder (the key path as folder and file names).
// `configRoot` empty means the standard location.
std::unique_ptr<SettingsStore> createFileSettingsStore(const QString& configRoot = QString());
#ifdef _WIN32
std::unique_ptr<SettingsStore> createRegistrySettingsStore();
#endif

}  // namespace wmx
