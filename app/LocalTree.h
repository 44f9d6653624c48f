#pragma once
#include "controls/MultiTree.h"
#include "document/DocView.h"

#include <QPersistentModelIndex>
#include <QPoint>
#include <QString>

#include <optional>
#include <unordered_set>
#include <vector>

class CFolderData;
class CJobProgress;
class CVeskDoc;

// The tree of the project's folders in the left pane. The project is the single top item;
// every other item stands for the folder whose path is the chain of item texts below it.
// Selecting an item makes its folder current; the tree also creates, renames, deletes,
// cuts, copies and pastes folders, and hands a series paste to the series page.
class CLocalTree final : public CMultiTree, public DocView, public DocCommandPeer
{
public:
    static constexpr int kControlId = 1304;
    static constexpr unsigned kMenuBitmap = 1312;
    // Command ids of the context menu.
    enum : unsigned
    {
        kMenuCut = 3,
        kMenuCopy = 4,
        kMenuPaste = 5,
        kMenuDelete = 6,
        kMenuRename = 7,
        kMenuNewFolder = 8,
    };
    static constexpr int kImageFolder = 0;
    static constexpr int kImageProject = 3;
    // From this many folders a rebuild makes the items anew as a long job, a step at a time
    // (the window answers meanwhile and takes no input); below, it mends the items it has.
    static constexpr size_t kSteppedFrom = 4096;
    // Items made, sorted, put in or freed between two steps of that job.
    static constexpr size_t kItemsPerStep = 1024;

    explicit CLocalTree(QWidget* parent = nullptr);
    ~CLocalTree() override;

    // Registers the tree with the document as a view and as a command peer.
    void SetDocument(CVeskDoc* doc);
    CVeskDoc* GetDocument() const { return m_doc; }

    // DocView: rebuilds the items from the document's folders when they changed since the
    // tree last showed them.
    void OnDocUpdate(int hint) override;
    // DocCommandPeer: a command relayed by the series page, run at once.
    void OnDocCommand(uint32_t message) override;

    // Runs an edit command (WM_CMD_...) on the command target, or on the caret item.
    void RunCommand(uint32_t message);
    // Queues an edit command, as the menu and the keys do.
    void PostCommand(uint32_t message);

    TreeItem* TopItem() const { return topLevelItemCount() ? topLevelItem(0) : nullptr; }
    // The item whose folder path is the given one; null when there is none.
    TreeItem* FindItem(const QString& folderPath) const;
    CFolderData* FolderOf(const TreeItem* item) const;
    // How often the items were made or mended from the document's folders: a notice that
    // changes no folder makes no rebuild.
    size_t RebuildCount() const { return m_rebuilds; }

protected:
    intptr_t Notify(TreeNotify& notify) override;
    void OnItemCopied(TreeItem* source, TreeItem* newItem) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The tree's edit keys (Ctrl+C/V/X, Delete) are its own while it has the keyboard, not
    // the main window's Edit commands for the series page.
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    TreeItem* Target() const;
    // The item of the document's current folder; null when it has none.
    TreeItem* CurrentFolderItem() const;
    TreeItem* ItemAt(const QPersistentModelIndex& index) const;
    QPersistentModelIndex Persist(TreeItem* item) const;
    QString TopLabel() const;
    // The folder path of an item from its place in the tree.
    QString PathOf(const TreeItem* item) const;
    TreeItem* ChildByText(TreeItem* parent, const QString& text) const;
    TreeItem* EnsureItem(const QString& folderPath);
    // Gives every folder of the document its item, made where it is missing; the items given
    // a folder.
    std::unordered_set<TreeItem*> RebuildItems();
    struct SNewItem
    {
        QString text;
        TreeItem* item = nullptr;
    };
    void InsertInOrder(TreeItem* parent, std::vector<SNewItem>& fresh);
    // Items not given a folder by the rebuild whose folder is gone lose it; those without a
    // folder and without children go.
    void DropStaleItems(const std::unordered_set<TreeItem*>& given);
    // Counts work done in a stepped rebuild and lets the job answer every kItemsPerStep.
    struct SSteps
    {
        CJobProgress& job;
        size_t done = 0;
        void Add(size_t items);
    };
    // The stepped rebuild: the old items leave the view at once (they may point at folders
    // freed already), the new ones are made outside it and go in together. What the user
    // marked (the cut or copied folder, the command's target) is found again by its path;
    // the caret goes to the current folder, branches stay closed but the project's.
    void RebuildStepped();
    static void SortStepped(std::vector<SNewItem>& items, SSteps& steps);
    static void FreeStepped(TreeItem* branch, SSteps& steps);
    // Takes every item out of the view; the caller frees them.
    std::vector<TreeItem*> TakeAllItems();
    // After a change of folders the tree made itself and shows already (the document does
    // not tell the view that made it): when the tree showed the folders as they were and the
    // change was the only one since, it shows them as they are.
    void OwnChangeShown(uint64_t generationBefore);
    void ShowContextMenu();

    void OnCut(TreeItem* target);
    void OnCopy(TreeItem* target);
    void OnPaste(TreeItem* target);
    void OnDelete(TreeItem* target);
    void OnRename(TreeItem* target);
    void OnNewFolder(TreeItem* target);
    bool PasteIntoItself(TreeItem* source, TreeItem* target);
    bool EndRename(TreeItem* item, const QString& text);

    CVeskDoc* m_doc = nullptr;
    QPersistentModelIndex m_cutSource;
    QPersistentModelIndex m_copySource;
    QPersistentModelIndex m_target;
    QPoint m_rightClickPos;
    int m_rebuildDepth = 0;
    // The document's folder generation the items show; none before the first rebuild.
    std::optional<uint64_t> m_shownGeneration;
    size_t m_shownFolders = 0;
    size_t m_rebuilds = 0;
    // Commands that came while a stepped rebuild let events in, run once it is done.
    std::vector<uint32_t> m_deferred;
};
