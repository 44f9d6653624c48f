#include "platform/gui/FileDialog.h"

#include "platform/gui/FileDialogKeeper.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStringList>

#include <atomic>
#include <vector>

namespace Platform
{

namespace
{
struct NameFilter
{
    // As Qt shows it: "Text (*.a *.b)".
    QString text;
    // The extension of the filter's first pattern ("a"); none for every file.
    QString extension;
};

// "Text (*.a)|*.a;*.b|..." to Qt's name filters: "Text (*.a *.b)". "*.*" means every
// file, which is "*" here.
std::vector<NameFilter> NameFilters(const QString& filter)
{
    std::vector<NameFilter> result;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    {
        QString text = parts[i].trimmed();
        if (text.isEmpty())
            break;
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns)
        {
            p = p.trimmed();
            if (p == QStringLiteral("*.*"))
                p = QStringLiteral("*");
        }
        const qsizetype open = text.lastIndexOf(u'(');
        if (open > 0 && text.endsWith(u')'))
            text = text.left(open).trimmed();
        QString extension;
        if (!patterns.isEmpty() && patterns.front().startsWith(QStringLiteral("*.")))
        {
            extension = patterns.front().mid(2);
            if (extension.contains(u'*') || extension.contains(u'?'))
                extension.clear();
        }
        result.push_back({text + QStringLiteral(" (") + patterns.join(u' ') + u')', extension});
    }
    return result;
}

// A name typed without an extension gets the one of the file type chosen in the dialog, so
// that the file written is of that type and the question before replacing a file names
// that file; a type of every file gives the caller's extension.
void SuffixFollowsFileType(QFileDialog& dialog, QObject* scope, const std::vector<NameFilter>& filters,
                           const QString& fallback)
{
    const auto suffixOf = [filters, fallback](const QString& shown)
    {
        for (const NameFilter& f : filters)
            if (f.text == shown)
                return f.extension.isEmpty() ? fallback : f.extension;
        return fallback;
    };
    dialog.setDefaultSuffix(suffixOf(dialog.selectedNameFilter()));
    QObject::connect(&dialog, &QFileDialog::filterSelected, scope,
                     [&dialog, suffixOf](const QString& shown) { dialog.setDefaultSuffix(suffixOf(shown)); });
}

// The folder itself, or the nearest folder above it that is there: a proposed folder that
// was removed (a remembered one, or the folder of a proposed file) would otherwise leave the
// dialog in the program's working folder, far from where the user's files are.
QString ExistingFolder(const QString& folder)
{
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    while (!QFileInfo(path).isDir())
    {
        const QString up = QFileInfo(path).path();
        if (up == path)
            break;
        path = up;
    }
    return path;
}

class QtFileDialogs final : public FileDialogService
{
public:
    std::optional<QString> Show(QWidget* owner, const FileDialogRequest& request) override
    {
        const std::optional<QStringList> files = Run(owner, request, false);
        if (!files)
            return std::nullopt;
        return files->front();
    }

    std::optional<QStringList> ShowMany(QWidget* owner, const FileDialogRequest& request) override
    {
        return Run(owner, request, true);
    }

private:
    static std::optional<QStringList> Run(QWidget* owner, const FileDialogRequest& request, bool many)
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return std::nullopt;
        const FileDialogKeeper lent(FileDialogKeeper::Files, owner);
        QFileDialog& dialog = lent.Dialog();
        dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(request.save ? QFileDialog::AnyFile
                           : many       ? QFileDialog::ExistingFiles
                                        : QFileDialog::ExistingFile);
        const std::vector<NameFilter> filters = NameFilters(request.filter);
        QStringList shown;
        for (const NameFilter& f : filters)
            shown << f.text;
        dialog.setNameFilters(shown);
        SuffixFollowsFileType(dialog, lent.UseScope(), filters, request.defaultExtension);
        if (!request.initialFolder.isEmpty())
            dialog.setDirectory(ExistingFolder(request.initialFolder));
        // The name of the dialog's last use is not proposed again.
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->clear();
        if (!request.fileName.isEmpty() && !request.fileName.contains(u'*'))
            dialog.selectFile(request.fileName);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !(request.flags & OFN_OVERWRITEPROMPT));
        lent.FitToScreen();
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles();
    }
};

QtFileDialogs g_builtIn;
std::atomic<FileDialogService*> g_service{&g_builtIn};
} // namespace

FileDialogService* SetFileDialogService(FileDialogService* service)
{
    return g_service.exchange(service ? service : &g_builtIn);
}

std::optional<QString> ShowFileDialog(QWidget* owner, const FileDialogRequest& request)
{
    return g_service.load()->Show(owner, request);
}

std::optional<QStringList> ShowOpenFilesDialog(QWidget* owner, const FileDialogRequest& request)
{
    return g_service.load()->ShowMany(owner, request);
}

} // namespace Platform
