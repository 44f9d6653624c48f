/*
 * A Qt scroll area that holds a table of owned cells, with fixed header rows and columns, and
 * handles structure changes, item access, sizes, geometry and scrolling over it. Row heights live
 * in m_rowHeights with a running total in m_totalHeight and prefix sums in m_rowStarts that
 * RowStart builds lazily; StoreRowHeight keeps the total right and marks the sums stale from the
 * next row on. The first scrolling cell for the current scroll position is cached in m_topLeft and
 * recomputed after MarkTopLeftDirty, which every scroll, resize and structure change calls.
 * Selection counts follow every state change made through SetItemState or SetCell. A cell leaving
 * the grid goes through DiscardCell or ForgetPostDraw so the post-draw list never names it. Until
 * Create runs, the client rect is empty and notifications, invalidation and scroll-bar updates do
 * nothing.
 */
#include "grid/GridCtrl.h"

#include "grid/GridCell.h"
#include "grid/InPlaceEdit.h"
#include "platform/gui/BalloonTip.h"
#include "platform/gui/PainterCanvas.h"
#include "platform/gui/SystemLook.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <iterator>

using namespace Platform;

namespace
{
// Indices into m_defaultCells; GetDefaultCell picks one from a cell's fixed-row and fixed-column
// flags.
enum DefaultCellIndex
{
    kNormal = 0,
    kFixedCol = 1,
    kFixedRow = 2,
    kFixedBoth = 3,
};

// Guards the scroll-bar update against the resize it causes when it shows or hides a bar.
class ReentryGuard
{
public:
    // Only the guard that finds the flag clear counts as entered and sets it; a nested guard on
    // the same flag reports not entered and leaves the flag alone. For example, with the flag
    // false, the outer guard sets it and clears it on exit, while an inner guard built meanwhile
    // neither enters nor clears it.
    explicit ReentryGuard(bool& flag) : m_flag(flag), m_entered(!flag) { m_flag = true; }
    ~ReentryGuard()
    {
        // Clearing only from the guard that set the flag keeps an inner guard's exit from
        // reopening the outer one's section.
        if (m_entered)
            m_flag = false;
    }
    bool Entered() const { return m_entered; }

private:
    bool& m_flag;
    bool m_entered;
};
} // namespace

CGridCtrl::CGridCtrl(int rows, int cols, int fixedRows, int fixedCols)
{
    setObjectName(QString::fromLatin1(kWindowClass));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    // Both bars start hidden; UpdateScrollBars turns each one on only when the content overflows
    // the viewport.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // Mouse moves without a button pressed: dividers, cell hover and tooltips need them.
    viewport()->setMouseTracking(true);
    setAttribute(Qt::WA_InputMethodEnabled);
    // The auto-scroll timer's ticks are handled by OnAutoScrollTimer.
    connect(&m_autoScrollTimer, &QTimer::timeout, this, [this] { OnAutoScrollTimer(); });
    // Bar clicks and drags go through OnScrollAction, so the grid's own step rules choose the new
    // position instead of Qt's.
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { OnScrollAction(SB_HORZ, action); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { OnScrollAction(SB_VERT, action); });
    // Any change of a bar's value, including one Qt makes itself, invalidates the cached top-left
    // cell.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { MarkTopLeftDirty(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { MarkTopLeftDirty(); });

    // The system colours are remembered so that OnSysColorChange can tell which default colours
    // still follow the system and which were set by hand.
    m_sysWindowText = GetSysColor(COLOR_WINDOWTEXT);
    m_sysWindow = GetSysColor(COLOR_WINDOW);
    m_sysButtonFace = GetSysColor(COLOR_BTNFACE);
    m_sysButtonShadow = GetSysColor(COLOR_BTNSHADOW);
    m_wheelScrollLines = Platform::GetWheelScrollLines();

    // Four default cells, one for each DefaultCellIndex; they hold the look that cells of each
    // fixed kind fall back on.
    for (int i = 0; i < 4; ++i)
    {
        m_defaultCells[i] = std::make_unique<CGridDefaultCell>();
        CGridDefaultCell& cell = *m_defaultCells[i];
        cell.SetGrid(this);
        cell.SetTextClr(m_sysWindowText);
        cell.SetPrintTextClr(m_sysWindowText);
        // Only the normal cell gets the window background; the three fixed kinds get the button
        // face, on screen and in print alike.
        const ColorRef back = i == kNormal ? m_sysWindow : m_sysButtonFace;
        cell.SetBackClr(back);
        cell.SetPrintBackClr(back);
    }
    m_outsideColor = m_sysButtonShadow;

    // Rows come first, so that SetColumnCount fills the existing rows with cells; the fixed counts
    // come last, since SetFixedRowCount and SetFixedColumnCount grow the grid when asked for more
    // than it has.
    SetRowCount(rows);
    SetColumnCount(cols);
    SetFixedRowCount(fixedRows);
    SetFixedColumnCount(fixedCols);
}

CGridCtrl::~CGridCtrl()
{
    // Open editors report to the grid; none may do so while it is taken apart.
    for (CInPlaceEdit* editor : viewport()->findChildren<CInPlaceEdit*>())
    {
        // Detaching first keeps the editor from reporting to the grid while it is deleted.
        editor->Detach();
        delete editor;
    }
    m_autoScrollTimer.stop();
    m_tip.reset();
    // With m_created false, the scroll-bar updates, invalidations and notifications inside
    // DeleteAllItems return at once instead of touching a widget being torn down.
    m_created = false;
    DeleteAllItems();
}

bool CGridCtrl::Create(const QRect& rect, QWidget* parent, int id)
{
    setParent(parent);
    setGeometry(rect);
    m_id = id;
    m_created = true;
    // Every row height and column width is reset to the normal default cell's size here, replacing
    // any sizes set before Create.
    const int height = m_defaultCells[kNormal]->GetHeight();
    const int width = m_defaultCells[kNormal]->GetWidth();
    for (int row = 0; row < m_rowCount; ++row)
        StoreRowHeight(row, height);
    for (int& w : m_colWidths)
        w = width;
    // The balloon tip needs the viewport as its parent, so it is made only once the grid has a
    // parent and geometry.
    m_tip = std::make_unique<BalloonTip>(viewport());
    show();
    // Bars are first computed here: UpdateScrollBars returns early while m_created is false.
    UpdateScrollBars();
    return true;
}

Rect CGridCtrl::GetClientRect() const
{
    // The viewport's rectangle, which excludes the frame and scroll bars; empty before Create.
    if (!m_created)
        return {};
    const QSize size = viewport()->size();
    return {0, 0, size.width(), size.height()};
}

intptr_t CGridCtrl::SendMessageToParent(int row, int col, int code)
{
    if (!m_created)
        return 0;
    // The owner set on the grid wins; otherwise the parent widget is the target only if it
    // implements IGridNotifyTarget. Without either, or before Create, the result is 0.
    IGridNotifyTarget* target = m_owner ? m_owner : dynamic_cast<IGridNotifyTarget*>(parentWidget());
    if (!target)
        return 0;
    GRIDNOTIFY notify;
    notify.hwndFrom = this;
    notify.idFrom = m_id;
    notify.code = code;
    notify.row = row;
    notify.column = col;
    return target->OnGridNotify(notify);
}

// ---------------------------------------------------------------------------------------
// Cells

CGridCellBase* CGridCtrl::GetCell(int row, int col) const
{
    // Returns null for any position outside the grid, and also for a column beyond the row's own
    // length.
    if (!InRange(row, col))
        return nullptr;
    const Row& cells = m_rows[static_cast<size_t>(row)];
    if (static_cast<size_t>(col) >= cells.size())
        return nullptr;
    return cells[static_cast<size_t>(col)].get();
}

bool CGridCtrl::SetCell(int row, int col, std::unique_ptr<CGridCellBase>& cell)
{
    // The target slot must exist, though it may hold null.
    if (!InRange(row, col) || static_cast<size_t>(col) >= m_rows[static_cast<size_t>(row)].size())
        return false;
    // The coordinates are set before the swap so the cell is already correct once it is visible in
    // the grid.
    if (cell)
        cell->SetCoords(row, col);
    // After the swap `cell` holds the previous occupant, and the caller owns it from here on.
    std::swap(m_rows[static_cast<size_t>(row)][static_cast<size_t>(col)], cell);
    // The selection count follows the cells' bits through the swap.
    const CGridCellBase* now = GetCell(row, col);
    // `was` is the old occupant's selected bit and `now` the new one's, so the counts change only
    // when the two differ; a null on either side counts as not selected.
    CountSelection(row, col, cell && cell->IsSelected(), now && now->IsSelected());
    // The previous occupant leaves the grid: it must not be called after the next paint.
    if (cell)
        ForgetPostDraw(cell.get());
    return true;
}

bool CGridCtrl::SetCellType(int row, int col, GridCellFactory factory)
{
    // The new cell takes the old one's attributes through CGridCellBase::operator=, then replaces
    // it; the old cell is destroyed once DiscardCell takes it. On any false return the old cell
    // stays in place.
    CGridCellBase* old = GetCell(row, col);
    if (!old || !factory)
        return false;
    std::unique_ptr<CGridCellBase> cell = factory();
    if (!cell)
        return false;
    *cell = *old;
    if (!SetCell(row, col, cell))
        return false;
    DiscardCell(std::move(cell));
    return true;
}

std::unique_ptr<CGridCellBase> CGridCtrl::CreateCell(int row, int col)
{
    std::unique_ptr<CGridCellBase> cell;
    // The chooser may give no factory, or a factory that makes nothing; either way a plain
    // CGridCell is used.
    if (m_cellChooser)
        if (const GridCellFactory factory = m_cellChooser(row, col))
            cell = factory();
    if (!cell)
        cell = std::make_unique<CGridCell>();
    cell->SetGrid(this);
    cell->SetCoords(row, col);
    uint32_t state = 0;
    // The fixed flags come from the fixed counts at the moment of creation: with one fixed row and
    // one fixed column, cell (0, 3) gets FIXED|FIXEDROW and cell (0, 0) gets
    // FIXED|FIXEDROW|FIXEDCOL.
    if (col >= 0 && col < m_fixedCols)
        state |= CELLSTATE_FIXED | CELLSTATE_FIXEDCOL;
    if (row >= 0 && row < m_fixedRows)
        state |= CELLSTATE_FIXED | CELLSTATE_FIXEDROW;
    cell->SetState(state);
    // A new cell takes its text format from the default cell of its kind.
    if (const CGridDefaultCell* def = cell->GetDefaultCell())
        cell->SetFormat(def->GetFormat());
    return cell;
}

void CGridCtrl::DestroyCell(int row, int col)
{
    CGridCellBase* cell = GetCell(row, col);
    if (!cell)
        return;
    // An open editor of the cell has nothing left to report to.
    if (auto* editor = qobject_cast<CInPlaceEdit*>(cell->GetEditWnd()))
    {
        // The editor is cut loose before it closes so that closing does not report back to a cell
        // about to be destroyed.
        editor->Detach();
        editor->close();
    }
    // Through SetItemState, so that the count of selected cells stays right.
    SetItemState(row, col, 0);
    // The slot is left null; the cell itself is destroyed when DiscardCell's parameter goes out of
    // scope.
    DiscardCell(std::move(m_rows[static_cast<size_t>(row)][static_cast<size_t>(col)]));
}

void CGridCtrl::DiscardCell(std::unique_ptr<CGridCellBase> cell)
{
    // Taking the cell by value means it is destroyed on return, after it has been dropped from the
    // post-draw lists.
    if (cell)
        ForgetPostDraw(cell.get());
}

void CGridCtrl::ForgetPostDraw(const CGridCellBase* cell)
{
    // Every listing of the cell goes, not just the first.
    std::erase(m_postDraw, cell);
    // A walk over the post-draw list in progress gets null entries instead of erasures, so its
    // length and positions stay as they were while it runs.
    if (m_postDrawWalk)
        std::replace(m_postDrawWalk->begin(), m_postDrawWalk->end(), const_cast<CGridCellBase*>(cell),
                     static_cast<CGridCellBase*>(nullptr));
}

CGridDefaultCell* CGridCtrl::GetDefaultCell(bool fixedRow, bool fixedCol) const
{
    if (fixedRow && fixedCol)
        return m_defaultCells[kFixedBoth].get();
    if (fixedRow)
        return m_defaultCells[kFixedRow].get();
    if (fixedCol)
        return m_defaultCells[kFixedCol].get();
    return m_defaultCells[kNormal].get();
}

// ---------------------------------------------------------------------------------------
// Structure

bool CGridCtrl::SetRowCount(int rows)
{
    if (rows < 0)
        return false;
    // Same count: nothing changes, and the sort column, bars and paint are left as they are.
    if (rows == m_rowCount)
        return true;
    MarkTopLeftDirty();
    // Fixed rows cannot outnumber the rows that remain.
    m_fixedRows = std::min(rows, m_fixedRows);
    // Editors of rows that go have nothing left to report to.
    CancelEditing(rows);
    if (m_focusCell.row >= rows)
        SetFocusCell({-1, -1});

    if (rows < m_rowCount)
    {
        for (int row = rows; row < m_rowCount; ++row)
            for (int col = 0; col < m_colCount; ++col)
            {
                // Without row keeping, removed cells are destroyed; with it, they are emptied of
                // selection, merge span and post-draw listing but kept for reuse.
                if (!m_keepRemovedRows)
                {
                    DestroyCell(row, col);
                    continue;
                }
                CGridCellBase* cell = GetCell(row, col);
                if (!cell)
                    continue;
                // Through SetItemState, so that the count of selected cells stays right.
                SetItemState(row, col, 0);
                cell->SetMergeRange(-1, -1);
                ForgetPostDraw(cell);
            }
        // Heights go to 0 through StoreRowHeight first, so m_totalHeight loses them before the
        // vectors shrink.
        for (int row = rows; row < m_rowCount; ++row)
            StoreRowHeight(row, 0);
        // Rows are pushed from the last down, so the back of m_keptRows holds the lowest removed
        // row. Shrinking from 10 to 7 pushes rows 9, 8, 7; growing to 8 later pops row 7's cells
        // back into place.
        if (m_keepRemovedRows)
            for (int row = m_rowCount - 1; row >= rows; --row)
                m_keptRows.push_back(std::move(m_rows[static_cast<size_t>(row)]));
        m_rows.resize(static_cast<size_t>(rows));
        m_rowHeights.resize(static_cast<size_t>(rows));
        RowHeightsChangedFrom(rows);
        m_rowCount = rows;
        ForgetCellsBeyond(m_rowCount, m_colCount);
    }
    else
    {
        // New rows all get the normal default cell's height.
        const int height = m_defaultCells[kNormal]->GetHeight();
        m_rows.reserve(static_cast<size_t>(rows));
        m_rowHeights.reserve(static_cast<size_t>(rows));
        while (m_rowCount < rows)
        {
            const int row = m_rowCount;
            const bool kept = !m_keptRows.empty();
            // A kept row is reused when one is there; otherwise an empty row of the current width
            // is made and its cells created below.
            Row cells = kept ? std::move(m_keptRows.back()) : Row(static_cast<size_t>(m_colCount));
            if (kept)
                m_keptRows.pop_back();
            // The height is pushed rather than stored, so the running total is added to by hand on
            // the line after next.
            m_rowHeights.push_back(height);
            RowHeightsChangedFrom(row);
            m_totalHeight += height;
            m_rows.push_back(std::move(cells));
            ++m_rowCount;
            for (int col = 0; col < m_colCount; ++col)
            {
                auto& cell = m_rows[static_cast<size_t>(row)][static_cast<size_t>(col)];
                // Reused cells only need their new coordinates; empty slots get fresh cells.
                if (cell)
                    cell->SetCoords(row, col);
                else
                    cell = CreateCell(row, col);
            }
        }
    }
    // Any row-count change drops the sort column.
    SetSortColumn(-1);
    UpdateScrollBars();
    if (m_allowDraw)
        InvalidateAll();
    return true;
}

// Builds rows ahead of need into the kept pool so that a later SetRowCount can take them instead
// of creating cells then. Does nothing unless rows are kept or when the rows present plus those
// kept already reach `rows`.
bool CGridCtrl::MakeRowsAhead(int rows, int most)
{
    const int held = m_rowCount + static_cast<int>(m_keptRows.size());
    if (!m_keepRemovedRows || rows <= held)
        return true;
    // At most `most` rows are made per call, but at least one. With 100 rows present, none kept,
    // rows 150 and most 20: end is 120 and rows 100 to 119 are made; the result is false because
    // 150 is not yet reached.
    const int end = std::min(rows, held + std::max(1, most));
    // The kept rows come back last first: the highest row goes to the front.
    std::vector<Row> made;
    made.reserve(static_cast<size_t>(end - held));
    // Made from the highest row down, then put at the front of the pool, so the pool still runs
    // from highest at the front to lowest at the back, the order SetRowCount pops in.
    for (int row = end - 1; row >= held; --row)
    {
        Row cells(static_cast<size_t>(m_colCount));
        for (int col = 0; col < m_colCount; ++col)
            cells[static_cast<size_t>(col)] = CreateCell(row, col);
        made.push_back(std::move(cells));
    }
    m_keptRows.insert(m_keptRows.begin(), std::make_move_iterator(made.begin()),
                      std::make_move_iterator(made.end()));
    return end >= rows;
}

void CGridCtrl::SetKeepRemovedRows(bool keep)
{
    m_keepRemovedRows = keep;
    // Turning keeping off frees the kept rows at once.
    if (!keep)
        m_keptRows.clear();
}

bool CGridCtrl::SetColumnCount(int cols)
{
    if (cols < 0)
        return false;
    if (cols == m_colCount)
        return true;
    MarkTopLeftDirty();
    // Fixed columns cannot outnumber the columns that remain.
    m_fixedCols = std::min(cols, m_fixedCols);
    if (m_focusCell.col >= cols)
        SetFocusCell({-1, -1});

    if (cols < m_colCount)
    {
        for (int row = 0; row < m_rowCount; ++row)
            for (int col = cols; col < m_colCount; ++col)
                DestroyCell(row, col);
    }
    // Kept rows have the old width, so they are dropped on any column change.
    m_keptRows.clear();
    const int oldCount = m_colCount;
    // New columns take the fixed-column default cell's width.
    m_colWidths.resize(static_cast<size_t>(cols), m_defaultCells[kFixedCol]->GetWidth());
    // Per-column selection counts start at 0 for new columns.
    m_selectedInColumn.resize(static_cast<size_t>(cols), 0);
    for (Row& cells : m_rows)
        cells.resize(static_cast<size_t>(cols));
    m_colCount = cols;
    ForgetCellsBeyond(m_rowCount, m_colCount);
    // Cells are created only after m_colCount is set, for the columns added to every existing row.
    for (int row = 0; row < m_rowCount; ++row)
        for (int col = oldCount; col < cols; ++col)
            m_rows[static_cast<size_t>(row)][static_cast<size_t>(col)] = CreateCell(row, col);
    SetSortColumn(-1);
    UpdateScrollBars();
    if (m_allowDraw)
        InvalidateAll();
    return true;
}

bool CGridCtrl::SetFixedRowCount(int fixedRows)
{
    if (fixedRows < 0)
        return false;
    if (fixedRows == m_fixedRows)
        return true;
    // The selection and focus are cleared first: cells are about to change between fixed and
    // ordinary.
    SetSelectedRange(-1, -1, -1, -1);
    SetFocusCell({-1, -1});
    MarkTopLeftDirty();
    // More fixed rows than rows grows the grid to that many rows first.
    if (fixedRows > m_rowCount && !SetRowCount(fixedRows))
        return false;
    // Called while m_fixedRows still holds the old count; ChangeFixedBand reads the other band's
    // count only.
    ChangeFixedBand(true, m_fixedRows, fixedRows);
    m_fixedRows = fixedRows;
    if (m_allowDraw)
        InvalidateAll();
    return true;
}

bool CGridCtrl::SetFixedColumnCount(int fixedCols)
{
    if (fixedCols < 0)
        return false;
    if (fixedCols == m_fixedCols)
        return true;
    // Here the columns grow before the selection is cleared, unlike the rows.
    if (fixedCols > m_colCount && !SetColumnCount(fixedCols))
        return false;
    SetSelectedRange(-1, -1, -1, -1);
    SetFocusCell({-1, -1});
    MarkTopLeftDirty();
    ChangeFixedBand(false, m_fixedCols, fixedCols);
    m_fixedCols = fixedCols;
    if (m_allowDraw)
        InvalidateAll();
    return true;
}

void CGridCtrl::ChangeFixedBand(bool rows, int oldCount, int newCount)
{
    // The band runs along rows or columns; `across` walks the other dimension.
    const int acrossCount = rows ? m_colCount : m_rowCount;
    // The band's own flag; FIXED is shared with the other band and is cleared only when neither
    // band holds the cell.
    const uint32_t bandBit = rows ? CELLSTATE_FIXEDROW : CELLSTATE_FIXEDCOL;
    auto at = [rows](int along, int across) {
        return rows ? CGridCellPos{along, across} : CGridCellPos{across, along};
    };

    // Rows or columns joining the band get FIXED and the band's flag added to whatever state they
    // had.
    for (int along = oldCount; along < newCount; ++along)
    {
        for (int across = 0; across < acrossCount; ++across)
        {
            const CGridCellPos p = at(along, across);
            SetItemState(p.row, p.col, GetItemState(p.row, p.col) | CELLSTATE_FIXED | bandBit);
            // Fixed cells are drawn in their default cell's colours; white means "none" in print.
            if (CGridCellBase* cell = GetCell(p.row, p.col))
            {
                cell->SetTextClr(0xFFFFFF);
                cell->SetBackClr(0xFFFFFF);
            }
        }
    }
    // Rows or columns leaving the band. With fixed rows going from 2 to 1 and one fixed column,
    // cell (1, 0) keeps FIXED and FIXEDCOL and loses FIXEDROW, while cell (1, 3) loses both and
    // takes the normal colours.
    for (int along = newCount; along < oldCount; ++along)
    {
        for (int across = 0; across < acrossCount; ++across)
        {
            const CGridCellPos p = at(along, across);
            CGridCellBase* cell = GetCell(p.row, p.col);
            if (!cell)
                continue;
            // Still fixed through the other band: only this band's bit goes.
            if (across < (rows ? m_fixedCols : m_fixedRows))
            {
                SetItemState(p.row, p.col, cell->GetState() & ~bandBit);
                continue;
            }
            SetItemState(p.row, p.col, cell->GetState() & ~(CELLSTATE_FIXED | bandBit));
            // A cell that becomes an ordinary one shows its own colours: give it the normal
            // colours rather than white text on white.
            const CGridDefaultCell* def = m_defaultCells[kNormal].get();
            cell->SetTextClr(def->GetTextClr());
            cell->SetBackClr(def->GetBackClr());
        }
    }
}

int CGridCtrl::InsertRow(const QString& heading, int row)
{
    // A given position must lie between the fixed rows and the row count; any negative row
    // appends.
    if (row >= 0 && (row < m_fixedRows || row > m_rowCount))
        return -1;
    MarkTopLeftDirty();
    // Editing is cancelled only for an insertion in the middle, where cells move under an open
    // editor.
    if (!(row < 0 || row == m_rowCount))
        CancelEditing();
    // A grid with no columns gets one, so the new row has a column 0 for its heading.
    if (m_colCount == 0)
        SetColumnCount(1);
    const bool append = row < 0 || row == m_rowCount;
    const int index = append ? m_rowCount : row;
    // The height goes in as 0 so that StoreRowHeight, which adds the difference to the total,
    // keeps m_totalHeight right.
    m_rowHeights.insert(m_rowHeights.begin() + index, 0);
    RowHeightsChangedFrom(index);
    m_rows.insert(m_rows.begin() + index, Row(static_cast<size_t>(m_colCount)));
    ++m_rowCount;
    for (int col = 0; col < m_colCount; ++col)
        m_rows[static_cast<size_t>(index)][static_cast<size_t>(col)] = CreateCell(index, col);

    if (!heading.isEmpty())
    {
        SetItemText(index, 0, heading);
        CGridCellBase* cell = GetCell(index, 0);
        // With a heading, the row is as tall as the heading's text extent, never negative;
        // otherwise it takes the fixed-row default cell's height.
        StoreRowHeight(index, std::max(0, cell->GetTextExtent(heading, nullptr).cy));
    }
    else
    {
        StoreRowHeight(index, m_defaultCells[kFixedRow]->GetHeight());
    }
    // The focused cell moved down with its row, including the row that was at the index.
    if (m_focusCell.row >= 0 && m_focusCell.row >= index)
        m_focusCell.row++;
    // The selection bounds shift down like the focus; bounds above the insertion stay.
    if (m_selectionBounds.IsValid())
    {
        if (m_selectionBounds.minRow >= index)
            m_selectionBounds.minRow++;
        if (m_selectionBounds.maxRow >= index)
            m_selectionBounds.maxRow++;
    }
    // The new row and every row below it get their current coordinates.
    UpdateColumnCoords(index);
    UpdateScrollBars();
    SetSortColumn(-1);
    return index;
}

void CGridCtrl::UpdateColumnCoords(int fromRow)
{
    for (int row = fromRow; row < m_rowCount; ++row)
        for (int col = 0; col < m_colCount; ++col)
            if (CGridCellBase* cell = GetCell(row, col))
                cell->SetCoords(row, col);
}

bool CGridCtrl::DeleteAllItems()
{
    // Editors are cancelled and the post-draw lists emptied before any cell is destroyed, so
    // nothing reports to or calls a cell that is gone.
    CancelEditing();
    m_postDraw.clear();
    if (m_postDrawWalk)
        std::fill(m_postDrawWalk->begin(), m_postDrawWalk->end(), nullptr);
    // Clearing the selection through SetSelectedRange leaves the selection counts at zero before
    // the cells go.
    SetSelectedRange(-1, -1, -1, -1);
    SetFocusCell({-1, -1});
    for (int row = 0; row < m_rowCount; ++row)
        for (int col = 0; col < m_colCount; ++col)
            DestroyCell(row, col);
    m_rowHeights.clear();
    RowHeightsChangedFrom(0);
    m_totalHeight = 0;
    m_colWidths.clear();
    m_rows.clear();
    m_keptRows.clear();
    m_focusCell = {-1, -1};
    // The fixed counts go to zero too; a later SetRowCount starts from an empty grid.
    m_rowCount = m_colCount = m_fixedRows = m_fixedCols = 0;
    m_lastDrawn = {};
    MarkTopLeftDirty();
    UpdateScrollBars();
    SetSortColumn(-1);
    return true;
}

bool CGridCtrl::MergeColumns(int row, int first, int last)
{
    // Each cell in the range records the whole span; cells outside the grid are skipped and the
    // result is always true.
    for (int col = first; col <= last; ++col)
        if (CGridCellBase* cell = GetCell(row, col))
            cell->SetMergeRange(first, last);
    return true;
}

// ---------------------------------------------------------------------------------------
// Items

bool CGridCtrl::SetItemText(int row, int col, const QString& text)
{
    CGridCellBase* cell = GetCell(row, col);
    if (!cell)
        return false;
    // Setting text also marks the cell modified.
    cell->SetText(text);
    MarkCellModified(row, col);
    return true;
}

QString CGridCtrl::GetItemText(int row, int col) const
{
    const CGridCellBase* cell = GetCell(row, col);
    return cell ? cell->GetText() : QString();
}

bool CGridCtrl::SetItemData(int row, int col, intptr_t data)
{
    CGridCellBase* cell = GetCell(row, col);
    if (!cell)
        return false;
    cell->SetData(data);
    MarkCellModified(row, col);
    return true;
}

intptr_t CGridCtrl::GetItemData(int row, int col) const
{
    const CGridCellBase* cell = GetCell(row, col);
    return cell ? cell->GetData() : 0;
}

bool CGridCtrl::SetItemState(int row, int col, uint32_t state)
{
    CGridCellBase* cell = GetCell(row, col);
    if (!cell)
        return false;
    // The count is updated before the state is replaced, while the cell still shows its old
    // selected bit. The whole state is replaced, not merged.
    CountSelection(row, col, cell->IsSelected(), state & CELLSTATE_SELECTED);
    cell->SetState(state);
    return true;
}

void CGridCtrl::CountSelection(int row, int col, bool was, bool now)
{
    // Columns outside the per-column count vector are counted only in the total.
    int* inColumn =
        col >= 0 && size_t(col) < m_selectedInColumn.size() ? &m_selectedInColumn[size_t(col)] : nullptr;
    if (was && !now)
    {
        // Both counts stop at 0 rather than going negative.
        m_selectedCount = std::max(0, m_selectedCount - 1);
        if (inColumn)
            *inColumn = std::max(0, *inColumn - 1);
    }
    else if (now && !was)
    {
        ++m_selectedCount;
        if (inColumn)
            ++*inColumn;
        // Selecting widens the bounds to include the cell; deselecting does not narrow them. From
        // no bounds (-1), selecting (3, 2) gives 3..3 by 2..2, and then selecting (5, 0) gives
        // rows 3..5 and columns 0..2.
        CGridCellRect& b = m_selectionBounds;
        b.minRow = b.minRow < 0 ? row : std::min(b.minRow, row);
        b.minCol = b.minCol < 0 ? col : std::min(b.minCol, col);
        b.maxRow = b.maxRow < 0 ? row : std::max(b.maxRow, row);
        b.maxCol = b.maxCol < 0 ? col : std::max(b.maxCol, col);
    }
}

uint32_t CGridCtrl::GetItemState(int row, int col) const
{
    const CGridCellBase* cell = GetCell(row, col);
    return cell ? cell->GetState() : 0;
}

bool CGridCtrl::SetItemFormat(int row, int col, unsigned format)
{
    CGridCellBase* cell = GetCell(row, col);
    if (!cell)
        return false;
    cell->SetFormat(format);
    return true;
}

unsigned CGridCtrl::GetItemFormat(int row, int col) const
{
    const CGridCellBase* cell = GetCell(row, col);
    return cell ? cell->GetFormat() : 0;
}

bool CGridCtrl::SetItemBkColour(int row, int col, ColorRef color)
{
    CGridCellBase* cell = GetCell(row, col);
    if (!cell)
        return false;
    cell->SetBackClr(color);
    return true;
}

// ---------------------------------------------------------------------------------------
// Sizes

int CGridCtrl::GetRowHeight(int row) const
{
    // -1 for a row outside the grid.
    if (row < 0 || row >= m_rowCount)
        return -1;
    return m_rowHeights[static_cast<size_t>(row)];
}

bool CGridCtrl::SetRowHeight(int row, int height)
{
    if (row < 0 || row >= m_rowCount || height < 0)
        return false;
    // No repaint here; only the bars and the cached top-left cell are brought up to date.
    StoreRowHeight(row, height);
    UpdateScrollBars();
    return true;
}

bool CGridCtrl::CorrectRowHeight(int row, int height)
{
    // For a row whose height is corrected: rows above the view shift the scroll position so that
    // what is in sight stays put.
    return ChangeRowHeightInView(row, height, true);
}

bool CGridCtrl::AnimateRowHeight(int row, int height)
{
    // For a row that opens or closes step by step: only the end-of-rows case moves the view.
    return ChangeRowHeightInView(row, height, false);
}

bool CGridCtrl::ChangeRowHeightInView(int row, int height, bool correction)
{
    if (row < 0 || row >= m_rowCount || height < 0)
        return false;
    const int old = m_rowHeights[static_cast<size_t>(row)];
    if (old == height)
        return true;
    const QScrollBar* bar = verticalScrollBar();
    const int pos = GetScrollPosition(SB_VERT);
    // Drawing suspended, the bars are not kept: the caller sets the view itself.
    const bool bars = m_allowDraw && m_created;
    // Whether the view sits at the end of the rows is judged before the height changes, while the
    // old maximum still applies.
    const bool atEnd = bars && pos > 0 && pos >= bar->maximum();
    // Only scrolling rows above the top row count; their change would otherwise move every row in
    // sight.
    const bool above = correction && bars && row >= m_fixedRows && row < GetTopLeftScrollingCell().row;
    StoreRowHeight(row, height);
    UpdateScrollBars();
    if (atEnd)
    {
        long long wanted = bar->maximum();
        // An animated row at the end normally keeps the view at the new maximum, but its group's
        // first row is not pushed above the top. With the group starting 1200 pixels into the
        // scrolling rows, the view at 1100 and a new maximum of 1500, the view moves to 1200, with
        // the group's first row at the top.
        if (!correction)
        {
            // A row growing at the end of the rows pushes its group's first row, when
            // shown, no further than the top: a row opened there is seen from its start.
            const int first = m_owner ? std::clamp(m_owner->GroupStartOfRow(row), m_fixedRows, row) : row;
            const long long start = RowStart(first) - RowStart(m_fixedRows);
            if (start + m_rowHeights[static_cast<size_t>(first)] > pos)
                wanted = std::min<long long>(wanted, std::max<long long>(start, pos));
        }
        SetScrollPosition(SB_VERT, int(wanted));
    }
    else if (above)
        SetScrollPosition(SB_VERT, pos + height - old);
    if (bars)
        InvalidateAll();
    return true;
}

bool CGridCtrl::PrepareRowRange(int first, int last)
{
    // Also false when no owner is set, for an empty range, or when called from inside an owner's
    // PrepareRows.
    if (!m_owner || m_preparingRows || first > last)
        return false;
    // The owner may change heights while preparing, which can come back here; the guard makes such
    // a nested call return false.
    ReentryGuard guard(m_preparingRows);
    return m_owner->PrepareRows(first, last);
}

bool CGridCtrl::PrepareRowsInView()
{
    if (!m_owner || !m_allowDraw || !m_created)
        return false;
    // Each round measures rows not measured before, or ends: heights that change bring
    // other rows into view (a view at the end comes up to show the last row whole). The
    // bound only keeps an owner whose heights never settle from holding the paint.
    bool changed = false;
    for (int round = 0; round < 16; ++round)
    {
        // Heights changed in the last round may have moved the view, so the top-left cell is
        // worked out again each round.
        MarkTopLeftDirty();
        const CGridCellRect visible = GetVisibleScrollingRange();
        if (visible.minRow < m_fixedRows || visible.maxRow < visible.minRow)
            break;
        // The loop ends once the owner has nothing to prepare for the rows in view.
        if (!PrepareRowRange(visible.minRow, visible.maxRow))
            break;
        changed = true;
    }
    return changed;
}

int CGridCtrl::GetColumnWidth(int col, int row) const
{
    if (col < 0 || col >= m_colCount)
        return -1;
    // Without a row, or for an unmerged cell, the plain column width. Inside a span, the first
    // column answers with the span's width and the others with -1.
    const CGridCellBase* cell = row >= 0 ? GetCell(row, col) : nullptr;
    if (!cell || !cell->IsMerged())
        return m_colWidths[static_cast<size_t>(col)];
    if (col != cell->GetMergeFirst())
        return -1;
    return GetSpanWidth(col, row);
}

bool CGridCtrl::SetColumnWidth(int col, int width)
{
    if (col < 0 || col >= m_colCount || width < 0)
        return false;
    m_colWidths[static_cast<size_t>(col)] = width;
    UpdateScrollBars();
    return true;
}

int CGridCtrl::GetSpanWidth(int col, int row) const
{
    if (col < 0 || col >= m_colCount)
        return -1;
    const CGridCellBase* cell = row >= 0 ? GetCell(row, col) : nullptr;
    if (!cell || !cell->IsMerged())
        return m_colWidths[static_cast<size_t>(col)];
    int width = 0;
    // The sum stops at the last column even if the span names more. A span of columns 1 to 3 with
    // widths 40, 50 and 60 gives 150.
    for (int c = col; c <= std::min(cell->GetMergeLast(), m_colCount - 1); ++c)
        width += m_colWidths[static_cast<size_t>(c)];
    return width;
}

long long CGridCtrl::GetVirtualWidth() const
{
    long long sum = 0;
    for (int w : m_colWidths)
        sum += w;
    return sum;
}

long long CGridCtrl::GetVirtualHeight() const
{
    return m_totalHeight;
}

void CGridCtrl::StoreRowHeight(int row, int height)
{
    int& stored = m_rowHeights[static_cast<size_t>(row)];
    // The total follows by the difference: storing 30 where 20 was adds 10.
    m_totalHeight += height - stored;
    stored = height;
    // Row starts up to and including this row stay valid; later ones depend on the new height.
    RowHeightsChangedFrom(row + 1);
}

long long CGridCtrl::RowStart(int row)
{
    // When the row count has changed, the sums are rebuilt from scratch.
    if (m_rowStarts.size() != m_rowHeights.size() + 1)
    {
        m_rowStarts.assign(m_rowHeights.size() + 1, 0);
        m_rowStartsValid = 0;
    }
    // The row is clamped to 0..count, so RowStart(count) is the height of all rows together.
    row = std::clamp(row, 0, static_cast<int>(m_rowHeights.size()));
    // Sums are filled only up to the row asked for. With heights 20, 30 and 25, RowStart(2) fills
    // starts 20 and 50 and returns 50.
    for (; m_rowStartsValid < row; ++m_rowStartsValid)
    {
        const size_t i = static_cast<size_t>(m_rowStartsValid);
        m_rowStarts[i + 1] = m_rowStarts[i] + m_rowHeights[i];
    }
    return m_rowStarts[static_cast<size_t>(row)];
}

int CGridCtrl::GetFixedRowHeight() const
{
    int sum = 0;
    for (int row = 0; row < m_fixedRows; ++row)
        sum += m_rowHeights[static_cast<size_t>(row)];
    return sum;
}

int CGridCtrl::GetFixedColumnWidth() const
{
    int sum = 0;
    for (int col = 0; col < m_fixedCols; ++col)
        sum += m_colWidths[static_cast<size_t>(col)];
    return sum;
}

bool CGridCtrl::AutoSizeColumn(int col, int style)
{
    // A column of zero width is left as it is.
    if (col < 0 || col >= m_colCount || m_colWidths[static_cast<size_t>(col)] <= 0)
        return false;
    // Style bit 1 measures the fixed rows and bit 2 the other rows; 0 means both.
    if (style == 0)
        style = 3;
    const int first = (style & 1) ? 0 : m_fixedRows;
    const int last = (style & 2) ? m_rowCount - 1 : m_fixedRows - 1;
    Canvas* dc = GetMeasureCanvas();
    // No measuring canvas, before Create or while text cannot be measured, means no change.
    if (!dc)
        return false;
    int width = 0;
    for (int row = first; row <= last; ++row)
    {
        CGridCellBase* cell = GetCell(row, col);
        if (!cell)
            continue;
        int w;
        if (cell->IsMerged())
        {
            // A merged cell is measured through its span's first cell.
            CGridCellBase* firstCell = GetCell(row, cell->GetMergeFirst());
            if (!firstCell)
                continue;
            w = firstCell->GetCellExtent(dc).cx;
            // A wide span shares its width among its columns; a span of one column has
            // nothing to share it with.
            const int columns = cell->GetMergeLast() - cell->GetMergeFirst();
            if (w > 100 && columns > 0)
                w = (w - 28) / columns;
        }
        else
        {
            w = cell->GetCellExtent(dc).cx;
        }
        width = std::max(width, w);
    }
    m_colWidths[static_cast<size_t>(col)] = width;
    UpdateScrollBars();
    return true;
}

bool CGridCtrl::AutoSizeRow(int row)
{
    // A row of zero height is left as it is.
    if (row < 0 || row >= m_rowCount || m_rowHeights[static_cast<size_t>(row)] <= 0)
        return false;
    // The canvas may be null here; the cells measure without one.
    Canvas* dc = GetMeasureCanvas();
    int height = 0;
    for (int col = 0; col < m_colCount; ++col)
        if (CGridCellBase* cell = GetCell(row, col))
            height = std::max(height, cell->GetCellExtent(dc).cy);
    StoreRowHeight(row, height);
    UpdateScrollBars();
    return true;
}

// ---------------------------------------------------------------------------------------
// Geometry. Positions along a row are sums of the plain column widths: a span covers
// exactly its columns, so this places every column where the span-aware widths draw it,
// also when a span's first column has scrolled out of view.

CGridCellPos CGridCtrl::GetTopLeftScrollingCell()
{
    // The cached cell is used until something marks it dirty, which sets a negative coordinate.
    if (m_topLeft.row >= 0 && m_topLeft.col >= 0)
        return m_topLeft;

    int col = m_fixedCols;
    const int hpos = GetScrollPosition(SB_HORZ);
    // The first scrolling column that starts at or beyond the position, so columns move in whole
    // steps. With widths 50, 60 and 70 and position 55, the sums reach 50 and then 110, giving the
    // third of these columns; the last column is the furthest it goes.
    if (hpos > 0)
    {
        int sum = 0;
        while (col < m_colCount - 1 && sum < hpos)
            sum += m_colWidths[static_cast<size_t>(col++)];
    }

    // The top row by the rows' starts, found by halving: a scroll step must not cost a
    // walk over tens of thousands of rows.
    int row = m_fixedRows;
    const int vpos = GetScrollPosition(SB_VERT);
    // The offset stays 0 except when scrolling by pixels lands inside a row.
    m_topRowOffset = 0;
    if (vpos > 0 && m_rowCount - 1 > m_fixedRows)
    {
        // Fills every row start so the searches below see them all.
        RowStart(m_rowCount);
        const long long base = m_rowStarts[static_cast<size_t>(m_fixedRows)];
        const long long target = base + vpos;
        const auto first = m_rowStarts.begin();
        if (m_scrollByRows)
        {
            // The first row that starts at or below the position.
            row = static_cast<int>(std::lower_bound(first + m_fixedRows, first + (m_rowCount - 1), target) -
                                   first);
        }
        else
        {
            // The row the position lies in (it may start above it).
            row = static_cast<int>(std::upper_bound(first + m_fixedRows + 1, first + m_rowCount, target) -
                                   first) -
                  1;
            // The part of the top row scrolled above the view, 0 or negative. With a 20-pixel
            // fixed row and three rows of 30, position 40 gives target 60: scrolling by pixels
            // finds the row starting at 50, with offset -10; scrolling by rows finds the first row
            // starting at or below 60, here the last.
            m_topRowOffset =
                static_cast<int>(std::min<long long>(0, m_rowStarts[static_cast<size_t>(row)] - target));
        }
    }
    m_topLeft = {row, col};
    return m_topLeft;
}

int CGridCtrl::GetTopRowOffset()
{
    // Brings the cache and the offset up to date before reading the offset.
    GetTopLeftScrollingCell();
    return m_topRowOffset;
}

CGridCellRect CGridCtrl::GetVisibleScrollingRange(Rect* rect)
{
    const CGridCellPos topLeft = GetTopLeftScrollingCell();
    const Rect client = GetClientRect();

    // Rows are added up from the bottom of the fixed rows, with the top row's hidden part
    // subtracted, until the client bottom is reached; the last row counted may be only partly
    // visible.
    int bottom = GetFixedRowHeight() + m_topRowOffset;
    int maxRow = topLeft.row;
    for (int row = topLeft.row; row < m_rowCount; ++row)
    {
        bottom += m_rowHeights[static_cast<size_t>(row)];
        maxRow = row;
        if (bottom >= client.bottom)
            break;
    }
    int right = GetFixedColumnWidth();
    int maxCol = topLeft.col;
    for (int col = topLeft.col; col < m_colCount; ++col)
    {
        right += m_colWidths[static_cast<size_t>(col)];
        maxCol = col;
        if (right >= client.right)
            break;
    }
    if (rect)
        *rect = {0, 0, std::min(right, client.right), std::min(bottom, client.bottom)};
    // Clamped so that a grid with no scrolling rows or columns does not report past its end.
    return {topLeft.row, topLeft.col, std::min(maxRow, m_rowCount - 1), std::min(maxCol, m_colCount - 1)};
}

CGridCellPos CGridCtrl::GetCellFromPoint(Point point, bool allowFixed)
{
    CGridCellPos cell;
    const CGridCellPos topLeft = GetTopLeftScrollingCell();
    // When the first scrolling cell is not a cell at all, no scrolling cell can be hit; only a
    // call that allows fixed cells goes on.
    if (!allowFixed && !InRange(topLeft.row, topLeft.col))
        return cell;

    const int fixedH = GetFixedRowHeight();
    if (point.y >= 0)
    {
        // Points over the fixed rows find a row only when fixed cells are allowed.
        if (point.y < fixedH)
        {
            if (allowFixed)
            {
                int y = 0;
                for (int row = 0; row < m_fixedRows; ++row)
                {
                    y += m_rowHeights[static_cast<size_t>(row)];
                    if (point.y < y)
                    {
                        cell.row = row;
                        break;
                    }
                }
            }
        }
        else
        {
            // Scrolling rows are counted from the top row, with the hidden part of the top row
            // subtracted.
            int y = fixedH + m_topRowOffset;
            for (int row = topLeft.row; row < m_rowCount; ++row)
            {
                y += m_rowHeights[static_cast<size_t>(row)];
                if (point.y < y)
                {
                    cell.row = row;
                    break;
                }
            }
        }
    }

    const int fixedW = GetFixedColumnWidth();
    if (point.x >= 0)
    {
        if (point.x < fixedW)
        {
            if (allowFixed)
            {
                int x = 0;
                for (int col = 0; col < m_fixedCols; ++col)
                {
                    x += m_colWidths[static_cast<size_t>(col)];
                    if (point.x < x)
                    {
                        cell.col = col;
                        break;
                    }
                }
            }
        }
        else
        {
            int x = fixedW;
            for (int col = topLeft.col; col < m_colCount; ++col)
            {
                x += m_colWidths[static_cast<size_t>(col)];
                if (point.x < x)
                {
                    cell.col = col;
                    break;
                }
            }
        }
    }
    // A hit inside a span is reported as the span's first column. A point beyond the last row or
    // column leaves that coordinate unset.
    if (cell.row >= 0 && cell.col >= 0)
    {
        const CGridCellBase* hit = GetCell(cell.row, cell.col);
        if (hit && hit->IsMerged())
            cell.col = hit->GetMergeFirst();
    }
    return cell;
}

bool CGridCtrl::GetCellOrigin(int row, int col, Point* origin)
{
    if (!InRange(row, col))
        return false;
    const CGridCellPos topLeft = GetTopLeftScrollingCell();
    // Scrolling cells above or left of the view have no origin; cells below or right of it get one
    // outside the client area.
    if (row >= m_fixedRows && row < topLeft.row)
        return false;
    if (col >= m_fixedCols && col < topLeft.col)
        return false;
    Point p;
    if (col < m_fixedCols)
    {
        for (int c = 0; c < col; ++c)
            p.x += m_colWidths[static_cast<size_t>(c)];
    }
    else
    {
        p.x = GetFixedColumnWidth();
        for (int c = topLeft.col; c < col; ++c)
            p.x += m_colWidths[static_cast<size_t>(c)];
    }
    if (row < m_fixedRows)
    {
        for (int r = 0; r < row; ++r)
            p.y += m_rowHeights[static_cast<size_t>(r)];
    }
    else
    {
        // Scrolling rows start below the fixed rows, moved up by the top row's hidden part.
        p.y = GetFixedRowHeight() + m_topRowOffset;
        for (int r = topLeft.row; r < row; ++r)
            p.y += m_rowHeights[static_cast<size_t>(r)];
    }
    if (origin)
        *origin = p;
    return true;
}

bool CGridCtrl::GetSpanOrigin(int row, int col, Point* origin)
{
    const CGridCellBase* cell = GetCell(row, col);
    if (!cell)
        return false;
    const CGridCellPos topLeft = GetTopLeftScrollingCell();
    if (row >= m_fixedRows && row < topLeft.row)
        return false;
    const int lastCol = cell->IsMerged() ? cell->GetMergeLast() : col;
    // A span is in view if any of its columns is, even when its first column has scrolled out.
    if (col >= m_fixedCols && lastCol < topLeft.col)
        return false;
    if (col < m_fixedCols || col >= topLeft.col)
        return GetCellOrigin(row, col, origin);
    // A span whose start has scrolled out begins left of the scrolling area.
    Point p;
    if (!GetCellOrigin(row, topLeft.col, &p))
        return false;
    // With fixed columns 40 wide, a span starting two columns before the top-left column, and
    // those two columns 30 and 50 wide, the span's x is 40 - 80 = -40.
    for (int c = col; c < topLeft.col; ++c)
        p.x -= m_colWidths[static_cast<size_t>(c)];
    if (origin)
        *origin = p;
    return true;
}

bool CGridCtrl::GetCellRect(int row, int col, Rect* rect)
{
    const CGridCellBase* cell = GetCell(row, col);
    if (!cell)
        return false;
    // Any cell of a span answers with the rectangle of the whole span.
    if (cell->IsMerged() && GetCell(row, cell->GetMergeFirst()))
        col = cell->GetMergeFirst();
    Point origin;
    if (!GetSpanOrigin(row, col, &origin))
        return false;
    if (rect)
        *rect = {origin.x, origin.y, origin.x + GetColumnWidth(col, row) - 1,
                 origin.y + m_rowHeights[static_cast<size_t>(row)] - 1};
    return true;
}

bool CGridCtrl::GetUnmergedCellRect(int row, int col, Rect* rect)
{
    Point origin;
    if (!GetCellOrigin(row, col, &origin))
        return false;
    // The cell's own column width, even inside a span.
    if (rect)
        *rect = {origin.x, origin.y, origin.x + m_colWidths[static_cast<size_t>(col)] - 1,
                 origin.y + m_rowHeights[static_cast<size_t>(row)] - 1};
    return true;
}

// ---------------------------------------------------------------------------------------
// Scrolling

void CGridCtrl::UpdateScrollBars()
{
    // The cached top-left cell is dropped even while drawing is off or before Create.
    MarkTopLeftDirty();
    if (!m_allowDraw || !m_created)
        return;
    ReentryGuard guard(m_inSize);
    // Showing or hiding a bar resizes the viewport, and the resize calls back here; that nested
    // call returns at once.
    if (!guard.Entered())
        return;
    const Rect client = GetClientRect();
    if (client.Width() <= 0 || client.Height() <= 0)
        return;

    int width = client.Width();
    int height = client.Height();
    // The bars sit right beside the viewport, with no border between: a border counted
    // here made a page one pixel longer than the view, and the end of the bar stopped one
    // pixel short of the last row's bottom.
    if (m_barsShown & 2)
        width += GetSystemMetrics(SM_CXVSCROLL);
    if (m_barsShown & 1)
        height += GetSystemMetrics(SM_CYHSCROLL);

    const int fixedH = GetFixedRowHeight();
    const int fixedW = GetFixedColumnWidth();
    int freeW = width - fixedW;
    int freeH = height - fixedH;
    if (freeW <= 0 || freeH <= 0)
    {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return;
    }
    const long long scrollH = GetVirtualHeight() - fixedH;
    const long long scrollW = GetVirtualWidth() - fixedW;
    // A vertical bar takes width, which may call for a horizontal bar; that takes height, which
    // may now call for a vertical bar after all, so the vertical need is checked a second time.
    bool needV = freeH < scrollH;
    if (needV)
        freeW -= GetSystemMetrics(SM_CXVSCROLL);
    const bool needH = freeW < scrollW;
    if (needH)
        freeH -= GetSystemMetrics(SM_CYHSCROLL);
    needV = freeH < scrollH;

    const int shown = (needH ? 1 : 0) | (needV ? 2 : 0);
    if ((shown & 1) != (m_barsShown & 1))
        setHorizontalScrollBarPolicy(needH ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    if ((shown & 2) != (m_barsShown & 2))
        setVerticalScrollBarPolicy(needV ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_barsShown = shown;

    auto clampInt = [](long long v) { return static_cast<int>(std::clamp<long long>(v, 0, INT_MAX)); };
    // Maxima are clamped to int, since the virtual sizes are long long.
    m_vScrollMax = needV ? clampInt(scrollH - 1) : 0;
    m_hScrollMax = needH ? clampInt(scrollW - 1) : 0;
    // A bar's range runs to maximum - page + 1, the last position that still fills a page.
    QScrollBar* hbar = horizontalScrollBar();
    const int hpage = m_hScrollMax > 0 ? std::max(0, freeW) : 0;
    hbar->setPageStep(hpage);
    // With 1000 scrolling pixels and a 300-pixel page, the maximum is 999 and the range ends at
    // 700, whose page shows pixels 700 to 999.
    hbar->setRange(0, m_hScrollMax > 0 ? std::max(0, m_hScrollMax - hpage + 1) : 0);
    QScrollBar* vbar = verticalScrollBar();
    const int vpage = m_vScrollMax > 0 ? std::max(0, freeH) : 0;
    // A view at the end of the rows stays there when the view's height changes (a bar
    // shown or hidden, the window sized): the last row stays whole in sight.
    const bool atEnd = vbar->value() > 0 && vbar->value() >= vbar->maximum() && vbar->pageStep() != vpage;
    vbar->setPageStep(vpage);
    // When the page step has not changed, atEnd is false and the bar keeps its value within the
    // new range.
    vbar->setRange(0, m_vScrollMax > 0 ? std::max(0, m_vScrollMax - vpage + 1) : 0);
    if (atEnd)
        vbar->setValue(vbar->maximum());
    // Marked again: the bar changes above can move the scroll position.
    MarkTopLeftDirty();
}

bool CGridCtrl::IsAtEndOfRows() const
{
    const QScrollBar* bar = verticalScrollBar();
    // A view at position 0 is not at the end, even when there is nothing to scroll.
    return bar->value() > 0 && bar->value() >= bar->maximum();
}

bool CGridCtrl::IsRowAtEndOfView(int row)
{
    // True only when every row from `row` to the last has height 0 and the view is at the end of
    // the rows.
    return row >= m_fixedRows && row < m_rowCount && IsAtEndOfRows() && RowStart(row) == RowStart(m_rowCount);
}

int CGridCtrl::GetScrollPosition(int bar, bool trackPosition) const
{
    const QScrollBar* sb = bar == SB_VERT ? verticalScrollBar() : horizontalScrollBar();
    // While the slider is dragged, its position can differ from the committed value; trackPosition
    // picks the former.
    return trackPosition ? sb->sliderPosition() : sb->value();
}

void CGridCtrl::SetScrollPosition(int bar, int position)
{
    MarkTopLeftDirty();
    QScrollBar* sb = bar == SB_VERT ? verticalScrollBar() : horizontalScrollBar();
    sb->setValue(position);
}

void CGridCtrl::OnScrollAction(int bar, int action)
{
    int request;
    switch (action)
    {
    case QAbstractSlider::SliderSingleStepAdd:
        request = SB_LINEDOWN;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        request = SB_LINEUP;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        request = SB_PAGEDOWN;
        break;
    case QAbstractSlider::SliderPageStepSub:
        request = SB_PAGEUP;
        break;
    case QAbstractSlider::SliderToMinimum:
        request = SB_TOP;
        break;
    case QAbstractSlider::SliderToMaximum:
        request = SB_BOTTOM;
        break;
    case QAbstractSlider::SliderMove:
        request = SB_THUMBTRACK;
        break;
    default:
        // Other actions are not scroll requests and are ignored.
        return;
    }
    QScrollBar* sb = bar == SB_VERT ? verticalScrollBar() : horizontalScrollBar();
    // The slider position Qt has already moved to, kept for the thumb-track request.
    const int thumb = sb->sliderPosition();
    // The bar moved its slider for the action already; our own step rules decide.
    sb->setSliderPosition(sb->value());
    if (bar == SB_VERT)
        OnVScroll(request, thumb);
    else
        OnHScroll(request, thumb);
}

void CGridCtrl::OnHScroll(int request, int thumbPosition)
{
    HideTip();
    // The editor would stay where it is while the cells move under it: its text goes to
    // the cell it was opened on first.
    if (request != SB_ENDSCROLL)
        EndEditing();
    const int pos = GetScrollPosition(SB_HORZ);
    const CGridCellPos topLeft = GetTopLeftScrollingCell();
    const Rect client = GetClientRect();
    const int fixedW = GetFixedColumnWidth();
    // Only the part right of the fixed columns moves, so only it is repainted.
    const Rect scrolling{fixedW, 0, client.right, client.bottom};
    switch (request)
    {
    case SB_LINELEFT:
        if (pos > 0 && topLeft.col > m_fixedCols)
        {
            // A line left goes back by the width of the nearest earlier column that has a width.
            int col = topLeft.col - 1;
            while (col > m_fixedCols && m_colWidths[static_cast<size_t>(col)] <= 0)
                --col;
            SetScrollPosition(SB_HORZ, std::max(0, pos - m_colWidths[static_cast<size_t>(col)]));
            InvalidateClient(scrolling);
        }
        break;
    case SB_LINERIGHT:
        if (pos < m_hScrollMax)
        {
            int col = topLeft.col;
            // Zero-width columns are skipped; with none wider left, nothing moves.
            while (col < m_colCount && m_colWidths[static_cast<size_t>(col)] <= 0)
                ++col;
            if (col >= m_colCount)
                break;
            SetScrollPosition(SB_HORZ, pos + m_colWidths[static_cast<size_t>(col)]);
            // The bar clamps the value to its range, so a step that changes nothing does not
            // repaint.
            if (GetScrollPosition(SB_HORZ) != pos)
                InvalidateClient(scrolling);
        }
        break;
    case SB_PAGELEFT:
        if (pos > 0)
        {
            SetScrollPosition(SB_HORZ, std::max(0, pos - (client.Width() - fixedW)));
            InvalidateClient(scrolling);
        }
        break;
    case SB_PAGERIGHT:
        if (pos < m_hScrollMax)
        {
            SetScrollPosition(SB_HORZ, std::min(m_hScrollMax, pos + (client.Width() - fixedW)));
            InvalidateClient(scrolling);
        }
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        SetScrollPosition(SB_HORZ, thumbPosition);
        // A thumb move that changes neither the top-left column nor the position repaints nothing.
        if (GetTopLeftScrollingCell() != topLeft || GetScrollPosition(SB_HORZ) != pos)
            InvalidateClient(scrolling);
        break;
    case SB_LEFT:
        if (pos > 0)
        {
            SetScrollPosition(SB_HORZ, 0);
            InvalidateAll();
        }
        break;
    case SB_RIGHT:
        if (pos < m_hScrollMax)
        {
            SetScrollPosition(SB_HORZ, m_hScrollMax);
            InvalidateAll();
        }
        break;
    default:
        break;
    }
}

void CGridCtrl::OnVScroll(int request, int thumbPosition)
{
    HideTip();
    // The editor would stay where it is while the cells move under it: its text goes to
    // the cell it was opened on first.
    if (request != SB_ENDSCROLL)
        EndEditing();
    const int pos = GetScrollPosition(SB_VERT);
    const CGridCellPos topLeft = GetTopLeftScrollingCell();
    const int offset = m_topRowOffset;
    const Rect client = GetClientRect();
    const int fixedH = GetFixedRowHeight();
    const Rect scrolling{0, fixedH, client.right, client.bottom};
    // Scrolling by pixels moves at most 15 pixels a line; scrolling by rows moves by a whole row.
    // A 40-pixel row thus takes three line steps in pixel mode and one in row mode.
    const int maxLine = m_scrollByRows ? INT_MAX : 15;
    switch (request)
    {
    case SB_LINEUP:
        // With the top row partly hidden, a line up first reveals it: an offset of -10 moves up 10
        // pixels.
        if (pos > 0 && topLeft.row == m_fixedRows && offset < 0)
        {
            // The first row is partly hidden: bring it back rather than stopping short.
            SetScrollPosition(SB_VERT, std::max(0, pos - std::min(-offset, maxLine)));
            InvalidateClient(scrolling);
        }
        else if (pos > 0 && topLeft.row > m_fixedRows)
        {
            int row = topLeft.row - 1;
            // Rows of zero height are skipped when stepping up.
            while (row > m_fixedRows && m_rowHeights[static_cast<size_t>(row)] <= 0)
                --row;
            const int step = std::min(m_rowHeights[static_cast<size_t>(row)], maxLine);
            SetScrollPosition(SB_VERT, std::max(0, pos - step));
            InvalidateClient(scrolling);
        }
        break;
    case SB_LINEDOWN:
        if (pos < m_vScrollMax)
        {
            int row = topLeft.row;
            while (row < m_rowCount && m_rowHeights[static_cast<size_t>(row)] <= 0)
                ++row;
            if (row >= m_rowCount)
                break;
            SetScrollPosition(SB_VERT, pos + std::min(m_rowHeights[static_cast<size_t>(row)], maxLine));
            if (GetScrollPosition(SB_VERT) != pos)
                InvalidateClient(scrolling);
        }
        break;
    case SB_PAGEUP:
        if (pos > 0)
        {
            SetScrollPosition(SB_VERT, std::max(0, pos - (client.Height() - fixedH)));
            InvalidateClient(scrolling);
        }
        break;
    case SB_PAGEDOWN:
        if (pos < m_vScrollMax)
        {
            SetScrollPosition(SB_VERT, std::min(m_vScrollMax, pos + (client.Height() - fixedH)));
            InvalidateClient(scrolling);
        }
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        SetScrollPosition(SB_VERT, thumbPosition);
        // In row mode a drag within the same top row repaints nothing; in pixel mode every move
        // does.
        if (!m_scrollByRows || GetTopLeftScrollingCell() != topLeft)
            InvalidateClient(scrolling);
        break;
    case SB_TOP:
        if (pos > 0)
        {
            SetScrollPosition(SB_VERT, 0);
            InvalidateAll();
        }
        break;
    case SB_BOTTOM:
        if (pos < m_vScrollMax)
        {
            SetScrollPosition(SB_VERT, m_vScrollMax);
            InvalidateAll();
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Window

void CGridCtrl::InvalidateAll()
{
    // Nothing is repainted before Create.
    if (m_created)
        viewport()->update();
}

void CGridCtrl::InvalidateClient(const Rect& rect)
{
    // Empty rectangles are ignored; the rectangle is given as left, top, width and height.
    if (m_created && !rect.IsEmpty())
        viewport()->update(QRect(rect.left, rect.top, rect.Width(), rect.Height()));
}

Canvas* CGridCtrl::GetMeasureCanvas()
{
    // Null before Create or when text cannot be measured; otherwise one measuring canvas is made
    // and reused.
    if (!m_created || !CanMeasureText())
        return nullptr;
    if (!m_measureCanvas)
        m_measureCanvas = std::make_unique<MeasureCanvas>();
    return m_measureCanvas.get();
}

void CGridCtrl::SetCellCursor(Qt::CursorShape shape)
{
    viewport()->setCursor(shape);
}

void CGridCtrl::resizeEvent(QResizeEvent* event)
{
    // The drop target is registered on the first resize after Create.
    if (m_created && !m_dropTarget.IsRegistered())
        m_dropTarget.Register(this);
    // Cells may move with the new size, so an open editor gives its text to its cell first.
    EndEditing();
    QAbstractScrollArea::resizeEvent(event);
    // Bars are computed after the base class has set the new viewport size.
    UpdateScrollBars();
}

void CGridCtrl::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
    {
        OnSysColorChange();
    }
    else if (event->type() == QEvent::FontChange)
    {
        const QFont f = font();
        LogFont lf;
        // A font given in points is turned into pixels at 96 per inch and rounded: 10 points gives
        // 13.83, so 13, stored negated as -13.
        lf.height =
            -(f.pixelSize() > 0 ? f.pixelSize() : static_cast<int>(f.pointSizeF() * 96.0 / 72.0 + 0.5));
        lf.weight = f.weight();
        lf.italic = f.italic();
        lf.underline = f.underline();
        lf.strikeOut = f.strikeOut();
        lf.faceName = f.family();
        // The same font goes to all four default cells.
        for (auto& cell : m_defaultCells)
            cell->SetFont(&lf);
        if (m_allowDraw)
            InvalidateAll();
    }
}

void CGridCtrl::OnSysColorChange()
{
    const ColorRef windowText = GetSysColor(COLOR_WINDOWTEXT);
    const ColorRef window = GetSysColor(COLOR_WINDOW);
    for (auto& cell : m_defaultCells)
    {
        // Only colours that still equal the old system colours follow the new ones; colours set by
        // hand stay.
        if (cell->GetTextClr() == m_sysWindowText)
            cell->SetTextClr(windowText);
        if (cell->GetBackClr() == m_sysWindow)
            cell->SetBackClr(window);
    }
    const ColorRef shadow = GetSysColor(COLOR_BTNSHADOW);
    // The outside colour follows the button shadow only if it was never changed.
    if (m_outsideColor == m_sysButtonShadow)
        m_outsideColor = shadow;
    m_sysWindowText = windowText;
    m_sysWindow = window;
    m_sysButtonFace = GetSysColor(COLOR_BTNFACE);
    m_sysButtonShadow = shadow;
}
