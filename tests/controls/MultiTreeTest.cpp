#include "controls/MultiTree.h"
#include "platform/gui/ImageList.h"
#include "tests/support/HangBound.h"
#include "tests/support/TimedKeys.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace
{

using Items = std::vector<TreeItem*>;

// Project
//   A        (A1, A2)
//   B        (B1)
//   C
class MultiTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tree.resize(300, 240);
        root = tree.InsertItem("Project", 0, 0);
        a = tree.InsertItem("A", 0, 0, root);
        a1 = tree.InsertItem("A1", 0, 0, a);
        a2 = tree.InsertItem("A2", 0, 0, a);
        b = tree.InsertItem("B", 0, 0, root);
        b1 = tree.InsertItem("B1", 0, 0, b);
        c = tree.InsertItem("C", 0, 0, root);
        tree.expandAll();
        tree.SetNotifyHandler(
            [this](const TreeNotify& n) -> intptr_t
            {
                notes.push_back(n);
                if (n.code == Notify::TVN_SELCHANGING)
                    return refuseSelection;
                if (n.code == Notify::TVN_BEGINLABELEDIT)
                    return refuseEdit;
                if (n.code == Notify::TVN_ENDLABELEDIT)
                    return acceptEdit;
                return 0;
            });
        tree.show();
    }

    QPoint On(TreeItem* item) const { return tree.GetItemLabelRect(item).center(); }
    // Right of the item's label, in its row.
    QPoint Beside(TreeItem* item) const { return QPoint(tree.viewport()->width() - 4, On(item).y()); }
    Items Selected() const
    {
        Items items;
        tree.GetSelectedList(items);
        return items;
    }
    void Click(TreeItem* item, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(tree.viewport(), button, mods, On(item));
    }
    // The label editor in use (closed ones linger hidden until deleted).
    QLineEdit* OpenEditor() const
    {
        for (QLineEdit* editor : tree.viewport()->findChildren<QLineEdit*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }
    int Count(int code) const
    {
        return static_cast<int>(
            std::count_if(notes.begin(), notes.end(), [code](auto& n) { return n.code == code; }));
    }

    CMultiTree tree;
    TreeItem *root = nullptr, *a = nullptr, *a1 = nullptr, *a2 = nullptr, *b = nullptr, *b1 = nullptr,
             *c = nullptr;
    std::vector<TreeNotify> notes;
    intptr_t refuseSelection = 0;
    intptr_t refuseEdit = 0;
    intptr_t acceptEdit = 1;
};

} // namespace

TEST_F(MultiTreeTest, CtrlClickTogglesAndShiftClickSelectsARange)
{
    Click(a1);
    Click(b, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (Items{a1, b}));
    Click(a1, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (Items{b}));
    EXPECT_EQ(tree.GetSelectedItem(), a1) << "the toggled item has the focus";

    Click(a);
    Click(b1, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (Items{a, a1, a2, b, b1}));
    EXPECT_EQ(tree.GetSelectedItem(), b1);
    // The anchor stays: a shorter range replaces the longer one, Ctrl keeps the others.
    Click(a1, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (Items{a, a1}));
    // A Ctrl click clears the anchor, so the next range starts at the caret.
    Click(c, Qt::ControlModifier);
    Click(a2, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(Selected(), (Items{a, a1, a2, b, b1, c}));
    EXPECT_EQ(Count(Notify::NM_CLICK), 8);
}

TEST_F(MultiTreeTest, APlainPressKeepsTheSelectionUntilTheRelease)
{
    Click(a1);
    Click(a2, Qt::ControlModifier);
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, On(a1));
    EXPECT_EQ(Selected(), (Items{a1, a2}));
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, On(a1));
    EXPECT_EQ(Selected(), (Items{a1}));
    EXPECT_EQ(tree.GetSelectedItem(), a1);
}

TEST_F(MultiTreeTest, SelectionChangesAreAnnouncedAndCanBeRefused)
{
    Click(a1);
    notes.clear();
    Click(b, Qt::ControlModifier);
    ASSERT_GE(Count(Notify::TVN_SELCHANGED), 1);
    const auto changed =
        std::find_if(notes.begin(), notes.end(),
                     [this](auto& n) { return n.code == Notify::TVN_SELCHANGED && n.itemNew == b; });
    EXPECT_NE(changed, notes.end());

    refuseSelection = 1;
    Click(c);
    EXPECT_EQ(Selected(), (Items{a1, b}));
    EXPECT_FALSE(tree.SetItemState(c, TVIS_SELECTED, TVIS_SELECTED));
    EXPECT_FALSE(tree.IsSelected(c));
}

TEST_F(MultiTreeTest, FocusAloneMovesTheCaretWithoutChangingTheSelection)
{
    Click(a1);
    ASSERT_TRUE(tree.SetItemState(b, TVIS_FOCUSED, TVIS_FOCUSED));
    EXPECT_EQ(tree.GetSelectedItem(), b);
    EXPECT_EQ(Selected(), (Items{a1}));
    EXPECT_EQ(tree.GetItemState(b, TVIS_FOCUSED | TVIS_SELECTED), TVIS_FOCUSED);
    // Taking the focus away keeps a selected item selected.
    ASSERT_TRUE(tree.SetItemState(a1, TVIS_FOCUSED | TVIS_SELECTED, TVIS_FOCUSED | TVIS_SELECTED));
    ASSERT_TRUE(tree.SetItemState(a1, 0, TVIS_FOCUSED));
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
    EXPECT_EQ(Selected(), (Items{a1}));
}

TEST_F(MultiTreeTest, RubberBandWithCtrlInvertsAndMovingAwayRestores)
{
    Click(a1);
    Click(b, Qt::ControlModifier);
    QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::ControlModifier, Beside(a1));
    QTest::mouseMove(tree.viewport(), Beside(b));
    EXPECT_TRUE(tree.IsBanding());
    EXPECT_EQ(Selected(), (Items{a2})) << "A1 and B inverted off, A2 on";
    // The band is drawn over the items.
    EXPECT_FALSE(tree.grab().isNull());
    QTest::mouseMove(tree.viewport(), Beside(a1) + QPoint(-12, 0));
    EXPECT_EQ(Selected(), (Items{b})) << "only A1 is still in the band";
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::ControlModifier, Beside(a1) + QPoint(-12, 0));
    EXPECT_FALSE(tree.IsBanding());
    EXPECT_EQ(notes.back().code, Notify::NM_CLICK);
}

TEST_F(MultiTreeTest, PlainRubberBandSelectsItsRowsAndEscapeClears)
{
    Click(c);
    QTest::mousePress(tree.viewport(), Qt::RightButton, {}, Beside(a2));
    QTest::mouseMove(tree.viewport(), Beside(b1));
    EXPECT_EQ(Selected(), (Items{a2, b, b1}));
    QTest::keyClick(&tree, Qt::Key_Escape);
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(notes.back().code, Notify::NM_RCLICK);
    QTest::mouseRelease(tree.viewport(), Qt::RightButton, {}, Beside(b1));

    // A click beside the items without a band deselects everything.
    Click(a);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, Beside(b));
    EXPECT_TRUE(Selected().empty());
}

TEST_F(MultiTreeTest, CollapsingABranchWithTheCaret)
{
    // The branch item not selected: its hidden items lose selection and caret.
    Click(a1);
    Click(a2, Qt::ControlModifier);
    a->setExpanded(false);
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);

    // The branch item selected: it takes the caret.
    a->setExpanded(true);
    Click(a);
    Click(a1, Qt::ControlModifier);
    a->setExpanded(false);
    EXPECT_EQ(Selected(), (Items{a}));
    EXPECT_EQ(tree.GetSelectedItem(), a);
}

TEST_F(MultiTreeTest, ArrowKeysExtendWithShiftAndMoveOnlyTheFocusWithCtrl)
{
    Click(a);
    QTest::keyClick(&tree, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&tree, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (Items{a, a1, a2}));
    QTest::keyClick(&tree, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (Items{a, a1}));
    EXPECT_EQ(tree.GetSelectedItem(), a1);
    QTest::keyClick(&tree, Qt::Key_Down);
    EXPECT_EQ(Selected(), (Items{a2}));
    QTest::keyClick(&tree, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (Items{a2}));
    EXPECT_EQ(tree.GetSelectedItem(), b);
}

TEST_F(MultiTreeTest, WithMultiSelectOffItIsAPlainTree)
{
    Click(a1);
    Click(b, Qt::ControlModifier);
    EXPECT_TRUE(tree.SetMultiSelect(false));
    EXPECT_EQ(Selected(), (Items{b})) << "only the caret stays selected";

    notes.clear();
    Click(a1, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (Items{a1}));
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes[0].code, Notify::TVN_SELCHANGING);
    EXPECT_EQ(notes[0].itemOld, b);
    EXPECT_EQ(notes[0].itemNew, a1);
    EXPECT_EQ(notes[0].action, TVC_BYMOUSE);
    EXPECT_EQ(notes[1].code, Notify::TVN_SELCHANGED);

    QTest::keyClick(&tree, Qt::Key_Down);
    EXPECT_EQ(Selected(), (Items{a2}));
    QTest::keyClick(&tree, Qt::Key_Left);
    EXPECT_EQ(Selected(), (Items{a})) << "Left goes to the parent";
    QTest::keyClick(&tree, Qt::Key_Left);
    EXPECT_FALSE(a->isExpanded()) << "and then closes it";

    // Collapsing the caret's branch moves the caret to the branch.
    Click(b1);
    b->setExpanded(false);
    EXPECT_EQ(tree.GetSelectedItem(), b);
    EXPECT_EQ(Selected(), (Items{b}));

    // No rubber band: a press beside the items changes nothing.
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, Beside(root));
    QTest::mouseMove(tree.viewport(), Beside(c));
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, Beside(c));
    EXPECT_EQ(Selected(), (Items{b}));
}

TEST_F(MultiTreeTest, ADragGestureWithDraggingDisabledOnlySelects)
{
    tree.EnableDrag(false);
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, On(a1));
    QTest::mouseMove(tree.viewport(), On(a1) + QPoint(0, 30));
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, On(a1) + QPoint(0, 30));
    EXPECT_FALSE(tree.IsDragging());
    EXPECT_EQ(Selected(), (Items{a1}));
    ASSERT_EQ(Count(Notify::TVN_BEGINDRAG), 1);
    EXPECT_EQ(Count(Notify::NM_CLICK), 0);
    const auto drag =
        std::find_if(notes.begin(), notes.end(), [](auto& n) { return n.code == Notify::TVN_BEGINDRAG; });
    EXPECT_EQ(drag->itemNew, a1);
    EXPECT_EQ(drag->ptDrag, On(a1));

    notes.clear();
    tree.SetDisableDragDrop(true);
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, On(a2));
    QTest::mouseMove(tree.viewport(), On(a2) + QPoint(0, 30));
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, On(a2) + QPoint(0, 30));
    EXPECT_EQ(Count(Notify::TVN_BEGINDRAG), 0);
    EXPECT_EQ(Selected(), (Items{a2}));
}

TEST_F(MultiTreeTest, DraggingTheSelectionHighlightsTheTargetAndOpensItOnDrop)
{
    b->setExpanded(false);
    Click(a1);
    Click(a2, Qt::ControlModifier);
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, On(a2));
    QTest::mouseMove(tree.viewport(), On(a2) + QPoint(0, 10));
    ASSERT_TRUE(tree.IsDragging());
    EXPECT_EQ(tree.DragList(), (Items{a1, a2}));
    EXPECT_TRUE(Selected().empty());
    // The picture of both labels, transparent around the text.
    const QImage& image = tree.DragImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.height(), tree.GetItemLabelRect(a2).bottom() - tree.GetItemLabelRect(a1).top());
    EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 255);

    QTest::mouseMove(tree.viewport(), On(c));
    EXPECT_EQ(tree.GetDropHilightItem(), c);
    QTest::mouseMove(tree.viewport(), On(b));
    EXPECT_EQ(tree.GetDropHilightItem(), b);
    EXPECT_TRUE(tree.GetItemState(b, TVIS_DROPHILITED));
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, On(b));
    EXPECT_FALSE(tree.IsDragging());
    EXPECT_EQ(tree.GetDropHilightItem(), nullptr);
    EXPECT_TRUE(b->isExpanded());

    // Escape ends a drag without opening the target.
    b->setExpanded(false);
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, On(c));
    QTest::mouseMove(tree.viewport(), On(b));
    ASSERT_TRUE(tree.IsDragging());
    QTest::keyClick(&tree, Qt::Key_Escape);
    EXPECT_FALSE(tree.IsDragging());
    EXPECT_FALSE(b->isExpanded());
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, On(b));
}

TEST_F(MultiTreeTest, TimersScrollTheBandAndOpenTheHoveredItem)
{
    // Enough items for a scroll bar; the band's pointer below the view scrolls it.
    for (int i = 0; i < 30; ++i)
        tree.InsertItem(QString("D%1").arg(i), 0, 0, c);
    c->setExpanded(true);
    tree.resize(200, 120);
    QApplication::processEvents();
    ASSERT_GT(tree.verticalScrollBar()->maximum(), 0);
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, Beside(a));
    QTest::mouseMove(tree.viewport(), QPoint(Beside(a).x(), tree.viewport()->height() + 20));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree.verticalScrollBar()->value() > 0; }, kTestHangMs));
    EXPECT_TRUE(tree.IsSelected(a)) << "the band's start stays put while the view scrolls";
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {},
                        QPoint(Beside(a).x(), tree.viewport()->height() + 20));
    tree.scrollToTop();

    // Hovering over a closed item during a drag opens it.
    b->setExpanded(false);
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, On(a1));
    QTest::mouseMove(tree.viewport(), On(b));
    ASSERT_TRUE(tree.IsDragging());
    EXPECT_EQ(tree.GetDropHilightItem(), b);
    EXPECT_TRUE(QTest::qWaitFor([&] { return b->isExpanded(); }, kTestHangMs));
    EXPECT_EQ(tree.GetDropHilightItem(), b);
    EXPECT_TRUE(tree.IsDragging());
    QTest::keyClick(&tree, Qt::Key_Escape);
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, On(b));
}

namespace
{
class CopyingTree : public CMultiTree
{
public:
    std::vector<std::pair<TreeItem*, TreeItem*>> copied;

protected:
    void OnItemCopied(TreeItem* source, TreeItem* item) override { copied.emplace_back(source, item); }
};
} // namespace

TEST(MultiTree, TraversalPathsCutMarksAndBranchCopies)
{
    CopyingTree tree;
    TreeItem* root = tree.InsertItem("Project", 3, 3);
    TreeItem* b = tree.InsertItem("B", 0, 0, root, TVI_SORT);
    TreeItem* a = tree.InsertItem("a", 0, 0, root, TVI_SORT);
    tree.InsertItem("A2", 0, 0, a, TVI_SORT);
    TreeItem* a1 = tree.InsertItem("A1", 0, 0, a, TVI_SORT);
    TreeItem* c = tree.InsertItem("c", 0, 0, root, TVI_SORT);
    tree.SetItemData(a, 0xA0);
    tree.SetItemData(a1, 0xA1);

    // Sorted without regard to case; tree order walks into collapsed branches too.
    std::vector<QString> order;
    for (TreeItem* item = tree.GetNextItem(nullptr); item; item = tree.GetNextItem(item))
        order.push_back(item->text(0));
    EXPECT_EQ(order, (std::vector<QString>{"Project", "a", "A1", "A2", "B", "c"}));
    EXPECT_EQ(tree.GetItemPath(a1), "\\Project\\a\\A1\\");
    EXPECT_EQ(tree.GetItemPath(root), "\\Project\\");
    EXPECT_TRUE(tree.IsChildOf(a, a1));
    EXPECT_TRUE(tree.IsChildOf(a, a));
    EXPECT_FALSE(tree.IsChildOf(a1, a));

    tree.SetItemState(a1, TVIS_CUT, TVIS_CUT);
    tree.SetItemState(c, TVIS_CUT, TVIS_CUT);
    tree.ClearCutState();
    EXPECT_EQ(tree.GetItemState(a1, TVIS_CUT) | tree.GetItemState(c, TVIS_CUT), 0u);

    // A branch copied under B lands sorted before B's other children, with data and
    // images, and the hook sees every copied item.
    tree.InsertItem("B1", 0, 0, b);
    tree.SetItemImage(a1, 4, 5);
    TreeItem* copy = tree.CopyBranch(a, b, TVI_SORT);
    ASSERT_EQ(b->childCount(), 2);
    EXPECT_EQ(b->child(0), copy);
    EXPECT_EQ(tree.GetItemData(copy), 0xA0u);
    ASSERT_EQ(copy->childCount(), 2);
    EXPECT_EQ(copy->child(0)->text(0), "A1");
    EXPECT_EQ(tree.GetItemData(copy->child(0)), 0xA1u);
    EXPECT_EQ(tree.GetItemImage(copy->child(0)), 4);
    EXPECT_EQ(tree.GetItemSelectedImage(copy->child(0)), 5);
    EXPECT_EQ(tree.copied.size(), 3u);
    EXPECT_EQ(tree.copied[0].first, a);

    // Copied into its own child, the branch is copied once and the copy is not copied again.
    TreeItem* inner = tree.CopyBranch(a, a1, TVI_SORT);
    ASSERT_EQ(a1->childCount(), 1);
    ASSERT_EQ(inner->childCount(), 2);
    EXPECT_EQ(inner->child(0)->childCount(), 0);
    EXPECT_EQ(tree.GetItemPath(inner->child(1)), "\\Project\\a\\A1\\a\\A2\\");
}

TEST_F(MultiTreeTest, LabelEditingAsksTheOwner)
{
    refuseEdit = 1;
    EXPECT_FALSE(tree.EditLabel(root));
    refuseEdit = 0;

    ASSERT_TRUE(tree.EditLabel(a1));
    auto* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "Hall 2");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(a1->text(0), "Hall 2");
    EXPECT_EQ(notes.back().code, Notify::TVN_ENDLABELEDIT);
    EXPECT_EQ(notes.back().text, "Hall 2");

    // Refused by the owner, or cancelled (a null text): the old text stays.
    acceptEdit = 0;
    ASSERT_TRUE(tree.EditLabel(a2));
    editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "X");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(a2->text(0), "A2");

    acceptEdit = 1;
    ASSERT_TRUE(tree.EditLabel(b));
    editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "Y");
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(b->text(0), "B");
    EXPECT_EQ(notes.back().code, Notify::TVN_ENDLABELEDIT);
    EXPECT_TRUE(notes.back().text.isNull());
}

// A typed letter goes to the next shown item whose text starts with it, below the caret,
// wrapping around to the caret itself; items in closed branches are passed by. Each letter
// here comes after the keyboard interval: it begins a word of its own.
TEST_F(MultiTreeTest, ATypedLetterGoesToTheNextShownItemStartingWithIt)
{
    b->setExpanded(false);
    tree.SelectItem(a);
    const struct
    {
        const char* key;
        const char* expected;
    } steps[] = {
        {"a", "A1"}, {"a", "A2"}, {"a", "A"}, {"b", "B"}, {"b", "B"}, {"c", "C"}, {"p", "Project"}, {"x", "Project"},
    };
    const quint64 apart = quint64(QApplication::keyboardInputInterval()) + 1;
    quint64 at = 1000;
    for (const auto& step : steps)
    {
        at = TypeTimed(&tree, QString::fromLatin1(step.key), at + apart, {});
        ASSERT_NE(tree.GetSelectedItem(), nullptr) << step.key;
        EXPECT_EQ(tree.GetSelectedItem()->text(0), QString::fromLatin1(step.expected)) << step.key;
    }
}

// Keys typed within the keyboard interval of each other make one word, and the caret goes to
// the first item from the caret on whose text starts with it, at the speed a person types and
// up to the interval itself; a key after a longer pause begins a new word. The same letter
// again and again steps through the items starting with it.
TEST(MultiTree, KeysTypedWithinTheIntervalFindTheItemStartingWithTheWord)
{
    CMultiTree tree;
    tree.resize(300, 240);
    TreeItem* project = tree.InsertItem("Project", 0, 0);
    for (int i = 1; i <= 300; ++i)
        tree.InsertItem(QStringLiteral("Area %1").arg(i, 4, 10, QLatin1Char('0')), 0, 0, project);
    for (const char* name : {"Bay", "Bay 2", "Annex"})
        tree.InsertItem(name, 0, 0, project, TVI_SORT);
    tree.expandAll();
    tree.show();

    const int interval = QApplication::keyboardInputInterval();
    ASSERT_GT(interval, 30);
    const struct
    {
        const char* typed;
        std::vector<int> gaps; // ms between two keys, taken in turn
        const char* expected;
    } cases[] = {
        {"Area 0003", {10, 30, 17, 24}, "Area 0003"},
        {"area 0217", {30}, "Area 0217"},
        {"Bay 2", {12, 28}, "Bay 2"},
        {"Area 0003", {interval}, "Area 0003"},     // at the interval: still one word
        {"Area 0003", {interval + 1}, "Area 0001"}, // just past it: every key a word of its own
        {"Ba", {interval}, "Bay"},
        {"Ba", {interval + 1}, "Annex"},            // "a" goes on from Bay, round to Annex
        {"aaa", {20}, "Area 0002"},                 // the third item that starts with "a"
        {"Area 0300x", {15}, "Area 0300"},          // a word no item starts with leaves the caret
    };
    quint64 at = 5000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        tree.SelectItem(project);
        at = TypeTimed(&tree, QString::fromLatin1(c.typed), at + quint64(interval) + 1, c.gaps);
        ASSERT_NE(tree.GetSelectedItem(), nullptr);
        EXPECT_EQ(tree.GetSelectedItem()->text(0), QString::fromLatin1(c.expected));
    }
}

// Rows removed at the caret or above it in its branch leave no caret behind; any other
// removal keeps it where it was.
TEST(MultiTree, ARemovedCaretLeavesNoCaretOtherRemovalsKeepIt)
{
    const struct
    {
        const char* caret;
        const char* removed;
        bool kept;
    } cases[] = {
        {"A1", "A1", false}, {"A1", "A", false}, {"A1", "Project", false}, {"A2", "A1", true},
        {"A1", "A2", true},  {"B1", "A", true},  {"A", "B", true},          {"B", "A1", true},
    };
    for (const auto& c : cases)
    {
        CMultiTree tree;
        std::map<QString, TreeItem*> items;
        items["Project"] = tree.InsertItem("Project", 0, 0);
        for (const char* name : {"A", "B"})
            items[name] = tree.InsertItem(name, 0, 0, items["Project"]);
        for (const char* name : {"A1", "A2"})
            items[name] = tree.InsertItem(name, 0, 0, items["A"]);
        items["B1"] = tree.InsertItem("B1", 0, 0, items["B"]);
        tree.expandAll();
        TreeItem* caret = items[c.caret];
        ASSERT_TRUE(tree.SelectItem(caret));
        tree.DeleteItem(items[c.removed]);
        EXPECT_EQ(tree.GetSelectedItem(), c.kept ? caret : nullptr) << c.caret << " with " << c.removed << " removed";
    }
}

// A copied branch's children come sorted by name without regard to case, whatever order the
// source holds them in (a renamed item keeps its place), names equal but for case in the
// source's order.
TEST(MultiTree, ABranchCopySortsItsChildrenAsInsertingThemOneByOneWould)
{
    CMultiTree tree;
    TreeItem* root = tree.InsertItem("Project", 0, 0);
    TreeItem* source = tree.InsertItem("Source", 0, 0, root);
    for (const char* name : {"m", "b", "Z", "B", "a"})
        tree.InsertItem(name, 0, 0, source, TVI_LAST);
    TreeItem* target = tree.InsertItem("Target", 0, 0, root);
    TreeItem* copy = tree.CopyBranch(source, target, TVI_SORT);
    QStringList texts;
    for (int i = 0; i < copy->childCount(); ++i)
        texts << copy->child(i)->text(0);
    EXPECT_EQ(texts, QStringList({"a", "b", "B", "m", "Z"}));
}

// Clearing the cut marks reaches every marked item: those marked in the tree, one marked
// before it went in, and those marked again after a clearing.
TEST(MultiTree, ClearingTheCutMarksReachesEveryMarkedItem)
{
    CMultiTree tree;
    TreeItem* root = tree.InsertItem("Project", 0, 0);
    TreeItem* a = tree.InsertItem("A", 0, 0, root);
    TreeItem* b = CMultiTree::NewItem("B", 0, 0);
    TreeItem* b1 = CMultiTree::NewItem("B1", 0, 0);
    b->addChild(b1);
    tree.SetItemState(b1, TVIS_CUT, TVIS_CUT);
    root->addChild(b);
    tree.SetItemState(a, TVIS_CUT, TVIS_CUT);
    for (int round = 0; round < 2; ++round)
    {
        tree.ClearCutState();
        EXPECT_EQ(tree.GetItemState(a, TVIS_CUT) | tree.GetItemState(b1, TVIS_CUT), 0u) << round;
        tree.SetItemState(b1, TVIS_CUT, TVIS_CUT);
    }
}
