/*
 * Prints the grid through a print dialog and a print job. Print runs the dialog and starts the
 * job; OnBeginPrinting measures the print font, sizes a logical page wide enough for the whole
 * grid, and lays the rows out into pages; then each chosen page is drawn by OnPrint, and
 * OnEndPrinting drops the font and layout. A page is stored as a PrintPage (first row, offset into
 * it, head row), which PrintedRows turns into row positions for OnPrint and PrintRowButtons. Rows
 * taller than a page are cut at points chosen from the cells' print keeps. m_print shares the
 * progress object and a given-up flag that PrintGoesOn latches.
 */
#include "grid/GridCtrl.h"

#include "grid/GridPrintHandOver.h"
#include "grid/PageText.h"
#include "platform/core/StringTable.h"
#include "platform/gui/DateTimePicture.h"
#include "platform/gui/PrintJob.h"
#include "resources/PrintStringIds.h"
#include "resources/StringIds.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <utility>

using namespace Platform;

namespace
{
// The narrowest page, in average characters of the print font.
constexpr int kMinPageChars = 130;
// How long the drawing waits at a time for the printout's writer to take a page, the
// window answering between the waits.
constexpr int kPageRoomWaitMs = 10;

// Computes a * b / c in 64 bits, rounding half away from zero; a zero divisor gives -1. Example:
// (7, 3, 2) gives (21 + 1) / 2 = 11, and (-7, 3, 2) gives -11.
int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const long long product = static_cast<long long>(a) * b;
    const long long half = (c > 0 ? c : -c) / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

// Stretches a cut must not fall inside (top < cut < bottom), merged where they overlap and
// sorted. One taller than a page is cut wherever it begins, so it does not count.
std::vector<std::pair<int, int>> MergedKeeps(const std::vector<GridPrintKeep>& keeps, bool textOnly,
                                             int pageRoom)
{
    // Stretches under two units high are dropped, since no cut fits strictly inside them.
    std::vector<std::pair<int, int>> spans;
    for (const GridPrintKeep& k : keeps)
        if ((k.text || !textOnly) && k.bottom - k.top > 1 && k.bottom - k.top <= pageRoom)
            spans.emplace_back(k.top, k.bottom);
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& span : spans)
    {
        // Touching stretches stay apart, as a cut at their shared edge is allowed. Example:
        // (10,30), (25,40), (40,50) become (10,40), (40,50).
        if (!merged.empty() && span.first < merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    return merged;
}

// The deepest cut after `from` and at most `limit` that halves no stretch, else `from`.
int DeepestCut(const std::vector<std::pair<int, int>>& merged, int from, int limit)
{
    // The last stretch that starts above the limit holds it or ends above it.
    auto after = std::upper_bound(merged.begin(), merged.end(), limit,
                                  [](int y, const std::pair<int, int>& span) { return y <= span.first; });
    // Only the last stretch starting above the limit matters: merged stretches do not overlap, so
    // all earlier ones end at or before its start. Example: stretch (10,40), from 0: limit 50
    // gives 50; limit 30 gives 10.
    if (after == merged.begin() || std::prev(after)->second <= limit)
        return limit;
    const int cut = std::prev(after)->first;
    return cut > from ? cut : from;
}

// Where a row that goes on over the next page ends on this one (`from` where the page took
// it up, `limit` the page's end, `pageRoom` what a page of its own holds of it): between
// lines of text and pictures; a picture taller than a page between its lines; a picture
// whose lines leave no room between them, and a line taller than a page, at the page's end.
int ChooseCut(const std::vector<GridPrintKeep>& keeps, int from, int limit, int pageRoom)
{
    if (keeps.empty())
        return limit;
    // All keeps are tried first; if they leave no cut past from, only text keeps count, so a cut
    // may pass through a picture between lines of text.
    for (bool textOnly : {false, true})
    {
        const int cut = DeepestCut(MergedKeeps(keeps, textOnly, pageRoom), from, limit);
        if (cut > from)
            return cut;
    }
    return limit;
}
} // namespace

NGridPrintResult CGridCtrl::Print(const GRIDPRINTTEXTS* texts, IGridPrintProgress* progress)
{
    // A message from an earlier print is cleared; it is set again only on failure.
    m_printError.clear();
    // The job's name at the print server and the PDF file's: the project's, else the
    // program's.
    QString documentName = texts ? texts->title : QString();
    if (documentName.isEmpty())
        documentName = LoadString(StringId::AFX_IDS_APP_TITLE);
    for (QWidget* w = parentWidget(); documentName.isEmpty() && w; w = w->parentWidget())
        documentName = w->windowTitle();
    PrintChoice choice;
    // The default PDF file goes in the home folder, named after the document without its suffix.
    const QString fileBase = QFileInfo(documentName).completeBaseName();
    choice.fileName = QDir::home().filePath((fileBase.isEmpty() ? documentName : fileBase) + QStringLiteral(".pdf"));
    // A dialog that is not confirmed ends the print before anything starts.
    if (!GetPrintDialogService().Run(this, choice, true))
        return NGridPrintResult::NotStarted;
    const bool selectionOnly = choice.selectionOnly;
    // pageCount is reset before the progress is asked, as no layout exists yet.
    m_print.pageCount = 0;
    if (progress && !progress->BeforeLayout(selectionOnly))
        return NGridPrintResult::GivenUp;

    PrintJob job(choice);
    if (!job.StartDoc(documentName))
    {
        m_printError = job.ErrorMessage();
        return NGridPrintResult::Failed;
    }
    // Stored for PrintGoesOn, which layout and printing poll.
    m_print.progress = progress;
    m_print.givenUp = false;
    Canvas* dc = job.GetCanvas();
    GridPrintInfo info;
    info.drawRect = {0, 0, dc->GetDeviceCaps(HORZRES), dc->GetDeviceCaps(VERTRES)};
    OnBeginPrinting(dc, &info, selectionOnly);
    // The progress may have given up during the layout in OnBeginPrinting.
    bool ok = !m_print.givenUp;
    int printed = 0;
    // The progress counts the pages being printed; the pages themselves keep the numbers
    // they have in the whole printout.
    const int toPrint = choice.PagesPrinted(m_print.pageCount);
    for (int page = 1; page <= m_print.pageCount && ok; ++page)
    {
        if (!choice.PrintsPage(page))
            continue;
        if (progress)
            progress->BeforePage(printed + 1, toPrint);
        // Waits in short slices until the job takes a page, polling the progress between waits so
        // the user can give up.
        while (ok && !job.WaitForRoom(kPageRoomWaitMs))
            ok = PrintGoesOn();
        if (!ok)
            break;
        info.currentPage = page;
        ok = job.StartPage();
        if (!ok)
            break;
        OnPrint(dc, &info, texts, selectionOnly);
        // A page counts as printed only if the progress has not given up and EndPage returns a
        // positive value.
        ok = !m_print.givenUp && job.EndPage() > 0;
        ++printed;
    }
    // Runs whatever ended the loop, so the font and layout are always dropped.
    OnEndPrinting(dc, &info);
    const bool givenUp = m_print.givenUp;
    m_print.progress = nullptr;
    m_print.givenUp = false;
    // A page choice that hits none of the pages is reported as an error with the page count.
    if (ok && printed == 0)
    {
        m_printError = FormatPageText(LoadString(StringId::IDS_PRINT_NO_PAGES), m_print.pageCount, m_print.pageCount);
        ok = false;
    }
    // Work the job runs at its end goes through the progress object when there is one.
    PrintJob::RunAside aside;
    if (progress)
        aside = [progress](const std::function<bool()>& work) { return progress->RunAside(work); };
    if (ok)
    {
        PrintJob::HandOverAside handOver;
        if (progress)
        {
            // Hand-over is offered only when the progress object also implements
            // IGridPrintHandOver.
            if (auto* window = dynamic_cast<IGridPrintHandOver*>(progress))
                handOver = [window](const QString& printer, const PrintJob::CancellableWork& work)
                { return window->HandOver(printer, work); };
        }
        if (job.EndDoc(aside, handOver))
            return NGridPrintResult::Printed;
        m_printError = job.ErrorMessage();
        return job.GivenUp() ? NGridPrintResult::GivenUp : NGridPrintResult::Failed;
    }
    // Giving up sets no message; an earlier message is kept over the job's.
    if (!givenUp && m_printError.isEmpty())
        m_printError = job.ErrorMessage();
    job.AbortDoc(aside);
    return givenUp ? NGridPrintResult::GivenUp : NGridPrintResult::Failed;
}

// Once given up, it stays given up until Print resets the flag; without a progress object it
// returns true.
bool CGridCtrl::PrintGoesOn()
{
    if (!m_print.givenUp && m_print.progress && !m_print.progress->GoOn())
        m_print.givenUp = true;
    return !m_print.givenUp;
}

bool CGridCtrl::RowPrints(int row, bool selectionOnly) const
{
    if (!selectionOnly)
        return true;
    // Selection is judged by the cell in column 1; a row without that cell does not print.
    const CGridCellBase* cell = GetCell(row, 1);
    return cell && cell->IsSelected();
}

int CGridCtrl::PrintGroupStart(int row, bool selectionOnly) const
{
    IGridNotifyTarget* target = m_owner ? m_owner : dynamic_cast<IGridNotifyTarget*>(parentWidget());
    if (!target)
        return row;
    // The answer is clamped to the fixed rows and the row; a group start that does not print or
    // has zero height is not used.
    const int first = std::clamp(target->GroupStartOfRow(row), m_fixedRows, row);
    return first < row && RowPrints(first, selectionOnly) && m_rowHeights[static_cast<size_t>(first)] > 0
               ? first
               : row;
}

std::vector<GridPrintKeep> CGridCtrl::RowPrintKeeps(Canvas* dc, int row)
{
    std::vector<GridPrintKeep> keeps;
    if (!dc)
        return keeps;
    const int h = m_rowHeights[static_cast<size_t>(row)];
    int x = 0;
    // Cells are placed as OnPrint places them: from firstColumn, stopping at the available width,
    // so keeps land where the cells will print.
    for (int col = m_print.firstColumn; col < m_colCount; ++col)
    {
        // The cells as OnPrint places them, the row's top at 0.
        const int w = GetColumnWidth(col, row);
        if (w <= 0)
            continue;
        const Rect rect{x, 0, x + w - 1, h - 1};
        if (rect.right > m_print.availableWidth)
            break;
        if (CGridCellBase* cell = GetCell(row, col))
        {
            // SaveDC and RestoreDC keep a cell's canvas changes from reaching the next cell.
            dc->SaveDC();
            std::vector<GridPrintKeep> own = cell->GetPrintKeeps(dc, row, col, rect);
            dc->RestoreDC(-1);
            keeps.insert(keeps.end(), own.begin(), own.end());
        }
        x = rect.right + 1;
    }
    return keeps;
}

std::vector<CGridCtrl::PrintPage>
CGridCtrl::LayoutPrintPages(bool selectionOnly, int availableHeight,
                            const std::function<std::vector<GridPrintKeep>(int row)>& keepsOf,
                            const std::function<bool()>& goOn) const
{
    // A row that would pass the available height starts a new page, together with the rows
    // of its group on the page (the series page's summary row over its detail row). A row
    // taller than the room goes on over the next pages, below its group's first row printed
    // again each time. Without any room every row still prints, one per page.
    auto height = [this](int row) { return m_rowHeights[static_cast<size_t>(row)]; };
    std::vector<PrintPage> pages;
    int used = 0;
    for (int row = m_fixedRows; row < m_rowCount; ++row)
    {
        if (goOn && !goOn())
            break;
        if (!RowPrints(row, selectionOnly))
            continue;
        const int h = height(row);
        const int group = PrintGroupStart(row, selectionOnly);
        // The group's first row printed again above the rest of its group, unless that row
        // alone takes the page.
        const int head = group < row && height(group) < availableHeight ? group : -1;
        const int headHeight = head >= 0 ? height(head) : 0;
        if (pages.empty())
        {
            // The first row that prints opens page 1, whatever its height.
            pages.push_back({row, 0, -1});
            used = 0;
        }
        else if (h > 0 && used + h > availableHeight)
        {
            const PrintPage& page = pages.back();
            // Nothing is moved when the page already starts with this group, as its head or as its
            // top from offset 0, since moving it would not help.
            if (group < row && (page.headRow == group || (page.firstRow == group && page.offset == 0)))
            {
                // The page holds the group alone: the row goes on over the next pages.
            }
            else if (group < row && group > page.firstRow)
            {
                // The group starts on this page below the top, so it moves to a new page; used is
                // the height of its printed rows before this one.
                pages.push_back({group, 0, -1});
                used = 0;
                for (int r = group; r < row; ++r)
                    if (RowPrints(r, selectionOnly))
                        used += height(r);
            }
            else
            {
                pages.push_back({row, 0, head});
                used = headHeight;
            }
        }
        int top = used;
        int offset = 0;
        // Asked once, of the rows that need it.
        std::optional<std::vector<GridPrintKeep>> keeps;
        // Each pass fills the page with what fits of the row and opens a page that takes it up at
        // offset. Example: room 100, no head, row 250 high starting at 40, no keeps: cuts at 60
        // and 160, and the last 90 stay on the third page.
        while (h > 0 && availableHeight > 0 && top + h - offset > availableHeight)
        {
            if (!keeps)
                keeps = keepsOf ? keepsOf(row) : std::vector<GridPrintKeep>{};
            offset = ChooseCut(*keeps, offset, offset + availableHeight - top, availableHeight - headHeight);
            pages.push_back({row, offset, head});
            top = headHeight;
        }
        used = top + h - offset;
    }
    // With no row printed, one page starting past the last row still carries the headings and
    // texts.
    if (pages.empty())
        pages.push_back({m_rowCount, 0, -1});
    return pages;
}

std::vector<CGridCtrl::PrintedRow> CGridCtrl::PrintedRows(int page, bool selectionOnly, int* bodyTop,
                                                          int* bodyBottom) const
{
    std::vector<PrintedRow> rows;
    if (bodyTop)
        *bodyTop = 0;
    if (bodyBottom)
        *bodyBottom = m_print.availableHeight;
    if (m_print.pages.empty())
        return rows;
    // Page numbers are clamped into range.
    const size_t index = static_cast<size_t>(std::clamp(page, 1, m_print.pageCount) - 1);
    const PrintPage& current = m_print.pages[index];
    int endRow = m_rowCount;
    // A row the next page goes on with ends this one where the next page takes it up.
    int cutRow = -1;
    int cutAt = 0;
    if (index + 1 < m_print.pages.size())
    {
        const PrintPage& next = m_print.pages[index + 1];
        // When the next page takes up a cut row, that row is also the last one on this page.
        endRow = next.offset > 0 ? next.firstRow + 1 : next.firstRow;
        if (next.offset > 0)
        {
            cutRow = next.firstRow;
            cutAt = next.offset;
        }
    }
    int y = 0;
    if (current.headRow >= 0)
    {
        const int h = m_rowHeights[static_cast<size_t>(current.headRow)];
        rows.push_back({current.headRow, 0, h});
        y = h;
    }
    if (bodyTop)
        *bodyTop = y;
    // Row positions are counted from the page's top; a row continued from the page before starts
    // above it by the offset. Example: head 20 high, offset 60: the row's top is at -40, and its
    // part from 60 shows at 20.
    y -= current.offset;
    // Rows are listed until one starts past the available height.
    for (int row = current.firstRow; row < endRow && y <= m_print.availableHeight; ++row)
    {
        if (!RowPrints(row, selectionOnly))
            continue;
        const int h = m_rowHeights[static_cast<size_t>(row)];
        rows.push_back({row, y, h});
        if (row == cutRow && bodyBottom)
            *bodyBottom = std::min(m_print.availableHeight, y + cutAt);
        y += h;
    }
    return rows;
}

void CGridCtrl::OnBeginPrinting(Canvas* dc, GridPrintInfo* info, bool selectionOnly)
{
    if (!dc)
        return;
    LogFont lf;
    lf.height = -11;
    lf.weight = 400;
    lf.faceName = QStringLiteral("Arial");
    m_print.font = Font(lf);
    const Font oldFont = dc->SelectFont(m_print.font);

    // 52 characters measured: the literal's last letter is not.
    static const QString measure = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSATUVWXYZ");
    const Size extent = dc->GetTextExtent(QStringView(measure).left(52));
    // charWidth is the average width of the measured letters, used for margins and the narrowest
    // page.
    m_print.charWidth = extent.cx / 52;
    m_print.lineHeight = extent.cy;

    const int horzRes = dc->GetDeviceCaps(HORZRES);
    const int vertRes = dc->GetDeviceCaps(VERTRES);
    m_print.printerPage = {horzRes, vertRes};
    // The logical page is as wide as the whole grid plus the margins, so each page shows all
    // columns that fit the available width.
    const long long width =
        (m_print.leftMargin + m_print.rightMargin) * m_print.charWidth + GetVirtualWidth();
    // A narrow grid still leaves the header and footer texts room beside each other.
    const long long textsWidth = static_cast<long long>(kMinPageChars) * m_print.charWidth;
    m_print.logicalPage.cx = static_cast<int>(std::clamp<long long>(std::max(width, textsWidth), 1, INT_MAX / 4));
    // The height keeps the printer page's proportions. Example: 4800 by 6600 device units and 2000
    // wide give 2750 high.
    m_print.logicalPage.cy = std::max(1, MulDiv(m_print.logicalPage.cx, vertRes, std::max(1, horzRes)));
    // The room for rows leaves out the header and footer lines, two gaps, and the heading rows
    // that print on every page.
    m_print.availableHeight =
        m_print.logicalPage.cy -
        (m_print.headerLines + 2 * m_print.gapLines + m_print.footerLines) * m_print.lineHeight -
        GetFixedRowHeight();
    m_print.availableWidth = m_print.logicalPage.cx - GetFixedColumnWidth() -
                             (m_print.leftMargin + m_print.rightMargin) * m_print.charWidth;
    // The body starts after the fixed columns; PrintRowButtons draws those to the left of it.
    m_print.firstColumn = m_fixedCols;
    // Rows taller than a page are asked where they may be cut on the canvas mapped as
    // OnPrint maps it, so that their texts measure as they will print.
    dc->SaveDC();
    dc->SetMapMode(MM_ANISOTROPIC);
    dc->SetWindowExt(m_print.logicalPage);
    dc->SetViewportExt(m_print.printerPage);
    // Layout stops early when PrintGoesOn fails; Print then sees the flag it set.
    m_print.pages = LayoutPrintPages(
        selectionOnly, m_print.availableHeight, [this, dc](int row) { return RowPrintKeeps(dc, row); },
        [this] { return PrintGoesOn(); });
    dc->RestoreDC(-1);
    m_print.pageCount = static_cast<int>(m_print.pages.size());
    if (info)
    {
        info->maxPage = m_print.pageCount;
        info->currentPage = 1;
    }
    dc->SelectFont(oldFont);
}

void CGridCtrl::OnPrint(Canvas* dc, GridPrintInfo* info, const GRIDPRINTTEXTS* texts, bool selectionOnly)
{
    if (!dc || !info || m_print.pages.empty())
        return;
    const Font oldFont = dc->SelectFont(m_print.font);
    // The mapping is set for each page, as the logical page is mapped onto the printer page.
    dc->SetMapMode(MM_ANISOTROPIC);
    dc->SetWindowExt(m_print.logicalPage);
    dc->SetViewportExt(m_print.printerPage);

    const int lh = m_print.lineHeight;
    const int marginLeft = m_print.leftMargin * m_print.charWidth;
    const int fixedH = GetFixedRowHeight();
    // Shifts x so that 0 is at the left margin; the header band is headerLines high at the page's
    // top.
    dc->SetWindowOrg({-marginLeft, 0});
    info->drawRect = {0, 0,
                      m_print.logicalPage.cx - (m_print.leftMargin + m_print.rightMargin) * m_print.charWidth,
                      m_print.headerLines * lh};
    PrintHeader(dc, info, texts);

    // Sets y = 0 just under the heading rows, which are drawn at -fixedH.
    dc->SetWindowOrg({-marginLeft, -(m_print.headerLines + m_print.gapLines) * lh - fixedH});

    // The headings on every page.
    bool firstColumnFlag = true;
    if (m_rowCount > 0)
        PrintRowCells(0, m_colCount, 0, {0, -fixedH, 0, 0}, dc, firstColumnFlag);

    struct PrintedCell
    {
        Rect rect;
        int col;
    };
    std::vector<PrintedCell> printed;
    int bodyTop = 0;
    int bodyBottom = 0;
    const std::vector<PrintedRow> rows = PrintedRows(info->currentPage, selectionOnly, &bodyTop, &bodyBottom);
    for (const PrintedRow& r : rows)
    {
        if (!PrintGoesOn())
            break;
        // The rest of a row that began on the page before shows below the head only; a row
        // going on over the next page is cut where that page takes it up.
        const int clipTop = &r == &rows.front() ? 0 : bodyTop;
        const int top = r.top;
        const int bottom = r.top + r.height - 1;
        dc->SaveDC();
        dc->IntersectClipRect({-marginLeft, clipTop, m_print.logicalPage.cx, bodyBottom + 1});
        int x = 0;
        for (int col = m_print.firstColumn; col < m_colCount; ++col)
        {
            const int w = GetColumnWidth(col, r.row);
            if (w <= 0)
                continue;
            const Rect rect{x, top, x + w - 1, bottom};
            if (rect.right > m_print.availableWidth)
                break;
            if (CGridCellBase* cell = GetCell(r.row, col))
                cell->PrintCell(dc, r.row, col, rect);
            if (r.height > 0)
                printed.push_back(
                    {{rect.left, std::max(top, clipTop), rect.right, std::min(bottom, bodyBottom)}, col});
            x = rect.right + 1;
        }
        dc->RestoreDC(-1);
    }

    dc->SelectPen(Pen::Solid(1, m_gridLineColor));
    // Grid lines are drawn after all the cells so no cell covers them; only column 0 gets a left
    // edge.
    for (const PrintedCell& cell : printed)
    {
        const Rect& r = cell.rect;
        dc->MoveTo(r.left, r.bottom);
        dc->LineTo(r.right + 1, r.bottom);
        dc->MoveTo(r.right, r.top);
        dc->LineTo(r.right, r.bottom + 1);
        if (cell.col == 0)
        {
            dc->MoveTo(r.left, r.top);
            dc->LineTo(r.left, r.bottom + 1);
        }
    }
    dc->SelectPen(Pen::Null());

    info->drawRect.bottom = m_print.footerLines * lh;
    // Moves the origin so the footer band, footerLines high, sits at the bottom of the page.
    dc->SetWindowOrg({-marginLeft, m_print.footerLines * lh - m_print.logicalPage.cy});
    PrintFooter(dc, info, texts);

    // The mapping is reset, as the canvas is shared with the job between pages.
    dc->SetWindowOrg({0, 0});
    dc->SetMapMode(MM_TEXT);
    dc->SelectFont(oldFont);
}

void CGridCtrl::OnEndPrinting(Canvas*, GridPrintInfo*)
{
    m_print.font = Font();
    m_print.pages.clear();
}

void CGridCtrl::PrintRowCells(int firstCol, int endCol, int row, const Rect& rect, Canvas* dc,
                              bool& firstColumnFlag)
{
    if (!dc)
        return;
    // rect.bottom is exclusive, and cells start one past rect.right - 1, that is, at rect.right.
    const int top = rect.top;
    const int bottom = rect.bottom - 1;
    int previousRight = rect.right - 1;
    std::vector<Rect> printed;
    for (int col = firstCol; col < endCol; ++col)
    {
        const int w = GetColumnWidth(col, row);
        if (w <= 0)
            continue;
        const Rect cellRect{previousRight + 1, top, previousRight + w, bottom};
        if (cellRect.right > m_print.availableWidth)
            break;
        if (CGridCellBase* cell = GetCell(row, col))
            cell->PrintCell(dc, row, col, cellRect);
        printed.push_back(cellRect);
        previousRight = cellRect.right;
    }
    const Pen oldPen = dc->SelectPen(Pen::Solid(1, m_gridLineColor));
    for (const Rect& r : printed)
    {
        dc->MoveTo(r.left, r.bottom);
        dc->LineTo(r.right + 1, r.bottom);
        // Only row 0 gets a top edge, as each row's top is the bottom edge of the row above.
        if (row == 0)
        {
            dc->MoveTo(r.left, r.top);
            dc->LineTo(r.right + 1, r.top);
        }
        dc->MoveTo(r.right, r.top);
        dc->LineTo(r.right, r.bottom + 1);
        // The flag is passed by reference, so when a row is printed in two calls only its very
        // first cell gets a left edge.
        if (firstColumnFlag)
        {
            dc->MoveTo(r.left, r.top);
            dc->LineTo(r.left, r.bottom + 1);
            firstColumnFlag = false;
        }
    }
    dc->SelectPen(oldPen);
}

void CGridCtrl::PrintColumnHeadings(Canvas* dc, GridPrintInfo*)
{
    int top = -GetFixedRowHeight();
    for (int row = 0; row < m_fixedRows; ++row)
    {
        const int h = m_rowHeights[static_cast<size_t>(row)];
        bool firstColumnFlag = true;
        int right = 0;
        // Fixed columns print first, then the body columns from the fixed width on, sharing one
        // left-edge flag.
        if (m_print.firstColumn >= m_fixedCols)
        {
            PrintRowCells(0, m_fixedCols, row, {0, top, 0, top + h}, dc, firstColumnFlag);
            right = GetFixedColumnWidth();
        }
        PrintRowCells(m_print.firstColumn, m_colCount, row, {0, top, right, top + h}, dc, firstColumnFlag);
        top += h;
    }
}

// Prints the fixed columns of the page's rows left of the body at negative x, with the same row
// positions and cuts as OnPrint.
void CGridCtrl::PrintRowButtons(Canvas* dc, GridPrintInfo* info, bool selectionOnly)
{
    if (!dc || !info || m_print.pages.empty())
        return;
    std::vector<Rect> printed;
    int bodyTop = 0;
    int bodyBottom = 0;
    const std::vector<PrintedRow> rows = PrintedRows(info->currentPage, selectionOnly, &bodyTop, &bodyBottom);
    for (const PrintedRow& r : rows)
    {
        const int clipTop = &r == &rows.front() ? 0 : bodyTop;
        dc->SaveDC();
        // Clipped like the body rows: the first row from 0, the rest from bodyTop, all down to the
        // cut.
        dc->IntersectClipRect({-GetFixedColumnWidth(), clipTop, 0, bodyBottom + 1});
        int x = -GetFixedColumnWidth();
        for (int col = 0; col < m_fixedCols; ++col)
        {
            const int w = m_colWidths[static_cast<size_t>(col)];
            if (w <= 0)
                continue;
            const Rect rect{x, r.top, x + w - 1, r.top + r.height - 1};
            if (CGridCellBase* cell = GetCell(r.row, col))
                cell->PrintCell(dc, r.row, col, rect);
            printed.push_back(
                {rect.left, std::max(rect.top, clipTop), rect.right, std::min(rect.bottom, bodyBottom)});
            x += w;
        }
        dc->RestoreDC(-1);
    }
    const Pen oldPen = dc->SelectPen(Pen::Solid(1, m_gridLineColor));
    for (const Rect& r : printed)
    {
        dc->MoveTo(r.left, r.bottom);
        dc->LineTo(r.right + 1, r.bottom);
        dc->MoveTo(r.right, r.top);
        dc->LineTo(r.right, r.bottom + 1);
    }
    dc->SelectPen(oldPen);
}

void CGridCtrl::PrintHeader(Canvas* dc, GridPrintInfo* info, const GRIDPRINTTEXTS* texts)
{
    if (!dc || !info)
        return;
    // Without texts the header uses default texts, and the right one falls back to the program's
    // title.
    const GRIDPRINTTEXTS none;
    const GRIDPRINTTEXTS& t = texts ? *texts : none;
    const QString right = t.headerRight.isEmpty() ? LoadString(StringId::AFX_IDS_APP_TITLE) : t.headerRight;

    LogFont bold = m_print.font.GetLogFont();
    bold.weight = 700;
    // SaveDC and RestoreDC undo the bold font and background mode, leaving the print font
    // selected.
    dc->SaveDC();
    dc->SelectFont(Font(bold));
    dc->SetBkMode(TRANSPARENT);
    const unsigned format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    // All three texts share the header band, each aligned its own way; rect is reset since
    // DrawText may change it.
    Rect rect = info->drawRect;
    dc->DrawText(t.headerCentre, &rect, format | DT_CENTER);
    rect = info->drawRect;
    dc->DrawText(right, &rect, format | DT_RIGHT);
    rect = info->drawRect;
    dc->DrawText(t.headerLeft, &rect, format | DT_LEFT);
    dc->RestoreDC(-1);

    // A rule under the header band separates it from the headings.
    const Pen oldPen = dc->SelectPen(Pen::Black());
    dc->MoveTo(info->drawRect.left, info->drawRect.bottom);
    dc->LineTo(info->drawRect.right, info->drawRect.bottom);
    dc->SelectPen(oldPen);
}

void CGridCtrl::PrintFooter(Canvas* dc, GridPrintInfo* info, const GRIDPRINTTEXTS* texts)
{
    if (!dc || !info)
        return;
    const GRIDPRINTTEXTS none;
    const GRIDPRINTTEXTS& t = texts ? *texts : none;
    // The page number and count fill the format; the date and time are those of the moment the
    // page is drawn.
    const QString pageText = FormatPageText(LoadString(t.pageFormatId), info->currentPage, info->maxPage);
    const QDateTime now = QDateTime::currentDateTime();
    const QString dateTime = FormatDatePicture(now.date(), LoadString(t.dateFormatId)) + u' ' +
                             FormatTimePicture(now.time(), LoadString(t.timeFormatId));

    const Pen oldPen = dc->SelectPen(Pen::Black());
    // The rule is drawn at the band's top, above the footer texts.
    dc->MoveTo(info->drawRect.left, info->drawRect.top);
    dc->LineTo(info->drawRect.right, info->drawRect.top);
    dc->SelectPen(oldPen);

    LogFont bold = m_print.font.GetLogFont();
    bold.weight = 700;
    dc->SaveDC();
    dc->SelectFont(Font(bold));
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(0);
    const unsigned format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    Rect rect = info->drawRect;
    dc->DrawText(pageText, &rect, format | DT_LEFT);
    rect = info->drawRect;
    dc->DrawText(t.title, &rect, format | DT_CENTER);
    rect = info->drawRect;
    dc->DrawText(dateTime, &rect, format | DT_RIGHT);
    dc->RestoreDC(-1);
}
