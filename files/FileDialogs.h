#pragma once
// The open and save dialogs of the save and load commands, behind an interface so tests can
// answer them.
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace wmx {

struct SaveDialogRequest {
    QString title;
    QStringList types;     // labels in order, e.g. "文本表格(.csv)"
    QStringList patterns;  // "*.csv", one per type
    int selectedType = 0;
    QString directory;
    QString proposedName;  // without folder and extension
};

struct SaveDialogAnswer {
    QString path;  // as entered; the caller adds the type's extension
    int type = 0;
};

struct OpenDialogRequest {
    QString title;
    QString filter;  // "文本表格(*.csv)"
    QString directory;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual std::optional<SaveDialogAnswer> askSavePath(const SaveDialogRequest& r) = 0;
    // Empty when cancelled; only existing files.
    virtual QString askOpenPath(const OpenDialogRequest& r) = 0;
};

// The toolkit's file dialogs, modal over `parent`.
class QtFileDialogs : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    std::optional<SaveDialogAnswer> askSavePath(const SaveDialogRequest& r) override;
    QString askOpenPath(const OpenDialogRequest& r) override;

private:
    QWidget* parent_;
};

}  // namespace wmx
