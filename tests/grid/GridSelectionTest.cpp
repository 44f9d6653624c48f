/*
 * Checks the grid control's selection, focus, scrolling into view, sorting and row arrangement
 * through its public calls, with a fixture that sends the grid's notifications to a recorder.
 * Selected reads every cell's selected bit, and ExpectCountIsReal compares that with the totals
 * the grid keeps, so tests call it after each step that changes cells, rows or columns. The
 * recorder's hook, replies and groupStart let a test watch or steer the grid while a call is
 * running. FillShuffled ties each row's text, data and height to one key, so after a sort or
 * arrangement every row's cells can be checked against that key.
 */
#include "GridTestSupport.h"

#include <QRandomGenerator>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <numeric>

using namespace Platform;
using Note = NotifyRecorder::Note;

namespace
{
class GridSelectionTest : public GridFixture
{
protected:
    // The base SetUp runs first so that grid exists before owner is attached; from here on every
    // notification the tests inspect reaches owner.
    void SetUp() override
    {
        GridFixture::SetUp();
        grid->SetNotifyTarget(&owner);
    }
    // Detaching owner keeps the grid from notifying the fixture's recorder once the test body is
    // done.
    void TearDown() override { grid->SetNotifyTarget(nullptr); }

    // The selected cells as the cells' bits tell, row by row.
    std::vector<std::pair<int, int>> Selected() const
    {
        std::vector<std::pair<int, int>> cells;
        // Scans fixed cells too, in row-major order; the Cells literals in the tests are written
        // in this same order.
        for (int r = 0; r < grid->GetRowCount(); ++r)
            for (int c = 0; c < grid->GetColumnCount(); ++c)
                if (grid->IsCellSelected(r, c))
                    cells.emplace_back(r, c);
        return cells;
    }
    // The counts the grid keeps, of all and of each column, must always be the real ones.
    void ExpectCountIsReal(const char* where) const
    {
        const auto selected = Selected();
        EXPECT_EQ(grid->GetSelectedCount(), static_cast<int>(selected.size())) << where;
        // The loop runs one column past the last, where no selected cell can be, so the grid must
        // also answer zero for that column.
        for (int c = 0; c < grid->GetColumnCount() + 1; ++c)
            EXPECT_EQ(grid->GetSelectedCountInColumn(c),
                      std::count_if(selected.begin(), selected.end(),
                                    [c](const auto& cell) { return cell.second == c; }))
                << where << ", column " << c;
    }

    // Tests call Clear before the step they examine, so Notes holds only what that step sent.
    NotifyRecorder owner;
};

using Cells = std::vector<std::pair<int, int>>;
} // namespace

TEST_F(GridSelectionTest, FocusIsAnnouncedBeforeTheStateBitsMove)
{
    Build(5, 4, 1, 1);
    bool focusedWhenTold = true;
    // The hook runs while the notification is being sent, so it sees the FOCUSED bit as it is at
    // that moment; n.row >= 0 skips the notification for "no focus".
    owner.hook = [&](const GRIDNOTIFY& n)
    {
        if (n.code == Notify::GRIDN_FOCUSCHANGED && n.row >= 0)
            focusedWhenTold = grid->GetItemState(n.row, n.column) & CELLSTATE_FOCUSED;
    };
    // SetFocusRowCol returns the previous focus cell, which is {-1, -1} while nothing has focus.
    EXPECT_EQ(grid->SetFocusRowCol(2, 2), (CGridCellPos{-1, -1}));
    EXPECT_FALSE(focusedWhenTold);
    EXPECT_TRUE(grid->GetItemState(2, 2) & CELLSTATE_FOCUSED);

    // Same cell: nothing. A fixed cell: raised into the scrolling area. None: still told.
    owner.Clear();
    // Owner was just cleared, so the empty list shows that repeating the current focus sends
    // nothing.
    grid->SetFocusRowCol(2, 2);
    EXPECT_TRUE(owner.received.empty());
    // With one fixed row and one fixed column, (0, 0) is raised to (1, 1), the first scrolling
    // cell; the old focus (2, 2) comes back.
    EXPECT_EQ(grid->SetFocusRowCol(0, 0), (CGridCellPos{2, 2}));
    EXPECT_FALSE(grid->GetItemState(2, 2) & CELLSTATE_FOCUSED);
    EXPECT_TRUE(grid->GetItemState(1, 1) & CELLSTATE_FOCUSED);
    grid->SetFocusRowCol(-1, -1);
    // Only two notes: the move to (1, 1) and the one for no focus, which is sent with -1, -1.
    EXPECT_EQ(owner.Notes(),
              (std::vector<Note>{{Notify::GRIDN_FOCUSCHANGED, 1, 1}, {Notify::GRIDN_FOCUSCHANGED, -1, -1}}));
    EXPECT_FALSE(grid->GetItemState(1, 1) & CELLSTATE_FOCUSED);
}

TEST_F(GridSelectionTest, RangesReplaceAddAndDeselectWithinTheScrollingArea)
{
    // Six rows and five columns, one of each fixed, as the assertions below show, so scrolling
    // cells run from (1, 1).
    Build(6, 5, 1, 1);
    // Bounds reaching into the fixed cells are raised.
    grid->SetSelectedRange(0, 0, 2, 2);
    // The range (0, 0)-(2, 2) is raised to (1, 1)-(2, 2): four cells.
    EXPECT_EQ(Selected(), (Cells{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
    ExpectCountIsReal("first range");

    // A new range replaces the old one...
    grid->SetSelectedRange(3, 3, 3, 4);
    EXPECT_EQ(Selected(), (Cells{{3, 3}, {3, 4}}));
    // ...unless it is added (one step only).
    grid->SelectRows({5, 2}, false, true, true);
    EXPECT_EQ(Selected(), (Cells{{3, 3}, {3, 4}, {5, 1}, {5, 2}, {5, 3}, {5, 4}}));
    // A later plain range replaces everything again, so the adding held for that one call only.
    grid->SetSelectedRange(5, 1, 5, 1);
    EXPECT_EQ(Selected(), (Cells{{5, 1}}));
    ExpectCountIsReal("after adding");

    // Deselecting takes cells out of a range; the bounding range follows.
    grid->SetSelectedRange(1, 1, 4, 4);
    // The last two false arguments deselect: removing the inner 2x2 from the 4x4 leaves 16 - 4 =
    // 12 cells, and the bounding range stays (1, 1)-(4, 4).
    grid->SetSelectedRange(2, 2, 3, 3, false, false);
    EXPECT_EQ(Selected().size(), 12u);
    EXPECT_EQ(grid->GetSelectedCellRange(), (CGridCellRect{1, 1, 4, 4}));
    ExpectCountIsReal("after deselecting");

    grid->ClearSelection();
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(grid->GetFocusCell(), (CGridCellPos{-1, -1}));
    EXPECT_EQ(grid->GetSelectedCellRange(), (CGridCellRect{6, 5, -1, -1}));
    ExpectCountIsReal("cleared");
}

TEST_F(GridSelectionTest, SelectAllAndSelectRowsNotifyAndCoverTheScrollingCells)
{
    Build(5, 4, 1, 1);
    grid->SetFocusRowCol(2, 2);
    owner.Clear();
    grid->SelectAllCells();
    // SELCHANGING carries -1, -1, while SELCHANGED carries the focus cell (2, 2).
    EXPECT_EQ(owner.Notes(),
              (std::vector<Note>{{Notify::GRIDN_SELCHANGING, -1, -1}, {Notify::GRIDN_SELCHANGED, 2, 2}}));
    // Scrolling cells only: (5 - 1) rows by (4 - 1) columns = 12.
    EXPECT_EQ(grid->GetSelectedCount(), 4 * 3);
    EXPECT_FALSE(grid->IsCellSelected(0, 1));
    EXPECT_FALSE(grid->IsCellSelected(1, 0));

    // Rows from a fixed row, beyond the grid or beyond the last column select nothing.
    grid->ClearSelection();
    // In turn: a fixed row, row 9 in a five-row grid, and column 9 in a four-column grid; none may
    // select anything.
    grid->SelectRows({0, 1});
    grid->SelectRows({9, 1});
    grid->SelectRows({2, 9});
    EXPECT_EQ(grid->GetSelectedCount(), 0);
    grid->SelectRows({3, 2});
    EXPECT_EQ(Selected(), (Cells{{3, 1}, {3, 2}, {3, 3}}));
}

TEST_F(GridSelectionTest, TheCountStaysRealWhenCellsAndRowsGoOrAreReplaced)
{
    // No fixed column here, so the range (1, 0)-(5, 3) selects 5 x 4 = 20 cells, column 0
    // included.
    Build(6, 4, 1, 0);
    grid->SetSelectedRange(1, 0, 5, 3);
    ExpectCountIsReal("selected");
    // Replacing the cell's type must carry the selected bit over, or the kept count would be one
    // too high.
    grid->SetCellType(2, 1, &MakeGridCell<CGridCell>); // keeps the selected bit
    ExpectCountIsReal("cell type");
    std::unique_ptr<CGridCellBase> fresh = std::make_unique<CGridCell>();
    // fresh is used again below, so the counts must follow whatever cell ends up in (3, 1) and
    // whatever is left in fresh.
    ASSERT_TRUE(grid->SetCell(3, 1, fresh)); // an unselected cell takes a selected one's place
    ExpectCountIsReal("cell swapped");
    // The bit is set on the cell before the grid holds it, so SetCell itself must count a selected
    // cell it receives.
    fresh->SetState(CELLSTATE_SELECTED);
    ASSERT_TRUE(grid->SetCell(1, 0, fresh)); // and back: both selected
    ExpectCountIsReal("cell swapped back");

    // Shrinking drops the selection beyond the new size; a grid of one column neither
    // crashes on rules that look at column 1 nor keeps stale bounds.
    grid->SetRowCount(3);
    ExpectCountIsReal("rows shrunk");
    grid->SetColumnCount(1);
    ExpectCountIsReal("columns shrunk");
    // After shrinking to 3 rows and 1 column the bounds are cut to rows 1 to 2 of column 0.
    EXPECT_EQ(grid->GetSelectedCellRange(), (CGridCellRect{1, 0, 2, 0}));
    // Pins the text produced for the two remaining rows of the single column.
    EXPECT_EQ(grid->GetRangeText({1, 0, 2, 0}), QStringLiteral("\t\r\n\r\n"));
    // Deselecting the whole remaining range must bring the count to exactly zero.
    grid->SetSelectedRange(1, 0, 2, 0, false, false);
    EXPECT_EQ(grid->GetSelectedCount(), 0);
    grid->SetColumnCount(4);
    grid->SetRowCount(6);
    grid->SelectAllCells();
    // After regrowing, the columns and rows that came back must start with counts that match their
    // cells.
    ExpectCountIsReal("regrown");
}

TEST_F(GridSelectionTest, ListModeClearsSelectionFocusAndSortColumn)
{
    Build(5, 4, 1, 0);
    grid->SetSelectedRange(1, 1, 2, 2);
    grid->SetFocusRowCol(2, 2);
    grid->SetSortColumn(2);
    // Turning list mode on must clear the selection, the focus and the sort column together.
    grid->SetListMode(true);
    EXPECT_TRUE(grid->GetListMode());
    EXPECT_EQ(grid->GetSelectedCount(), 0);
    EXPECT_EQ(grid->GetFocusCell(), (CGridCellPos{-1, -1}));
    EXPECT_EQ(grid->GetSortColumn(), -1);
}

TEST_F(GridSelectionTest, EnsureVisibleBringsTheWholeCellIntoView)
{
    for (const bool byRows : {true, false})
    {
        // Rows of 20 pixels, as in the pixel test below; the loop builds a fresh grid for each
        // scroll mode.
        Build(60, 14, 1, 1, 20, 50);
        grid->SetRowHeight(30, 0); // hidden rows are not counted as steps
        grid->SetScrollByRows(byRows);
        grid->UpdateScrollBars();
        const Rect client = grid->GetClientRect();
        // Targets: far down, back near the top, and a far row in the last column (13 of 14); each
        // must end wholly below the fixed rows, right of the fixed columns and inside the client
        // area.
        for (const CGridCellPos target : {CGridCellPos{55, 12}, CGridCellPos{3, 2}, CGridCellPos{40, 13}})
        {
            grid->EnsureVisible(target.row, target.col);
            Rect rect;
            ASSERT_TRUE(grid->GetCellRect(target.row, target.col, &rect)) << byRows << " " << target.row;
            EXPECT_GE(rect.top, grid->GetFixedRowHeight()) << byRows << " " << target.row;
            EXPECT_LT(rect.bottom, client.bottom) << byRows << " " << target.row;
            EXPECT_GE(rect.left, grid->GetFixedColumnWidth()) << byRows << " " << target.col;
            EXPECT_LT(rect.right, client.right) << byRows << " " << target.col;
        }
    }
    // A partly hidden top row is shown whole when the cell above is wanted.
    grid->OnVScroll(SB_THUMBPOSITION, 207);
    ASSERT_LT(grid->GetTopRowOffset(), 0);
    const int top = grid->GetTopLeftScrollingCell().row;
    // A row two above the top must become the top row with no offset, not be left partly hidden.
    grid->EnsureVisible(top - 2, 3);
    EXPECT_EQ(grid->GetTopLeftScrollingCell().row, top - 2);
    EXPECT_EQ(grid->GetTopRowOffset(), 0);

    // Suspended drawing: nothing moves.
    const int pos = grid->GetScrollPosition(SB_VERT);
    // While redraw is off EnsureVisible must leave the scroll position as it is.
    grid->SetRedraw(false);
    grid->EnsureVisible(58, 3);
    EXPECT_EQ(grid->GetScrollPosition(SB_VERT), pos);
    grid->SetRedraw(true);
}

TEST_F(GridSelectionTest, ScrollingByPixelsAFarCellIntoViewMovesTheBarOnce)
{
    // 2000 scrolling rows of 22 pixels, scrolled by pixels, so the targets lie far apart in
    // pixels.
    Build(2001, 4, 1, 0, 22, 50);
    grid->SetScrollByRows(false);
    grid->UpdateScrollBars();
    int moves = 0;
    // Counts each change of the bar's value during a single EnsureVisible call.
    QObject::connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, [&moves] { ++moves; });
    const Rect client = grid->GetClientRect();
    // Down from the top, up from the bottom, and down from the middle.
    for (const int target : {1990, 3, 1000})
    {
        moves = 0;
        grid->EnsureVisible(target, 1);
        EXPECT_LE(moves, 2) << target;
        Rect rect;
        ASSERT_TRUE(grid->GetCellRect(target, 1, &rect)) << target;
        EXPECT_GE(rect.top, grid->GetFixedRowHeight()) << target;
        EXPECT_LT(rect.bottom, client.bottom) << target;
    }
}

TEST_F(GridSelectionTest, ScrollingByPixelsARowComesIntoViewFromItsTop)
{
    // Rows of 20 pixels with some taller than the view, as open rows of a list can be.
    Build(40, 3, 1, 0, 20, 50);
    // Each tall row is 400 pixels, more than the view below the fixed rows (asserted next), so it
    // can never be shown whole.
    const std::vector<int> tall = {10, 11, 20, 39};
    for (int row : tall)
        grid->SetRowHeight(row, 400);
    grid->SetScrollByRows(false);
    grid->UpdateScrollBars();
    const int fixed = grid->GetFixedRowHeight();
    const int bottom = grid->GetClientRect().bottom;
    ASSERT_LT(bottom - fixed, 400);
    // Pixel offset of a row's top from the first scrolling row, summing rows 1 to row - 1;
    // startOf(5) = 4 x 20 = 80, startOf(30) = 26 short x 20 + 3 tall x 400 = 1720.
    auto startOf = [&](int row)
    {
        int y = 0;
        for (int r = 1; r < row; ++r)
            y += grid->GetRowHeight(r);
        return y;
    };
    enum Edge
    {
        kTop,    // the row's top at the fixed rows' edge
        kBottom, // the row's bottom at the bottom edge
        kStays,  // nothing moves
        kGroupTop, // the top of the row above it, its group's first row, at the fixed rows' edge
    };
    struct Case
    {
        const char* what;
        // The scroll position set before the call; INT_MAX is cut to the bar's maximum when
        // applied.
        int position;
        int row;
        Edge edge;
    } cases[] = {
        {"short row above", startOf(30), 5, kTop},
        {"short row partly hidden at the top", startOf(5) + 7, 5, kTop},
        {"tall row showing its last lines at the top", startOf(11) - 15, 10, kTop},
        {"tall row showing its first lines at the bottom", startOf(10) - (bottom - fixed) + 15, 10, kTop},
        {"tall row far below", 0, 20, kTop},
        {"short row below", 0, 8, kStays},
        {"short row under the bottom edge", 0, 16, kBottom},
        {"short row above, from the end of the range", INT_MAX, 36, kTop},
        {"tall last row at the end of the range", INT_MAX, 39, kTop},
        {"tall last row from the top", 0, 39, kTop},
        {"tall row filling the view", startOf(20) + 100, 20, kTop},
        // Rows 11 and 17 come with the first rows of their groups, 10 and 16.
        {"tall row below, under its group's first row", 0, 11, kGroupTop},
        {"tall row at the top, its group's first row above", startOf(11), 11, kGroupTop},
        {"short row under the bottom edge, its group's first row above", 0, 17, kBottom},
        {"short row above, its group's first row above too", startOf(30), 17, kGroupTop},
    };
    // Rows 11 and 17 say their group starts one row earlier. As the cases show, the group's first
    // row comes into view only when the row is brought to the top; row 17 brought up from below
    // stays at the bottom edge.
    owner.groupStart = [](int row) { return row == 11 || row == 17 ? row - 1 : row; };
    for (const Case& c : cases)
    {
        grid->OnVScroll(SB_THUMBPOSITION, std::min(c.position, grid->verticalScrollBar()->maximum()));
        // Taken after the positioning scroll, so kStays compares with where this case started.
        const int before = grid->GetScrollPosition(SB_VERT);
        grid->EnsureVisible(c.row, 1);
        Rect rect;
        // For kGroupTop the rect checked is the row above, the group's first row for 11 and 17.
        ASSERT_TRUE(grid->GetCellRect(c.edge == kGroupTop ? c.row - 1 : c.row, 1, &rect)) << c.what;
        switch (c.edge)
        {
        case kTop:
        case kGroupTop:
            EXPECT_EQ(rect.top, fixed) << c.what;
            break;
        case kBottom:
            // The row's bottom must sit one pixel above the client's bottom.
            EXPECT_EQ(rect.bottom, bottom - 1) << c.what;
            break;
        case kStays:
            EXPECT_EQ(grid->GetScrollPosition(SB_VERT), before) << c.what;
            break;
        }
    }
}

namespace
{
// Distinct keys in shuffled order in column 1; every row's height and data tell its key.
std::vector<QString> FillShuffled(CGridCtrl* grid, int rows)
{
    std::vector<QString> keys;
    for (int i = 0; i < rows; ++i)
        keys.push_back(QStringLiteral("k%1").arg(i * 7919 % 1000, 3, 10, QLatin1Char('0')));
    // A fixed seed makes the shuffled order the same on every run.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
    // One more row for the fixed row 0; data rows are 1 to rows.
    grid->SetRowCount(rows + 1);
    for (int i = 0; i < rows; ++i)
    {
        grid->SetItemText(i + 1, 1, keys[static_cast<size_t>(i)]);
        grid->SetItemText(i + 1, 2, QStringLiteral("row of ") + keys[static_cast<size_t>(i)]);
        grid->SetItemData(i + 1, 1, keys[static_cast<size_t>(i)].mid(1).toInt());
        // Heights run from 10 to 26; "k919" gives 919 % 17 = 1, so 11 pixels.
        grid->SetRowHeight(i + 1, 10 + keys[static_cast<size_t>(i)].mid(1).toInt() % 17);
    }
    return keys;
}

int CompareData(CGridCellBase* a, CGridCellBase* b, intptr_t data)
{
    EXPECT_EQ(data, 77);
    // Checks that the caller's argument is passed through to each comparison, and orders by data,
    // giving 0 when either cell is null.
    return a && b ? static_cast<int>(a->GetData() - b->GetData()) : 0;
}
} // namespace

TEST_F(GridSelectionTest, SortingMovesWholeRowsAsAStableSortOfDistinctKeysWould)
{
    // Only the fixed row at first; FillShuffled sets the row count.
    Build(1, 4, 1, 0);
    for (const bool ascending : {true, false})
    {
        std::vector<QString> keys = FillShuffled(grid, 300);
        // A selected row travels with its cells; the focus is cleared.
        const QString selectedKey = grid->GetItemText(17, 1);
        grid->SelectRows({17, 1});
        // The focus is set so the sort can be seen clearing it.
        grid->SetFocusRowCol(5, 1);

        ASSERT_TRUE(grid->SortByText(1, ascending));
        // The keys are distinct, so this gives the one order the grid's sort must match in either
        // direction.
        std::stable_sort(keys.begin(), keys.end(),
                         [&](const QString& a, const QString& b) { return ascending ? a < b : b < a; });
        for (int i = 0; i < 300; ++i)
        {
            const int row = i + 1;
            const QString& key = keys[static_cast<size_t>(i)];
            ASSERT_EQ(grid->GetItemText(row, 1), key) << i;
            EXPECT_EQ(grid->GetItemText(row, 2), QStringLiteral("row of ") + key);
            EXPECT_EQ(grid->GetRowHeight(row), 10 + key.mid(1).toInt() % 17);
            // Each moved cell must also know its new row number.
            EXPECT_EQ(dynamic_cast<CGridCell*>(grid->GetCell(row, 2))->GetRow(), row);
        }
        EXPECT_EQ(grid->GetSortColumn(), 1);
        EXPECT_EQ(grid->GetSortAscending(), ascending);
        EXPECT_EQ(grid->GetFocusCell(), (CGridCellPos{-1, -1}));
        const CGridCellRect selection = grid->GetSelectedCellRange();
        // The selected row stays a single row, and it is the row holding the remembered key.
        ASSERT_EQ(selection.minRow, selection.maxRow);
        EXPECT_EQ(grid->GetItemText(selection.minRow, 1), selectedKey);
        // Cleared so the second pass starts with only its own row selected.
        grid->ClearSelection();
    }

    // A compare function of the caller's, on the cells' data values, with its argument.
    FillShuffled(grid, 50);
    // Column 1, ascending, and 77 for CompareData to check.
    ASSERT_TRUE(grid->SortItems(&CompareData, 1, true, 77));
    for (int row = 2; row <= 50; ++row)
        EXPECT_LT(grid->GetItemData(row - 1, 1), grid->GetItemData(row, 1));
}

TEST_F(GridSelectionTest, ArrangingRowsMovesThemWholeToTheOrderGiven)
{
    Build(1, 4, 1, 0);
    const std::vector<QString> keys = FillShuffled(grid, 300);
    const QString selectedKey = grid->GetItemText(17, 1);
    grid->SelectRows({17, 1});
    grid->SetFocusRowCol(5, 1);
    // Where the rows start is worked out once here, and must follow the move.
    grid->SetScrollByRows(false);
    // Scrolled far enough that the top row is past row 3, so stored row positions matter after the
    // move.
    grid->SetScrollPosition(SB_VERT, 2000);
    ASSERT_GT(grid->GetTopLeftScrollingCell().row, 3);

    // The order of the keys, descending, as a caller that knows it gives it.
    std::vector<int> order(300);
    // order lists old row numbers; entry i names the row that moves to row i + 1.
    std::iota(order.begin(), order.end(), 1);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return keys[size_t(b - 1)] < keys[size_t(a - 1)]; });
    // Column 2 and descending are recorded as the sort state, as the checks below confirm.
    ASSERT_TRUE(grid->ArrangeRows(order, 2, false));
    for (int i = 0; i < 300; ++i)
    {
        const int row = i + 1;
        const QString& key = keys[size_t(order[size_t(i)] - 1)];
        ASSERT_EQ(grid->GetItemText(row, 1), key) << i;
        EXPECT_EQ(grid->GetItemText(row, 2), QStringLiteral("row of ") + key);
        EXPECT_EQ(grid->GetRowHeight(row), 10 + key.mid(1).toInt() % 17);
        EXPECT_EQ(dynamic_cast<CGridCell*>(grid->GetCell(row, 2))->GetRow(), row);
    }
    EXPECT_EQ(grid->GetSortColumn(), 2);
    EXPECT_FALSE(grid->GetSortAscending());
    EXPECT_EQ(grid->GetFocusCell(), (CGridCellPos{-1, -1}));
    ExpectCountIsReal("arranged");
    // The selected row went with its cells, and a new selection elsewhere replaces it:
    // the grid still knows where the selected cells are.
    const Cells selected = Selected();
    ASSERT_EQ(selected.size(), 4u);
    const int selectedRow = selected.front().first;
    EXPECT_EQ(grid->GetItemText(selectedRow, 1), selectedKey);
    // A row far from the selected one: row 2 if the selection lies in the lower half, otherwise
    // row 299.
    const int otherRow = selectedRow > 150 ? 2 : 299;
    grid->SetSelectedRange(otherRow, 0, otherRow, 3);
    EXPECT_EQ(Selected(), (Cells{{otherRow, 0}, {otherRow, 1}, {otherRow, 2}, {otherRow, 3}}));
    ExpectCountIsReal("selected anew");
    // Scrolling goes by the rows' new heights.
    for (int row = 1, start = 0; row <= 60; start += grid->GetRowHeight(row), ++row)
    {
        grid->SetScrollPosition(SB_VERT, start);
        ASSERT_EQ(grid->GetTopLeftScrollingCell().row, row) << start;
    }

    // An order that does not name every scrolling row once moves nothing.
    std::vector<int> shortOne(order.begin(), order.end() - 1);
    std::vector<int> twice = order;
    twice[1] = twice[0];
    std::vector<int> fixedRow = order;
    fixedRow[0] = 0;
    std::vector<int> beyond = order;
    beyond[0] = 301;
    for (const std::vector<int>& bad : {std::vector<int>{}, shortOne, twice, fixedRow, beyond})
    {
        // Each must fail with the rows and the sort column 2 unchanged, although column 1 and
        // ascending are passed.
        EXPECT_FALSE(grid->ArrangeRows(bad, 1, true)) << bad.size();
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(grid->GetItemText(i + 1, 1), keys[size_t(order[size_t(i)] - 1)]) << i;
        EXPECT_EQ(grid->GetSortColumn(), 2);
    }
}

TEST_F(GridSelectionTest, SortingSurvivesEqualAndSelfContradictingComparisons)
{
    Build(1, 3, 1, 0);
    FillShuffled(grid, 120);
    std::vector<QString> before;
    for (int row = 1; row <= 120; ++row)
        before.push_back(grid->GetItemText(row, 1));

    // All equal: no row moves.
    ASSERT_TRUE(grid->SortItems([](CGridCellBase*, CGridCellBase*, intptr_t) { return 0; }, 1, true, 0));
    for (int row = 1; row <= 120; ++row)
        EXPECT_EQ(grid->GetItemText(row, 1), before[static_cast<size_t>(row - 1)]);

    // Answers at random: the sort ends, and every row is still there once.
    for (const bool ascending : {true, false})
    {
        // Answers of -1, 0 or 1 at random; the result cannot be predicted, so only the rows as a
        // set are checked.
        ASSERT_TRUE(grid->SortItems([](CGridCellBase*, CGridCellBase*, intptr_t)
                                    { return static_cast<int>(QRandomGenerator::global()->bounded(3)) - 1; },
                                    1, ascending, 0));
        std::vector<QString> after;
        for (int row = 1; row <= 120; ++row)
            after.push_back(grid->GetItemText(row, 1));
        std::sort(after.begin(), after.end());
        std::vector<QString> expected = before;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(after, expected);
    }

    // Column 3 is past the last of three columns.
    EXPECT_FALSE(grid->SortByText(3, true));
    // The last two arguments name the same row, and the call must refuse.
    EXPECT_FALSE(grid->SortRowRange(&CGridCtrl::CompareCellText, 1, true, 0, 5, 5));
    grid->SetRowCount(2);
    // One fixed row and one scrolling row leave nothing to sort.
    EXPECT_FALSE(grid->SortByText(1, true)); // one scrolling row
}

TEST(GridCompareCellText, ComparesUtf16CodeUnits)
{
    struct Case
    {
        QString a;
        QString b;
        int sign;
    } cases[] = {
        {"a", "b", -1},
        {"b", "a", 1},
        {"ab", "a", 1},
        {"", "", 0},
        {"B", "a", -1},
        // A surrogate pair sorts below U+FFFF by its code units.
        {QString::fromUtf16(u"\U00010000"), QString::fromUtf16(u"\uFFFF"), -1},
    };
    for (const Case& c : cases)
    {
        CGridCell a;
        CGridCell b;
        a.SetText(c.a);
        b.SetText(c.b);
        const int r = CGridCtrl::CompareCellText(&a, &b, 0);
        // Reduces any result to its sign, -1, 0 or 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a.toStdString() << " " << c.b.toStdString();
    }
    CGridCell a;
    a.SetText(QStringLiteral("x"));
    // A null second cell compares as equal.
    EXPECT_EQ(CGridCtrl::CompareCellText(&a, nullptr, 0), 0);
}

TEST_F(GridSelectionTest, AChangeInTheSortColumnRemovesTheSortArrow)
{
    Build(4, 3, 1, 0);
    grid->SetSortColumn(2);
    grid->SetItemText(1, 1, QStringLiteral("other column"));
    EXPECT_EQ(grid->GetSortColumn(), 2);
    // Data changed in the sort column drops the sort column and marks the cell and the grid
    // modified; the text change in column 1 did not.
    grid->SetItemData(2, 2, 5);
    EXPECT_EQ(grid->GetSortColumn(), -1);
    EXPECT_TRUE(grid->GetItemState(2, 2) & CELLSTATE_MODIFIED);
    EXPECT_TRUE(grid->GetModified());
}

namespace
{
class PickyCell : public CGridCell
{
public:
    // Refuses any text that holds an exclamation mark.
    bool ValidateEdit(const QString& text) override { return !text.contains(u'!'); }
};
} // namespace

TEST_F(GridSelectionTest, ReplaceCellTextAsksTheOwnerAndTheCell)
{
    Build(4, 3, 1, 0);
    grid->SetCellType(1, 2, &MakeGridCell<PickyCell>);
    for (int c = 0; c < 3; ++c)
        grid->SetItemText(1, c, QStringLiteral("old"));
    // Cell (1, 0) becomes read-only, so no notification is sent for it.
    grid->SetItemState(1, 0, grid->GetItemState(1, 0) | CELLSTATE_READONLY);
    grid->SetSortColumn(1);

    struct Case
    {
        int col;
        QString text;
        // Codes paired with the reply owner gives for them; -1 refuses.
        std::vector<std::pair<int, intptr_t>> replies;
        QString result;
        std::vector<int> codes;
    } cases[] = {
        {0, "new", {}, "old", {}},                                                               // read-only
        {1, "new", {{Notify::GRIDN_BEGINLABELEDIT, -1}}, "old", {Notify::GRIDN_BEGINLABELEDIT}}, // refused
        {1,
         "new",
         {{Notify::GRIDN_ENDLABELEDIT, -1}},
         "old",
         {Notify::GRIDN_BEGINLABELEDIT, Notify::GRIDN_ENDLABELEDIT}},
        {2, "new!", {}, "old", {Notify::GRIDN_BEGINLABELEDIT}}, // the cell refuses
        {1, "old", {}, "old", {Notify::GRIDN_BEGINLABELEDIT}},  // no change
        {1, "new", {}, "new", {Notify::GRIDN_BEGINLABELEDIT, Notify::GRIDN_ENDLABELEDIT}},
    };
    for (const Case& c : cases)
    {
        owner.Clear();
        owner.replies = c.replies;
        // The order required: read-only check, BEGINLABELEDIT, the cell's ValidateEdit, skip if
        // unchanged, then ENDLABELEDIT, whose refusal also keeps the old text.
        grid->ReplaceCellText(1, c.col, c.text);
        EXPECT_EQ(grid->GetItemText(1, c.col), c.result) << c.text.toStdString() << c.col;
        std::vector<int> codes;
        for (const Note& n : owner.Notes())
            codes.push_back(n.code);
        EXPECT_EQ(codes, c.codes) << c.text.toStdString() << c.col;
    }
    // The text that changed in the last case was in sort column 1, which clears it.
    EXPECT_EQ(grid->GetSortColumn(), -1);
}
