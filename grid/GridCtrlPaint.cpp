/*
 * Draws the grid widget and renders it whole into an image. OnDraw paints in layers: the
 * background, the fixed corner, the fixed columns, the fixed rows, the scrolling cells each
 * clipped to its own rectangle, then grid lines, and last the callbacks of cells on the post-draw
 * list. It shares state with the rest of the class: m_allowDraw suspends screen drawing,
 * m_lastDrawn keeps the range painted last so the next paint can tell cells that left the view,
 * and m_postDraw collects cells asking for a call after a paint. Cell rectangles are inclusive, so
 * invalidating one adds 1 to its right and bottom.
 */
#include "grid/GridCtrl.h"

#include "platform/gui/PainterCanvas.h"

#include <QPaintEvent>

#include <climits>

using namespace Platform;

// Scrolling cells get rectangles (x, y, x + width - 1, y + height - 1), each one past the
// previous, so that a one-pixel grid line fits between neighbours.
template <class Visit>
void CGridCtrl::ForEachDrawnCell(int row, int firstCol, int lastCol, int fixedW, int top, int height,
                                 const Rect& clip, Visit visit)
{
    // Positions start at the fixed width, so firstCol is taken to be the first scrolling column
    // shown.
    int x = fixedW;
    for (int col = firstCol; col <= lastCol; ++col)
    {
        CGridCellBase* cell = GetCell(row, col);
        if (!cell)
            continue;
        // Stops once a cell would start right of the clip; cells that end left of it still move x
        // below.
        if (x > clip.right)
            break;
        int left = x;
        int width;
        int drawCol = col;
        // A merge that began left of the first column shown is drawn whole from its first column,
        // its left pulled back by the hidden widths. Example: merge from column 3, first shown 5,
        // widths 40 and 50: left = fixedW - 90.
        if (col == firstCol && cell->IsMerged() && cell->GetMergeFirst() < col && cell->GetMergeFirst() >= 0)
        {
            drawCol = cell->GetMergeFirst();
            for (int c = drawCol; c < col; ++c)
                left -= m_colWidths[static_cast<size_t>(c)];
            width = GetColumnWidth(drawCol, row);
        }
        else
        {
            width = GetColumnWidth(col, row);
        }
        // A zero-width column is skipped without moving x, so the next cell takes its place.
        if (width < 1)
            continue;
        const Rect rect{left, top, left + width - 1, top + height - 1};
        // The next cell starts one pixel past this one's inclusive right edge, whether or not this
        // one is drawn.
        x = rect.right + 1;
        if (rect.right < clip.left)
            continue;
        // The visitor gets the cell at drawCol, the merge's first for a cut merge.
        if (CGridCellBase* drawn = GetCell(row, drawCol))
            visit(drawn, drawCol, rect);
    }
}

void CGridCtrl::paintEvent(QPaintEvent* event)
{
    // Rows whose heights were estimated get their real ones before they are shown: none is
    // painted cut or with a blank band. Where that moved the rows, the whole view follows.
    const bool moved = PrepareRowsInView();
    // The window system double-buffers the widget, so the grid paints straight into the
    // back buffer.
    WidgetCanvas dc(viewport(), event->region());
    // Screen mode: honours m_allowDraw and the scroll position, and updates m_lastDrawn.
    OnDraw(&dc, false);
    if (moved)
        viewport()->update();
    // The band that shows where a dragged divider would go: the pixels below it inverted.
    if (m_sizingBand >= 0 && (m_mouseMode == MOUSE_SIZING_COL || m_mouseMode == MOUSE_SIZING_ROW))
        dc.InvertRect(SizingBand(m_sizingBand));
}

// The background of what is in view, using the same scrolling range OnDraw uses.
void CGridCtrl::PaintBackground(Canvas* dc)
{
    Rect cells;
    GetVisibleScrollingRange(&cells);
    PaintBackgroundTo(dc, cells.right, cells.bottom);
}

// Fills up to six areas: corner, fixed-column band, fixed-row band and scrolling area in the
// background colours of default cells 3, 1, 2 and 0, then the area right of and below the cells in
// m_outsideColor. Each is cut to the clip box, and empty results are not filled.
void CGridCtrl::PaintBackgroundTo(Canvas* dc, int cellsRight, int cellsBottom)
{
    Rect clip;
    if (dc->GetClipBox(&clip) == REGION_ERROR)
        return;
    const int fixedW = GetFixedColumnWidth();
    const int fixedH = GetFixedRowHeight();
    auto fill = [&](const Rect& area, ColorRef color)
    {
        const Rect r = Rect::Intersect(area, clip);
        if (!r.IsEmpty())
            dc->FillRect(r, Brush::Solid(color));
    };
    fill({clip.left, clip.top, fixedW, fixedH}, m_defaultCells[3]->GetBackClr());
    fill({clip.left, fixedH, fixedW, cellsBottom}, m_defaultCells[1]->GetBackClr());
    fill({fixedW - 1, clip.top, cellsRight, fixedH}, m_defaultCells[2]->GetBackClr());
    fill({fixedW, fixedH, cellsRight, cellsBottom}, m_defaultCells[0]->GetBackClr());
    fill({cellsRight, clip.top, clip.right, clip.bottom}, m_outsideColor);
    fill({clip.left, cellsBottom, cellsRight, clip.bottom}, m_outsideColor);
}

void CGridCtrl::OnDraw(Canvas* dc, bool wholeGrid)
{
    // Image rendering passes wholeGrid, so it works while screen drawing is suspended.
    if (!dc || (!m_allowDraw && !wholeGrid))
        return;
    Rect clip;
    if (dc->GetClipBox(&clip) == REGION_ERROR)
        return;

    const int fixedH = GetFixedRowHeight();
    const int fixedW = GetFixedColumnWidth();
    CGridCellPos topLeft = GetTopLeftScrollingCell();
    Rect cells;
    // cells receives the pixel extent of the visible scrolling range, used for the background.
    const CGridCellRect visible = GetVisibleScrollingRange(&cells);
    Rect client = GetClientRect();
    int offset = m_topRowOffset;
    int minRow = topLeft.row;
    int minCol = topLeft.col;
    int maxRow = visible.maxRow;
    int maxCol = visible.maxCol;

    if (wholeGrid)
    {
        // The image shows every row below the heading and every column, whatever the
        // scroll position; the screen's bookkeeping is left alone.
        minRow = 1;
        minCol = 0;
        maxRow = m_rowCount - 1;
        maxCol = m_colCount - 1;
        offset = 0;
        client = {0, 0, clip.right, clip.bottom};
        // Virtual sizes are long long; they are capped at INT_MAX before use as pixel bounds.
        PaintBackgroundTo(dc, static_cast<int>(std::min<long long>(GetVirtualWidth(), INT_MAX)),
                          static_cast<int>(std::min<long long>(GetVirtualHeight(), INT_MAX)));
    }
    else
    {
        PaintBackgroundTo(dc, cells.right, cells.bottom);
        // Cells that left the view hear of it once, without a canvas.
        const CGridCellRect last = m_lastDrawn;
        if (last.IsValid())
        {
            // Rows are capped at the current row count, as rows may have been removed since the
            // last paint.
            for (int row = last.minRow; row <= std::min(last.maxRow, m_rowCount - 1); ++row)
            {
                const bool rowHidden = m_rowHeights[static_cast<size_t>(row)] == 0;
                for (int col = last.minCol; col <= std::min(last.maxCol, m_colCount - 1); ++col)
                {
                    // A cell of a hidden row is told even if its position is still in range.
                    if (!rowHidden && visible.Contains(row, col))
                        continue;
                    CGridCellBase* cell = GetCell(row, col);
                    if (!cell)
                        continue;
                    // A merged cell is told through its merge's first cell.
                    CGridCellBase* first = cell->IsMerged() ? GetCell(row, cell->GetMergeFirst()) : cell;
                    if (first)
                        first->Draw(nullptr, row, col, Rect{}, true, false);
                }
            }
        }
        // Recorded only on screen paints, so rendering an image leaves this bookkeeping alone.
        m_lastDrawn = visible;
    }

    // The clip box was read above; drawing starts from no clip.
    dc->SelectClipRect(nullptr);

    // The corner.
    int y = 0;
    for (int row = 0; row < m_fixedRows; ++row)
    {
        const int h = m_rowHeights[static_cast<size_t>(row)];
        // Zero-height rows and zero-width columns take no room and are skipped.
        if (h <= 0)
            continue;
        int x = 0;
        for (int col = 0; col < m_fixedCols; ++col)
        {
            const int w = m_colWidths[static_cast<size_t>(col)];
            if (w <= 0)
                continue;
            if (CGridCellBase* cell = GetCell(row, col))
            {
                cell->SetCoords(row, col);
                cell->Draw(dc, row, col, {x, y, x + w - 1, y + h - 1}, false, false);
            }
            x += w;
        }
        y += h;
    }

    // The fixed columns of the visible rows, kept out of the fixed rows.
    if (m_fixedCols > 0 && minRow >= 0)
    {
        // The band ends at the client bottom; rows are placed from fixedH plus the top row offset.
        const Rect band{0, fixedH, fixedW, client.bottom};
        dc->SelectClipRect(&band);
        DrawCellBlock(dc, minRow, maxRow, 0, m_fixedCols - 1, 0, fixedH + offset, clip);
        dc->SelectClipRect(nullptr);
    }

    // The fixed rows across the visible columns.
    if (minCol >= 0)
        DrawCellBlock(dc, 0, m_fixedRows - 1, minCol, maxCol, fixedW, 0, clip);

    // The scrolling cells, each clipped to itself within the scrolling area.
    if (minRow >= 0 && minCol >= 0)
    {
        y = fixedH + offset;
        for (int row = minRow; row <= maxRow; ++row)
        {
            const int h = m_rowHeights[static_cast<size_t>(row)];
            if (y > clip.bottom)
                break;
            if (h <= 0 || y + h - 1 < clip.top)
            {
                y += h;
                continue;
            }
            ForEachDrawnCell(row, minCol, maxCol, fixedW, y, h, clip,
                             [&](CGridCellBase* cell, int col, Rect rect)
                             {
                                 // Each cell is clipped to the scrolling area, so a merge pulled
                                 // left does not cover the fixed columns and a part-scrolled top
                                 // row does not cover the fixed rows.
                                 const Rect cellClip{std::max(rect.left, fixedW), std::max(rect.top, fixedH),
                                                     std::min(rect.right, client.right),
                                                     std::min(rect.bottom, client.bottom)};
                                 dc->SelectClipRect(&cellClip);
                                 cell->SetCoords(row, col);
                                 cell->Draw(dc, row, col, rect, false, false);
                                 dc->SelectClipRect(nullptr);
                             });
            y += h;
        }

        // Grid lines over the scrolling cells; fixed cells have their raised edge instead.
        const Pen oldPen = dc->SelectPen(Pen::Solid(0, m_gridLineColor));
        y = fixedH + offset;
        // The first row's vertical lines start at the last pixel row of the fixed rows, so they
        // meet the heading.
        int rowTopLine = fixedH - 1;
        for (int row = minRow; row <= maxRow; ++row)
        {
            const int h = m_rowHeights[static_cast<size_t>(row)];
            if (y > clip.bottom)
                break;
            // A zero-height row draws nothing and leaves rowTopLine where it is.
            if (h <= 0)
                continue;
            const int rowBottom = y + h - 1;
            // Rows above the clip draw no lines but still move rowTopLine down.
            if (rowBottom >= clip.top)
            {
                bool first = true;
                int previousRight = 0;
                ForEachDrawnCell(row, minCol, maxCol, fixedW, y, h, clip,
                                 [&](CGridCellBase*, int, Rect rect)
                                 {
                                     if (first)
                                     {
                                         // The horizontal line starts one pixel left of the row's
                                         // first cell, on the vertical line before it.
                                         previousRight = rect.left - 1;
                                         first = false;
                                     }
                                     if (m_gridLines & GVL_VERT)
                                     {
                                         dc->MoveTo(rect.right, rowTopLine);
                                         dc->LineTo(rect.right, rowBottom);
                                     }
                                     if (m_gridLines & GVL_HORZ)
                                     {
                                         dc->MoveTo(previousRight, rowBottom);
                                         dc->LineTo(rect.right, rowBottom);
                                     }
                                     previousRight = rect.right;
                                 });
            }
            rowTopLine = rowBottom;
            y += h;
        }
        dc->SelectPen(oldPen);
    }

    dc->SelectPen(Pen::Null());
    dc->SelectClipRect(nullptr);

    // Post-draw calls. The list is taken first: a handler may ask for the next paint's call
    // or change the grid; cells that go away meanwhile are taken off the list being walked.
    if (!m_postDraw.empty())
    {
        std::vector<CGridCellBase*> walk;
        // The swap leaves m_postDraw empty, so cells added by a handler are called on the next
        // paint, not this one.
        walk.swap(m_postDraw);
        m_postDrawWalk = &walk;
        for (size_t i = 0; i < walk.size(); ++i)
            if (walk[i])
                walk[i]->OnPostDraw();
        m_postDrawWalk = nullptr;
    }
}

// Draws a block of cells at fixed sizes from (left, top), skipping zero-size rows and columns and
// those wholly outside the clip while still advancing, and stopping past the clip's bottom or
// right.
void CGridCtrl::DrawCellBlock(Canvas* dc, int firstRow, int lastRow, int firstCol, int lastCol, int left,
                              int top, const Rect& clip)
{
    int y = top;
    for (int row = firstRow; row <= lastRow; ++row)
    {
        const int h = m_rowHeights[static_cast<size_t>(row)];
        if (y > clip.bottom)
            break;
        if (h <= 0 || y + h - 1 < clip.top)
        {
            y += h;
            continue;
        }
        int x = left;
        for (int col = firstCol; col <= lastCol; ++col)
        {
            const int w = m_colWidths[static_cast<size_t>(col)];
            if (x > clip.right)
                break;
            if (w <= 0 || x + w - 1 < clip.left)
            {
                x += w;
                continue;
            }
            if (CGridCellBase* cell = GetCell(row, col))
            {
                cell->SetCoords(row, col);
                cell->Draw(dc, row, col, {x, y, x + w - 1, y + h - 1}, false, false);
            }
            x += w;
        }
        y += h;
    }
}

// Returns false, leaving image untouched, when the image is null, the grid has no area, a side
// exceeds int, or the image cannot be allocated.
bool CGridCtrl::RenderToBitmap(QImage* image)
{
    if (!image)
        return false;
    const long long width = GetVirtualWidth();
    const long long height = GetVirtualHeight();
    if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX)
        return false;
    QImage bitmap(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (bitmap.isNull())
        return false;
    {
        // The canvas is scoped so it is done with the bitmap before the bitmap is moved out.
        ImageCanvas dc(bitmap);
        OnDraw(&dc, true);
    }
    *image = std::move(bitmap);
    return true;
}

void CGridCtrl::SetRedraw(bool allow, bool resetScrollBars)
{
    // Only a resume after a suspension invalidates the view; scroll bars update whenever asked,
    // even when drawing is turned off.
    const bool wasSuspended = !m_allowDraw;
    m_allowDraw = allow;
    if (allow && wasSuspended)
        InvalidateAll();
    if (resetScrollBars)
        UpdateScrollBars();
}

bool CGridCtrl::RepaintCell(int row, int col, Canvas* dc)
{
    if (!m_allowDraw || !IsCellOnScreen(row, col))
        return false;
    CGridCellBase* cell = GetCell(row, col);
    // A merged cell's rectangle is that of its merge's first column.
    const int spanCol = cell && cell->IsMerged() ? cell->GetMergeFirst() : col;
    Rect rect;
    if (!GetCellRect(row, spanCol, &rect))
        return false;
    if (!dc)
    {
        // Drawing happens in paint events: the cell is painted with the next one.
        InvalidateClient({rect.left, rect.top, rect.right + 1, rect.bottom + 1});
        return true;
    }
    const Rect client = GetClientRect();
    dc->SaveDC();
    const Rect scrolling{GetFixedColumnWidth(), GetFixedRowHeight(), client.right, client.bottom};
    // The drawing is clipped to the scrolling area, whichever cell it is.
    dc->SelectClipRect(&scrolling);
    bool result = true;
    if (cell)
    {
        cell->SetCoords(row, col);
        result = cell->Draw(dc, row, col, rect, true, false);
    }
    // Only scrolling cells get their right and bottom grid lines; each LineTo ends one past the
    // last pixel to draw.
    if (row >= m_fixedRows && col >= m_fixedCols)
    {
        dc->SelectPen(Pen::Solid(0, m_gridLineColor));
        dc->MoveTo(rect.left, rect.bottom);
        dc->LineTo(rect.right + 1, rect.bottom);
        dc->MoveTo(rect.right, rect.top);
        dc->LineTo(rect.right, rect.bottom + 1);
    }
    dc->RestoreDC(-1);
    return result;
}

bool CGridCtrl::InvalidateCell(int row, int col)
{
    if (!m_created || !m_allowDraw || !InRange(row, col) || !IsCellOnScreen(row, col))
        return false;
    Rect rect;
    // Uses the cell's own rectangle rather than its merge's.
    if (!GetUnmergedCellRect(row, col, &rect))
        return false;
    InvalidateClient({rect.left, rect.top, rect.right + 1, rect.bottom + 1});
    return true;
}

void CGridCtrl::RepaintAll()
{
    if (m_allowDraw)
        InvalidateAll();
}

// Only the cell's top-left corner is tested: a cell partly in view counts as on screen. Example:
// fixed width 50, first scrolling column 4, columns 4 and 5 each 100 wide, client right 220: for
// column 6, x goes 150, then 250 >= 220, so false.
bool CGridCtrl::IsCellOnScreen(int row, int col)
{
    if (!m_created || !InRange(row, col))
        return false;
    const CGridCellPos topLeft = GetTopLeftScrollingCell();
    if (col >= m_fixedCols && col < topLeft.col)
        return false;
    if (row >= m_fixedRows && row < topLeft.row)
        return false;
    const Rect client = GetClientRect();
    int x = col < m_fixedCols ? 0 : GetFixedColumnWidth();
    for (int c = col < m_fixedCols ? 0 : topLeft.col; c < col; ++c)
    {
        x += m_colWidths[static_cast<size_t>(c)];
        if (x >= client.right)
            return false;
    }
    int y = row < m_fixedRows ? 0 : GetFixedRowHeight() + m_topRowOffset;
    for (int r = row < m_fixedRows ? 0 : topLeft.row; r < row; ++r)
    {
        y += m_rowHeights[static_cast<size_t>(r)];
        if (y >= client.bottom)
            return false;
    }
    return true;
}

// Null is ignored; a cell added twice is called twice.
void CGridCtrl::AddToPostDrawList(CGridCellBase* cell)
{
    if (cell)
        m_postDraw.push_back(cell);
}
