#include "platform/gui/FolderDialog.h"

#include "platform/gui/FileDialogKeeper.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace Platform
{
namespace
{

const QString kStatusName = QStringLiteral("folderStatus");
// The title Qt's dialog gives itself, for a request without one (a dialog lent before keeps
// the title of its last use).
const QString kDefaultTitle = QStringLiteral("Find Directory");

// What every use of a folder dialog has: no file types to choose, and a status line that
// shows the folder under the selection.
void SetUp(QFileDialog& dialog)
{
    for (const char* name : {"fileTypeCombo", "fileTypeLabel"})
        if (auto* w = dialog.findChild<QWidget*>(QLatin1String(name)))
            w->hide();
    auto* status = new QLabel(&dialog);
    status->setObjectName(kStatusName);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(status, grid->rowCount(), 0, 1, grid->columnCount());
}

class QtFolderDialog final : public FolderDialogService
{
public:
    FolderDialogResult Browse(const FolderDialogRequest& request) override
    {
        // Our own dialog rather than the desktop's, so that the edit box can be left out
        // and the status line shows the folder under the selection.
        const FileDialogKeeper lent(FileDialogKeeper::Folders, request.owner);
        QFileDialog& dialog = lent.Dialog();
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (lent.IsNew())
            SetUp(dialog);
        dialog.setWindowTitle(request.title.isEmpty() ? kDefaultTitle : request.title);
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->clear();
        if (!request.startPath.isEmpty())
        {
            const QFileInfo start(QDir::cleanPath(request.startPath));
            if (start.isDir())
            {
                dialog.setDirectory(start.absoluteDir());
                dialog.selectFile(start.absoluteFilePath());
            }
        }
        for (const char* name : {"fileNameEdit", "fileNameLabel"})
            if (auto* w = dialog.findChild<QWidget*>(QLatin1String(name)))
                w->setVisible(request.flags & BIF_EDITBOX);
        if (auto* w = dialog.findChild<QWidget*>(QStringLiteral("newFolderButton")))
            w->setVisible(request.flags & BIF_NEWDIALOGSTYLE);
        if (auto* status = dialog.findChild<QLabel*>(kStatusName))
        {
            status->setText(QFileInfo(request.startPath).isDir()
                                ? QDir::toNativeSeparators(QDir::cleanPath(request.startPath))
                                : QString());
            QObject::connect(&dialog, &QFileDialog::currentChanged, lent.UseScope(),
                             [status](const QString& path)
                             {
                                 if (QFileInfo(path).isDir())
                                     status->setText(QDir::toNativeSeparators(path));
                             });
        }
        lent.FitToScreen();
        if (dialog.exec() != QDialog::Accepted)
            return {};
        const QStringList chosen = dialog.selectedFiles();
        return FolderDialogResult{true, chosen.isEmpty() ? QString() : chosen.front()};
    }
};

QtFolderDialog g_builtIn;
FolderDialogService* g_service = &g_builtIn;

} // namespace

FolderDialogService* SetFolderDialogService(FolderDialogService* service)
{
    FolderDialogService* previous = g_service;
    g_service = service ? service : &g_builtIn;
    return previous;
}

FolderDialogResult BrowseForFolder(const FolderDialogRequest& request)
{
    return g_service->Browse(request);
}

} // namespace Platform
