/*
 * A modal dialog for one kind of the portable tester's files, described by an SFileManagerKind, in
 * which the operator downloads marked files to a local folder, adds local files to the tester and
 * deletes files. Run connects, fetches the listing under a wait cursor and only then shows the
 * dialog, whose constructor parses that listing into m_records and fills the list at the root
 * folder "\". Download, Add and Delete each go to the tester through the shared connection and a
 * CTesterTransfer tied to a progress window. After a Cancel or a failure, Add and Delete ask for
 * the listing again with Relist.
 */
#include "devicefiles/Vesk3FileManager.h"

#include "controls/FolderBrowser.h"
#include "controls/ProgressWnd.h"
#include "controls/TwMenu.h"
#include "document/FolderPath.h"
#include "document/SettingsFolders.h"
#include "devicefiles/FileListText.h"
#include "devicefiles/TesterTransfer.h"
#include "devicefiles/VeskoraConnection.h"
#include "devicefiles/core/DeviceFileTransfer.h"
#include "devicefiles/core/DeviceListing.h"
#include "platform/core/StringTable.h"
#include "platform/gui/BitmapTable.h"
#include "platform/gui/FileDialog.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/ModalDialog.h"
#include "platform/gui/PopupMenu.h"
#include "platform/gui/WaitCursor.h"
#include "resources/StringIds.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <optional>
#include <utility>

using Platform::LoadString;

namespace
{
// The menu images are taken from this bitmap in 16 by 16 squares; the two indices below pick the
// images shown for Download and Delete.
constexpr uint32_t IDB_MENU_IMAGES = 1312;
constexpr int kDownloadMenuImage = 0;
constexpr int kDeleteMenuImage = 4;
// Only the starting size: the size grip lets the operator resize, and LayoutControls places
// everything again from the new rectangle.
constexpr int kInitialWidth = 420;
constexpr int kInitialHeight = 320;
// Layout: the list leaves this margin; the buttons stand in a column right of it.
constexpr int kMargin = 4;
// The gap between the list and the button column, between the buttons, and under the lowest
// button.
constexpr int kButtonGap = 6;
// Extra room taken from the list on top of the widest button; with the gap it leaves
// kButtonColumnExtra minus kButtonGap pixels right of the buttons.
constexpr int kButtonColumnExtra = 12;

// Appends '/' only when it is missing, so a stored or browsed folder ends with exactly one slash.
QString WithFinalSlash(QString folder)
{
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}
} // namespace

CVesk3FileManager::CVesk3FileManager(QWidget* parent, const SFileManagerKind& kind, const QString& listing,
                                     CVeskoraConnection& connection)
    : CTesterFileDialog(parent, connection, kind.columnId), m_kind(kind)
{
    setObjectName(QStringLiteral("Vesk3FileManager"));
    setWindowTitle(LoadString(kind.captionId));
    setSizeGripEnabled(true);

    // Delete and Ctrl+A act wherever the focus is in the dialog.
    installEventFilter(this);

    // Download is the default button, so Enter downloads; Add and Close turn off autoDefault so
    // that focusing them does not take Enter over.
    m_download = new QPushButton(LoadString(StringId::IDS_MANAGER_DOWNLOAD), this);
    m_download->setObjectName(QStringLiteral("download"));
    m_download->setDefault(true);
    m_download->setToolTip(LoadString(kind.downloadTipId));
    connect(m_download, &QPushButton::clicked, this, &CVesk3FileManager::OnDownload);
    m_add = new QPushButton(LoadString(StringId::IDS_MANAGER_ADD), this);
    m_add->setObjectName(QStringLiteral("add"));
    m_add->setAutoDefault(false);
    m_add->setToolTip(LoadString(kind.addTipId));
    connect(m_add, &QPushButton::clicked, this, &CVesk3FileManager::OnAdd);
    m_close = new QPushButton(LoadString(StringId::IDS_MANAGER_CLOSE), this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setAutoDefault(false);
    m_close->setToolTip(LoadString(StringId::IDS_CLOSE_TIP));
    // Close rejects the dialog, which ends RunModalDialog in Run.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    resize(kInitialWidth, kInitialHeight);
    // The controls are placed before the listing is parsed, so the list already has its size when
    // it is filled.
    LayoutControls();
    ParseInto(listing);
    // The focus starts on the list, so the keys act on its rows at once.
    m_list->setFocus();
}

CVesk3FileManager::~CVesk3FileManager() = default;

void CVesk3FileManager::Run(QWidget* parent, const SFileManagerKind& kind, CVeskoraConnection& connection)
{
    // The wizard may run here: no wait cursor over it.
    if (!connection.Connect(parent))
        return;
    // The lambda copies this shared pointer, so the string stays alive while either the lambda or
    // this function holds it, and is read after Run returns.
    auto listing = std::make_shared<QString>();
    bool listed = false;
    {
        // The wait cursor lasts only for the listing; it is gone before any message box or the
        // dialog appears.
        Platform::WaitCursor wait;
        CTesterTransfer transfer(parent, nullptr);
        listed = transfer.Run([connection = &connection, listing, fileKind = kind.fileKind]
                              { return connection->ListDirectory(fileKind, *listing); });
        // A Cancel ends quietly, without the failure message.
        if (transfer.Cancelled())
            return;
    }
    if (!listed)
    {
        Platform::ShowMessageBox(parent, LoadString(StringId::IDS_FILE_LISTING_FAILED), QString(),
                                 Platform::MB_OK | Platform::MB_ICONSTOP);
        return;
    }
    // The dialog lives on the stack and is destroyed when RunModalDialog returns.
    CVesk3FileManager manager(parent, kind, *listing, connection);
    Platform::RunModalDialog(manager);
}

void CVesk3FileManager::ParseInto(QString listing)
{
    // Cleared first, so parsing a second listing replaces the records instead of adding to them.
    m_records.clear();
    ParseListing(listing, m_kind.fileKind, m_rootPrefix, m_records);
    // A new listing always starts at the root folder, whatever folder was shown before.
    m_currentFolder = QStringLiteral("\\");
    FillList(m_currentFolder);
}

void CVesk3FileManager::LayoutControls()
{
    const QRect inner = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // All three buttons take the size of the largest hint, so the column has one width.
    const QSize closeSize =
        m_close->sizeHint().expandedTo(m_download->sizeHint()).expandedTo(m_add->sizeHint());
    QRect list = inner;
    // For example, width 420 and a button width of 80 give an inner right of 415, so the list ends
    // at 323, the buttons start at 330, and 6 pixels are left before 415.
    list.setRight(inner.right() - closeSize.width() - kButtonColumnExtra);
    m_list->setGeometry(list);
    const int x = list.right() + 1 + kButtonGap;
    // The buttons stack upward from the bottom: with an inner bottom of 315 and a height of 24,
    // Close starts at 286, Add at 256 and Download at 226.
    const int closeTop = inner.bottom() + 1 - kButtonGap - closeSize.height();
    m_close->setGeometry(x, closeTop, closeSize.width(), closeSize.height());
    m_add->setGeometry(x, closeTop - kButtonGap - closeSize.height(), closeSize.width(), closeSize.height());
    m_download->setGeometry(x, m_add->y() - kButtonGap - closeSize.height(), closeSize.width(),
                            closeSize.height());
}

void CVesk3FileManager::FillList(const QString& folder)
{
    // Repainting is off while the rows are cleared and added, and the single viewport update then
    // draws the filled list once.
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    AddRows(folder, m_kind.fileImage, true, {});
    m_list->setUpdatesEnabled(true);
    m_list->viewport()->update();
}

void CVesk3FileManager::CollectMarked()
{
    // Rebuilt from scratch on each call, in the order in which CollectMarkedRecords visits the
    // records.
    m_markedPaths.clear();
    CollectMarkedRecords([this](const TVeskFile& record) { m_markedPaths << record.path; });
}

QString CVesk3FileManager::RememberedFolder() const
{
    // Starts empty; OnDownload treats an empty result as no remembered folder and uses the home
    // folder instead.
    QString folder;
    Settings::Registry().ReadString(m_kind.folderSetting, folder);
    return folder;
}

void CVesk3FileManager::Message(uint32_t textId, unsigned icon, const QString& detail)
{
    QString text = LoadString(textId);
    // A detail goes after a blank line only when there is one; with icon 0 only MB_OK is passed.
    if (!detail.isEmpty())
        text += QStringLiteral("\n\n") + detail;
    Platform::ShowMessageBox(this, text, QString(), Platform::MB_OK | icon);
}

void CVesk3FileManager::OnDownload()
{
    CollectMarked();
    // With nothing marked, the folder browser never opens.
    if (m_markedPaths.isEmpty())
    {
        Message(m_kind.nothingMarkedId, 0);
        return;
    }
    QString folder = RememberedFolder();
    if (folder.isEmpty())
        folder = QDir::homePath();
    CFolderBrowser browser;
    browser.SetNewStyle(true);
    // Any result other than 1 ends the download without storing a folder.
    if (browser.Browse(folder) != 1)
        return;
    folder = WithFinalSlash(folder);
    // The folder is stored before connecting, so it is remembered even when the connection then
    // fails.
    Settings::Registry().WriteString(m_kind.folderSetting, folder);
    if (!m_connection.Connect(this))
        return;

    // Every local place is known before anything is written: a name from the tester that
    // would leave the chosen folder is not downloaded.
    struct STarget
    {
        QString devicePath;
        QString localPath;
        bool folder;
    };
    std::vector<STarget> targets;
    QStringList refused;
    for (const QString& path : m_markedPaths)
    {
        // The root prefix is taken off first, so the tester path is made relative to the chosen
        // folder; an empty result marks a name that is refused.
        const QString local = DeviceFileTransfer::LocalTargetPath(folder, StripRootPrefix(path));
        if (local.isEmpty())
            refused << path;
        else
            targets.push_back({path, local, path.endsWith(u'\\')});
    }
    // Refused names are only reported; the remaining targets are still downloaded.
    if (!refused.isEmpty())
        Platform::ShowMessageBox(this, FileListText(LoadString(StringId::IDS_UNSAFE_DEVICE_NAME), refused),
                                 QString(), Platform::MB_OK | Platform::MB_ICONWARNING);

    CBusy busy(*this);
    bool failed = false;
    QString writeError;
    {
        CProgressWnd progress(this, LoadString(m_kind.downloadingId), LoadString(StringId::IDS_CANCEL), true);
        progress.SetText(LoadString(m_kind.downloadingId));
        // One step per target, so the bar counts local places, not marked rows.
        progress.SetRange(0, int(targets.size()), 1);
        CTesterTransfer transfer(this, &progress);
        const DeviceFileTransfer::DownloadCall download = transfer.Downloads(m_connection);
        const DeviceFileTransfer::WriteCall write = transfer.Writes();
        int done = 0;
        for (const STarget& target : targets)
        {
            // A Cancel between steps returns at once, with no message.
            if (!NextStep(progress, done++,
                          LoadString(m_kind.downloadLineId) + QFileInfo(target.localPath).fileName()))
                return;
            // A folder of the tester becomes a local folder; its files follow as targets of
            // their own.
            const bool ok = target.folder ? QDir().mkpath(target.localPath)
                                          : QDir().mkpath(QFileInfo(target.localPath).path()) &&
                                                DeviceFileTransfer::DownloadToLocalFile(
                                                    download, target.devicePath, target.localPath, &writeError,
                                                    write);
            // The files that arrived stay; the one under way was not written, or, when it
            // was being written, lands whole.
            if (transfer.Cancelled())
                return;
            // The first failure stops the loop; later targets are not tried.
            if (!ok)
            {
                failed = true;
                break;
            }
        }
    }
    // When every marked path was refused, targets is empty and neither message is shown.
    if (failed)
        Message(m_kind.downloadFailedId, Platform::MB_ICONSTOP, writeError);
    else if (!targets.empty())
        Message(m_kind.downloadDoneId, Platform::MB_ICONINFORMATION);
}

void CVesk3FileManager::OnAdd()
{
    // Adding needs a device and super-user rights; without them no file dialog is shown.
    if (!m_connection.GetDevice() || !m_connection.HasSuperUserRights())
    {
        Message(m_kind.addNoRightsId, Platform::MB_ICONSTOP);
        return;
    }
    Platform::FileDialogRequest request;
    request.save = false;
    request.initialFolder = RememberedFolder();
    request.defaultExtension = m_kind.defaultExtension;
    // A pipe-separated filter: the kind's name with its pattern, then all files, e.g. "Name
    // (pattern)|pattern|All files (*.*)|*.*||".
    request.filter = LoadString(m_kind.filterNameId) + QStringLiteral(" (") + m_kind.filterPattern +
                     QStringLiteral(")|") + m_kind.filterPattern + u'|' +
                     LoadString(StringId::IDS_ALL_FILES) + QStringLiteral(" (*.*)|*.*||");
    request.flags = Platform::OFN_ALLOWMULTISELECT | Platform::OFN_HIDEREADONLY;
    const std::optional<QStringList> files = Platform::ShowOpenFilesDialog(this, request);
    // A cancelled dialog and an empty choice both end here, and no folder is remembered.
    if (!files || files->isEmpty())
        return;
    // Only the folder of the first chosen file is remembered.
    Settings::Registry().WriteString(m_kind.folderSetting, WithFinalSlash(QFileInfo(files->front()).path()));

    // A name goes between double quotes into the tester's command and must be one name in
    // the folder of its kind: one that is not is refused with its reason, and nothing of
    // the batch is sent.
    using DeviceFileTransfer::NameFault;
    // The order of this table is the order of the sections in the refusal message.
    const std::pair<NameFault, uint32_t> reasons[] = {
        {NameFault::quoteOrLineBreak, StringId::IDS_UNSAFE_UPLOAD_NAME},
        {NameFault::separator, StringId::IDS_UPLOAD_NAME_SEPARATOR},
        {NameFault::control, StringId::IDS_UPLOAD_NAME_CONTROL},
        {NameFault::blank, StringId::IDS_UPLOAD_NAME_BLANK},
        {NameFault::questionMark, StringId::IDS_UPLOAD_NAME_QUESTION_MARK},
        {NameFault::codePage, StringId::IDS_UPLOAD_NAME_CODE_PAGE},
    };
    QStringList refusals;
    // DeviceNameFault gives one fault per name, so each refused name appears under exactly one
    // heading.
    for (const auto& [fault, heading] : reasons)
    {
        QStringList names;
        for (const QString& file : *files)
            if (DeviceFileTransfer::DeviceNameFault(QFileInfo(file).fileName()) == fault)
                names << QFileInfo(file).fileName();
        if (!names.isEmpty())
            refusals << FileListText(LoadString(heading), names);
    }
    if (!refusals.isEmpty())
    {
        // The acceptable names are listed too, so that it is clear none of them was sent either.
        QStringList others;
        for (const QString& file : *files)
            if (DeviceFileTransfer::DeviceNameFault(QFileInfo(file).fileName()) == NameFault::none)
                others << QFileInfo(file).fileName();
        if (!others.isEmpty())
            refusals << FileListText(LoadString(StringId::IDS_UPLOAD_OTHERS_NOT_SENT), others);
        Platform::ShowMessageBox(this, refusals.join(QStringLiteral("\n\n")), QString(),
                                 Platform::MB_OK | Platform::MB_ICONSTOP);
        return;
    }

    CBusy busy(*this);
    // The tester paths whose uploads failed; a local file that could not be read counts
    // under its own name.
    QStringList failed;
    bool cancelled = false;
    QStringList unreadable;
    {
        // The line prefix ends in a tab, which a window title cannot show.
        CProgressWnd progress(this, LoadString(m_kind.uploadLineId).trimmed(),
                              LoadString(StringId::IDS_CANCEL), true);
        progress.SetText(LoadString(m_kind.addingId));
        // One step per chosen file, including any that cannot be read.
        progress.SetRange(0, int(files->size()), 1);
        CTesterTransfer transfer(this, &progress);
        const DeviceFileTransfer::UploadCall upload = transfer.Uploads(m_connection);
        int done = 0;
        for (const QString& file : *files)
        {
            const QString name = QFileInfo(file).fileName();
            // A Cancel between files stops the batch; the files already sent stay on the tester.
            if (!NextStep(progress, done++, LoadString(m_kind.uploadLineId) + name))
            {
                cancelled = true;
                break;
            }
            QByteArray bytes;
            // An unreadable file is reported twice, in its own message and among the failures, and
            // the batch goes on.
            if (!DeviceFileTransfer::ReadUploadFile(file, bytes))
            {
                unreadable << file;
                failed << file;
                continue;
            }
            // The tester's answer came after the request gave up, but before this: stored.
            const QString path = m_kind.deviceFolder + name;
            // A failed upload still counts as sent when the connection holds a late answer for
            // this path.
            if (!DeviceFileTransfer::UploadFromMemory(upload, path, bytes) && !m_connection.TakeUntold(path))
                failed << path;
            // Checked after each upload, so a Cancel during one file still stops the files after
            // it.
            if (transfer.Cancelled())
            {
                cancelled = true;
                break;
            }
        }
    }
    // The tester may hold the file under way all the same: the list shows what it holds,
    // quietly (a Cancel is no failure).
    if (cancelled)
    {
        // After a Cancel, not even the unreadable files are reported; only the list is brought up
        // to date.
        Relist(false);
        return;
    }
    if (!unreadable.isEmpty())
        Platform::ShowMessageBox(this,
                                 FileListText(LoadString(StringId::IDS_UNREADABLE_LOCAL_FILE), unreadable),
                                 QString(), Platform::MB_OK | Platform::MB_ICONSTOP);
    // A failure was told: the list follows the tester quietly (a file it stored late
    // included).
    if (!failed.isEmpty())
    {
        ShowFailure(LoadString(m_kind.uploadFailedId), failed, Platform::MB_ICONSTOP);
        Relist(false);
        return;
    }
    // Only a clean batch reaches this point; Refresh then connects again and relists, showing a
    // failure of the listing.
    Message(m_kind.uploadDoneId, Platform::MB_ICONINFORMATION);
    Refresh();
}

void CVesk3FileManager::Refresh()
{
    // When the connection fails, the list stays as it was.
    if (m_connection.Connect(this))
        Relist(true);
}

void CVesk3FileManager::Relist(bool tellFailure)
{
    // A failed listing keeps the records and the folder shown as they were.
    if (!ListAgain(m_kind.fileKind, tellFailure))
        return;
    // A new listing always goes back to the root folder.
    m_currentFolder = QStringLiteral("\\");
    FillList(m_currentFolder);
}

bool CVesk3FileManager::MayDelete()
{
    // The same rule as for adding: a device and super-user rights; otherwise the operator is told
    // and nothing is deleted.
    if (m_connection.GetDevice() && m_connection.HasSuperUserRights())
        return true;
    Message(StringId::IDS_MANAGER_DELETE_NO_RIGHTS, Platform::MB_ICONSTOP);
    return false;
}

// Nothing happens when the deletion neither was cancelled nor failed.
void CVesk3FileManager::DeleteEnded(bool cancelled, const QStringList& failed)
{
    // The tester may have deleted the file under way all the same, or late.
    if (cancelled)
        Relist(false);
    else if (!failed.isEmpty())
    {
        ShowFailure(LoadString(StringId::IDS_DELETE_FAILED), failed);
        Relist(false);
    }
}

void CVesk3FileManager::OnListRightClick(const QPoint& pos)
{
    // A click beside every row opens no menu.
    if (!SelectRowAt(pos))
        return;
    Platform::ImageList images(16, 16);
    images.Add(Platform::BitmapTable::Instance().Get(IDB_MENU_IMAGES), Platform::Rgb(255, 255, 255));
    TwMenu menu;
    menu.SetImageSize(16, 16);
    menu.AppendItem(LoadString(StringId::IDS_DOWNLOAD), Platform::MF_STRING, menuDownload, &images,
                    kDownloadMenuImage);
    menu.AppendItem(QString(), Platform::MF_SEPARATOR, 0);
    menu.AppendItem(LoadString(StringId::IDS_TREE_DELETE), Platform::MF_STRING, menuDelete, &images,
                    kDeleteMenuImage);
    // Any result other than the two commands does nothing.
    const unsigned chosen = TrackMenu(menu, pos);
    if (chosen == menuDownload)
        OnDownload();
    else if (chosen == menuDelete)
        DeleteMarked();
}

// Every watched object hands its keys on, which fits the filter the constructor installs on the
// dialog itself, so Delete and Ctrl+A act wherever the focus is.
bool CVesk3FileManager::TakesKeysOf(const QObject*) const
{
    return true;
}
