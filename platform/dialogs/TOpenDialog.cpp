/*
 * Runs a modal file dialog built from the stored properties and copies the user's choice back.
 * Execute sets options, title, name filters, directory and file on a non-native QFileDialog. It
 * then calls CustomizeDialog so a subclass can add widgets, and runs the dialog. On acceptance it
 * stores the first selected file and the 1-based filter index, and it calls DialogClosed whether
 * accepted or not.
 */
#include "platform/dialogs/TOpenDialog.h"

#include "platform/dialogs/DialogFilter.h"
#include "platform/dialogs/FilePath.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

TOpenDialog::TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}

TOpenDialog::~TOpenDialog() = default;

void TOpenDialog::SetInitialDir(const std::string& value)
{
    m_initialDir = ExcludeTrailingSlash(value);
}

bool TOpenDialog::Execute()
{
    QFileDialog dialog(QApplication::activeWindow());
    // Our own dialog, not the desktop's, so that controls can be added beside the file list.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    // Qt's question about overwriting is suppressed unless ofOverwritePrompt is set.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !m_options.contains(TOpenOption::ofOverwritePrompt));
    dialog.setAcceptMode(IsSaveDialog() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Of the existence options, only ofFileMustExist restricts the choice here.
    dialog.setFileMode(m_options.contains(TOpenOption::ofFileMustExist) ? QFileDialog::ExistingFile
                                                                        : QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(m_options.contains(TOpenOption::ofEnableSizing));
    dialog.setWindowTitle(m_title.empty() ? (IsSaveDialog() ? QStringLiteral("Save As") : QStringLiteral("Open"))
                                          : QString::fromStdString(m_title));
    if (!m_defaultExt.empty())
        dialog.setDefaultSuffix(QString::fromStdString(m_defaultExt));

    QStringList filters;
    QStringList descriptions;
    for (const auto& entry : parseFilter(m_filter)) {
        filters << QString::fromStdString(qtNameFilter(entry));
        descriptions << QString::fromStdString(entry.description);
    }
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // FilterIndex is 1-based, and a value outside 1..count falls back to the first filter. For
        // example, 3 with two filters selects filters[0].
        const int index = m_filterIndex >= 1 && m_filterIndex <= filters.size() ? m_filterIndex - 1 : 0;
        dialog.selectNameFilter(filters[index]);
    }
    if (!m_initialDir.empty())
        dialog.setDirectory(QString::fromStdString(m_initialDir));
    if (!m_fileName.empty())
        dialog.selectFile(QString::fromStdString(m_fileName));

    CustomizeDialog(dialog);
    // An accepted dialog with no selected file counts as cancelled, so neither FileName nor
    // FilterIndex changes.
    const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (accepted) {
        // Only the first selected file is kept.
        m_fileName = dialog.selectedFiles().first().toStdString();
        // The dialog names the selected filter by what it shows: the description alone.
        const QString selected = dialog.selectedNameFilter();
        int index = filters.indexOf(selected);
        if (index < 0)
            index = descriptions.indexOf(selected);
        // A name that matches neither list leaves FilterIndex as it was.
        if (index >= 0)
            m_filterIndex = index + 1;
    }
    // Runs while the stack dialog, and any widgets CustomizeDialog parented to it, still exist.
    DialogClosed();
    return accepted;
}
