#include "app/LocalTree.h"

#include "controls/TwMenu.h"
#include "document/FolderPath.h"
#include "document/VeskDoc.h"
#include "export/JobProgress.h"
#include "measurement/FolderData.h"
#include "platform/core/StringTable.h"
#include "platform/gui/BitmapTable.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/PopupMenu.h"
#include "resources/StringIds.h"

#include <QContextMenuEvent>
#include <QHash>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

using Platform::LoadString;
using Platform::MF_GRAYED;
using Platform::MF_SEPARATOR;
using Platform::MF_STRING;

CLocalTree::CLocalTree(QWidget* parent) : CMultiTree(parent)
{
    setObjectName(QStringLiteral("LocalTree"));
    setProperty("controlId", kControlId);
    setHeaderHidden(true);
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::StrongFocus);
    // One folder at a time: the series page shows exactly one.
    SetMultiSelect(false);
    EnableDrag(false);
}

CLocalTree::~CLocalTree()
{
    if (m_doc)
    {
        m_doc->RemoveView(this);
        m_doc->RemoveCommandPeer(this);
    }
}

void CLocalTree::SetDocument(CVeskDoc* doc)
{
    if (m_doc)
    {
        m_doc->RemoveView(this);
        m_doc->RemoveCommandPeer(this);
    }
    m_doc = doc;
    if (m_doc)
    {
        m_doc->AddView(this);
        m_doc->AddCommandPeer(this);
    }
}

CFolderData* CLocalTree::FolderOf(const TreeItem* item) const
{
    return item ? reinterpret_cast<CFolderData*>(GetItemData(item)) : nullptr;
}

TreeItem* CLocalTree::ItemAt(const QPersistentModelIndex& index) const
{
    return index.isValid() ? itemFromIndex(QModelIndex(index)) : nullptr;
}

QPersistentModelIndex CLocalTree::Persist(TreeItem* item) const
{
    return item ? QPersistentModelIndex(indexFromItem(item)) : QPersistentModelIndex();
}

TreeItem* CLocalTree::Target() const
{
    TreeItem* target = ItemAt(m_target);
    return target ? target : GetSelectedItem();
}

QString CLocalTree::TopLabel() const
{
    if (!m_doc)
        return QString();
    // Without a project file the title is "Unnamed".
    if (m_doc->GetProjectPath().isEmpty())
        return m_doc->GetTitle(true);
    return m_doc->GetTitle(true) + QStringLiteral(".v3p");
}

QString CLocalTree::PathOf(const TreeItem* item) const
{
    QString path = GetItemPath(item);
    // Drop the project's own label: "\<title>\A\" -> "\A\".
    const qsizetype second = path.indexOf(u'\\', 1);
    return second < 0 ? QStringLiteral("\\") : path.mid(second);
}

TreeItem* CLocalTree::ChildByText(TreeItem* parent, const QString& text) const
{
    const int count = parent ? parent->childCount() : topLevelItemCount();
    for (int i = 0; i < count; ++i)
    {
        TreeItem* child = parent ? parent->child(i) : topLevelItem(i);
        if (child->text(0) == text)
            return child;
    }
    return nullptr;
}

TreeItem* CLocalTree::FindItem(const QString& folderPath) const
{
    TreeItem* item = TopItem();
    const QStringList parts = folderPath.split(u'\\', Qt::SkipEmptyParts);
    for (const QString& part : parts)
    {
        if (!item)
            break;
        item = ChildByText(item, part);
    }
    return item;
}

TreeItem* CLocalTree::CurrentFolderItem() const
{
    if (!m_doc || !m_doc->GetCurrentFolder())
        return nullptr;
    TreeItem* item = FindItem(m_doc->GetCurrentFolderPath());
    return item && FolderOf(item) == m_doc->GetCurrentFolder() ? item : nullptr;
}

TreeItem* CLocalTree::EnsureItem(const QString& folderPath)
{
    const QStringList parts = (u'\\' + TopLabel() + folderPath).split(u'\\', Qt::SkipEmptyParts);
    TreeItem* item = nullptr;
    for (const QString& part : parts)
    {
        TreeItem* child = ChildByText(item, part);
        if (!child)
        {
            const int image = item ? kImageFolder : kImageProject;
            child = InsertItem(part, image, image, item, TVI_SORT);
        }
        item = child;
    }
    return item;
}

namespace
{
// The tree's order of folder names.
bool SortsAfter(const QString& text, const QString& other)
{
    return text.compare(other, Qt::CaseInsensitive) > 0;
}

} // namespace

// Puts new items into the parent where inserting them one by one, each before the first
// sibling that sorts after it (in the order given), would put them. The siblings may be out
// of order (a renamed item keeps its place): the first sibling that sorts after an item is
// always one that sorts after every sibling before it, so only those are looked at, and they
// are in order. A run that lands between the same two siblings goes in at once; one behind
// the last sibling goes in an item at a time, each looked up right away: the item view finds
// an item at the end at once and keeps its row, where looking up many items placed at once
// would search their siblings for each (a walk over the items, as a focus change makes,
// would then take the square of their count).
void CLocalTree::InsertInOrder(TreeItem* parent, std::vector<SNewItem>& fresh)
{
    const int count = parent->childCount();
    std::vector<int> steps;
    std::vector<QString> stepTexts;
    for (int i = 0; i < count; ++i)
    {
        QString text = parent->child(i)->text(0);
        if (stepTexts.empty() || SortsAfter(text, stepTexts.back()))
        {
            steps.push_back(i);
            stepTexts.push_back(std::move(text));
        }
    }
    // Names that compare equal keep the order they came in, as one by one.
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const SNewItem& a, const SNewItem& b) { return SortsAfter(b.text, a.text); });
    int inserted = 0;
    for (size_t at = 0; at < fresh.size();)
    {
        const auto step = std::upper_bound(stepTexts.begin(), stepTexts.end(), fresh[at].text,
                                           [](const QString& text, const QString& sibling)
                                           { return SortsAfter(sibling, text); });
        const size_t k = size_t(step - stepTexts.begin());
        if (k == steps.size())
        {
            for (; at < fresh.size(); ++at)
            {
                parent->addChild(fresh[at].item);
                indexFromItem(fresh[at].item);
            }
            break;
        }
        QList<TreeItem*> run;
        while (at < fresh.size() && SortsAfter(stepTexts[k], fresh[at].text))
            run.push_back(fresh[at++].item);
        parent->insertChildren(steps[k] + inserted, run);
        inserted += int(run.size());
    }
}

std::unordered_set<TreeItem*> CLocalTree::RebuildItems()
{
    ++m_rebuilds;
    const QString label = TopLabel();
    TreeItem* top = TopItem();
    if (!top)
        top = InsertItem(label, kImageProject, kImageProject, nullptr, TVI_SORT);
    else if (top->text(0) != label)
        top->setText(0, label);

    // Each parent's children by their text, listed once per rebuild (the first of a name
    // counts), and the items it gets: a rebuild takes about as long as the folders' count,
    // however many lie side by side. New items wait outside the tree, where their data is
    // set without a word to the view, until they go into their parents.
    struct SChildren
    {
        QHash<QString, TreeItem*> byText;
        bool listed = false;
        std::vector<SNewItem> fresh;
    };
    std::unordered_map<TreeItem*, SChildren> children;
    // Parents in the order first met: each after its own parent.
    std::vector<TreeItem*> parents;
    QTreeWidgetItem waiting;
    auto childOf = [&](TreeItem* parent, const QString& text)
    {
        SChildren& known = children[parent];
        if (!known.listed)
        {
            parents.push_back(parent);
            known.listed = true;
            for (int i = parent->childCount() - 1; i >= 0; --i)
                known.byText.insert(parent->child(i)->text(0), parent->child(i));
        }
        if (TreeItem* found = known.byText.value(text))
            return found;
        TreeItem* made = InsertItem(text, kImageFolder, kImageFolder, &waiting, TVI_LAST);
        known.byText.insert(text, made);
        known.fresh.push_back({text, made});
        return made;
    };
    std::unordered_set<TreeItem*> given;
    given.reserve(m_doc->GetFolderCount());
    for (CVeskDoc::FolderPosition pos = m_doc->GetFirstFolderPosition(); pos;)
    {
        QString path;
        CFolderData* folder = nullptr;
        m_doc->GetNextFolder(pos, path, folder);
        TreeItem* item = top;
        for (const QStringView part : QStringView(path).split(u'\\', Qt::SkipEmptyParts))
            item = childOf(item, part.toString());
        SetItemData(item, reinterpret_cast<quintptr>(folder));
        given.insert(item);
    }
    // Out of the waiting place, each to go into its parent.
    waiting.takeChildren();
    // A new parent is in the tree before its children go in.
    for (TreeItem* parent : parents)
        if (std::vector<SNewItem>& fresh = children[parent].fresh; !fresh.empty())
            InsertInOrder(parent, fresh);
    return given;
}

// Items whose folder is gone (a project opened or closed, a folder deleted or moved
// elsewhere) would keep pointing at freed folders; they lose their folder here, and go
// when nothing below them has one.
void CLocalTree::DropStaleItems(const std::unordered_set<TreeItem*>& given)
{
    const std::vector<TreeItem*> order = ItemsParentsFirst();
    std::unordered_set<TreeItem*> dropped;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
    {
        TreeItem* item = *it;
        CFolderData* folder = FolderOf(item);
        if (folder && !given.count(item) && m_doc->LookupFolder(PathOf(item)) != folder)
        {
            SetItemData(item, 0);
            folder = nullptr;
        }
        // Children come after their parents in the walk: going backwards, a parent is judged
        // after its children, and goes when they all go.
        bool empty = true;
        for (int i = 0; empty && i < item->childCount(); ++i)
            empty = dropped.count(item->child(i)) > 0;
        if (item != TopItem() && !folder && empty)
            dropped.insert(item);
    }
    // An item goes with its branch, and siblings by their index, the last first (an item
    // deleted alone looks for its index among its siblings).
    // Going backwards, a branch is gone only after the walk has passed it.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
    {
        TreeItem* parent = *it;
        if (dropped.count(parent))
            continue;
        for (int i = parent->childCount() - 1; i >= 0; --i)
            if (dropped.count(parent->child(i)))
                DeleteItem(parent->takeChild(i));
    }
    for (int i = topLevelItemCount() - 1; i >= 0; --i)
        if (dropped.count(topLevelItem(i)))
            DeleteItem(takeTopLevelItem(i));
}

void CLocalTree::SSteps::Add(size_t items)
{
    done += items;
    if (done >= kItemsPerStep)
    {
        done = 0;
        job.KeepAnswering();
    }
}

// A stable merge sort whose pieces are small: runs of a step's worth sorted one by one,
// then merged two by two, a step between two merges (runs already in order are not
// touched, as the folders of a project mostly come).
void CLocalTree::SortStepped(std::vector<SNewItem>& items, SSteps& steps)
{
    const auto before = [](const SNewItem& a, const SNewItem& b) { return SortsAfter(b.text, a.text); };
    const size_t count = items.size();
    for (size_t at = 0; at < count; at += kItemsPerStep)
    {
        const size_t end = std::min(count, at + kItemsPerStep);
        std::stable_sort(items.begin() + qsizetype(at), items.begin() + qsizetype(end), before);
        steps.Add(end - at);
    }
    for (size_t width = kItemsPerStep; width < count; width *= 2)
    {
        for (size_t at = 0; at + width < count; at += 2 * width)
        {
            const auto first = items.begin() + qsizetype(at);
            const auto middle = first + qsizetype(width);
            const auto last = items.begin() + qsizetype(std::min(count, at + 2 * width));
            if (before(*middle, *(middle - 1)))
                std::inplace_merge(first, middle, last, before);
            steps.Add(size_t(last - first));
        }
    }
}

// Frees a branch that is out of the view, an item at a time, children before their parent,
// each taken from the end of its siblings (where it needs no search for its place, and the
// others need not move).
void CLocalTree::FreeStepped(TreeItem* branch, SSteps& steps)
{
    std::vector<TreeItem*> pending{branch};
    while (!pending.empty())
    {
        TreeItem* item = pending.back();
        if (const int count = item->childCount(); count > 0)
        {
            pending.push_back(item->takeChild(count - 1));
            continue;
        }
        pending.pop_back();
        delete item;
        steps.Add(1);
    }
}

std::vector<TreeItem*> CLocalTree::TakeAllItems()
{
    // The project's item leaves with everything below it: one removal the view hears of. The
    // caret is let go first, without a word, so that no other item takes it meanwhile.
    std::vector<TreeItem*> taken;
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    while (topLevelItemCount() > 0)
        taken.push_back(takeTopLevelItem(topLevelItemCount() - 1));
    return taken;
}

void CLocalTree::RebuildStepped()
{
    ++m_rebuilds;
    QWidget* owner = window();
    CJobProgress job(owner, owner->windowTitle());
    job.SetCancellable(false);
    job.SetText(TopLabel(), Qt::ElideMiddle);
    SSteps steps{job};
    const size_t folders = m_doc->GetFolderCount();
    size_t walked = 0;

    auto pathOf = [this](const QPersistentModelIndex& index)
    {
        TreeItem* item = ItemAt(index);
        return item ? PathOf(item) : QString();
    };
    const QString cutPath = pathOf(m_cutSource);
    const QString copyPath = pathOf(m_copySource);
    const QString targetPath = pathOf(m_target);
    // What the document did before it told the views is a piece of its own, and so is each
    // of the few steps below whose time grows with the items (the view's own work).
    job.Pause(0);
    for (TreeItem* branch : TakeAllItems())
        FreeStepped(branch, steps);

    // Every item is made outside the view, which hears of none of them until the project's
    // item goes in with all of them below it. The document gives its folders in the order
    // of their paths, so that the folders below one item come together: only the items of
    // the path just made are looked at, each with the children it got so far.
    TreeItem* top = NewItem(TopLabel(), kImageProject, kImageProject);
    struct SLevel
    {
        TreeItem* item;
        QString text;
        std::vector<SNewItem> fresh;
    };
    std::vector<SLevel> open;
    open.push_back({top, QString(), {}});
    std::vector<std::pair<TreeItem*, std::vector<SNewItem>>> made;
    auto closeTo = [&](size_t depth)
    {
        for (; open.size() > depth; open.pop_back())
            made.emplace_back(open.back().item, std::move(open.back().fresh));
    };
    for (CVeskDoc::FolderPosition pos = m_doc->GetFirstFolderPosition(); pos;)
    {
        QString path;
        CFolderData* folder = nullptr;
        m_doc->GetNextFolder(pos, path, folder);
        size_t depth = 1;
        for (const QStringView part : QStringView(path).split(u'\\', Qt::SkipEmptyParts))
        {
            if (depth < open.size() && open[depth].text == part)
            {
                ++depth;
                continue;
            }
            closeTo(depth);
            QString text = part.toString();
            TreeItem* item = NewItem(text, kImageFolder, kImageFolder);
            open.back().fresh.push_back({text, item});
            open.push_back({item, std::move(text), {}});
            ++depth;
        }
        SetItemData(open[depth - 1].item, reinterpret_cast<quintptr>(folder));
        steps.Add(1);
        if (++walked % kItemsPerStep == 0)
            job.SetPos(int(walked * CJobProgress::kProgressEnd / (2 * folders)));
    }
    closeTo(0);
    size_t placed = 0;
    for (auto& [parent, fresh] : made)
    {
        SortStepped(fresh, steps);
        for (size_t at = 0; at < fresh.size(); at += kItemsPerStep)
        {
            QList<TreeItem*> run;
            for (size_t i = at; i < std::min(fresh.size(), at + kItemsPerStep); ++i)
                run.push_back(fresh[i].item);
            parent->addChildren(run);
            steps.Add(size_t(run.size()));
        }
        placed += fresh.size();
        job.SetPos(int((folders + std::min(placed, folders)) * CJobProgress::kProgressEnd / (2 * folders)));
        std::vector<SNewItem>().swap(fresh);
    }
    // Going in, and laying out the rows of the open project's item, each take as long as
    // the items: pieces of their own.
    job.Pause(0);
    addTopLevelItem(top);
    job.Pause(0);
    top->setExpanded(true);
    executeDelayedItemsLayout();
    job.Pause(0);
    if (TreeItem* cut = cutPath.isEmpty() ? nullptr : FindItem(cutPath))
    {
        SetItemState(cut, TVIS_CUT, TVIS_CUT);
        m_cutSource = Persist(cut);
    }
    m_copySource = copyPath.isEmpty() ? QPersistentModelIndex() : Persist(FindItem(copyPath));
    m_target = targetPath.isEmpty() ? QPersistentModelIndex() : Persist(FindItem(targetPath));
}

void CLocalTree::OwnChangeShown(uint64_t generationBefore)
{
    if (m_shownGeneration == generationBefore &&
        m_doc->GetFolderGeneration() == generationBefore + 1)
    {
        m_shownGeneration = generationBefore + 1;
        m_shownFolders = m_doc->GetFolderCount();
    }
}

void CLocalTree::OnDocUpdate(int)
{
    // Told again while it rebuilds (the folder it chooses to show is made current, and every
    // view hears of that; events let in by a stepped rebuild): its items are being made from
    // the document right now, and a change of folders meanwhile makes it go round again.
    if (!m_doc || m_rebuildDepth > 0)
        return;
    ++m_rebuildDepth;
    setUpdatesEnabled(false);
    for (;;)
    {
        const uint64_t generation = m_doc->GetFolderGeneration();
        const bool changed = m_shownGeneration != generation;
        if (!m_doc->HasFolders())
        {
            m_cutSource = m_copySource = m_target = QPersistentModelIndex();
            if (m_shownFolders >= kSteppedFrom && topLevelItemCount() > 0)
            {
                CJobProgress job(window(), window()->windowTitle());
                job.SetCancellable(false);
                SSteps steps{job};
                for (TreeItem* branch : TakeAllItems())
                    FreeStepped(branch, steps);
            }
            clear();
        }
        else if (changed && std::max(m_doc->GetFolderCount(), m_shownFolders) >= kSteppedFrom)
            RebuildStepped();
        else if (changed || !TopItem())
            DropStaleItems(RebuildItems());
        else if (TopItem()->text(0) != TopLabel())
            // Saved under another name: only the project's label is new.
            TopItem()->setText(0, TopLabel());
        m_shownGeneration = generation;
        m_shownFolders = m_doc->GetFolderCount();
        if (m_doc->GetFolderGeneration() == generation)
            break;
    }
    if (TreeItem* top = TopItem())
    {
        top->setExpanded(true);
        // The folder the document shows (a paste that made the project shows its
        // folder), else the project itself.
        if (!GetSelectedItem())
        {
            TreeItem* current = CurrentFolderItem();
            SelectItem(current ? current : top);
        }
    }
    if (--m_rebuildDepth == 0)
        setUpdatesEnabled(true);
    // Commands that came meanwhile run now, in their order.
    for (const uint32_t message : std::exchange(m_deferred, {}))
        PostCommand(message);
}

void CLocalTree::OnDocCommand(uint32_t message)
{
    RunCommand(message);
}

void CLocalTree::PostCommand(uint32_t message)
{
    QTimer::singleShot(0, this, [this, message] { RunCommand(message); });
}

void CLocalTree::RunCommand(uint32_t message)
{
    // A stepped rebuild lets queued calls in; its items are not all there yet.
    if (m_rebuildDepth > 0)
    {
        m_deferred.push_back(message);
        return;
    }
    TreeItem* target = Target();
    switch (message)
    {
    case WM_CMD_CUT:
        OnCut(target);
        break;
    case WM_CMD_COPY:
        OnCopy(target);
        break;
    case WM_CMD_PASTE:
        OnPaste(target);
        break;
    case WM_CMD_DELETE:
        OnDelete(target);
        break;
    case WM_CMD_RENAME:
        OnRename(target);
        break;
    case WM_CMD_NEW_FOLDER:
        OnNewFolder(target);
        break;
    default:
        return;
    }
    m_target = QPersistentModelIndex();
}

intptr_t CLocalTree::Notify(TreeNotify& notify)
{
    switch (notify.code)
    {
    case Notify::TVN_SELCHANGED:
        if (m_doc && notify.itemNew && IsSelected(notify.itemNew))
        {
            if (CFolderData* folder = FolderOf(notify.itemNew))
                m_doc->SetCurrentFolder(folder, folder->GetName(), false);
        }
        break;
    case Notify::NM_RCLICK:
        ShowContextMenu();
        break;
    case Notify::TVN_BEGINLABELEDIT:
        // The project's label is its title, not a folder name.
        return notify.itemNew == TopItem() ? 1 : 0;
    case Notify::TVN_ENDLABELEDIT:
        if (notify.text.isNull())
            return 0;
        return EndRename(notify.itemNew, notify.text) ? 1 : 0;
    default:
        break;
    }
    return CMultiTree::Notify(notify);
}

void CLocalTree::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        m_rightClickPos = event->position().toPoint();
    CMultiTree::mousePressEvent(event);
}

bool CLocalTree::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride)
    {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrl =
            (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == Qt::ControlModifier;
        if ((ctrl && (key->key() == Qt::Key_C || key->key() == Qt::Key_V || key->key() == Qt::Key_X)) ||
            (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier))
        {
            event->accept();
            return true;
        }
    }
    return CMultiTree::event(event);
}

void CLocalTree::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier)
    {
        const uint32_t message = event->key() == Qt::Key_C   ? WM_CMD_COPY
                                 : event->key() == Qt::Key_V ? WM_CMD_PASTE
                                 : event->key() == Qt::Key_X ? WM_CMD_CUT
                                                             : 0;
        if (message)
        {
            PostCommand(message);
            event->accept();
            return;
        }
    }
    if (event->key() == Qt::Key_F2)
        PostCommand(WM_CMD_RENAME);
    else if (event->key() == Qt::Key_Delete)
        PostCommand(WM_CMD_DELETE);
    CMultiTree::keyPressEvent(event);
}

void CLocalTree::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    // A right click has had its menu from the button's release already.
    if (event->reason() == QContextMenuEvent::Mouse)
        return;
    // The Menu key and Shift+F10: the menu of the item with the caret, or of the project
    // when there is none.
    const TreeItem* caret = GetSelectedItem();
    m_rightClickPos = caret ? visualItemRect(caret).center() : QPoint(-1, -1);
    ShowContextMenu();
}

void CLocalTree::ShowContextMenu()
{
    if (!m_doc)
        return;
    TreeItem* item = HitTest(m_rightClickPos);
    m_target = Persist(item);
    const bool folder = item && item != TopItem();

    Platform::ImageList images(16, 16);
    const QImage strip = Platform::BitmapTable::Instance().Get(kMenuBitmap);
    if (!strip.isNull())
        images.Add(strip, Platform::Rgb(255, 255, 255));

    TwMenu menu;
    menu.SetImageSize(16, 16);
    if (folder)
    {
        menu.AppendItem(LoadString(StringId::IDS_TREE_CUT), MF_STRING, kMenuCut, &images, 1);
        menu.AppendItem(LoadString(StringId::IDS_TREE_COPY), MF_STRING, kMenuCopy, &images, 2);
    }
    menu.AppendItem(LoadString(StringId::IDS_TREE_PASTE),
                    MF_STRING | (m_doc->IsClipboardPending() ? 0u : MF_GRAYED), kMenuPaste, &images, 3);
    if (folder)
    {
        menu.AppendItem(QString(), MF_SEPARATOR, 0);
        menu.AppendItem(LoadString(StringId::IDS_TREE_DELETE), MF_STRING, kMenuDelete, &images, 4);
        menu.AppendItem(LoadString(StringId::IDS_TREE_RENAME), MF_STRING, kMenuRename, &images, 5);
    }
    menu.AppendItem(QString(), MF_SEPARATOR, 0);
    menu.AppendItem(LoadString(StringId::IDS_TREE_NEW_FOLDER), MF_STRING, kMenuNewFolder, &images, 6);

    const QPoint at = viewport()->mapToGlobal(m_rightClickPos);
    const unsigned chosen = menu.TrackPopupMenu(
        Platform::TPM_LEFTALIGN | Platform::TPM_TOPALIGN | Platform::TPM_RETURNCMD, at.x(), at.y(), this);
    static constexpr uint32_t kMessages[] = {WM_CMD_CUT,    WM_CMD_COPY,   WM_CMD_PASTE,
                                             WM_CMD_DELETE, WM_CMD_RENAME, WM_CMD_NEW_FOLDER};
    if (chosen >= kMenuCut && chosen <= kMenuNewFolder)
        PostCommand(kMessages[chosen - kMenuCut]);
    else
        // A dismissed menu must not leave the clicked item as the target of a later key.
        m_target = QPersistentModelIndex();
}

void CLocalTree::OnCut(TreeItem* target)
{
    ClearCutState();
    if (!target || target == TopItem())
        return;
    SetItemState(target, TVIS_CUT, TVIS_CUT);
    m_cutSource = Persist(target);
    m_copySource = QPersistentModelIndex();
    m_doc->SetFolderCutPending(true);
}

void CLocalTree::OnCopy(TreeItem* target)
{
    ClearCutState();
    if (!target || target == TopItem())
        return;
    m_copySource = Persist(target);
    m_cutSource = QPersistentModelIndex();
    m_doc->SetFolderCopyPending(true);
}

bool CLocalTree::PasteIntoItself(TreeItem* source, TreeItem* target)
{
    if (target != source && !IsChildOf(source, target))
        return false;
    Platform::ShowMessageBox(this, LoadString(StringId::IDS_TREE_PASTE_INTO_CHILD), QString(),
                             Platform::MB_OK);
    return true;
}

void CLocalTree::OnPaste(TreeItem* target)
{
    if (!m_doc || !target)
        return;
    // Series on the clipboard (copied here, or in another program window) go into the
    // folder, unless folders wait to be pasted.
    const bool foldersWait = m_doc->IsFolderCutPending() || m_doc->IsFolderCopyPending();
    if (m_doc->IsSeriesCopyPending() || (!foldersWait && m_doc->CanPaste()))
    {
        m_doc->PushCurrentFolder();
        if (CFolderData* folder = FolderOf(target))
            m_doc->SetCurrentFolder(folder, folder->GetName(), true);
        m_doc->SendToCommandPeers(this, WM_CMD_PASTE);
        m_doc->PopCurrentFolder();
        return;
    }
    ClearCutState();
    if (TreeItem* source = ItemAt(m_copySource))
    {
        if (!PasteIntoItself(source, target))
            CopyBranch(source, target, TVI_SORT);
        return;
    }
    TreeItem* source = ItemAt(m_cutSource);
    if (!source || PasteIntoItself(source, target))
        return;
    CFolderData* cut = FolderOf(source);
    CFolderData* into = FolderOf(target);
    if (!cut || !into)
        return;
    QString oldPath = cut->GetName();
    QString name = oldPath.chopped(1);
    name = name.mid(name.lastIndexOf(u'\\') + 1);
    QString newPath = into->GetName() + name + u'\\';
    // Every view rebuilds, this tree too: the rebuild creates the items at the new place.
    if (newPath == oldPath || !m_doc->MoveFolders(oldPath, newPath))
        return;
    // The cut folder has gone to its new place: the pending cut ends with it.
    m_cutSource = QPersistentModelIndex();
    m_doc->SetFolderCutPending(false);
    if (TreeItem* old = FindItem(oldPath); old && old != TopItem())
        DeleteItem(old);
}

void CLocalTree::OnItemCopied(TreeItem* source, TreeItem* newItem)
{
    const CFolderData* original = FolderOf(source);
    if (!original || !m_doc)
    {
        SetItemData(newItem, 0);
        return;
    }
    auto copy = std::make_unique<CFolderData>(*original);
    const QString path = PathOf(newItem);
    QString finalPath = path;
    copy->SetName(finalPath);
    // The tree places the copied items itself while it copies the branch.
    uint64_t before = m_doc->GetFolderGeneration();
    for (int n = 2; !m_doc->AddFolder(finalPath, copy, this); ++n)
    {
        finalPath = path.chopped(1) + QStringLiteral("(%1)\\").arg(n);
        copy->SetName(finalPath);
        before = m_doc->GetFolderGeneration();
    }
    OwnChangeShown(before);
    CFolderData* entered = m_doc->LookupFolder(finalPath);
    const QString element = finalPath.chopped(1).mid(finalPath.chopped(1).lastIndexOf(u'\\') + 1);
    newItem->setText(0, element);
    SetItemData(newItem, reinterpret_cast<quintptr>(entered));
}

void CLocalTree::OnDelete(TreeItem* target)
{
    if (!m_doc || !target || target == TopItem())
        return;
    if (Platform::ShowMessageBox(this, LoadString(StringId::IDS_TREE_ASK_DELETE), QString(),
                                 Platform::MB_YESNOCANCEL) != Platform::IDYES)
        return;
    CFolderData* folder = FolderOf(target);
    const QPersistentModelIndex keep = Persist(target);
    if (TreeItem* previous = GetPrevVisibleItem(target))
        SelectItem(previous);
    if (!folder)
        return;
    QString path = folder->GetName();
    const uint64_t before = m_doc->GetFolderGeneration();
    if (m_doc->DeleteFolders(path, this))
    {
        if (TreeItem* gone = ItemAt(keep))
            DeleteItem(gone);
        OwnChangeShown(before);
    }
}

void CLocalTree::OnRename(TreeItem* target)
{
    if (target && target != TopItem())
        EditLabel(target);
}

bool CLocalTree::EndRename(TreeItem* item, const QString& text)
{
    CFolderData* folder = FolderOf(item);
    if (!m_doc || !folder || item == TopItem())
        return false;
    // A backslash would split the name into nested folders once the project is saved and
    // opened again.
    if (!IsValidFolderName(text))
    {
        Platform::ShowMessageBox(this, LoadString(StringId::IDS_BAD_FOLDER_NAME), QString(),
                                 Platform::MB_OK | Platform::MB_ICONEXCLAMATION);
        return false;
    }
    QString oldPath = folder->GetName();
    const QString parent = oldPath.left(oldPath.chopped(1).lastIndexOf(u'\\') + 1);
    QString newPath = parent + text + u'\\';
    if (newPath == oldPath)
        return true;
    if (m_doc->LookupFolder(newPath))
    {
        Platform::ShowMessageBox(this, LoadString(StringId::IDS_FOLDER_EXISTS).replace(QStringLiteral("%s"), text), QString(),
                                 Platform::MB_OK | Platform::MB_ICONEXCLAMATION);
        return false;
    }
    // The edited item shows the new name as soon as this returns.
    const uint64_t before = m_doc->GetFolderGeneration();
    if (!m_doc->MoveFolders(oldPath, newPath, this))
        return false;
    OwnChangeShown(before);
    return true;
}

void CLocalTree::OnNewFolder(TreeItem* target)
{
    if (!m_doc)
        return;
    const CFolderData* base = FolderOf(target);
    const QString basePath = base ? base->GetName() : QString();
    QString candidate;
    // Among count + 1 names one is free, so the loop ends even if the document refuses.
    const size_t limit = m_doc->GetFolderCount() + 2;
    bool created = false;
    uint64_t before = 0;
    for (size_t n = 1; n <= limit && !created; ++n)
    {
        candidate = basePath + QStringLiteral("New Folder");
        if (n > 1)
            candidate += QStringLiteral("(%1)").arg(n);
        candidate += u'\\';
        NormalizeFolderPath(candidate);
        before = m_doc->GetFolderGeneration();
        created = m_doc->AddMeasurementFile(candidate, nullptr);
    }
    if (!created)
        return;
    CFolderData* folder = m_doc->LookupFolder(candidate);
    // The new folder's item goes in by name at once: the notice that follows finds the
    // folders shown, as far as this one folder was the only change.
    auto place = [&]
    {
        TreeItem* item = FindItem(candidate);
        if (!item)
            item = EnsureItem(candidate);
        SetItemData(item, reinterpret_cast<quintptr>(folder));
        return item;
    };
    if (TopItem())
    {
        place();
        OwnChangeShown(before);
    }
    m_doc->AddMeasurementFile(QString(), nullptr);
    TreeItem* item = place();
    m_target = Persist(item);
    scrollToItem(item);
    EditLabel(item);
}
