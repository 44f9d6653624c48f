/*
 * Holds the records parsed from the tester's listing for the dialogs over its files, shows one
 * folder level of them in a one-column list whose rows carry each record's address, and deletes
 * marked records on the tester behind a progress window. Late outcomes from the connection reach
 * the dialog through a watcher: they take their paths out of an open failure box and set
 * m_relistOwed. CBusy counts the commands that use the tester; when the last one ends with a
 * relist owed, a queued RelistIfOwed waits until no other transfer runs and calls the subclass's
 * Relist.
 */
#include "devicefiles/TesterFileDialog.h"

#include "controls/ProgressWnd.h"
#include "controls/TwMenu.h"
#include "document/FolderPath.h"
#include "devicefiles/TesterTransfer.h"
#include "devicefiles/VeskoraConnection.h"
#include "devicefiles/core/DeviceListing.h"
#include "platform/core/StringTable.h"
#include "platform/gui/BitmapTable.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/PopupMenu.h"
#include "resources/StringIds.h"

#include <QHeaderView>
#include <QPointer>
#include <QTimer>
#include <QKeyEvent>
#include <QTreeWidget>

#include <algorithm>

using Platform::LoadString;

namespace
{
constexpr uint32_t IDB_LIST_IMAGES = 1306;
// Index of the folder icon in the strip of list images.
constexpr int kFolderImage = 0;
constexpr int kColumnWidth = 200;
// How often a listing that waits for another transfer to end is looked at again.
constexpr int kRelistRetryMs = 100;
} // namespace

CTesterFileDialog::CTesterFileDialog(QWidget* parent, CVeskoraConnection& connection, uint32_t columnTextId)
    : QDialog(parent), m_connection(connection)
{
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("list"));
    m_list->setColumnCount(1);
    m_list->setHeaderLabels({LoadString(columnTextId)});
    // The column keeps its fixed width instead of stretching over the list.
    m_list->header()->setStretchLastSection(false);
    m_list->setColumnWidth(0, kColumnWidth);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setIconSize(QSize(16, 16));
    // Keys pressed in the list reach eventFilter first.
    m_list->installEventFilter(this);
    connect(m_list, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnListRightClick(pos); });
    // What the tester did late, and its silence, are told over the window of its files.
    Platform::LetReportsOver(this);
    // When no command holds CBusy, a CBusy made and dropped at once takes the count from 1 back to
    // 0 with a relist owed, so its destructor posts the relist; queued, so it runs after the
    // watcher returns.
    m_lateWatcher = m_connection.AddLateWatcher(
        [this](const std::vector<Device::SLateOutcome>& outcomes)
        {
            WithdrawFailure(outcomes);
            m_relistOwed = true;
            if (m_busy == 0)
                QMetaObject::invokeMethod(this, [this] { CBusy done(*this); }, Qt::QueuedConnection);
        });
}

void CTesterFileDialog::ShowFailure(const QString& text, const QStringList& paths, unsigned icon)
{
    // Path list and text exist only while the box is open, so WithdrawFailure can match late
    // outcomes against them; both are cleared once the box's call returns.
    m_failedPaths = paths;
    m_failureText = text;
    Platform::ShowMessageBox(this, text, QString(), Platform::MB_OK | icon);
    m_failedPaths.clear();
    m_failureText.clear();
}

void CTesterFileDialog::WithdrawFailure(const std::vector<Device::SLateOutcome>& outcomes)
{
    // No box is open, so late outcomes have nothing to withdraw.
    if (m_failedPaths.isEmpty())
        return;
    for (const Device::SLateOutcome& outcome : outcomes)
    {
        const qsizetype at = m_failedPaths.indexOf(outcome.path);
        if (at < 0)
            continue;
        // Shown by the list, not told in a box of its own.
        m_connection.TakeUntold(outcome.path);
        m_failedPaths.removeAt(at);
    }
    if (!m_failedPaths.isEmpty())
        return;
    // Only when every path of the failure was done late does the box close, found by its text.
    Platform::CloseMessageBox(m_failureText, this);
}

CTesterFileDialog::~CTesterFileDialog()
{
    // The watcher's callback uses this dialog, so it is removed before the dialog goes.
    m_connection.RemoveLateWatcher(m_lateWatcher);
}

CTesterFileDialog::CBusy::CBusy(CTesterFileDialog& dialog) : m_dialog(dialog)
{
    ++m_dialog.m_busy;
}

CTesterFileDialog::CBusy::~CBusy()
{
    // Only the outermost CBusy acts: with two nested, the inner one takes the count from 2 to 1
    // and returns; the outer one, at 0 with a relist owed, posts it.
    if (--m_dialog.m_busy > 0 || !m_dialog.m_relistOwed)
        return;
    // Once the command has unwound: it may still refer to the records.
    QPointer<CTesterFileDialog> dialog(&m_dialog);
    // The dialog is the queued call's context and the QPointer is checked again, so a dialog
    // destroyed before the call runs is not touched.
    QMetaObject::invokeMethod(
        &m_dialog,
        [dialog] { RelistIfOwed(dialog); }, Qt::QueuedConnection);
}

void CTesterFileDialog::RelistIfOwed(QPointer<CTesterFileDialog> dialog)
{
    // A dialog that closed (its command goes on with what was chosen) is left alone.
    if (!dialog || !dialog->isVisible() || dialog->m_busy > 0 || !dialog->m_relistOwed)
        return;
    // Another transfer uses the tester (a command of the main window's): later.
    if (CTesterTransfer::IsUnderWay())
    {
        // Looked at again every kRelistRetryMs; the timer is tied to the dialog, so it ends with
        // it.
        QTimer::singleShot(kRelistRetryMs, dialog, [dialog] { RelistIfOwed(dialog); });
        return;
    }
    // The flag is cleared before the listing and CBusy is held, so a late outcome during Relist
    // sets it again and its destructor posts another relist.
    dialog->m_relistOwed = false;
    CBusy busy(*dialog);
    dialog->Relist(false);
}

TVeskFile* CTesterFileDialog::RecordOf(const QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    // The address is checked against m_records, so a row whose record was erased yields null
    // instead of a dangling pointer.
    auto* record = reinterpret_cast<TVeskFile*>(item->data(0, kRecordRole).value<quintptr>());
    return HasRecord(record) ? record : nullptr;
}

bool CTesterFileDialog::HasRecord(const TVeskFile* record) const
{
    // Linear search by address; null is never a record.
    return record && std::any_of(m_records.begin(), m_records.end(),
                                 [record](const auto& r) { return r.get() == record; });
}

QString CTesterFileDialog::StripRootPrefix(const QString& path) const
{
    // A path outside the root prefix is returned unchanged.
    return path.startsWith(m_rootPrefix) ? path.mid(m_rootPrefix.size()) : path;
}

void CTesterFileDialog::RemoveListRow(const QString& path)
{
    // Only the first row whose record has the path is removed; takeTopLevelItem leaves the item to
    // the caller, hence the delete.
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
    {
        const TVeskFile* record = RecordOf(m_list->topLevelItem(row));
        if (record && record->path == path)
        {
            delete m_list->takeTopLevelItem(row);
            return;
        }
    }
}

void CTesterFileDialog::AddRows(const QString& folder, int fileImage, bool fileNameWithExtension,
                                Qt::ItemFlags extraFlags)
{
    Platform::ImageList images(16, 16);
    images.Add(Platform::BitmapTable::Instance().Get(IDB_LIST_IMAGES), Platform::Rgb(255, 0, 0));
    const auto icon = [&images](int index)
    {
        const QImage* image = images.GetImage(index);
        return image ? QIcon(QPixmap::fromImage(*image)) : QIcon();
    };
    // The level is the count of backslashes in folder: "" gives 0 and "Sub\" gives 1, so only
    // records of that depth under folder get rows.
    const int level = int(folder.count(u'\\'));
    // Two passes over the records put every folder row before every file row.
    for (const bool folders : {true, false})
    {
        for (const auto& record : m_records)
        {
            if (record->isFolder != folders)
                continue;
            const QString rest = StripRootPrefix(record->path);
            if (!rest.startsWith(folder) || record->depth != level)
                continue;
            QString text;
            if (folders)
                SplitDevicePath(rest, nullptr, &text, nullptr, nullptr);
            else if (fileNameWithExtension)
                SplitDevicePath(rest, nullptr, nullptr, nullptr, &text);
            else
                SplitDevicePath(rest, nullptr, nullptr, &text, nullptr);
            auto* item = new QTreeWidgetItem(m_list, {text});
            item->setIcon(0, icon(folders ? kFolderImage : fileImage));
            // The address stays usable only while the record is in m_records; RecordOf checks
            // that.
            item->setData(0, kRecordRole, QVariant::fromValue(reinterpret_cast<quintptr>(record.get())));
            if (extraFlags)
                item->setFlags(item->flags() | extraFlags);
        }
    }
}

void CTesterFileDialog::CollectMarkedRecords(const std::function<void(const TVeskFile&)>& take)
{
    // Every record is reset first, so marks and rows from an earlier collection never carry over;
    // index -1 means not selected.
    for (const auto& record : m_records)
    {
        record->marked = false;
        record->index = -1;
    }
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
    {
        QTreeWidgetItem* item = m_list->topLevelItem(row);
        TVeskFile* record = RecordOf(item);
        if (!record || !item->isSelected())
            continue;
        record->index = row;
        if (!record->isFolder)
        {
            record->marked = true;
            take(*record);
            continue;
        }
        // A folder brings itself and everything below it.
        const QString folder = record->path;
        // The folder's own record also starts with its path, so it is taken as well.
        for (const auto& inner : m_records)
        {
            if (!inner->path.startsWith(folder))
                continue;
            inner->marked = true;
            take(*inner);
        }
    }
}

void CTesterFileDialog::DeleteMarked()
{
    CollectMarked();
    // The count sets the progress range and the deepest depth starts the loop below.
    int count = 0;
    int deepest = 0;
    for (const auto& record : m_records)
    {
        if (!record->marked)
            continue;
        ++count;
        deepest = std::max(deepest, record->depth);
    }
    // Nothing marked, or the subclass refuses: the dialog returns without asking.
    if (count == 0 || !MayDelete())
        return;
    // Held from the question on, so late outcomes arriving during the delete only relist once it
    // has ended.
    CBusy busy(*this);
    // No and Cancel both end without deleting anything.
    if (Platform::ShowMessageBox(this, LoadString(StringId::IDS_TREE_ASK_DELETE), QString(),
                                 Platform::MB_YESNOCANCEL | Platform::MB_ICONQUESTION) != Platform::IDYES)
        return;

    QStringList failed;
    bool cancelled = false;
    {
        // The progress window closes at the end of this block, before DeleteEnded runs.
        CProgressWnd progress(this, LoadString(StringId::IDS_DELETING), LoadString(StringId::IDS_CANCEL),
                              true);
        progress.SetText(QString());
        progress.SetRange(0, count, 1);
        CTesterTransfer transfer(this, &progress);
        int done = 0;
        // Deepest first: a folder's contents go before the folder.
        for (int depth = deepest; depth >= 0 && !cancelled; --depth)
        {
            // The index advances only past records that stay; an erase moves the next record into
            // slot i.
            for (size_t i = 0; i < m_records.size();)
            {
                TVeskFile* record = m_records[i].get();
                if (!record->marked || record->depth != depth)
                {
                    ++i;
                    continue;
                }
                QString folder, base;
                SplitDevicePath(record->path, &folder, nullptr, &base, nullptr);
                // The step count before this item is passed, so the first item shows 0 of count
                // done.
                if (!NextStep(progress, done++, LoadString(StringId::IDS_DELETING_FILE) + folder + base))
                {
                    cancelled = true;
                    break;
                }
                // The task gets the path as a copy and the connection by pointer, not the record,
                // which is erased after a successful delete.
                bool deleted = transfer.Run([connection = &m_connection, path = record->path]
                                            { return connection->DeleteItem(path); });
                // Whether the tester still deleted the item is not known: its row stays.
                if (transfer.Cancelled())
                {
                    cancelled = true;
                    break;
                }
                // The tester's answer came after the request gave up, but before this.
                deleted = deleted || m_connection.TakeUntold(record->path);
                // A failed item keeps its record and row, unmarked, and is named to DeleteEnded.
                if (!deleted)
                {
                    failed << record->path;
                    record->marked = false;
                    ++i;
                    continue;
                }
                // The row goes before the record: RemoveListRow finds it through RecordOf, which
                // no longer matches once the record is erased.
                RemoveListRow(record->path);
                m_records.erase(m_records.begin() + qsizetype(i));
            }
        }
    }
    // Cancel and failures are the subclass's to handle, for example by listing again.
    DeleteEnded(cancelled, failed);
}

bool CTesterFileDialog::ListAgain(uint32_t fileKind, bool tellFailure)
{
    // The listing text is shared with the task, so the task writes into its own copy of the
    // holder.
    auto listing = std::make_shared<QString>();
    bool listed = false;
    {
        CTesterTransfer transfer(this, nullptr);
        listed = transfer.Run([connection = &m_connection, listing, fileKind, quiet = !tellFailure]
                              { return connection->ListDirectory(fileKind, *listing, quiet); });
        // A cancelled listing leaves records and list as they were.
        if (transfer.Cancelled())
            return false;
    }
    if (!listed)
    {
        if (tellFailure)
            Platform::ShowMessageBox(this, LoadString(StringId::IDS_FILE_LISTING_FAILED), QString(),
                                     Platform::MB_OK | Platform::MB_ICONSTOP);
        return false;
    }
    // The rows point at the records: they go first.
    m_list->clear();
    m_records.clear();
    // The list stays empty here; the caller fills it from the new records.
    ParseListing(*listing, fileKind, m_rootPrefix, m_records);
    return true;
}

bool CTesterFileDialog::NextStep(CProgressWnd& progress, int done, const QString& text)
{
    progress.SetText(text);
    progress.SetPos(done);
    // Pumping lets a click on Cancel be seen before the next step starts.
    progress.PumpMessages(true);
    return !progress.Cancelled();
}

QTreeWidgetItem* CTesterFileDialog::SelectRowAt(const QPoint& pos)
{
    QTreeWidgetItem* item = m_list->itemAt(pos);
    // A right-click on a selected row keeps a multiple selection; on empty space nothing changes
    // and null is returned.
    if (item && !item->isSelected())
    {
        m_list->clearSelection();
        item->setSelected(true);
        m_list->setCurrentItem(item);
    }
    return item;
}

unsigned CTesterFileDialog::TrackMenu(TwMenu& menu, const QPoint& pos)
{
    const QPoint at = m_list->viewport()->mapToGlobal(pos);
    // TPM_RETURNCMD makes the chosen command the return value instead of a message.
    return menu.TrackPopupMenu(Platform::TPM_LEFTALIGN | Platform::TPM_RETURNCMD, at.x(), at.y(), this);
}

void CTesterFileDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayoutControls();
}

bool CTesterFileDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses on objects the subclass claims are handled here; everything else goes to
    // the base filter.
    if (event->type() != QEvent::KeyPress || !TakesKeysOf(watched))
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrl = (key->modifiers() & Qt::ControlModifier) != 0;
    // Delete without Ctrl deletes the marked records, Ctrl+A selects every row, and any other key
    // is offered to OnListKey.
    if (key->key() == Qt::Key_Delete && !ctrl)
        DeleteMarked();
    else if (ctrl && key->key() == Qt::Key_A)
        m_list->selectAll();
    else if (!OnListKey(key, ctrl))
        return QDialog::eventFilter(watched, event);
    // A handled key is consumed, so the list does not act on it too.
    return true;
}
