#include "FileDialogs.h"

#include <QFileDialog>

namespace wmx {

std::optional<SaveDialogAnswer> QtFileDialogs::askSavePath(const SaveDialogRequest& r)
{
    QFileDialog d(parent_, r.title, r.directory);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    d.setOption(QFileDialog::DontConfirmOverwrite);
    QStringList filters;
    for (qsizetype i = 0; i < r.types.size(); ++i)
        filters << r.types[i] + QLatin1Char(' ') + QLatin1Char('(') + r.patterns.value(i) + QLatin1Char(')');
    d.setNameFilters(filters);
    if (r.selectedType >= 0 && r.selectedType < filters.size())
        d.selectNameFilter(filters[r.selectedType]);
    d.selectFile(r.proposedName);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return std::nullopt;
    return SaveDialogAnswer{d.selectedFiles().first(), int(filters.indexOf(d.selectedNameFilter()))};
}

QString QtFileDialogs::askOpenPath(const OpenDialogRequest& r)
{
    QFileDialog d(parent_, r.title, r.directory, r.filter);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(QFileDialog::ExistingFile);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return {};
    return d.selectedFiles().first();
}

}  // namespace wmx
