// Mouse, keyboard, in-place editing and the tooltip.
//
// The handlers read as the window messages they answer: a key-down before the characters
// it types, a double click in place of the second press, mouse moves also without a
// button. The event entry points at the end of this file translate Qt's events into that
// order once.
#include "grid/GridCtrl.h"
#include "grid/InPlaceEdit.h"
#include "platform/gui/BalloonTip.h"
#include "platform/gui/ContextMenuKey.h"
#include "platform/gui/VirtualKeys.h"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

using namespace Platform;

namespace
{
constexpr int kToolTipAutoPop = 30000;
constexpr int kToolTipInitial = 500;
constexpr int kToolTipWidth = 1200;

// True when the modifier set holds Ctrl. The mouse and key handlers pass Qt's modifiers straight
// in and test them through this helper and HasShift.
bool HasCtrl(Qt::KeyboardModifiers keys)
{
    return keys & Qt::ControlModifier;
}

// True when the modifier set holds Shift. HandleKeyPress adds Shift itself for Backtab before the
// key handlers test it here.
bool HasShift(Qt::KeyboardModifiers keys)
{
    return keys & Qt::ShiftModifier;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Helpers

Point CGridCtrl::PointInCell(CGridCellPos cell, Point point)
{
    // Gives the point relative to the cell's top-left corner, which is what the cell callbacks and
    // tip zones take. A merged cell is measured from the merge's first column when that cell
    // exists, so a point in any column of the span counts from the span's left edge. For example,
    // origin (200,40) and point (215,47) give (15,7). A missing cell or origin gives a default
    // Point.
    const CGridCellBase* c = GetCell(cell.row, cell.col);
    if (!c)
        return {};
    const int col = c->IsMerged() && GetCell(cell.row, c->GetMergeFirst()) ? c->GetMergeFirst() : cell.col;
    Point origin;
    if (!GetSpanOrigin(cell.row, col, &origin))
        return {};
    return {point.x - origin.x, point.y - origin.y};
}

bool CGridCtrl::IsPointInTextRect(CGridCellPos cell, Point point)
{
    // Starts from the cell's rectangle and lets the cell narrow it to its text area. Any failing
    // step answers false, so a press or double click outside known text never starts an edit.
    CGridCellBase* c = GetCell(cell.row, cell.col);
    Rect rect;
    if (!c || !GetCellRect(cell.row, cell.col, &rect) || !c->GetTextRect(&rect))
        return false;
    return rect.Contains(point);
}

void CGridCtrl::ForgetCellsBeyond(int rows, int cols)
{
    // Runs after the grid shrinks to rows by cols. Each remembered position now outside is set to
    // {-1,-1}. The selection bounds are clamped: maxRow 12 with rows 10 becomes 9. When rows or
    // cols is 0 the maximum drops to -1 and the bounds are reset.
    auto beyond = [&](CGridCellPos p) { return p.row >= rows || p.col >= cols; };
    if (beyond(m_pressCell))
        m_pressCell = {-1, -1};
    if (beyond(m_selectionAnchor))
        m_selectionAnchor = {-1, -1};
    if (beyond(m_mouseOverCell))
        m_mouseOverCell = {-1, -1};
    CGridCellRect& b = m_selectionBounds;
    b.maxRow = std::min(b.maxRow, rows - 1);
    b.maxCol = std::min(b.maxCol, cols - 1);
    if (b.maxRow < 0 || b.maxCol < 0)
        b = {};
}

Rect CGridCtrl::SizingBand(int position) const
{
    // The band is a 2-pixel strip at position. It runs across the whole client width while a row
    // is sized, and down the whole client height otherwise.
    const Rect client = GetClientRect();
    if (m_mouseMode == MOUSE_SIZING_ROW)
        return {client.left, position, client.right, position + 2};
    return {position, client.top, position + 2, client.bottom};
}

void CGridCtrl::MoveSizingBand(int position)
{
    // Both the old and the new strip are invalidated so paint erases one and draws the other. A
    // position of -1 means no band. The old strip's shape comes from m_mouseMode, so callers
    // remove the band before they change the mode.
    if (m_sizingBand >= 0)
        InvalidateClient(SizingBand(m_sizingBand));
    m_sizingBand = position;
    if (m_sizingBand >= 0)
        InvalidateClient(SizingBand(m_sizingBand));
}

void CGridCtrl::PostScrollRequests(int bar, int request, int count)
{
    // Each request is queued separately and runs after the current event handler returns. Each
    // request calls OnVScroll for SB_VERT and OnHScroll for any other bar, so a count of 3 gives
    // three single steps.
    for (int i = 0; i < count; ++i)
    {
        QMetaObject::invokeMethod(
            this,
            [this, bar, request]
            {
                if (bar == SB_VERT)
                    OnVScroll(request);
                else
                    OnHScroll(request);
            },
            Qt::QueuedConnection);
    }
}

bool CGridCtrl::IsOverColumnDivider(Point point)
{
    // Only points within the fixed rows' height can hit a column divider. The hit zone is
    // m_resizeCaptureRange pixels inside either edge of the cell's span. With range 3, a column at
    // x=100 and width 80 answers true for x 100 to 102 (not in column 0) and x 178 to 179.
    if (point.y < 0 || point.y >= GetFixedRowHeight())
        return false;
    const CGridCellPos cell = GetCellFromPoint(point, true);
    Point start;
    if (!InRange(cell.row, cell.col) || !GetSpanOrigin(cell.row, cell.col, &start))
        return false;
    const int end = start.x + GetColumnWidth(cell.col, cell.row);
    return (point.x - start.x < m_resizeCaptureRange && cell.col != 0) ||
           end - point.x < m_resizeCaptureRange;
}

bool CGridCtrl::IsOverRowDivider(Point point)
{
    // Mirrors IsOverColumnDivider for rows, within the fixed columns' width. It measures from the
    // cell origin rather than the span origin.
    if (point.x < 0 || point.x >= GetFixedColumnWidth())
        return false;
    const CGridCellPos cell = GetCellFromPoint(point, true);
    Point start;
    if (!InRange(cell.row, cell.col) || !GetCellOrigin(cell.row, cell.col, &start))
        return false;
    const int end = start.y + GetRowHeight(cell.row);
    return (point.y - start.y < m_resizeCaptureRange && cell.row != 0) ||
           end - point.y < m_resizeCaptureRange;
}

int CGridCtrl::ShownRowNear(int row, bool upwards) const
{
    // The first shown row from `row` in the given direction, else in the other one; the
    // row itself when no scrolling row is shown.
    for (const int step : {upwards ? -1 : 1, upwards ? 1 : -1})
        for (int r = row; r >= m_fixedRows && r < m_rowCount; r += step)
            if (GetRowHeight(r) > 0)
                return r;
    // The row is also returned unchanged when it lies outside m_fixedRows..m_rowCount-1, because
    // neither loop then runs.
    return row;
}

// ---------------------------------------------------------------------------------------
// Left button

void CGridCtrl::OnLButtonDown(Qt::KeyboardModifiers keys, Point point)
{
    setFocus(Qt::MouseFocusReason);
    m_leftButtonDown = true;
    m_pressPoint = point;
    // Outside the grid only the press state is recorded. The mouse mode stays as it was, so the
    // release goes through the default branch of OnLButtonUp.
    m_pressCell = GetCellFromPoint(point, true);
    if (!InRange(m_pressCell.row, m_pressCell.col))
        return;

    // Shift keeps the existing anchor, so a shift-press extends the selection from it. Without a
    // valid anchor, the focus cell becomes the anchor.
    if (!HasShift(keys))
        m_selectionAnchor = m_pressCell;
    else if (!InRange(m_selectionAnchor.row, m_selectionAnchor.col))
        m_selectionAnchor = m_focusCell;

    // Open editors are closed before the cell sees the press, so their text is committed before
    // the focus or the selection changes.
    EndEditing();
    if (CGridCellBase* cell = GetCell(m_pressCell.row, m_pressCell.col))
        cell->OnClickDown(PointInCell(m_pressCell, point));

    // A press on the focus cell's text may become an edit when the button comes up.
    if (m_pressCell == m_focusCell && !HasCtrl(keys) && IsPointInTextRect(m_pressCell, point) &&
        CanEditCell(m_pressCell))
    {
        // OnLButtonUp opens the editor for this mode. A move with the button held turns it into
        // MOUSE_PREPARE_DRAG, so no edit opens.
        m_mouseMode = MOUSE_PREPARE_EDIT;
        return;
    }

    if (IsCellSelected(m_pressCell.row, m_pressCell.col))
    {
        SetFocusCell(m_pressCell);
        if (HasCtrl(keys))
        {
            // Ctrl on a selected cell takes it (and what lies between it and the anchor) out
            // of the selection.
            if (m_listMode)
            {
                if (m_pressCell.row >= m_fixedRows)
                {
                    // Without an anchor, only the pressed row is affected.
                    const int anchorRow =
                        m_selectionAnchor.row >= 0 ? m_selectionAnchor.row : m_pressCell.row;
                    SetSelectedRange(std::min(anchorRow, m_pressCell.row), m_fixedCols,
                                     std::max(anchorRow, m_pressCell.row), m_colCount - 1, true, false);
                }
            }
            else
            {
                SelectCellBlock(m_pressCell, true, false);
            }
            return;
        }
    }
    else if (m_mouseMode != MOUSE_OVER_COL_DIVIDE && m_mouseMode != MOUSE_OVER_ROW_DIVIDE)
    {
        // A press on an unselected fixed cell leaves no focus cell. While the mouse is over a
        // divider the focus is left alone, so starting a resize does not move it.
        SetFocusCell(IsScrollingCell(m_pressCell) ? m_pressCell : CGridCellPos{-1, -1});
    }

    // OnMouseMove normally sets the divider modes. A press that arrives without a preceding move
    // still finds the divider here.
    if (m_mouseMode == MOUSE_NOTHING)
    {
        if (m_allowColumnResize && IsOverColumnDivider(point))
        {
            SetCellCursor(Qt::SizeHorCursor);
            m_mouseMode = MOUSE_OVER_COL_DIVIDE;
        }
        else if (m_allowRowResize && IsOverRowDivider(point))
        {
            SetCellCursor(Qt::SizeVerCursor);
            m_mouseMode = MOUSE_OVER_ROW_DIVIDE;
        }
    }

    if (m_mouseMode == MOUSE_OVER_COL_DIVIDE)
    {
        m_mouseMode = MOUSE_SIZING_COL;
        const int last = m_colCount - 1;
        // A last column narrower than the capture range cannot be grabbed at its own edges. A
        // press within the range of the visible scrolling area's right edge then sizes that
        // column, so it can be widened again. The check indexes m_colWidths with m_colCount - 1,
        // which relies on the grid having columns, as the in-range press cell implies.
        const bool lastIsTiny = m_colWidths[static_cast<size_t>(last)] < m_resizeCaptureRange;
        Rect cells;
        GetVisibleScrollingRange(&cells);
        if (lastIsTiny && std::abs(point.x - cells.right) < m_resizeCaptureRange)
            m_pressCell.col = last;
        Point start;
        if (!GetCellOrigin(0, m_pressCell.col, &start))
        {
            m_mouseMode = MOUSE_NOTHING;
            return;
        }
        // Pressed just right of a divider: the column to its left is sized.
        if (point.x - start.x < m_resizeCaptureRange && !(m_pressCell.col == last && lastIsTiny) &&
            m_pressCell.col > 0)
        {
            if (!GetCellOrigin(0, m_pressCell.col - 1, &start))
            {
                m_mouseMode = MOUSE_NOTHING;
                return;
            }
            --m_pressCell.col;
        }
        // The band starts at the press position and follows the mouse in OnMouseMove.
        MoveSizingBand(point.x);
    }
    else if (m_mouseMode == MOUSE_OVER_ROW_DIVIDE)
    {
        // Rows have no tiny-last-row case: only the row above is chosen when the press lies just
        // below a divider.
        m_mouseMode = MOUSE_SIZING_ROW;
        Point start;
        if (!GetCellOrigin(m_pressCell.row, m_pressCell.col, &start))
        {
            m_mouseMode = MOUSE_NOTHING;
            return;
        }
        if (point.y - start.y < m_resizeCaptureRange && m_pressCell.row > 0)
        {
            if (!GetCellOrigin(m_pressCell.row - 1, m_pressCell.col, &start))
            {
                m_mouseMode = MOUSE_NOTHING;
                return;
            }
            --m_pressCell.row;
        }
        MoveSizingBand(point.y);
    }
    else
    {
        // The owner hears of the coming change before the selection is touched.
        SendMessageToParent(m_pressCell.row, m_pressCell.col, Notify::GRIDN_SELCHANGING);
        // Ctrl makes this press add to the selection. OnLButtonUp clears the flag.
        m_addToSelection = HasCtrl(keys);
        if (m_pressCell.row < m_fixedRows)
        {
            OnFixedRowClick(m_pressCell);
        }
        else if (m_pressCell.col < m_fixedCols)
        {
            OnFixedColumnClick(m_pressCell);
        }
        else
        {
            // Dragging from a scrolling cell selects cells, or rows in list mode. The auto-scroll
            // timer keeps extending the selection while the pointer is outside the cells and the
            // button stays down.
            m_mouseMode = m_listMode ? MOUSE_SELECT_ROW : MOUSE_SELECT_CELLS;
            ExtendSelectionTo(m_pressCell);
            m_autoScrollTimer.start(m_autoScrollInterval);
        }
    }
    m_lastMousePoint = point;
}

void CGridCtrl::OnFixedRowClick(CGridCellPos& cell)
{
    // The corner cell, which is in both a fixed row and a fixed column, selects everything. Any
    // other header cell selects its column. The mode stays set, so a drag goes on extending the
    // selection.
    m_mouseMode = cell.col < m_fixedCols ? MOUSE_SELECT_ALL : MOUSE_SELECT_COL;
    ExtendSelectionTo(cell);
}

void CGridCtrl::OnFixedColumnClick(CGridCellPos& cell)
{
    // When fixed-column clicks do not select, the mode is left as it is and nothing is selected.
    if (!m_fixedColumnClickSelects)
        return;
    m_mouseMode = cell.row < m_fixedRows ? MOUSE_SELECT_ALL : MOUSE_SELECT_ROW;
    ExtendSelectionTo(cell);
}

void CGridCtrl::OnMouseMove(Qt::KeyboardModifiers, Qt::MouseButtons buttons, Point point)
{
    const Rect client = GetClientRect();
    // Points outside the client area are dropped entirely: no hover, tip or cursor update happens.
    if (!client.Contains(point))
        return;
    // Both the flag from OnLButtonDown and Qt's button state must show the left button. A release
    // delivered elsewhere leaves the flag set, but the buttons argument no longer holds the
    // button.
    const bool buttonHeld = m_leftButtonDown && (buttons & Qt::LeftButton);

    if (buttonHeld && m_mouseMode != MOUSE_NOTHING && InRange(m_pressCell.row, m_pressCell.col))
    {
        switch (m_mouseMode)
        {
        case MOUSE_SELECT_COL:
        case MOUSE_SELECT_ROW:
        case MOUSE_SELECT_CELLS:
        {
            // A pointer off every cell ends this step without changing the selection.
            const CGridCellPos cell = GetCellFromPoint(point, true);
            CGridCellBase* c = GetCell(cell.row, cell.col);
            if (!c)
                break;
            c->OnMouseOver();
            if (cell != m_focusCell)
            {
                ExtendSelectionTo(cell);
                const bool fixed = cell.row < m_fixedRows || cell.col < m_fixedCols;
                // In cell selection, dragging into the headers still extends the selection, but
                // the focus stays on a scrolling cell.
                if (!(m_mouseMode == MOUSE_SELECT_CELLS && fixed))
                    SetFocusCell(cell);
            }
            break;
        }
        case MOUSE_SIZING_COL:
        case MOUSE_SIZING_ROW:
        {
            // The band stays where the new size would put the divider.
            const bool column = m_mouseMode == MOUSE_SIZING_COL;
            Point start;
            // Columns are measured from row 0, so the band's lower limit is the sized column's
            // left edge.
            if (GetCellOrigin(column ? 0 : m_pressCell.row, m_pressCell.col, &start))
            {
                const int from = column ? start.x : start.y;
                const int room =
                    column ? client.Width() - GetFixedColumnWidth() : client.Height() - GetFixedRowHeight();
                // The band is clamped between the sized cell's start and that start plus the
                // scrolling area's extent. For example, start 300, client width 800 and fixed
                // width 50 allow 300 to 1050. The max(0, room) keeps the upper limit from falling
                // below the lower one.
                MoveSizingBand(std::clamp(column ? point.x : point.y, from, from + std::max(0, room)));
            }
            break;
        }
        // Any move with the button held after a press on the focus text drops the pending edit.
        // OnBeginDrag is called on each such move.
        case MOUSE_PREPARE_EDIT:
        case MOUSE_PREPARE_DRAG:
            m_mouseMode = MOUSE_PREPARE_DRAG;
            OnBeginDrag();
            break;
        default:
            break;
        }
        m_lastMousePoint = point;
        return;
    }

    // Without a held button, the mode is worked out again from the position on every move.
    // Whatever the last mode was, it falls back to MOUSE_NOTHING when no divider lies under the
    // pointer.
    if (m_allowColumnResize && IsOverColumnDivider(point))
    {
        m_mouseMode = MOUSE_OVER_COL_DIVIDE;
    }
    else if (m_allowRowResize && IsOverRowDivider(point))
    {
        m_mouseMode = MOUSE_OVER_ROW_DIVIDE;
    }
    else if (m_mouseMode != MOUSE_NOTHING)
    {
        m_mouseMode = MOUSE_NOTHING;
    }

    if (m_mouseMode == MOUSE_NOTHING)
    {
        // Leave and enter are sent only when the hovered cell changes. Either cell may be missing,
        // such as when the pointer is over empty space.
        const CGridCellPos cell = GetCellFromPoint(point, true);
        if (cell != m_mouseOverCell)
        {
            if (CGridCellBase* old = GetCell(m_mouseOverCell.row, m_mouseOverCell.col))
                old->OnMouseLeave();
            if (CGridCellBase* now = GetCell(cell.row, cell.col))
                now->OnMouseEnter();
            m_mouseOverCell = cell;
        }
        CGridCellBase* c = GetCell(cell.row, cell.col);
        if (c)
            c->OnMouseOver();
        // The cell may be null here, and then any installed tip tool is removed.
        UpdateTipFor(c, cell, point);
    }
    OnSetCursor(point);
    m_lastMousePoint = point;
}

void CGridCtrl::UpdateTipFor(CGridCellBase* cell, CGridCellPos pos, Point point)
{
    if (!m_tip)
        return;
    Rect zone;
    QString title;
    QString text;
    const Point relative = PointInCell(pos, point);
    if (cell && cell->GetTipZoneAt(relative, &zone, &title, &text))
    {
        // The zone comes back relative to the cell. Shifting it by point minus relative, which is
        // the cell origin, puts it in viewport coordinates: point (215,47) with relative (15,7)
        // shifts by (200,40).
        zone.Offset(point.x - relative.x, point.y - relative.y);
        // Only a new zone or new words replace the tool: re-adding it would start the
        // tip's delay again under a resting mouse.
        if (zone == m_tipRect && title == m_tipTitle && text == m_tipText)
            return;
        m_tip->SetTitle(title, BalloonTip::TTI_INFO);
        // The old tool is popped and removed before the new one is added, so only one zone is
        // active at a time.
        if (m_tip->HasTool())
        {
            m_tip->Pop();
            m_tip->DelTool();
        }
        m_tip->SetAutoPopDelay(kToolTipAutoPop);
        m_tip->SetInitialDelay(kToolTipInitial);
        m_tip->AddTool(zone, text);
        m_tip->SetMaxTipWidth(kToolTipWidth);
        m_tip->Activate(true);
        // The cached zone and words are what the early return above compares against.
        m_tipRect = zone;
        m_tipTitle = title;
        m_tipText = text;
    }
    else if (m_tip->HasTool())
    {
        // Leaving every tip zone hides the tip and removes its tool. HideTip clears the cache, so
        // coming back to the same zone installs it again.
        HideTip();
        m_tip->DelTool();
    }
}

void CGridCtrl::HideTip()
{
    // Clearing the cache makes the next UpdateTipFor treat any zone as new, even the one just
    // shown.
    m_tipRect = {};
    m_tipTitle.clear();
    m_tipText.clear();
    if (m_tip)
        m_tip->Pop();
}

void CGridCtrl::OnLButtonUp(Qt::KeyboardModifiers, Point point)
{
    m_leftButtonDown = false;
    m_autoScrollTimer.stop();
    // A flag set for one selection step that found none must not reach the next.
    m_addToSelection = false;

    // The position is taken relative to the focus cell, not the pressed cell. Every branch below
    // acts on the focus cell.
    const Point relative = PointInCell(m_focusCell, point);
    switch (m_mouseMode)
    {
    case MOUSE_PREPARE_EDIT:
        // VK_LBUTTON tells the editor it was opened by the mouse.
        OnEditCell(m_focusCell.row, m_focusCell.col, relative, VK_LBUTTON);
        break;
    case MOUSE_PREPARE_DRAG:
        if (CGridCellBase* cell = GetCell(m_focusCell.row, m_focusCell.col))
            cell->OnClick(relative);
        // A drag that ended here still counts as a click. The selection and focus are then
        // cleared, with SELCHANGING and SELCHANGED around the change.
        SendMessageToParent(m_pressCell.row, m_pressCell.col, Notify::NM_CLICK);
        SendMessageToParent(m_pressCell.row, m_pressCell.col, Notify::GRIDN_SELCHANGING);
        SetSelectedRange(-1, -1, -1, -1);
        SetFocusCell({-1, -1});
        SendMessageToParent(-1, -1, Notify::GRIDN_SELCHANGED);
        break;
    case MOUSE_SIZING_COL:
    case MOUSE_SIZING_ROW:
    {
        const bool column = m_mouseMode == MOUSE_SIZING_COL;
        // The band goes before m_mouseMode is reset, so it is erased with the orientation it was
        // drawn in.
        MoveSizingBand(-1);
        Point start;
        // Releasing at the press point, or at (0,0), leaves the size as it was.
        const bool moved = !(point == m_pressPoint) && !(point == Point{0, 0});
        if (moved && GetCellOrigin(column ? 0 : m_pressCell.row, m_pressCell.col, &start))
        {
            // Without a clipped cursor the size is clamped instead: from 0 (hidden) up to
            // what the scrolling area can show.
            const Rect client = GetClientRect();
            if (column)
            {
                const int room = std::max(0, client.Width() - GetFixedColumnWidth());
                // The new width is the release position minus the column's left edge: start 300
                // and release 360 give 60. A release left of the start gives 0, which hides the
                // column.
                SetColumnWidth(m_pressCell.col, std::clamp(point.x - start.x, 0, room));
            }
            else
            {
                const int room = std::max(0, client.Height() - GetFixedRowHeight());
                SetRowHeight(m_pressCell.row, std::clamp(point.y - start.y, 0, room));
            }
            UpdateScrollBars();
            InvalidateAll();
        }
        break;
    }
    default:
        // An ordinary press ends here: the focus cell gets OnClick, then the owner hears
        // SELCHANGED followed by NM_CLICK.
        if (CGridCellBase* cell = GetCell(m_focusCell.row, m_focusCell.col))
            cell->OnClick(relative);
        SendMessageToParent(m_focusCell.row, m_focusCell.col, Notify::GRIDN_SELCHANGED);
        SendMessageToParent(m_pressCell.row, m_pressCell.col, Notify::NM_CLICK);
        break;
    }

    // Every branch ends in MOUSE_NOTHING with the arrow cursor. The move that HandleMouseEvent
    // sends after the release can then find a divider again.
    m_mouseMode = MOUSE_NOTHING;
    SetCellCursor(Qt::ArrowCursor);
    if (InRange(m_pressCell.row, m_pressCell.col) && m_created)
    {
        // The command is queued, so it runs after the whole release has been handled. It goes to
        // m_owner, or else to a parent widget implementing IGridNotifyTarget, looked up when the
        // command runs.
        QMetaObject::invokeMethod(
            this,
            [this]
            {
                IGridNotifyTarget* target =
                    m_owner ? m_owner : dynamic_cast<IGridNotifyTarget*>(parentWidget());
                if (target)
                    target->OnGridCommand(this, m_id);
            },
            Qt::QueuedConnection);
    }
}

void CGridCtrl::OnLButtonDblClk(Qt::KeyboardModifiers, Point point)
{
    CGridCellPos cell = GetCellFromPoint(point, true);
    if (!InRange(cell.row, cell.col))
        return;

    if (m_mouseMode == MOUSE_OVER_COL_DIVIDE)
    {
        Point start;
        if (!GetCellOrigin(0, cell.col, &start))
            return;
        // A double click just right of a divider sizes the column on its left. Hidden columns are
        // skipped leftwards: at x=101 with column 4 starting at 100, column 3 is taken, or column
        // 2 if 3 has no width.
        if (point.x - start.x < m_resizeCaptureRange)
            --cell.col;
        while (cell.col >= 0 && GetColumnWidth(cell.col, cell.row) <= 0)
            --cell.col;
        if (cell.col < 0)
            return;
        AutoSizeColumn(cell.col, 3);
        InvalidateAll();
    }
    else if (m_mouseMode == MOUSE_OVER_ROW_DIVIDE)
    {
        Point start;
        if (!GetCellOrigin(cell.row, cell.col, &start))
            return;
        if (point.y - start.y < m_resizeCaptureRange)
            --cell.row;
        // Rows follow the same rule: the row above a divider, skipping rows of no height.
        while (cell.row >= 0 && GetRowHeight(cell.row) <= 0)
            --cell.row;
        if (cell.row < 0)
            return;
        AutoSizeRow(cell.row);
        InvalidateAll();
    }
    else if (m_mouseMode == MOUSE_NOTHING)
    {
        const Point relative = PointInCell(cell, point);
        const bool inText = IsPointInTextRect(cell, point);
        // Only a scrolling cell's text opens an editor, and outside list mode only after a press
        // inside the grid. The cell callback and NM_DBLCLK follow whether or not an editor opened.
        if (IsScrollingCell(cell) && inText && (InRange(m_pressCell.row, m_pressCell.col) || m_listMode))
            OnEditCell(cell.row, cell.col, relative, VK_LBUTTON);
        if (CGridCellBase* c = GetCell(cell.row, cell.col))
            c->OnDblClick(relative);
        SendMessageToParent(cell.row, cell.col, Notify::NM_DBLCLK);
    }
}

// ---------------------------------------------------------------------------------------
// Right button and wheel

void CGridCtrl::OnRButtonDown(Point point)
{
    const CGridCellPos cell = GetCellFromPoint(point, true);
    if (!InRange(cell.row, cell.col))
    {
        // A right press outside the cells still reaches the owner, with no cell.
        SendMessageToParent(-1, -1, Notify::NM_RCLICK);
        return;
    }
    // The focus is cleared first and then set, clamped into the scrolling area. A right press on
    // header cell (0,2) with one fixed row and one fixed column focuses (1,2).
    SetFocusCell({-1, -1});
    SetFocusCell({std::max(cell.row, m_fixedRows), std::max(cell.col, m_fixedCols)});
    if (CGridCellBase* c = GetCell(cell.row, cell.col))
        c->OnRClickDown(PointInCell(cell, point));
    // The owner gets NM_RCLICK on the press and again from OnRButtonUp on the release.
    SendMessageToParent(cell.row, cell.col, Notify::NM_RCLICK);
}

void CGridCtrl::OnRButtonUp(Point point)
{
    const CGridCellPos cell = GetCellFromPoint(point, true);
    // The global release position is stored for a context menu shown later.
    m_contextMenuPos = viewport()->mapToGlobal(QPoint(point.x, point.y));
    EndEditing();
    if (!InRange(cell.row, cell.col))
    {
        SendMessageToParent(-1, -1, Notify::NM_RCLICK);
        return;
    }
    SetFocusCell({-1, -1});
    SetFocusCell({std::max(cell.row, m_fixedRows), std::max(cell.col, m_fixedCols)});
    if (CGridCellBase* c = GetCell(cell.row, cell.col))
        c->OnRClick(PointInCell(cell, point));
    SendMessageToParent(cell.row, cell.col, Notify::NM_RCLICK);
}

bool CGridCtrl::OnMouseWheel(int delta, Point point)
{
    const CGridCellPos cell = GetCellFromPoint(point, true);
    // A cell whose OnMouseWheel returns false turns the grid's answer to false. HandleWheel then
    // ignores the event, so it goes on to the parent.
    if (CGridCellBase* c = GetCell(cell.row, cell.col); c && !c->OnMouseWheel(cell.row, cell.col, delta))
        return false;
    // A high-resolution wheel or a touchpad turns in small steps: what does not make a
    // whole line or page yet is kept for the next turn in the same direction.
    if ((m_wheelRemainder > 0 && delta < 0) || (m_wheelRemainder < 0 && delta > 0))
        m_wheelRemainder = 0;
    // A setting of -1 lines scrolls by pages, one page per 120 units of delta.
    const bool pages = m_wheelScrollLines == -1;
    m_wheelRemainder += pages ? delta : m_wheelScrollLines * delta;
    // 120 units are one wheel notch in Qt's angle delta. With 3 lines and a delta of 40, the
    // remainder reaches 120 and gives one line up. With -50, it becomes -150, giving one line down
    // and a remainder of -30, since the division truncates toward zero.
    const int n = m_wheelRemainder / 120;
    m_wheelRemainder -= n * 120;
    // Positive deltas scroll up. The steps are queued through PostScrollRequests rather than run
    // inside the wheel event.
    if (n > 0)
        PostScrollRequests(SB_VERT, pages ? SB_PAGEUP : SB_LINEUP, n);
    else if (n < 0)
        PostScrollRequests(SB_VERT, pages ? SB_PAGEDOWN : SB_LINEDOWN, -n);
    return true;
}

void CGridCtrl::OnAutoScrollTimer()
{
    // The capture is gone when the button came up or another window took the mouse.
    const QWidget* popup = QApplication::activePopupWidget();
    const QWidget* modal = QApplication::activeModalWidget();
    if (!m_leftButtonDown || (popup && popup != window()) || (modal && modal != window()))
    {
        m_autoScrollTimer.stop();
        return;
    }
    const Qt::KeyboardModifiers keys = QGuiApplication::keyboardModifiers();
    // The timer fires without mouse events, so the pointer position is read from the cursor
    // itself.
    const QPoint cursor = viewport()->mapFromGlobal(QCursor::pos());
    const Point origin{cursor.x(), cursor.y()};
    const Rect client = GetClientRect();
    const int fixedH = GetFixedRowHeight();
    const int fixedW = GetFixedColumnWidth();

    Point pt = origin;
    // Above the scrolling rows, that is within the fixed rows, or below the client area, the focus
    // moves one row through OnKeyDown with the current modifiers. The selection then grows to the
    // cell at the edge: a pointer 20 pixels below the bottom uses client.bottom, with x clamped
    // into the client.
    if (pt.y > client.bottom || pt.y < fixedH)
    {
        const bool down = pt.y > client.bottom;
        OnKeyDown(down ? VK_DOWN : VK_UP, keys);
        pt.x = std::clamp(pt.x, client.left, client.right);
        pt.y = down ? client.bottom : fixedH + 1;
        ExtendSelectionTo(GetCellFromPoint(pt, true));
    }
    // Vertical and horizontal movement are checked on the same tick, so a pointer past a corner
    // moves both ways.
    pt = origin;
    if (pt.x > client.right || pt.x < fixedW)
    {
        const bool right = pt.x > client.right;
        OnKeyDown(right ? VK_RIGHT : VK_LEFT, keys);
        pt.y = std::clamp(pt.y, client.top, client.bottom);
        pt.x = right ? client.right : fixedW + 1;
        ExtendSelectionTo(GetCellFromPoint(pt, true));
    }
}

void CGridCtrl::OnSetCursor(Point point)
{
    // Over a divider the sizing cursor wins. Otherwise the cell under the pointer sets the cursor,
    // and empty space gets the arrow.
    if (m_mouseMode == MOUSE_OVER_ROW_DIVIDE)
    {
        SetCellCursor(Qt::SizeVerCursor);
        return;
    }
    if (m_mouseMode == MOUSE_OVER_COL_DIVIDE)
    {
        SetCellCursor(Qt::SizeHorCursor);
        return;
    }
    const CGridCellPos cell = GetCellFromPoint(point, true);
    if (CGridCellBase* c = GetCell(cell.row, cell.col))
        c->OnSetCursor();
    else
        SetCellCursor(Qt::ArrowCursor);
}

// ---------------------------------------------------------------------------------------
// Keyboard

bool CGridCtrl::OnKeyDown(int key, Qt::KeyboardModifiers keys)
{
    const bool ctrl = HasCtrl(keys);
    const bool shift = HasShift(keys);
    // Ctrl+S goes to the owner before the focus check below, so it works without a focus cell.
    if (ctrl && key == 'S')
    {
        SendMessageToParent(0x53, 2, Notify::GRIDN_KEYCOMMAND);
        return true;
    }
    // Home and End go to the first and the last row from anywhere, also when no cell has
    // the focus yet (after the rows were rebuilt): they are how a user finds the ends.
    const bool fromNowhere = !m_focusCell.IsValid();
    // Returning false leaves the key unused, so HandleKeyPress does not accept it.
    if (fromNowhere && key != VK_HOME && key != VK_END)
        return false;
    if (key == VK_SPACE)
    {
        // Space marks the focus row's object: the user sees which, even when the view was
        // scrolled away from it.
        EnsureVisible(m_focusCell.row, m_focusCell.col);
        SendMessageToParent(VK_SPACE, 1, Notify::GRIDN_KEYCOMMAND);
        return true;
    }
    if (ctrl && key == 'A')
    {
        OnEditSelectAll();
        return true;
    }
    if (ctrl && key == 'C')
    {
        OnEditCopy();
        return true;
    }

    // next starts at the focus and is moved by the cases below. It stays put when no visible
    // target is found.
    CGridCellPos next = m_focusCell;
    bool changeLine = false;
    bool horizontal = false;
    bool vertical = false;
    const int row = m_focusCell.row;
    switch (key)
    {
    case VK_RETURN:
        // As Space: the row Enter acts on is in view.
        EnsureVisible(m_focusCell.row, m_focusCell.col);
        SendMessageToParent(VK_RETURN, 1, Notify::GRIDN_KEYCOMMAND);
        return true;
    case VK_DELETE:
        SendMessageToParent(VK_DELETE, 1, Notify::GRIDN_KEYCOMMAND);
        return true;
    case VK_F2:
        // F2 opens the editor at the focus cell with no point.
        OnEditCell(m_focusCell.row, m_focusCell.col, {-1, -1}, VK_LBUTTON);
        return true;
    case VK_DOWN:
        // Rows of zero height are hidden and skipped. Down finds the next shown row, Up stops at
        // the first scrolling row.
        for (int r = next.row + 1; r < m_rowCount; ++r)
        {
            if (GetRowHeight(r) > 0)
            {
                next.row = r;
                break;
            }
        }
        break;
    case VK_UP:
        for (int r = next.row - 1; r >= m_fixedRows; --r)
        {
            if (GetRowHeight(r) > 0)
            {
                next.row = r;
                break;
            }
        }
        break;
    case VK_RIGHT:
    case VK_TAB:
    case VK_LEFT:
    {
        // Right and Tab go forward, Left and Shift+Tab go back. Columns of zero width for the
        // current row are skipped, and backwards the search stops at the first scrolling column.
        const bool forward = key == VK_RIGHT || (key == VK_TAB && !shift);
        bool found = false;
        if (forward)
        {
            for (int c = next.col + 1; c < m_colCount && !found; ++c)
                if (GetColumnWidth(c, row) > 0)
                {
                    next.col = c;
                    found = true;
                }
        }
        else
        {
            for (int c = next.col - 1; c >= m_fixedCols && !found; --c)
                if (GetColumnWidth(c, row) > 0)
                {
                    next.col = c;
                    found = true;
                }
        }
        if (key == VK_TAB && !found)
        {
            // Tab runs on into the next (Shift+Tab the previous) visible row.
            if (forward)
            {
                for (int r = row + 1; r < m_rowCount; ++r)
                    if (GetRowHeight(r) > 0)
                    {
                        // Tab lands on the first scrolling column of the new row, Shift+Tab on the
                        // last column.
                        next = {r, m_fixedCols};
                        changeLine = true;
                        break;
                    }
            }
            else
            {
                for (int r = row - 1; r >= m_fixedRows; --r)
                    if (GetRowHeight(r) > 0)
                    {
                        next = {r, m_colCount - 1};
                        changeLine = true;
                        break;
                    }
            }
        }
        break;
    }
    case VK_NEXT:
    case VK_PRIOR:
    {
        // The page moves the view first, and then the focus follows by the same number of rows.
        const bool down = key == VK_NEXT;
        const CGridCellPos before = GetTopLeftScrollingCell();
        const int position = GetScrollPosition(SB_VERT);
        OnVScroll(down ? SB_PAGEDOWN : SB_PAGEUP);
        vertical = true;
        // Whether the view moved is told by its position: a page inside a row taller than
        // the view moves no row to the top, and must not send the focus to the far end.
        const int moved = GetTopLeftScrollingCell().row - before.row;
        // For example, if the top row goes from 10 to 30, a focus on row 15 moves to 35, clamped
        // to the grid. If the position did not change, the focus goes to the last row (Page Down)
        // or the first scrolling row (Page Up).
        if (GetScrollPosition(SB_VERT) != position)
            next.row = std::clamp(next.row + moved, m_fixedRows, m_rowCount - 1);
        else
            next.row = down ? m_rowCount - 1 : m_fixedRows;
        // The target is pulled onto a shown row, searching against the page's direction first.
        next.row = ShownRowNear(next.row, !down);
        break;
    }
    case VK_HOME:
        // Home scrolls fully left and takes the first column that is at least 1 pixel wide. With
        // Ctrl, or with no focus yet, it also goes to the top row.
        OnHScroll(SB_LEFT);
        horizontal = true;
        if (ctrl || fromNowhere)
        {
            OnVScroll(SB_TOP);
            vertical = true;
            next.row = m_fixedRows;
        }
        next.col = m_fixedCols;
        while (next.col < m_colCount - 1 && GetColumnWidth(next.col) < 1)
            ++next.col;
        next.row = ShownRowNear(next.row, false);
        break;
    case VK_END:
        // End mirrors Home: it scrolls fully right and takes the last column with width, going to
        // the bottom row with Ctrl or with no focus.
        OnHScroll(SB_RIGHT);
        horizontal = true;
        if (ctrl || fromNowhere)
        {
            OnVScroll(SB_BOTTOM);
            vertical = true;
            next.row = m_rowCount - 1;
        }
        next.col = m_colCount - 1;
        while (next.col > m_fixedCols && GetColumnWidth(next.col) < 1)
            --next.col;
        next.row = ShownRowNear(next.row, true);
        break;
    default:
        return false;
    }

    // From no focus, a target that is not a shown scrolling row selects nothing, but the key still
    // counts as used.
    if (fromNowhere && (next.row < m_fixedRows || GetRowHeight(next.row) <= 0))
        return true;
    // Home and End mark the row they go to, also the one that has the focus already.
    const bool toAnEnd = key == VK_HOME || key == VK_END;
    if (next == m_focusCell && !toAnEnd)
    {
        // No move, but the key still shows where the focus is: the view may have been
        // scrolled away from it with the wheel or the bar.
        if (!IsCellOnScreen(next.row, next.col))
            EnsureVisible(next.row, next.col);
        return true;
    }

    // Ctrl with an arrow moves the focus alone, as in a list view, so that Space can add
    // cells that are not next to each other.
    const bool focusOnly = ctrl && (key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT);
    // A mouse that only rests over a divider holds no button: the key selects as ever.
    const int resting = m_mouseMode;
    if (IsMouseIdle() && !focusOnly)
    {
        m_mouseMode = m_listMode ? MOUSE_SELECT_ROW : MOUSE_SELECT_CELLS;
        // The anchor moves with the focus unless Shift extends the selection. Tab, Shift+Tab and a
        // start from no focus always reset it.
        if (!shift || key == VK_TAB || fromNowhere)
            m_selectionAnchor = next;
        SendMessageToParent(next.row, next.col, Notify::GRIDN_SELCHANGING);
        ExtendSelectionTo(next);
        SendMessageToParent(next.row, next.col, Notify::GRIDN_SELCHANGED);
        m_mouseMode = resting;
    }

    SetFocusCell(next);
    // An off-screen target first scrolls one step in the key's direction. A Tab that changed rows
    // scrolls one line and jumps horizontally to the far end: 0 for Tab, the maximum for
    // Shift+Tab.
    if (!IsCellOnScreen(next.row, next.col))
    {
        switch (key)
        {
        case VK_RIGHT:
        case VK_LEFT:
            OnHScroll(key == VK_RIGHT ? SB_LINERIGHT : SB_LINELEFT);
            horizontal = true;
            break;
        case VK_DOWN:
        case VK_UP:
            OnVScroll(key == VK_DOWN ? SB_LINEDOWN : SB_LINEUP);
            vertical = true;
            break;
        case VK_TAB:
            if (changeLine)
            {
                OnVScroll(shift ? SB_LINEUP : SB_LINEDOWN);
                SetScrollPosition(SB_HORZ, shift ? m_hScrollMax : 0);
                vertical = true;
            }
            else
            {
                OnHScroll(shift ? SB_LINELEFT : SB_LINERIGHT);
                horizontal = true;
            }
            break;
        default:
            break;
        }
        EnsureVisible(next.row, next.col);
        InvalidateAll();
    }
    // EnsureVisible runs after any stepwise scroll, so the target ends up fully in view.
    EnsureVisible(next.row, next.col);
    // SB_ENDSCROLL is sent once for each axis that scrolled, after all movement is done.
    if (horizontal)
        OnHScroll(SB_ENDSCROLL);
    if (vertical)
        OnVScroll(SB_ENDSCROLL);
    return true;
}

bool CGridCtrl::OnChar(int character, Qt::KeyboardModifiers keys)
{
    // Ctrl chords, characters typed during a mouse operation, Escape and Tab never open an editor.
    // Any other character opens the focus cell's editor with that character. The answer is true
    // whether or not an editor actually opened.
    if (HasCtrl(keys) || m_mouseMode != MOUSE_NOTHING || character == VK_ESCAPE || character == VK_TAB)
        return false;
    OnEditCell(m_focusCell.row, m_focusCell.col, {-1, -1}, character);
    return true;
}

void CGridCtrl::OnImeChar(int character)
{
    // Input-method text carries no modifiers here, so they are read from the application. Unlike
    // OnChar, Tab is not excluded.
    if (HasCtrl(QGuiApplication::keyboardModifiers()) || m_mouseMode != MOUSE_NOTHING ||
        character == VK_ESCAPE)
        return;
    OnEditCell(m_focusCell.row, m_focusCell.col, {-1, -1}, character);
}

// ---------------------------------------------------------------------------------------
// In-place editing

void CGridCtrl::OnEditCell(int row, int col, Point point, int key)
{
    CGridCellBase* cell = GetCell(row, col);
    if (!cell || cell->IsReadOnly())
        return;
    // The cell is scrolled into view first. An edit only opens when the cell is then on screen.
    EnsureVisible(row, col);
    if (!IsCellOnScreen(row, col))
        return;
    Rect rect;
    if (!GetCellRect(row, col, &rect))
        return;
    // A negative answer from the owner vetoes the edit.
    if (SendMessageToParent(row, col, Notify::GRIDN_BEGINLABELEDIT) < 0)
        return;
    // The cell is looked up again, because the owner's handler may have changed the grid.
    if ((cell = GetCell(row, col)))
        cell->Edit(row, col, rect, point, IDC_INPLACE_EDITOR, key);
}

void CGridCtrl::EditCell(int row, int col, bool selectAll)
{
    OnEditCell(row, col, {-1, -1}, VK_LBUTTON);
    if (!selectAll)
        return;
    const CGridCellBase* cell = GetCell(row, col);
    if (!cell || !cell->IsEditing())
        return;
    if (auto* editor = qobject_cast<CInPlaceEdit*>(cell->GetEditWnd()))
    {
        // The selection runs from the start up to the text's length, but no further than 1000
        // characters: a 12-character text selects (0,12).
        editor->setSelection(0, std::min<int>(1000, static_cast<int>(editor->text().size())));
    }
}

void CGridCtrl::EndEditing()
{
    // Every open editor, not only the focus cell's: the focus may have moved on from the
    // cell an editor is over.
    EndEditsBesides({-1, -1});
}

void CGridCtrl::EndEditsBesides(CGridCellPos keep)
{
    // Editors are found as children of the viewport. The one at keep is left open.
    for (CInPlaceEdit* editor : viewport()->findChildren<CInPlaceEdit*>())
    {
        if (editor->GetRow() == keep.row && editor->GetColumn() == keep.col)
            continue;
        // A closing editor with the keyboard focus would hand it to the next widget of the
        // window; the grid takes it back, which ends the edit on the way. Its window's
        // focus, also while the window is not the active one (the wheel scrolls a window
        // behind another).
        if (editor->window()->focusWidget() == editor)
            setFocus(Qt::OtherFocusReason);
        editor->EndEdit();
    }
}

void CGridCtrl::CancelEditing(int fromRow)
{
    // The editors report nothing: after the rows change, their row numbers name other cells.
    for (CInPlaceEdit* editor : viewport()->findChildren<CInPlaceEdit*>())
    {
        // Only editors at or below fromRow are closed.
        if (editor->GetRow() < fromRow)
            continue;
        CGridCellBase* cell = GetCell(editor->GetRow(), editor->GetColumn());
        editor->Detach();
        editor->EndEdit();
        // A cell hears OnEndEdit only while it still points at this editor.
        if (cell && cell->GetEditWnd() == editor)
            cell->OnEndEdit();
    }
}

bool CGridCtrl::IsEditing() const
{
    // Any visible in-place editor among the viewport's children counts as an edit in progress.
    for (const CInPlaceEdit* editor : viewport()->findChildren<CInPlaceEdit*>())
        if (editor->isVisible())
            return true;
    return false;
}

bool CGridCtrl::ValidateEdit(int row, int col, const QString& text)
{
    CGridCellBase* cell = GetCell(row, col);
    // A missing cell accepts any text.
    return cell ? cell->ValidateEdit(text) : true;
}

intptr_t CGridCtrl::OnInPlaceEditEnded(const GRIDDISPINFO& info)
{
    // Only notifications from the in-place editor, and only once the grid is created, are handled.
    if (!m_created || info.idFrom != IDC_INPLACE_EDITOR)
        return 0;
    OnEndEditCell(info.item.row, info.item.col, info.item.strText);
    // lParam carries the key that ended the edit. Tab, and keys in the virtual-key range from
    // VK_PRIOR to VK_DOWN, move the focus as a key press would and reopen the editor there with
    // that key.
    const int key = static_cast<int>(info.item.lParam);
    if (key == VK_TAB || (key >= VK_PRIOR && key <= VK_DOWN))
    {
        // Editing goes on in the cell the key moves to.
        OnKeyDown(key, QGuiApplication::keyboardModifiers());
        OnEditCell(m_focusCell.row, m_focusCell.col, {-1, -1}, key);
    }
    return 0;
}

void CGridCtrl::OnEndEditCell(int row, int col, const QString& text)
{
    CGridCellBase* cell = GetCell(row, col);
    if (!cell)
        return;
    const QString old = cell->GetText();
    if (text != old)
    {
        // The cell already holds the new text while validation and the owner's notification run.
        // The old text comes back when either rejects it, the owner by a negative answer.
        SetItemText(row, col, text);
        if (ValidateEdit(row, col, text) && SendMessageToParent(row, col, Notify::GRIDN_ENDLABELEDIT) >= 0)
        {
            MarkCellModified(row, col);
            RepaintCell(row, col);
        }
        else
        {
            SetItemText(row, col, old);
        }
    }
    else
    {
        // The owner hears of an edit that changed nothing; no text is set.
        SendMessageToParent(row, col, Notify::GRIDN_EDITUNCHANGED);
    }
    // The owner's handlers may have changed the grid.
    if ((cell = GetCell(row, col)))
        cell->OnEndEdit();
}

// ---------------------------------------------------------------------------------------
// Qt's events, translated

bool CGridCtrl::event(QEvent* event)
{
    switch (event->type())
    {
    case QEvent::KeyPress:
    {
        auto* key = static_cast<QKeyEvent*>(event);
        // The grid wants Tab, except with Ctrl (or Alt), which belong to the window
        // around it.
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return QAbstractScrollArea::event(event);
        if (Platform::IsContextMenuKey(*key))
        {
            // The menu goes to the focus cell, wherever the event says.
            Platform::SendKeyboardContextMenu(this, viewport()->geometry().topLeft());
            return true;
        }
        // The result is true for every other key press. HandleKeyPress sets the accepted flag, and
        // Qt passes an ignored key event on to the parent.
        HandleKeyPress(key);
        return true;
    }
    case QEvent::InputMethod:
    {
        auto* input = static_cast<QInputMethodEvent*>(event);
        // Each committed character goes through OnImeChar, in order.
        for (const QChar c : input->commitString())
            OnImeChar(c.unicode());
        event->accept();
        return true;
    }
    default:
        return QAbstractScrollArea::event(event);
    }
}

void CGridCtrl::HandleKeyPress(QKeyEvent* event)
{
    // The stroke gives a virtual key and the characters it types. System strokes are ignored, so
    // they reach the window.
    const KeyStroke stroke = TranslateKeyPress(*event);
    if (stroke.system)
    {
        event->ignore();
        return;
    }
    // Shift+Tab may come as Backtab alone.
    Qt::KeyboardModifiers keys = event->modifiers();
    if (event->key() == Qt::Key_Backtab)
        keys |= Qt::ShiftModifier;
    const bool save = stroke.virtualKey == 'S' && (keys & Qt::ControlModifier);
    const bool toAnEnd = stroke.virtualKey == VK_HOME || stroke.virtualKey == VK_END;
    // With no focus cell, the first key other than Ctrl+S, Home or End only tries
    // TakeFirstFocusCell. If that finds nothing, the key is handled as usual.
    if (stroke.virtualKey != 0 && !save && !toAnEnd && !m_focusCell.IsValid() && TakeFirstFocusCell(true))
    {
        // The first key only brings the focus cell; it does nothing else (but Home and
        // End, which go to their end).
        event->accept();
        return;
    }
    bool used = false;
    if (stroke.virtualKey != 0)
        used = OnKeyDown(stroke.virtualKey, keys);
    // Tab is the grid's whatever it did with it: it must not move the focus away.
    used = used || stroke.virtualKey == VK_TAB;
    // The characters are handled after the key-down, as in the messages the handlers expect. Each
    // one may open an editor.
    for (const QChar c : stroke.characters)
        used = OnChar(c.unicode(), keys) || used;
    event->setAccepted(used);
}

void CGridCtrl::HandleMouseEvent(QMouseEvent* event)
{
    // Qt's floating-point position is rounded to the handlers' integer point.
    const QPoint p = event->position().toPoint();
    const Point point{p.x(), p.y()};
    const Qt::KeyboardModifiers keys = event->modifiers();
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
        if (event->button() == Qt::LeftButton)
            OnLButtonDown(keys, point);
        else if (event->button() == Qt::RightButton)
            OnRButtonDown(point);
        break;
    case QEvent::MouseButtonRelease:
        if (event->button() == Qt::LeftButton)
        {
            OnLButtonUp(keys, point);
            // Releasing the mouse capture is followed by a mouse move, so that a divider
            // under the mouse is found again before a double click.
            OnMouseMove(keys, event->buttons(), point);
        }
        else if (event->button() == Qt::RightButton)
        {
            OnRButtonUp(point);
        }
        break;
    case QEvent::MouseButtonDblClick:
        // Qt sends the double click in place of the second press, as the handlers expect;
        // a right double click does nothing.
        if (event->button() == Qt::LeftButton)
            OnLButtonDblClk(keys, point);
        break;
    case QEvent::MouseMove:
        OnMouseMove(keys, event->buttons(), point);
        break;
    default:
        break;
    }
    // Every mouse event is accepted, even when no handler acted on it.
    event->accept();
}

void CGridCtrl::HandleWheel(QWheelEvent* event)
{
    // Only the vertical angle is used. A purely horizontal turn has a delta of 0 and is ignored,
    // so it reaches the parent.
    const int delta = event->angleDelta().y();
    const QPoint p = event->position().toPoint();
    if (delta != 0 && OnMouseWheel(delta, {p.x(), p.y()}))
        event->accept();
    else
        event->ignore();
}

bool CGridCtrl::viewportEvent(QEvent* event)
{
    switch (event->type())
    {
    case QEvent::Resize:
    {
        // The base class handles the resize first, and then the scroll bars are fitted to the new
        // viewport size.
        const bool handled = QAbstractScrollArea::viewportEvent(event);
        UpdateScrollBars();
        return handled;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        // The tip sees the raw mouse events before the grid handles them.
        if (m_tip)
            m_tip->RelayEvent(event);
        HandleMouseEvent(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::Wheel:
        if (m_tip)
            m_tip->RelayEvent(event);
        HandleWheel(static_cast<QWheelEvent*>(event));
        return true;
    case QEvent::Leave:
        if (m_tip)
            m_tip->RelayEvent(event);
        return QAbstractScrollArea::viewportEvent(event);
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    {
        // The grid stays the drag's target, so nothing behind it takes the drop, and
        // answers every position with no drop; except for files, which the window around
        // the grid takes wherever they are dropped: their drag goes on to it untouched.
        auto* drop = static_cast<QDropEvent*>(event);
        // Returning false leaves a drag of URLs unhandled by the grid.
        if (drop->mimeData() && drop->mimeData()->hasUrls())
            return false;
        const QPoint p = drop->position().toPoint();
        const Point point{p.x(), p.y()};
        const Qt::KeyboardModifiers keys = drop->modifiers();
        int effect = DROPEFFECT_NONE;
        if (event->type() == QEvent::DragEnter)
        {
            effect = m_dropTarget.OnDragEnter(this, keys, point);
        }
        else if (event->type() == QEvent::DragMove)
        {
            // Drag scrolling is checked first. Only when the view did not scroll is the position
            // asked for a drop effect.
            effect = m_dropTarget.OnDragScroll(this, keys, point);
            if (!(effect & DROPEFFECT_SCROLL))
                effect = m_dropTarget.OnDragOver(this, keys, point);
        }
        else
        {
            effect = m_dropTarget.OnDrop(this, keys, point);
        }
        // When the effect holds more than one flag, copy wins over move, and move over link.
        const Qt::DropAction action = (effect & DROPEFFECT_COPY)   ? Qt::CopyAction
                                      : (effect & DROPEFFECT_MOVE) ? Qt::MoveAction
                                      : (effect & DROPEFFECT_LINK) ? Qt::LinkAction
                                                                   : Qt::IgnoreAction;
        drop->setDropAction(action);
        // DragEnter is always accepted, so the grid stays the target. Later events are accepted
        // only when an action applies.
        if (event->type() == QEvent::DragEnter)
            drop->accept();
        else
            drop->setAccepted(action != Qt::IgnoreAction);
        return true;
    }
    case QEvent::DragLeave:
        // The drop target hears that the drag left, and the event stops at the grid.
        m_dropTarget.OnDragLeave(this);
        return true;
    default:
        return QAbstractScrollArea::viewportEvent(event);
    }
}
