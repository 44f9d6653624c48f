/*
 * Shows the tester's files from a listing text and runs the explorer's commands on the tester:
 * opening folders, cut and paste as moves, rename, new folder, delete and download. ParseListing
 * turns the listing into m_records under m_rootPrefix. FillList shows the rows of m_currentPath,
 * and SetCutLook greys the cut ones. Each tester command runs as a CTesterTransfer request, whose
 * captures are copies or the connection's pointer, never this stack. After a cancel or a failure,
 * Relist lists the tester again and keeps the cut marks of paths still there. A typed name reaches
 * OnEndLabelEdit through RenameDelegate as a queued call.
 */
#include "devicefiles/Vesk3Explorer.h"

#include "controls/ProgressWnd.h"
#include "controls/TwMenu.h"
#include "document/FolderPath.h"
#include "device/DeviceTypes.h"
#include "devicefiles/TesterTransfer.h"
#include "devicefiles/VeskoraConnection.h"
#include "devicefiles/core/DeviceFileTransfer.h"
#include "devicefiles/core/DeviceListing.h"
#include "platform/core/StringTable.h"
#include "platform/gui/BitmapTable.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/PainterCanvas.h"
#include "platform/gui/PopupMenu.h"
#include "resources/StringIds.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>

#include <QPointer>

#include <algorithm>
#include <climits>

using Platform::LoadString;

namespace
{
constexpr uint32_t IDB_MENU_IMAGES = 1312;
constexpr uint32_t IDB_FOLDER_UP = 1343;
// List images.
constexpr int kFileImage = 1;
// Menu images of the edit-command strip.
constexpr int kDownloadImage = 0;
constexpr int kCutImage = 1;
constexpr int kPasteImage = 3;
constexpr int kDeleteImage = 4;
constexpr int kRenameImage = 5;
constexpr int kNewFolderImage = 6;

// The dialog's size on opening, in pixels; LayoutControls places everything from the client
// rectangle.
constexpr int kInitialWidth = 440;
constexpr int kInitialHeight = 380;
// Layout: the list leaves these margins; the path frame runs from (42, 7) to y 31.
constexpr int kSideMargin = 4;
// Room above the list for the Up button and path frame, and below it for the Download and Cancel
// buttons.
constexpr int kTopBottomMargin = 40;
constexpr int kFrameLeft = 42;
constexpr int kFrameTop = 7;
constexpr int kFrameBottom = 31;
constexpr int kButtonGap = 4;

// Item data that holds whether the row's record is cut; SetCutLook sets it on every row along with
// the grey text.
constexpr int kCutRole = Qt::UserRole + 1;

// Ends the device path of a folder made here, e.g. folder + "New folder" + ".DIR\".
const QString kFolderSuffix = QStringLiteral(".DIR\\");

// The characters a tester accepts in a name, besides letters and digits.
const QString kNameCharacters = QStringLiteral(". ,;+-()[]{}_=!@%$&#'~^");

// Backslash counts stand for folder depth throughout: OnFolderUp, Relist and the depth of moved or
// new records all derive from this count.
int CountBackslashes(const QString& text)
{
    return int(text.count(u'\\'));
}

// Compares code ranges instead of QChar::isLetterOrNumber, so accented and other non-ASCII letters
// fail CheckName.
bool IsAsciiLetterOrDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
}

// "From:" and "To:" lines of a move, with the folder and base name of each path.
QString FromToText(const QString& from, const QString& to)
{
    QString fromFolder, fromBase, toFolder, toBase;
    SplitDevicePath(from, &fromFolder, nullptr, &fromBase, nullptr);
    SplitDevicePath(to, &toFolder, nullptr, &toBase, nullptr);
    // Two lines for the move's progress text, each path written as folder plus base name as
    // SplitDevicePath returns them.
    return LoadString(StringId::IDS_FROM) + QStringLiteral("\t\t\t") + fromFolder + fromBase + u'\n' +
           LoadString(StringId::IDS_TO) + u'\t' + toFolder + toBase;
}

// Device paths match without regard to case on the tester.
bool SamePath(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool PathStartsWith(const QString& path, const QString& prefix)
{
    return path.startsWith(prefix, Qt::CaseInsensitive);
}
} // namespace

// Hands the committed name of a row to the explorer instead of writing it into the row:
// the row takes the name only when the tester renamed the item. The check runs as a
// queued call, outside the editor's own commit.
class CVesk3Explorer::RenameDelegate : public QStyledItemDelegate
{
public:
    // Parented to the explorer, so it is deleted with the dialog; it reaches the explorer's list
    // and editor count directly.
    explicit RenameDelegate(CVesk3Explorer& explorer) : QStyledItemDelegate(&explorer), m_explorer(explorer)
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Counted only when an editor was made, so that destroyEditor's decrement pairs with it
        // and m_openEditors returns to zero.
        if (editor)
            ++m_explorer.m_openEditors;
        return editor;
    }

    void destroyEditor(QWidget* editor, const QModelIndex& index) const override
    {
        --m_explorer.m_openEditors;
        QStyledItemDelegate::destroyEditor(editor, index);
    }

    // Leaves the model untouched: the row keeps its old text until OnEndLabelEdit has the tester's
    // confirmation and sets it.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line)
            return;
        // The record is taken now, while the row still matches; the queued call may run after the
        // list was refilled, so OnEndLabelEdit checks it with HasRecord.
        TVeskFile* record = m_explorer.RecordOf(m_explorer.m_list->topLevelItem(index.row()));
        const QString name = line->text();
        // A dialog closed before the queued call runs is skipped instead of being called through a
        // dangling reference.
        QPointer<CVesk3Explorer> explorer(&m_explorer);
        // Queued so that message boxes and the transfer's event pumping happen after the editor's
        // commit has returned.
        QMetaObject::invokeMethod(
            &m_explorer,
            [explorer, record, name]
            {
                if (explorer)
                    explorer->OnEndLabelEdit(record, name);
            },
            Qt::QueuedConnection);
    }

private:
    CVesk3Explorer& m_explorer;
};

CVesk3Explorer::CVesk3Explorer(QWidget* parent, const QString& listing, CVeskoraConnection& connection)
    : CTesterFileDialog(parent, connection, StringId::IDS_FILES_COLUMN)
{
    setObjectName(QStringLiteral("Vesk3Explorer"));
    setWindowTitle(LoadString(StringId::IDS_EXPLORER_CAPTION));
    setSizeGripEnabled(true);

    m_list->setItemDelegate(new RenameDelegate(*this));
    // OpenFolder ignores rows that are not folders, so a double click on a file does nothing.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { OpenFolder(item); });

    m_pathLabel = new QLabel(this);
    m_pathLabel->setObjectName(QStringLiteral("pathLabel"));
    // A white fill to match the frame paintEvent draws behind the label.
    m_pathLabel->setAutoFillBackground(true);
    QPalette white = m_pathLabel->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_pathLabel->setPalette(white);

    m_up = new QToolButton(this);
    m_up->setObjectName(QStringLiteral("up"));
    m_up->setIcon(QIcon(QPixmap::fromImage(Platform::BitmapTable::Instance().Get(IDB_FOLDER_UP))));
    m_up->setToolTip(LoadString(StringId::IDS_FOLDER_UP_TIP));
    // Up starts off and is turned on by OpenFolder; OnFolderUp and Relist turn it off again at the
    // top level.
    m_up->setEnabled(false);
    connect(m_up, &QToolButton::clicked, this, &CVesk3Explorer::OnFolderUp);

    m_download = new QPushButton(LoadString(StringId::IDS_DOWNLOAD), this);
    m_download->setObjectName(QStringLiteral("download"));
    // Enter in the list downloads the marked items.
    m_download->setDefault(true);
    connect(m_download, &QPushButton::clicked, this, &CVesk3Explorer::OnDownload);
    m_cancel = new QPushButton(LoadString(StringId::IDS_CANCEL), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    resize(kInitialWidth, kInitialHeight);
    LayoutControls();

    // ParseListing works on a local copy, so the caller's listing stays as it was.
    QString text = listing;
    ParseListing(text, Device::fileMeasurement, m_rootPrefix, m_records);
    FillList(m_currentPath);
    m_list->setFocus();
}

CVesk3Explorer::~CVesk3Explorer() = default;

// m_selected is filled only by CollectMarked, on Download and Cut; the folder returned is the full
// path of the folder shown.
QStringList CVesk3Explorer::GetSelectedPaths(QString& currentFolder) const
{
    currentFolder = m_rootPrefix + m_currentPath;
    QStringList paths;
    for (const TVeskFile& file : m_selected)
        paths << file.path;
    return paths;
}

std::vector<TVeskFile> CVesk3Explorer::GetSelectedFiles(QString& currentFolder) const
{
    currentFolder = m_rootPrefix + m_currentPath;
    return m_selected;
}

// For a 440 by 380 client: the list spans x 4..435 and y 40..339, so listRight is 436; Up is 32 by
// 24 at (6, 7); the label is 391 by 22 at (43, 8); both buttons have the larger size hint and top
// 344, Cancel right-aligned at the list's edge and Download left of it.
void CVesk3Explorer::LayoutControls()
{
    const QRect client = rect();
    const QRect list = client.adjusted(kSideMargin, kTopBottomMargin, -kSideMargin, -kTopBottomMargin);
    m_list->setGeometry(list);
    const int listRight = list.right() + 1;
    m_up->setGeometry(kSideMargin + 2, kFrameTop, kFrameLeft - kSideMargin - 6, kFrameBottom - kFrameTop);
    m_pathLabel->setGeometry(kFrameLeft + 1, kFrameTop + 1, std::max(0, listRight - 2 - kFrameLeft - 1),
                             kFrameBottom - kFrameTop - 2);
    const QSize buttonSize = m_cancel->sizeHint().expandedTo(m_download->sizeHint());
    const int buttonTop = list.bottom() + 1 + kButtonGap;
    m_cancel->setGeometry(listRight - kButtonGap - buttonSize.width(), buttonTop, buttonSize.width(),
                          buttonSize.height());
    m_download->setGeometry(m_cancel->x() - kButtonGap - buttonSize.width(), buttonTop, buttonSize.width(),
                            buttonSize.height());
    // The frame's right edge follows the list, so its band is repainted after every layout.
    update(QRect(QPoint(kFrameLeft, kFrameTop), QPoint(listRight, kFrameBottom)));
}

void CVesk3Explorer::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    Platform::WidgetCanvas dc(this, event->region());
    dc.SelectBrush(Platform::Brush::Solid(Platform::Rgb(255, 255, 255)));
    // The white frame behind the path label; its right edge matches the list's right.
    dc.Rectangle({kFrameLeft, kFrameTop, m_list->geometry().right() + 1, kFrameBottom});
}

void CVesk3Explorer::FillList(const QString& path)
{
    // Rows are rebuilt with updates off and a wait cursor, then painted once.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_list->setUpdatesEnabled(false);
    m_list->clear();

    QString folder;
    SplitDevicePath(path, &folder, nullptr, nullptr, nullptr);
    m_pathLabel->setText(folder);

    // Rows are editable so that F2, the menu's Rename and a new folder can open a name editor.
    AddRows(path, kFileImage, false, Qt::ItemIsEditable);
    SetCutLook();
    m_list->setUpdatesEnabled(true);
    m_list->viewport()->update();
    QApplication::restoreOverrideCursor();
}

void CVesk3Explorer::OpenFolder(QTreeWidgetItem* item)
{
    // Stores the path without the root prefix; every tester path is rebuilt as m_rootPrefix +
    // m_currentPath.
    TVeskFile* record = RecordOf(item);
    if (!record || !record->isFolder)
        return;
    m_currentPath = StripRootPrefix(record->path);
    m_up->setEnabled(true);
    FillList(m_currentPath);
}

void CVesk3Explorer::OnFolderUp()
{
    // For a path of 3 backslashes the cut goes to depth 1 and Up stays on (3 - 1 = 2); for 2
    // backslashes the cut goes to depth 0 and Up goes off.
    const int n = CountBackslashes(m_currentPath);
    m_currentPath = CutPathAtDepth(m_currentPath, n - 2);
    if (n - 1 <= 1)
        m_up->setEnabled(false);
    FillList(m_currentPath);
}

void CVesk3Explorer::CollectMarked()
{
    m_selected.clear();
    CollectMarkedRecords([this](const TVeskFile& record) { m_selected.push_back(record); });
}

void CVesk3Explorer::OnDownload()
{
    CollectMarked();
    accept();
}

// Cut rows take the disabled palette's text colour; every other row gets an empty brush back, and
// a row without a record counts as not cut.
void CVesk3Explorer::SetCutLook()
{
    const QColor cutColor = palette().color(QPalette::Disabled, QPalette::Text);
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
    {
        QTreeWidgetItem* item = m_list->topLevelItem(row);
        const TVeskFile* record = RecordOf(item);
        const bool cut = record && record->cut;
        item->setData(0, kCutRole, cut);
        item->setForeground(0, cut ? QBrush(cutColor) : QBrush());
    }
}

// A new cut replaces the old one across every record and clears copy marks, so paste sees only
// this cut.
void CVesk3Explorer::CutMarked()
{
    CollectMarked();
    m_cutCount = 0;
    m_copyCount = 0;
    for (const auto& record : m_records)
    {
        record->cut = record->marked;
        record->copied = false;
        if (record->cut)
            ++m_cutCount;
    }
    SetCutLook();
}

// Rewrites the prefix of every record under a moved or renamed folder, e.g. oldFolder "\P\A.DIR\"
// and newFolder "\P\B.DIR\" turn "\P\A.DIR\F.vsm" into "\P\B.DIR\F.vsm". The folder's own record
// already holds newFolder and is skipped. Depth and cut change only for a move.
void CVesk3Explorer::MoveRecordsBelow(const QString& oldFolder, const QString& newFolder, bool recomputeDepth)
{
    for (const auto& record : m_records)
    {
        if (!record->path.startsWith(oldFolder) || record->path == newFolder)
            continue;
        record->path = newFolder + record->path.mid(oldFolder.size());
        if (recomputeDepth)
        {
            QString rest = StripRootPrefix(record->path);
            if (rest.endsWith(u'\\'))
                rest.chop(1);
            record->depth = CountBackslashes(rest);
            record->cut = false;
        }
    }
}

void CVesk3Explorer::PasteMove()
{
    if (m_cutCount <= 0)
        return;
    // Only the cut records of the smallest depth are moved; records below a moved folder follow it
    // through MoveRecordsBelow.
    int smallest = INT_MAX;
    for (const auto& record : m_records)
        if (record->cut)
            smallest = std::min(smallest, record->depth);
    std::vector<TVeskFile*> moving;
    for (const auto& record : m_records)
        if (record->cut && record->depth == smallest)
            moving.push_back(record.get());
    const QString destination = m_rootPrefix + m_currentPath;

    // A folder cannot go into itself or below itself: the tester would lose it.
    for (const TVeskFile* record : moving)
    {
        // E.g. moving "\R\A.DIR\" into "\R\A.DIR\B.DIR\" is refused, the match ignoring case as
        // the tester does.
        if (record->isFolder && PathStartsWith(destination, record->path))
        {
            ShowMessage(StringId::IDS_MOVE_INTO_ITSELF);
            return;
        }
    }

    CBusy busy(*this);
    bool cancelled = false;
    bool failed = false;
    {
        // One window for the whole paste, one step per item; its Cancel ends the transfer and the
        // loop.
        CProgressWnd progress(this, LoadString(StringId::IDS_MOVING), LoadString(StringId::IDS_CANCEL), true);
        progress.SetText(QString());
        progress.SetRange(0, int(moving.size()), 1);
        // One transfer for all the items: once cancelled, its later Runs fail at once.
        CTesterTransfer transfer(this, &progress);
        int done = 0;
        for (TVeskFile* record : moving)
        {
            // A folder's trailing backslash is dropped to take its name and put back on both
            // paths, e.g. "\R\A.DIR\" becomes destination + "A.DIR\".
            QString oldPath = record->path;
            if (record->isFolder)
                oldPath.chop(1);
            const QString name = oldPath.mid(oldPath.lastIndexOf(u'\\') + 1);
            QString newPath = destination + name;
            if (record->isFolder)
            {
                oldPath += u'\\';
                newPath += u'\\';
            }
            if (!NextStep(progress, done++, FromToText(oldPath, newPath)))
            {
                cancelled = true;
                break;
            }
            // The request copies both paths and keeps only the connection's pointer, since a
            // request let go after a cancel may outlive this frame.
            bool moved = transfer.Run([connection = &m_connection, oldPath, newPath]
                                       { return connection->MoveItem(oldPath, newPath); });
            if (transfer.Cancelled())
            {
                cancelled = true;
                break;
            }
            // An answer of the tester that came after the request gave up still counts as a move.
            moved = moved || m_connection.TakeUntold(oldPath);
            if (!moved)
            {
                failed = true;
                ShowFailure(LoadString(StringId::IDS_MOVE_FAILED), {oldPath});
                // The other items are still tried; the failure leads to a Relist once the loop
                // ends.
                continue;
            }
            record->path = newPath;
            record->cut = false;
            record->copied = false;
            record->marked = false;
            QString rest = StripRootPrefix(newPath);
            if (record->isFolder)
                rest.chop(1);
            // Depth from the path without root prefix and trailing backslash, as MoveRecordsBelow
            // computes it.
            record->depth = CountBackslashes(rest);
            if (record->isFolder)
                MoveRecordsBelow(oldPath, newPath, true);
        }
    }
    // The tester may have moved the item under way all the same (a failure may be an
    // answer that came late): the list shows what it holds, and what was not moved stays
    // cut.
    if (cancelled || failed)
    {
        // Quietly: a Cancel is not a failure, and a failure was told.
        Relist(false);
        return;
    }
    // A completed paste ends the cut.
    m_cutCount = 0;
    m_copyCount = 0;
    for (const auto& record : m_records)
        record->cut = false;
    FillList(m_currentPath);
}

void CVesk3Explorer::Relist(bool tellFailure)
{
    QStringList cutPaths;
    for (const auto& record : m_records)
        if (record->cut)
            cutPaths << record->path;
    // When listing again fails, the records, cut marks and folder stay as they were, and the cut
    // count is still taken again from them.
    if (ListAgain(Device::fileMeasurement, tellFailure))
    {
        // Cut marks stay with the paths that are still there.
        for (const auto& record : m_records)
            record->cut = cutPaths.contains(record->path);
        // The folder shown may have gone (deleted or moved): its nearest folder that is
        // still there is shown instead.
        while (CountBackslashes(m_currentPath) > 1 &&
               std::none_of(m_records.begin(), m_records.end(),
                            [this](const auto& r)
                            { return r->isFolder && SamePath(r->path, m_rootPrefix + m_currentPath); }))
            m_currentPath = CutPathAtDepth(m_currentPath, CountBackslashes(m_currentPath) - 2);
        m_up->setEnabled(CountBackslashes(m_currentPath) > 1);
    }
    m_cutCount = int(std::count_if(m_records.begin(), m_records.end(), [](const auto& r) { return r->cut; }));
    m_copyCount = 0;
    FillList(m_currentPath);
}

// Ends a delete: after a cancel the tester is listed again quietly and only earlier refusals are
// told; otherwise the list is refilled from the records and any failure is told, then listed
// again.
void CVesk3Explorer::DeleteEnded(bool cancelled, const QStringList& failed)
{
    // The tester may have deleted the item under way all the same. An item it refused
    // before the cancel is still told of.
    if (cancelled)
    {
        // Quietly: the user's Cancel is no failure, and a tester that stands still is the
        // keep-alive's to report (withdrawn once it answers).
        Relist(false);
        if (!failed.isEmpty())
            ShowFailure(LoadString(StringId::IDS_DELETE_FAILED), failed);
        return;
    }
    // Cut records may have gone with the delete, so the count that gates Paste is taken again.
    m_cutCount = int(std::count_if(m_records.begin(), m_records.end(), [](const auto& r) { return r->cut; }));
    FillList(m_currentPath);
    // A delete that failed may have been carried out late: the list shows what the tester
    // holds.
    if (!failed.isEmpty())
    {
        ShowFailure(LoadString(StringId::IDS_DELETE_FAILED), failed);
        Relist(false);
    }
}

bool CVesk3Explorer::CheckName(const QString& name)
{
    // The device's own name rules come first; then every character must be an ASCII letter or
    // digit or one of kNameCharacters, e.g. "Run-2" passes and "a/b" fails on '/'.
    if (DeviceFileTransfer::DeviceNameFault(name) != DeviceFileTransfer::NameFault::none)
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](QChar c) { return IsAsciiLetterOrDigit(c) || kNameCharacters.contains(c); });
}

void CVesk3Explorer::StartRename()
{
    // Only a row with a record is renamed; the edit ends in RenameDelegate::setModelData.
    QTreeWidgetItem* item = m_list->currentItem();
    if (!item || !RecordOf(item))
        return;
    m_list->scrollToItem(item);
    m_list->editItem(item, 0);
}

void CVesk3Explorer::OnEndLabelEdit(TVeskFile* record, const QString& name)
{
    // The record may have gone between the edit and this queued call.
    if (!HasRecord(record))
        return;
    if (name.trimmed().isEmpty())
    {
        ShowMessage(StringId::IDS_ENTER_NAME);
        return;
    }
    // A name of only periods gets its own message, before the character check.
    if (DeviceFileTransfer::DeviceNameFault(name) == DeviceFileTransfer::NameFault::blank)
    {
        ShowMessage(StringId::IDS_NAME_ONLY_PERIODS);
        return;
    }
    if (!CheckName(name))
    {
        ShowMessage(StringId::IDS_INVALID_CHARACTER);
        ShowMessage(StringId::IDS_RENAME_FAILED);
        return;
    }
    // The name goes between the last backslash and the last period; the extension (".vsm",
    // ".DIR") stays.
    QString path = record->path;
    const bool folder = record->isFolder;
    if (folder)
        path.chop(1);
    // E.g. "\R\OLD.vsm" with name "NEW" gives "\R\NEW.vsm", and the folder "\R\OLD.DIR\" gives
    // "\R\NEW.DIR\"; a path whose last period comes before its last backslash has no extension and
    // fails.
    const qsizetype slash = path.lastIndexOf(u'\\');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (slash < 0 || dot < 0 || dot < slash)
    {
        ShowMessage(StringId::IDS_RENAME_FAILED);
        return;
    }
    QString newPath = path.left(slash + 1) + name + path.mid(dot);
    if (folder)
        newPath += u'\\';
    // The name as it was: the tester would be asked to move the item onto itself.
    if (newPath == record->path)
        return;
    CBusy busy(*this);
    bool renamed = false;
    bool cancelled = false;
    {
        // No window of the caller's: the transfer puts up its own if the tester takes longer than
        // kBusyWindowMs.
        CTesterTransfer transfer(this, nullptr);
        renamed = transfer.Run([connection = &m_connection, oldPath = record->path, newPath]
                               { return connection->MoveItem(oldPath, newPath); });
        cancelled = transfer.Cancelled();
    }
    // The tester may have renamed the item all the same: the list shows it, quietly (a
    // Cancel is no failure).
    if (cancelled)
    {
        Relist(false);
        return;
    }
    // The record may have gone while the tester worked (the window kept turning).
    if (!HasRecord(record))
        return;
    // The tester's answer came after the request gave up, but before this: it renamed it.
    renamed = renamed || m_connection.TakeUntold(record->path);
    if (!renamed)
    {
        // Its answer may only have come late.
        ShowFailure(LoadString(StringId::IDS_RENAME_FAILED), {record->path});
        Relist(false);
        return;
    }
    const QString oldPath = record->path;
    record->path = newPath;
    if (folder)
        MoveRecordsBelow(oldPath, newPath, false);
    // Only the row's text changes; the list is not refilled, so the selection and scroll position
    // stay.
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
    {
        QTreeWidgetItem* item = m_list->topLevelItem(row);
        if (RecordOf(item) == record)
            item->setText(0, name);
    }
}

// Tries the base name, then "base (2)", "base (3)" and so on, until no record's path matches
// without regard to case.
QString CVesk3Explorer::FreeFolderName() const
{
    const QString base = LoadString(StringId::IDS_NEW_FOLDER_NAME);
    const QString folder = m_rootPrefix + m_currentPath;
    for (int n = 1;; ++n)
    {
        const QString name = n == 1 ? base : QStringLiteral("%1 (%2)").arg(base).arg(n);
        const QString path = folder + name + kFolderSuffix;
        if (std::none_of(m_records.begin(), m_records.end(),
                         [&path](const auto& r) { return SamePath(r->path, path); }))
            return name;
    }
}

void CVesk3Explorer::NewFolder()
{
    // The name comes from the language in use, so it is checked as a typed one is.
    const QString name = FreeFolderName();
    // A name from the string table may hold characters the tester refuses.
    if (!CheckName(name))
    {
        ShowMessage(StringId::IDS_NEW_FOLDER_FAILED);
        return;
    }
    const QString path = m_rootPrefix + m_currentPath + name + kFolderSuffix;
    CBusy busy(*this);
    bool created = false;
    bool cancelled = false;
    {
        CTesterTransfer transfer(this, nullptr);
        created = transfer.Run([connection = &m_connection, path] { return connection->CreateFolder(path); });
        cancelled = transfer.Cancelled();
    }
    // The tester may have made the folder all the same: the list shows it, quietly.
    if (cancelled)
    {
        Relist(false);
        return;
    }
    // A late answer of the tester for this path counts as made.
    created = created || m_connection.TakeUntold(path);
    if (!created)
    {
        ShowFailure(LoadString(StringId::IDS_NEW_FOLDER_FAILED), {path});
        Relist(false);
        return;
    }
    auto record = std::make_unique<TVeskFile>();
    record->index = 0;
    // The backslash count of the shown folder, which equals the depth computed for any folder
    // record directly in it.
    record->depth = CountBackslashes(m_currentPath);
    record->isFolder = true;
    record->path = path;
    TVeskFile* added = record.get();
    m_records.push_back(std::move(record));
    // After the refill the new row is selected and its name editor opened, so a typed name goes
    // through the rename path.
    FillList(m_currentPath);
    // The operator names the folder at once.
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
    {
        QTreeWidgetItem* item = m_list->topLevelItem(row);
        if (RecordOf(item) != added)
            continue;
        m_list->clearSelection();
        m_list->setCurrentItem(item);
        m_list->scrollToItem(item);
        m_list->editItem(item, 0);
        break;
    }
}

void CVesk3Explorer::OnListRightClick(const QPoint& pos)
{
    // SelectRowAt gives null over empty space, which gets a menu with only Paste and New Folder.
    QTreeWidgetItem* item = SelectRowAt(pos);

    Platform::ImageList images(16, 16);
    // The menu images come from one strip, white taken as transparent.
    images.Add(Platform::BitmapTable::Instance().Get(IDB_MENU_IMAGES), Platform::Rgb(255, 255, 255));
    TwMenu menu;
    menu.SetImageSize(16, 16);
    // Paste is greyed while nothing is cut or copied.
    const unsigned pasteFlags =
        Platform::MF_STRING | (m_cutCount > 0 || m_copyCount > 0 ? 0u : unsigned(Platform::MF_GRAYED));
    if (item)
    {
        menu.AppendItem(LoadString(StringId::IDS_DOWNLOAD), Platform::MF_STRING, menuDownload, &images,
                        kDownloadImage);
        menu.AppendItem(QString(), Platform::MF_SEPARATOR, 0);
        menu.AppendItem(LoadString(StringId::IDS_TREE_CUT), Platform::MF_STRING, menuCut, &images, kCutImage);
        menu.AppendItem(LoadString(StringId::IDS_TREE_PASTE), pasteFlags, menuPaste, &images, kPasteImage);
        menu.AppendItem(QString(), Platform::MF_SEPARATOR, 0);
        menu.AppendItem(LoadString(StringId::IDS_TREE_DELETE), Platform::MF_STRING, menuDelete, &images,
                        kDeleteImage);
        menu.AppendItem(LoadString(StringId::IDS_TREE_RENAME), Platform::MF_STRING, menuRename, &images,
                        kRenameImage);
    }
    else
    {
        menu.AppendItem(LoadString(StringId::IDS_TREE_PASTE), pasteFlags, menuPaste, &images, kPasteImage);
        menu.AppendItem(QString(), Platform::MF_SEPARATOR, 0);
        menu.AppendItem(LoadString(StringId::IDS_TREE_NEW_FOLDER), Platform::MF_STRING, menuNewFolder,
                        &images, kNewFolderImage);
    }
    // A dismissed menu returns no command, and the default does nothing.
    switch (TrackMenu(menu, pos))
    {
    case menuDownload:
        OnDownload();
        break;
    case menuCut:
        CutMarked();
        break;
    case menuPaste:
        PasteMove();
        break;
    case menuDelete:
        DeleteMarked();
        break;
    case menuRename:
        StartRename();
        break;
    case menuNewFolder:
        NewFolder();
        break;
    default:
        break;
    }
}

bool CVesk3Explorer::TakesKeysOf(const QObject* watched) const
{
    // Only keys the list itself receives: a name editor is a child of its own and keeps
    // its keys.
    return watched == m_list && m_openEditors == 0;
}

// Ctrl+X cuts, Ctrl+V pastes and F2 renames; any other key returns false and is not handled here.
bool CVesk3Explorer::OnListKey(const QKeyEvent* key, bool ctrl)
{
    if (ctrl && key->key() == Qt::Key_X)
        CutMarked();
    else if (ctrl && key->key() == Qt::Key_V)
        PasteMove();
    else if (key->key() == Qt::Key_F2)
        StartRename();
    else
        return false;
    return true;
}

void CVesk3Explorer::ShowMessage(uint32_t textId)
{
    // A message box with the loaded text, an empty caption and only OK.
    Platform::ShowMessageBox(this, LoadString(textId), QString(), Platform::MB_OK);
}
