/*
 * Keeps the settings as a JSON file in a fixed folder under the configuration root, each value a
 * one-member object whose key names its type. open() loads the whole file into memory. Reads and
 * writes then work only on that object, and writes mark it dirty. close() writes it back
 * atomically, and only when something changed. A file that does not parse is moved aside, or, when
 * that fails, left untouched for the whole session.
 */
#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include "files/SafeSave.h"

#include <cstdio>

namespace wmx {

namespace {

const QString kParent = QStringLiteral("{BDED78D7-F6DA-6067-1973-1D9C76A2F2BC}");
const QString kKey = QStringLiteral("{1EB6E5DE-4129-4F5C-DF26-30F579842184}");

// File layout: {"<value name>": {"REG_DWORD": 7}} / {"REG_BINARY_DOUBLE": 1.0} / {"REG_SZ": "…"}
class FileSettingsStore final : public SettingsStore {
public:
    explicit FileSettingsStore(QString root) : root_(std::move(root)) {}

    bool open() override
    {
        QDir dir(parentPath());
        if (!dir.exists() && !QDir().mkpath(dir.path()))
            return false;
        // The folder must be a writable directory, or close() could never save into it.
        if (!QFileInfo(dir.path()).isDir() || !QFileInfo(dir.path()).isWritable())
            return false;
        // Each open() starts from the file's contents, not from what an earlier session left in
        // memory.
        values_ = QJsonObject();
        keepFile_ = false;
        QFile f(filePath());
        if (f.exists()) {
            if (!openRegularFile(f, filePath()))
                return false;
            const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
            f.close();
            // With a damaged file renamed, values_ stays empty, so the defaults written during
            // loading become a fresh file on close().
            if (doc.isObject()) {
                values_ = doc.object();
            } else if (!setDamagedFileAside()) {
                // every value gets its default for this run, but the file is left as it is
                keepFile_ = true;
            }
        }
        open_ = true;
        return true;
    }

    std::optional<std::uint32_t> readInt(const QString& name) const override
    {
        const QJsonValue v = typed(name, "REG_DWORD");
        if (!v.isDouble())
            return std::nullopt;
        const double d = v.toDouble();
        // JSON numbers are doubles: -1, 4294967296 and 7.5 all read as missing, while 7.0 reads as
        // 7.
        if (d < 0 || d > 4294967295.0 || d != double(std::uint32_t(d)))
            return std::nullopt;
        return std::uint32_t(d);
    }

    std::optional<double> readFloat(const QString& name) const override
    {
        const QJsonValue v = typed(name, "REG_BINARY_DOUBLE");
        if (!v.isDouble())
            return std::nullopt;
        return v.toDouble();
    }

    std::optional<QString> readString(const QString& name) const override
    {
        const QJsonValue v = typed(name, "REG_SZ");
        if (!v.isString())
            return std::nullopt;
        return v.toString();
    }

    void writeInt(const QString& name, std::uint32_t v) override { put(name, "REG_DWORD", double(v)); }
    void writeFloat(const QString& name, double v) override { put(name, "REG_BINARY_DOUBLE", v); }
    void writeString(const QString& name, const QString& v) override { put(name, "REG_SZ", v); }
    void remove(const QString& name) override
    {
        if (values_.contains(name)) {
            values_.remove(name);
            dirty_ = true;
        }
    }

    bool close() override
    {
        if (!open_)
            return false;
        open_ = false;
        // Nothing written since open(): the file is not touched and the call succeeds.
        if (!dirty_)
            return true;
        // Cleared before saving, so a failed save is not repeated by a later close().
        dirty_ = false;
        if (keepFile_)
            return false;
        // An empty result from saveAtomically counts as success.
        return saveAtomically(filePath(), QJsonDocument(values_).toJson(QJsonDocument::Indented)).isEmpty();
    }

    void removeAll() override
    {
        // A folder that is a link (settings kept elsewhere) loses what this store wrote and the
        // link; what else lies where it points is not ours to empty.
        if (QFileInfo(parentPath()).isSymLink()) {
            QFile::remove(filePath());
            QFile::remove(filePath() + ".damaged");
            QFile::remove(parentPath());
        } else {
            QDir(parentPath()).removeRecursively();
        }
        values_ = QJsonObject();
        dirty_ = false;
    }

private:
    QString base() const
    {
        return root_.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) : root_;
    }
    QString parentPath() const { return base() + "/" + kParent; }
    QString filePath() const { return parentPath() + "/" + kKey + ".json"; }

    // A file that does not parse is renamed to "<name>.damaged" (replacing an older one) so that
    // writing the defaults never destroys what the user had. False when it could not be moved.
    bool setDamagedFileAside() const
    {
        const QByteArray from = QFile::encodeName(filePath());
        const QByteArray to = QFile::encodeName(filePath() + ".damaged");
        return std::rename(from.constData(), to.constData()) == 0;
    }

    QJsonValue typed(const QString& name, const char* type) const
    {
        // A missing name, an entry that is not an object, and an entry holding another type all
        // end as Undefined, which the readers report as missing.
        const QJsonValue entry = values_.value(name);
        if (!entry.isObject())
            return QJsonValue::Undefined;
        return entry.toObject().value(QLatin1String(type));
    }
    void put(const QString& name, const char* type, const QJsonValue& v)
    {
        // The whole entry is replaced, so writing a string under a name that held an integer
        // leaves only the string.
        QJsonObject o;
        o.insert(QLatin1String(type), v);
        values_.insert(name, o);
        dirty_ = true;
    }

    QString root_;
    QJsonObject values_;
    bool open_ = false;
    bool dirty_ = false;
    // Set when a damaged file could not be moved aside; close() then returns false instead of
    // writing over it.
    bool keepFile_ = false;
};

}  // namespace

std::unique_ptr<SettingsStore> createFileSettingsStore(const QString& configRoot)
{
    return std::make_unique<FileSettingsStore>(configRoot);
}

}  // namespace wmx
