#include "export/TabGridExport.h"

#include "document/VeskDoc.h"
#include "export/ExportBmpDialog.h"
#include "export/ExportCsvDialog.h"
#include "export/ExportProgress.h"
#include "export/LongJob.h"
#include "export/PrintProgress.h"
#include "export/TabGridPicture.h"
#include "export/core/TextExport.h"
#include "grid/GridCtrl.h"
#include "platform/core/StringTable.h"
#include "platform/gui/MessageBox.h"
#include "resources/StringIds.h"
#include "seriesview/GridCellSeries.h"
#include "seriesview/TabGrid.h"
#include "streamio/FileVersionInfo.h"

#include <QApplication>

#include <numeric>
#include <optional>

CTabGridExport::CTabGridExport(CTabGrid& page, CVeskDoc& doc) : m_page(page), m_doc(doc)
{
}

bool CTabGridExport::CanExport() const
{
    return m_doc.GetSeriesCount() > 0 && m_page.Grid()->GetRowCount() > 1;
}

GRIDPRINTTEXTS CTabGridExport::PrintTexts(uint32_t dateFormatId, uint32_t timeFormatId) const
{
    GRIDPRINTTEXTS texts;
    texts.headerLeft = Platform::LoadString(StringId::IDS_PRINT_LEFT);
    texts.headerCentre = Platform::LoadString(StringId::IDS_PRINT_CENTRE);
    CFileVersionInfo version;
    version.ReadFromModule();
    if (!version.GetFileVersionText().isEmpty())
    {
        // "Veskador 3 Version %d.%d.%d.%d" with the product version, major part first.
        texts.headerRight = Platform::LoadString(StringId::IDS_PRINT_VERSION);
        for (int part = 3; part >= 0; --part)
        {
            const qsizetype at = texts.headerRight.indexOf(QStringLiteral("%d"));
            if (at < 0)
                break;
            texts.headerRight.replace(at, 2, QString::number(version.GetProductVersionPart(part)));
        }
    }
    texts.pageFormatId = StringId::IDS_PAGE_OF;
    texts.title = ProjectName();
    texts.dateFormatId = dateFormatId;
    texts.timeFormatId = timeFormatId;
    return texts;
}

QString CTabGridExport::ProjectName() const
{
    // The folders go, whichever separator they use.
    const QString title = m_doc.GetTitle(false);
    return title.mid(std::max(title.lastIndexOf(u'/'), title.lastIndexOf(u'\\')) + 1);
}

void CTabGridExport::OnPrint(uint32_t dateFormatId, uint32_t timeFormatId)
{
    const GRIDPRINTTEXTS texts = PrintTexts(dateFormatId, timeFormatId);
    // The rows stay as they are until the last page is out. Once the print dialog has been
    // answered the printout is a long job with its progress and Cancel (CPrintProgress).
    // The grid does not redraw meanwhile: drawing an open series on the screen may correct
    // its row's height, which would no longer match the pages laid out.
    CTabGrid::SRebuildHold hold(m_page);
    CGridCtrl& grid = *m_page.Grid();
    const bool redraw = grid.IsRedrawAllowed();

    // The steps of the grid's printout, with the open rows measured before the layout.
    class CPageSteps final : public IGridPrintProgress, public IGridPrintHandOver
    {
    public:
        CPageSteps(CTabGridExport& owner, CGridCtrl& grid, const QString& title)
            : m_owner(owner), m_grid(grid), m_progress(&owner.m_page, title)
        {
        }
        bool BeforeLayout(bool selectionOnly) override
        {
            if (!m_progress.Started())
                m_grid.SetRedraw(false);
            return m_progress.BeforeLayout(selectionOnly) &&
                   m_owner.MeasureOpenRows(selectionOnly, [this] { return m_progress.GoOn(); });
        }
        void BeforePage(int page, int pageCount) override { m_progress.BeforePage(page, pageCount); }
        bool GoOn() override { return m_progress.GoOn(); }
        bool RunAside(const std::function<bool()>& work) override { return m_progress.RunAside(work); }
        bool HandOver(const QString& printer,
                      const std::function<bool(const std::function<bool()>& cancelled)>& work) override
        {
            return m_progress.HandOver(printer, work);
        }
        CPrintProgress& Progress() { return m_progress; }

    private:
        CTabGridExport& m_owner;
        CGridCtrl& m_grid;
        CPrintProgress m_progress;
    };
    NGridPrintResult result = NGridPrintResult::NotStarted;
    {
        CPageSteps steps(*this, grid, texts.title);
        result = grid.Print(&texts, &steps);
        if (!steps.Progress().Started())
            return;
        grid.SetRedraw(redraw);
    }
    if (result == NGridPrintResult::Failed && !grid.GetPrintError().isEmpty())
        Platform::ShowMessageBox(&m_page, grid.GetPrintError(), QString(),
                                 Platform::MB_OK | Platform::MB_ICONSTOP);
}

bool CTabGridExport::MeasureOpenRows(bool selectionOnly, const std::function<bool()>& goOn)
{
    // The pages are laid out from the rows' heights: an open series that was never drawn at
    // the columns' widths now holds a height taken from another series, which would leave
    // a gap or cut it off on paper.
    CGridCtrl& grid = *m_page.Grid();
    for (int row = 2; row < grid.GetRowCount(); row += 2)
    {
        if (selectionOnly && !grid.IsCellSelected(row, CTabGrid::COL_NAME))
            continue;
        if (auto* cell = dynamic_cast<CGridCellSeries*>(grid.GetCell(row, CTabGrid::COL_NAME)))
            cell->MeasureOpenHeight();
        if (!goOn())
            return false;
    }
    return true;
}

std::vector<int> CTabGridExport::SelectedSeries() const
{
    // The series the page marks, as every command of the page takes them.
    return m_page.MarkedSeries();
}

int CTabGridExport::OnExportText()
{
    CExportCsvDialog dialog(&m_page);
    dialog.SetContentCheck([this](bool allData)
                           { return allData ? m_doc.GetSeriesCount() > 0 : !SelectedSeries().empty(); });
    if (dialog.DoModal() != CExportOptionDlg::IDOK)
        return 1;
    std::vector<int> series;
    if (dialog.IsAllData())
    {
        series.resize(size_t(m_doc.GetSeriesCount()));
        std::iota(series.begin(), series.end(), 0);
    }
    else
    {
        series = SelectedSeries();
    }
    CExportProgress progress(&m_page, ProjectName());
    CTextExport(m_doc, dialog.GetTextFormat())
        .Run(series, dialog.GetTarget(), dialog.GetFilePath(), progress);
    return 0;
}

int CTabGridExport::OnExportGraphic()
{
    CExportBmpDialog dialog(&m_page);
    dialog.SetContentCheck([this](bool allData)
                           { return allData ? m_doc.GetSeriesCount() > 0 : !m_page.MarkedSeries().empty(); });
    if (dialog.DoModal() != CExportOptionDlg::IDOK)
        return 1;
    CExportProgress progress(&m_page, ProjectName());
    // The page is back as it was when the picture goes, also after a failure.
    CTabGridPicture picture(m_page, m_doc, dialog.GetContent(), dialog.IsAllData(), progress);
    CGraphicExport::Run(picture, dialog.GetTarget(), dialog.GetFormatIndex(), dialog.GetFilePath(), progress);
    return 0;
}
