#include "FileDialogs.h"

#include <QFileDialog>

namespace wmx {

std::optional<SaveDialogAnswer> QtFileDialogs::askSavePath(const SaveDialogRequest& r)
{
    QFileDialog d(parent_, r.title, r.directory);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    d.setOption(QFileDialog::DontConfirmOverwrite);
    // The labels carry their extension already: the list shows them as they are, the patterns
    // still filter (the toolkit would otherwise append "(*.txt)" to each).
    d.setOption(QFileDialog::HideNameFilterDetails);
    QStringList filters;
    for (qsizetype i = 0; i < r.types.size(); ++i)
        filters << r.types[i] + QLatin1Char(' ') + QLatin1Char('(') + r.patterns.value(i) + QLatin1Char(')');
    d.setNameFilters(filters);
    if (r.selectedType >= 0 && r.selectedType < filters.size())
        d.selectNameFilter(filters[r.selectedType]);
    d.selectFile(r.proposedName);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return std::nullopt;
    // With the details hidden the toolkit may name the chosen type by its label alone.
    const QString chosen = d.selectedNameFilter();
    qsizetype type = filters.indexOf(chosen);
    if (type < 0)
        type = r.types.indexOf(chosen);
    return SaveDialogAnswer{d.selectedFiles().first(), int(type)};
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
