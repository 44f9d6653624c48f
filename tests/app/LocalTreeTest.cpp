/*
 * Tests of the folder tree a CLeftView shows for a CVeskDoc. The fixture makes a project with
 * folders A, A\B and D, each holding a series, and expands the whole tree. Tests drive the tree
 * with mouse clicks, keys, or SelectItem followed by RunCommand, then compare the document's
 * folders with the tree's items. Message boxes and popup menus go to recorders that note them and
 * give set answers, and the clipboard lives in memory, so no test waits on the user. Tests that
 * add folders to the document call AddMeasurementFile with an empty path before they look at the
 * tree.
 */
#include "tests/document/DocTestSupport.h"

#include "app/LeftView.h"
#include "app/LocalTree.h"
#include "resources/BuiltInBitmaps.h"
#include "resources/BuiltInStrings.h"
#include "tests/support/MemoryClipboard.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/PopupMenuRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimedKeys.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

using DocTest::AddSeries;
using DocTest::FolderPaths;

// Unnamed
//   A   (one series)
//     B (one series)
//   D   (one series)
class LocalTreeTest : public ::testing::Test
{
protected:
    // A fatal failure in any ASSERT here skips the test body, so no test runs on a half-made
    // project. Strings and bitmaps are registered before the view is shown and fed.
    void SetUp() override
    {
        RegisterBuiltInStrings();
        RegisterBuiltInBitmaps();
        view.resize(260, 320);
        view.SetDocument(&doc);
        view.show();
        ASSERT_TRUE(AddSeries(doc, QStringLiteral("\\A\\one.vsm"), {400.0f, 500.0f}));
        ASSERT_TRUE(AddSeries(doc, QStringLiteral("\\A\\B\\two.vsm"), {600.0f}));
        ASSERT_TRUE(AddSeries(doc, QStringLiteral("\\D\\three.vsm"), {700.0f}));
        // The same empty-path call every test makes after adding folders and before it reads the
        // tree.
        doc.AddMeasurementFile(QString(), nullptr);
        tree().expandAll();
    }

    CLocalTree& tree() { return view.Tree(); }
    // Paths take the document's form, with a backslash on each side. The result is null when no
    // item has that path, and the tests check for that null to see that an item is gone.
    TreeItem* Item(const char* path) { return tree().FindItem(QString::fromUtf8(path)); }
    QStringList Children(TreeItem* item)
    {
        QStringList texts;
        for (int i = 0; i < item->childCount(); ++i)
            texts << item->child(i)->text(0);
        return texts;
    }
    // Clicks go to the centre of the label, not just anywhere on the row.
    QPoint On(TreeItem* item) { return tree().GetItemLabelRect(item).center(); }
    void RightClick(TreeItem* item)
    {
        // With thousands of folders the item may be out of view, and its label rect would then lie
        // outside the viewport and miss the click.
        tree().scrollToItem(item);
        QTest::mouseClick(tree().viewport(), Qt::RightButton, {}, On(item));
    }
    // Runs what the menu or a key queued.
    static void Flush() { QCoreApplication::processEvents(); }
    // While a label is being edited, its editor is the visible line edit under the viewport. The
    // result is null when no label is being edited.
    QLineEdit* OpenEditor()
    {
        for (QLineEdit* editor : tree().viewport()->findChildren<QLineEdit*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }
    void TypeLabel(const QString& text)
    {
        QLineEdit* editor = OpenEditor();
        // A failed ASSERT here leaves only this helper, and the test goes on with what follows.
        ASSERT_NE(editor, nullptr);
        // Selecting everything first makes the typed text replace the old label instead of adding
        // to it. Return commits the edit, and processEvents runs whatever the commit queued.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    void Select(TreeItem* item) { QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, On(item)); }
    // Runs a command on an item without a click, the way the menu or a key would after the item
    // was selected.
    void Command(TreeItem* target, uint32_t message)
    {
        tree().SelectItem(target);
        tree().RunCommand(message);
    }

    // Members are destroyed in reverse order, so the view goes before the document it points at.
    MessageBoxRecorder boxes;
    MemoryClipboard clipboard;
    CVeskDoc doc;
    CLeftView view;
};

TEST_F(LocalTreeTest, RebuildShowsTheFoldersBelowTheProjectAndSelectsTheRoot)
{
    TreeItem* top = tree().TopItem();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(tree().topLevelItemCount(), 1);
    EXPECT_EQ(top->text(0), "Unnamed");
    EXPECT_EQ(Children(top), QStringList({"A", "D"}));
    EXPECT_EQ(Children(Item("\\A\\")), QStringList({"B"}));
    EXPECT_EQ(tree().FolderOf(Item("\\A\\B\\")), doc.LookupFolder("\\A\\B\\"));
    EXPECT_EQ(tree().GetItemImage(top), CLocalTree::kImageProject);
    EXPECT_EQ(tree().GetItemImage(Item("\\A\\")), CLocalTree::kImageFolder);
    // A fresh rebuild selects the project item, and the project root becomes the current folder.
    EXPECT_EQ(tree().GetSelectedItem(), top);
    EXPECT_EQ(doc.GetCurrentFolderPath(), "\\");
    EXPECT_FALSE(tree().IsMultiSelect());

    // A project closed: the tree empties; items of the old project never outlive their
    // folders.
    boxes.Answer(Platform::IDNO); // no save
    ASSERT_TRUE(doc.CloseProject());
    EXPECT_EQ(tree().topLevelItemCount(), 0);
}

TEST_F(LocalTreeTest, ItemsOfFoldersThatWentAwayAreDroppedOnTheNextRebuild)
{
    // Adds a fifth folder E, so that deleting it can show that the tree lets its item go.
    ASSERT_TRUE(AddSeries(doc, QStringLiteral("\\E\\x.vsm"), {300.0f}));
    doc.AddMeasurementFile(QString(), nullptr);
    ASSERT_NE(Item("\\E\\"), nullptr);
    QString path = QStringLiteral("\\E\\");
    ASSERT_TRUE(doc.DeleteFolders(path));
    // The item is gone right after the delete, with no further call.
    EXPECT_EQ(Item("\\E\\"), nullptr);
    EXPECT_EQ(Children(tree().TopItem()), QStringList({"A", "D"}));
}

// Looking at a folder is no change to the project.
TEST_F(LocalTreeTest, SelectingAFolderMakesItCurrentAndLeavesTheProjectUnmodified)
{
    TempDir dir;
    // Saving first gives an unmodified start, so the check below sees only what the click did.
    ASSERT_TRUE(doc.SaveProject(dir.File(QStringLiteral("p.v3p"))));
    Select(Item("\\D\\"));
    EXPECT_EQ(doc.GetCurrentFolderPath(), "\\D\\");
    EXPECT_EQ(doc.GetCurrentFolder(), doc.LookupFolder("\\D\\"));
    EXPECT_FALSE(doc.IsModified());
}

// The tree makes its items from the document's folders only when they changed: notices that
// change no folder (a folder shown, a series renamed, sorted or selected, the project saved)
// rebuild nothing, however many there are; a folder that comes from elsewhere does.
TEST_F(LocalTreeTest, ANoticeThatChangesNoFolderRebuildsNoTree)
{
    TempDir dir;
    // Counted before the notices, so that any rebuild they cause shows up as a difference.
    const size_t rebuilds = tree().RebuildCount();
    TreeItem* a = Item("\\A\\");
    Select(Item("\\D\\"));
    Select(Item("\\A\\B\\"));
    Select(a);
    doc.SetSeriesName(0, QStringLiteral("renamed"));
    doc.SortSeries(6, nullptr);
    doc.SetSelectedIndex(0);
    for (int i = 0; i < 3; ++i)
        doc.UpdateAllViews(nullptr, DOC_HINT_ALL);
    ASSERT_TRUE(doc.SaveProject(dir.File(QStringLiteral("Site.v3p"))));
    EXPECT_EQ(tree().RebuildCount(), rebuilds);
    // The same pointer as before shows that the item was not made anew.
    EXPECT_EQ(Item("\\A\\"), a);

    // A downloaded file's folder.
    ASSERT_TRUE(AddSeries(doc, QStringLiteral("\\E\\five.vsm"), {300.0f}));
    doc.AddMeasurementFile(QString(), nullptr);
    EXPECT_NE(Item("\\E\\"), nullptr);
    // Exactly one rebuild, for the single new folder E.
    EXPECT_EQ(tree().RebuildCount(), rebuilds + 1);
}

// Type-ahead among thousands of folders (a tree built a step at a time): a folder's name
// typed on the project at a person's speed selects that folder and shows it.
TEST_F(LocalTreeTest, TypingAFolderNameAmongThousandsSelectsThatFolder)
{
    // More folders than the tree builds in one piece, so the tree is built a step at a time.
    const int folders = int(CLocalTree::kSteppedFrom) + 100;
    for (int i = 1; i <= folders; ++i)
        ASSERT_TRUE(doc.AddMeasurementFile(QStringLiteral("\\Area %1\\").arg(i, 4, 10, QLatin1Char('0')), nullptr));
    doc.AddMeasurementFile(QString(), nullptr);
    // The numbered folders plus A and D.
    ASSERT_EQ(tree().TopItem()->childCount(), folders + 2);
    // The time of the last key. Each case starts 5000 after the time the last one ended, which
    // keeps one case's keys far from the next case's keys.
    quint64 at = 1000;
    const struct
    {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"Area 0003", "\\Area 0003\\"},
        {"area 4150", "\\Area 4150\\"},
        {"d", "\\D\\"},
        {"Area 0030", "\\Area 0030\\"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        Select(tree().TopItem());
        at = TypeTimed(&tree(), QString::fromLatin1(c.typed), at + 5000, {10, 30, 17, 24});
        EXPECT_EQ(doc.GetCurrentFolderPath(), QString::fromLatin1(c.shown));
    }
}

TEST_F(LocalTreeTest, NewFolderTakesTheNextFreeNameAndOpensItForRenaming)
{
    // Each new folder under A takes the first free name: "New Folder", then "New Folder(2)", then
    // "New Folder(3)".
    for (const char* expected : {"\\A\\New Folder\\", "\\A\\New Folder(2)\\", "\\A\\New Folder(3)\\"})
    {
        Command(Item("\\A\\"), WM_CMD_NEW_FOLDER);
        SCOPED_TRACE(expected);
        ASSERT_NE(doc.LookupFolder(QString::fromUtf8(expected)), nullptr);
        TreeItem* item = Item(expected);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(tree().FolderOf(item), doc.LookupFolder(QString::fromUtf8(expected)));
        EXPECT_TRUE(tree().IsEditingLabel());
        // Escape closes the editor, and the folder keeps the name it was given.
        QTest::keyClick(OpenEditor(), Qt::Key_Escape);
    }
    // Naming it at once moves the folder.
    Command(tree().TopItem(), WM_CMD_NEW_FOLDER);
    TypeLabel(QStringLiteral("Hall"));
    // Typing a name at once turns "\New Folder\" into "\Hall\"; no second folder is made.
    EXPECT_NE(doc.LookupFolder("\\Hall\\"), nullptr);
    EXPECT_EQ(doc.LookupFolder("\\New Folder\\"), nullptr);
}

TEST_F(LocalTreeTest, RenameMovesTheFolderWithEverythingBelowAndRefusesATakenName)
{
    // The text shown for an empty name or a name with a backslash.
    const QString badName =
        QStringLiteral("A folder name must not be empty and cannot contain a backslash (\\).");
    const struct
    {
        const char* typed;
        QString message;
    } refused[] = {
        {"D", QStringLiteral("A folder named \"D\" already exists here. Please choose another name.")},
        // Saved and opened again, this would come back as folder x holding folder y.
        {"x\\y", badName},
        {"\\", badName},
    };
    for (const auto& c : refused)
    {
        boxes.boxes.clear();
        Command(Item("\\A\\"), WM_CMD_RENAME);
        TypeLabel(QString::fromLatin1(c.typed));
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.typed;
        EXPECT_EQ(boxes.boxes[0].text, c.message) << c.typed;
        // After a refused rename the label goes back to the old name, and the document's folders
        // stay exactly as they were.
        EXPECT_EQ(Item("\\A\\")->text(0), "A") << c.typed;
        EXPECT_EQ(FolderPaths(doc), (QStringList{"\\", "\\A\\", "\\A\\B\\", "\\D\\"})) << c.typed;
    }
    // An emptied name keeps the folder; keeping the name as it was is no rename at all.
    Command(Item("\\A\\"), WM_CMD_RENAME);
    QLineEdit* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    // The emptied name is committed without any box being checked here; only the folders and the
    // label are compared.
    editor->clear();
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(FolderPaths(doc), (QStringList{"\\", "\\A\\", "\\A\\B\\", "\\D\\"}));
    EXPECT_EQ(Item("\\A\\")->text(0), "A");
    boxes.boxes.clear();
    Command(Item("\\A\\"), WM_CMD_RENAME);
    TypeLabel(QStringLiteral("A"));
    // Giving back the same name raises no box and leaves A\B in place.
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_NE(doc.LookupFolder("\\A\\B\\"), nullptr);

    Command(Item("\\A\\"), WM_CMD_RENAME);
    TypeLabel(QStringLiteral("X"));
    // The subfolder moves with its parent, from "\A\B\" to "\X\B\".
    EXPECT_NE(doc.LookupFolder("\\X\\B\\"), nullptr);
    EXPECT_EQ(doc.LookupFolder("\\A\\"), nullptr);
    EXPECT_NE(Item("\\X\\B\\"), nullptr);

    // The project's own label cannot be edited.
    Command(tree().TopItem(), WM_CMD_RENAME);
    EXPECT_FALSE(tree().IsEditingLabel());
    // EditLabel refuses the project item directly too, returning false.
    EXPECT_FALSE(tree().EditLabel(tree().TopItem()));
}

// Folders new to the tree go in by name, ignoring case, each before the first item that
// sorts after it, as if added one by one in the project's order; a renamed folder keeps its
// place, and items sort around it the same way.
TEST_F(LocalTreeTest, NewFoldersGoInByNameAroundARenamedFolderThatKeptItsPlace)
{
    // Renaming A to Z leaves it first, before D, although Z sorts after D.
    Command(Item("\\A\\"), WM_CMD_RENAME);
    TypeLabel(QStringLiteral("Z"));
    ASSERT_EQ(Children(tree().TopItem()), QStringList({"Z", "D"}));
    for (const char* path : {"\\b\\", "\\AA\\", "\\Zz\\", "\\E\\", "\\B\\", "\\Z\\C\\", "\\Z\\A\\"})
        ASSERT_TRUE(doc.AddMeasurementFile(QString::fromLatin1(path), nullptr)) << path;
    doc.AddMeasurementFile(QString(), nullptr);
    // E goes in before Z, the first item that sorts after it. Zz sorts after every item and ends
    // up last, after D.
    EXPECT_EQ(Children(tree().TopItem()), QStringList({"AA", "B", "b", "E", "Z", "D", "Zz"}));
    EXPECT_EQ(Children(Item("\\Z\\")), QStringList({"A", "B", "C"}));
    // Even folders whose names match when case is ignored each keep their own folder.
    for (const char* path : {"\\b\\", "\\B\\", "\\Z\\A\\", "\\Z\\B\\", "\\Zz\\"})
        EXPECT_EQ(tree().FolderOf(Item(path)), doc.LookupFolder(QString::fromLatin1(path))) << path;
}

TEST_F(LocalTreeTest, DeleteAsksAndRemovesTheFolderWithItsChildren)
{
    // Answering No leaves A in place; the one box recorded is the question.
    boxes.Answer(Platform::IDNO);
    Command(Item("\\A\\"), WM_CMD_DELETE);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Do you really want to delete the selected files?");
    EXPECT_NE(doc.LookupFolder("\\A\\"), nullptr);

    boxes.Answer(Platform::IDYES);
    Command(Item("\\A\\"), WM_CMD_DELETE);
    EXPECT_EQ(doc.LookupFolder("\\A\\"), nullptr);
    EXPECT_EQ(doc.LookupFolder("\\A\\B\\"), nullptr);
    EXPECT_EQ(Item("\\A\\"), nullptr);
    // The item before it became current.
    EXPECT_EQ(doc.GetCurrentFolderPath(), "\\");

    // The project itself is never deleted.
    Command(tree().TopItem(), WM_CMD_DELETE);
    // Still two boxes: deleting the project asks nothing and does nothing.
    EXPECT_EQ(boxes.boxes.size(), 2u);
}

TEST_F(LocalTreeTest, CopyPastedOntoItsParentMakesANumberedCopyWithSubfolders)
{
    Command(Item("\\A\\"), WM_CMD_COPY);
    EXPECT_TRUE(doc.IsFolderCopyPending());
    Command(tree().TopItem(), WM_CMD_PASTE);
    // The name A is taken under the project, so the copy gets the numbered name "A(2)".
    CFolderData* copy = doc.LookupFolder("\\A(2)\\");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(DocTest::SeriesNames(*copy), QStringList({"one"}));
    ASSERT_NE(doc.LookupFolder("\\A(2)\\B\\"), nullptr);
    EXPECT_EQ(DocTest::SeriesNames(*doc.LookupFolder("\\A(2)\\B\\")), QStringList({"two"}));
    EXPECT_EQ(tree().FolderOf(Item("\\A(2)\\B\\")), doc.LookupFolder("\\A(2)\\B\\"));
    // The source is untouched and the same copy pastes again.
    EXPECT_EQ(DocTest::SeriesNames(*doc.LookupFolder("\\A\\")), QStringList({"one"}));
    // Under D the name A is free, so this second paste of the same copy keeps the name without a
    // number.
    Command(Item("\\D\\"), WM_CMD_PASTE);
    EXPECT_NE(doc.LookupFolder("\\D\\A\\B\\"), nullptr);
}

TEST_F(LocalTreeTest, PastingAFolderIntoItselfOrBelowIsRefused)
{
    // Both a copy and a cut are refused, whether the target is A itself or its child B.
    for (uint32_t mark : {WM_CMD_COPY, WM_CMD_CUT})
    {
        for (const char* target : {"\\A\\", "\\A\\B\\"})
        {
            SCOPED_TRACE(target);
            // Snapshot of the document's folders, used to show that the refused paste changed
            // nothing.
            const QStringList before = FolderPaths(doc);
            boxes.boxes.clear();
            Command(Item("\\A\\"), mark);
            Command(Item(target), WM_CMD_PASTE);
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text,
                      "Error: The target folder is a child folder of the source folder. ");
            EXPECT_EQ(FolderPaths(doc), before);
        }
    }
}

TEST_F(LocalTreeTest, CutAndPasteMovesTheBranchOnce)
{
    Command(Item("\\A\\B\\"), WM_CMD_CUT);
    // The cut folder carries the TVIS_CUT state until it is pasted.
    EXPECT_TRUE(tree().GetItemState(Item("\\A\\B\\"), TVIS_CUT) & TVIS_CUT);
    EXPECT_TRUE(doc.IsFolderCutPending());
    Command(Item("\\D\\"), WM_CMD_PASTE);
    EXPECT_EQ(doc.LookupFolder("\\A\\B\\"), nullptr);
    ASSERT_NE(doc.LookupFolder("\\D\\B\\"), nullptr);
    EXPECT_EQ(Item("\\A\\B\\"), nullptr);
    EXPECT_EQ(tree().FolderOf(Item("\\D\\B\\")), doc.LookupFolder("\\D\\B\\"));
    // The item at the new place has no cut mark.
    EXPECT_FALSE(tree().GetItemState(Item("\\D\\B\\"), TVIS_CUT) & TVIS_CUT);

    // The cut ended with the move: a second paste changes nothing.
    const QStringList after = FolderPaths(doc);
    Command(Item("\\A\\"), WM_CMD_PASTE);
    EXPECT_EQ(FolderPaths(doc), after);
    // Nothing is left pending after the paste.
    EXPECT_FALSE(doc.IsClipboardPending());
}

// With many folders a rebuild makes the items anew: the cut folder keeps its mark and its
// paste, the shown folder its item, and a change the tree made itself stays as it shows it.
TEST_F(LocalTreeTest, ARebuildOfManyFoldersKeepsTheCutFolderAndTheShownOne)
{
    // With A and D this makes more folders than the tree builds in one piece.
    for (size_t i = 0; i < CLocalTree::kSteppedFrom; ++i)
        ASSERT_TRUE(doc.AddMeasurementFile(QStringLiteral("\\Many %1\\").arg(i), nullptr));
    doc.AddMeasurementFile(QString(), nullptr);
    // D is selected, B is cut, and then D is renamed in the tree. The rebuild below has to keep
    // all three.
    Select(Item("\\D\\"));
    Command(Item("\\A\\B\\"), WM_CMD_CUT);
    Command(Item("\\D\\"), WM_CMD_RENAME);
    TypeLabel(QStringLiteral("C"));
    ASSERT_NE(doc.LookupFolder("\\C\\"), nullptr);

    // A folder comes from elsewhere: every item is made anew.
    ASSERT_TRUE(doc.AddMeasurementFile(QStringLiteral("\\E\\"), nullptr));
    doc.AddMeasurementFile(QString(), nullptr);
    ASSERT_NE(Item("\\E\\"), nullptr);
    // No item keeps the old path of D after the rename.
    EXPECT_EQ(Item("\\D\\"), nullptr);
    EXPECT_EQ(tree().FolderOf(Item("\\C\\")), doc.LookupFolder("\\C\\"));
    EXPECT_EQ(tree().GetSelectedItem(), Item(doc.GetCurrentFolderPath().toUtf8().constData()));
    EXPECT_TRUE(tree().GetItemState(Item("\\A\\B\\"), TVIS_CUT) & TVIS_CUT);
    // The Many folders, plus A, C and E.
    EXPECT_EQ(tree().TopItem()->childCount(), int(CLocalTree::kSteppedFrom) + 3);

    Command(Item("\\E\\"), WM_CMD_PASTE);
    EXPECT_EQ(doc.LookupFolder("\\A\\B\\"), nullptr);
    EXPECT_EQ(Item("\\A\\B\\"), nullptr);
    ASSERT_NE(doc.LookupFolder("\\E\\B\\"), nullptr);
    EXPECT_EQ(tree().FolderOf(Item("\\E\\B\\")), doc.LookupFolder("\\E\\B\\"));
}

TEST_F(LocalTreeTest, ASeriesCopyIsPastedByThePageIntoTheTargetFolder)
{
    struct Page final : DocCommandPeer
    {
        CVeskDoc* doc = nullptr;
        QStringList seen;
        void OnDocCommand(uint32_t message) override
        {
            if (message == WM_CMD_PASTE)
                seen << doc->GetCurrentFolderPath();
        }
    } page;
    page.doc = &doc;
    // The page is removed again at the end, before it goes out of scope.
    doc.AddCommandPeer(&page);

    // A folder copy comes first, then a series copy, and both are pending at once.
    Command(Item("\\A\\"), WM_CMD_COPY);
    Select(Item("\\D\\"));
    // Picks the first series of D.
    std::vector<uint8_t> mask{1};
    ASSERT_TRUE(doc.CopySeries(mask));
    ASSERT_TRUE(doc.IsSeriesCopyPending());
    tree().RunCommand(WM_CMD_PASTE); // on D, the caret
    Command(Item("\\A\\B\\"), WM_CMD_PASTE);
    // Each paste runs with its target folder made current, first D and then A\B.
    EXPECT_EQ(page.seen, QStringList({"\\D\\", "\\A\\B\\"}));
    // No folder was pasted, and the current folder is back.
    EXPECT_EQ(doc.LookupFolder("\\A\\B\\A\\"), nullptr);
    EXPECT_EQ(doc.GetCurrentFolderPath(), "\\A\\B\\");
    doc.RemoveCommandPeer(&page);
}

TEST_F(LocalTreeTest, ContextMenuOffersFolderCommandsOnlyOnFolders)
{
    PopupMenuRecorder menus;
    using Entry = std::pair<unsigned, bool>;
    // Lists the last menu as pairs of id and enabled flag, with 0 standing for a separator.
    auto entries = [&]
    {
        std::vector<Entry> list;
        for (const auto& item : menus.menus.back().items)
            list.emplace_back(item.separator ? 0u : item.id, item.enabled);
        return list;
    };

    RightClick(tree().TopItem());
    ASSERT_EQ(menus.menus.size(), 1u);
    // On the project only Paste (disabled, nothing is pending), a separator and New folder are
    // offered.
    EXPECT_EQ(entries(), (std::vector<Entry>{{5, false}, {0, true}, {8, true}}));

    RightClick(Item("\\D\\"));
    EXPECT_EQ(entries(),
              (std::vector<Entry>{
                  {3, true}, {4, true}, {5, false}, {0, true}, {6, true}, {7, true}, {0, true}, {8, true}}));
    QStringList texts;
    for (const auto& item : menus.menus.back().items)
        if (!item.separator)
            texts << item.text;
    EXPECT_EQ(texts, QStringList({"Cut", "Copy", "Paste", "Delete", "Rename", "New folder"}));

    // Copy chosen on D applies to D although A is selected; then Paste is offered.
    Select(Item("\\A\\"));
    // The recorder picks this entry when the next menu opens, and Flush then runs the command the
    // choice queued.
    menus.Choose(CLocalTree::kMenuCopy);
    RightClick(Item("\\D\\"));
    Flush();
    EXPECT_TRUE(doc.IsFolderCopyPending());
    menus.Choose(CLocalTree::kMenuPaste);
    RightClick(tree().TopItem());
    // With a copy pending, the first entry, Paste, is now enabled.
    EXPECT_TRUE(entries()[0].second);
    Flush();
    // D is pasted under the project, where the name D is taken, so it gets the number 2.
    EXPECT_NE(doc.LookupFolder("\\D(2)\\"), nullptr);
}

TEST_F(LocalTreeTest, KeysQueueTheEditCommands)
{
    Select(Item("\\D\\"));
    QTest::keyClick(&tree(), Qt::Key_C, Qt::ControlModifier);
    Flush();
    EXPECT_TRUE(doc.IsFolderCopyPending());
    Select(Item("\\A\\"));
    // D was copied, so pasting it on A makes "\A\D\".
    QTest::keyClick(&tree(), Qt::Key_V, Qt::ControlModifier);
    Flush();
    EXPECT_NE(doc.LookupFolder("\\A\\D\\"), nullptr);

    // Cuts A, which is still the selected item.
    QTest::keyClick(&tree(), Qt::Key_X, Qt::ControlModifier);
    Flush();
    EXPECT_TRUE(doc.IsFolderCutPending());

    boxes.Answer(Platform::IDYES);
    // Delete asks first; the recorder answers Yes, and A goes with its subfolders.
    QTest::keyClick(&tree(), Qt::Key_Delete);
    Flush();
    EXPECT_EQ(doc.LookupFolder("\\A\\"), nullptr);

    Select(Item("\\D\\"));
    QTest::keyClick(&tree(), Qt::Key_F2);
    Flush();
    EXPECT_TRUE(tree().IsEditingLabel());
}

TEST_F(LocalTreeTest, TheTopItemCarriesTheProjectFileName)
{
    TempDir dir;
    ASSERT_TRUE(doc.SaveProject(dir.File(QStringLiteral("Site.v3p"))));
    // Saving and then opening the same file gives the top item the file's name.
    ASSERT_TRUE(doc.OpenProject(dir.File(QStringLiteral("Site.v3p")), false));
    EXPECT_EQ(tree().TopItem()->text(0), "Site.v3p");
}

} // namespace
