#pragma once
// Fakes for the link tools' window tests: answered file dialogs, a recorded yes/no question, a
// port list whose devices say who they are.
#include "files/FileDialogs.h"
#include "acquisition/PortDiscovery.h"

#include <QFileInfo>
#include <QMap>
#include <QStringList>

namespace wmx::test {

struct AnsweredDialogs : FileDialogs {
    QString savePath, openPath;
    QStringList asked;
    std::optional<SaveDialogAnswer> askSavePath(const SaveDialogRequest& r) override
    {
        asked << r.title;
        if (savePath.isEmpty())
            return std::nullopt;
        return SaveDialogAnswer{savePath, 0};
    }
    QString askOpenPath(const OpenDialogRequest& r) override
    {
        asked << r.title;
        return openPath;
    }
};

struct RecordedQuestions {
    QStringList asked;
    bool answer = true;
    std::function<bool(const QString&)> fn()
    {
        return [this](const QString& q) {
            asked << q;
            return answer;
        };
    }
};

// Ports whose identity is whatever the test says, and only while the path exists, as on a system.
struct IdentifiedPorts : PortLister {
    std::vector<PortEntry> list;
    QMap<QString, DeviceIdentity> ids;
    std::vector<PortEntry> ports() const override { return list; }
    std::optional<DeviceIdentity> identity(const QString& path) const override
    {
        if (!QFileInfo::exists(path) || !ids.contains(path))
            return std::nullopt;
        return ids.value(path);
    }
};

}  // namespace wmx::test
