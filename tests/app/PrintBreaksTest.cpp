// Printing a series taller than a page, as the user gets it from the main window: the pages
// end between lines of text and between the series' panels and graphs, never through a
// line, so every text of the series prints whole, once.
#include "app/MainFrm.h"
#include "grid/GridCtrl.h"
#include "platform/gui/RecordingCanvas.h"
#include "seriesview/GridCellSeries.h"
#include "seriesview/TabGrid.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/SeriesPageWindow.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/PdfPrintDialog.h"
#include "tests/support/PdfReader.h"
#include "tests/support/SampleProject.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Platform::CanvasOp;
using Platform::RecordingCanvas;
using Platform::Rect;

namespace
{
const QString kHall = QStringLiteral("\\Hall\\");
const QDateTime kMorning(QDate(2024, 5, 6), QTime(9, 30));
constexpr int kReadings = 3000;
// The recording canvas's fixed metrics.
constexpr int kCharWidth = 6;
constexpr int kLineHeight = 12;

class PrintBreaks : public ::testing::Test, public SeriesPageWindow
{
protected:
    void TearDown() override { frame.reset(); }

    // Two short series, then the long one with its comment (three lines unless given), all
    // open.
    void OpenTallSeries(int readings, const QString& comment = {})
    {
        const QString path = env.Dir().File(QStringLiteral("Tall.v3p"));
        {
            CVeskDoc doc;
            for (int i = 0; i < 2; ++i)
                SampleProject::Add(doc, kHall, QStringLiteral("Short %1").arg(i + 1),
                                   SampleProject::Rebound(SeriesFixture::kHRC, {560, 600, 580}, kMorning));
            auto tall = SeriesFixture::NewSeries(SeriesFixture::kProbeD, SeriesFixture::kHRC, 1, readings);
            for (int i = 0; i < readings; ++i)
                tall->AddReading(float(400 + (i * 37) % 420), float(400 + (i * 37) % 420), 0, -1);
            tall->CommitNew();
            tall->SetDateTime(TimeToDosDateTime(kMorning), true);
            SampleProject::Add(doc, kHall, QStringLiteral("Shaft"), std::move(tall));
            CFolderData* hall = doc.LookupFolder(kHall);
            hall->SetSeriesComment(2, !comment.isEmpty()
                                          ? comment
                                          : QStringLiteral("North face, ground before the readings\nchecked "
                                                           "twice\nevery reading of the shift, the probe "
                                                           "cleaned each hour"));
            for (int i = 0; i < hall->GetSeriesCount(); ++i)
                hall->GetSeriesAt(i)->SetExpanded(1);
            ASSERT_TRUE(doc.SaveProject(path));
        }
        OpenWindow(path, boxes, kHall);
    }

    // Prints the page onto a recording canvas of A4 at 300 dpi and expects each text of the
    // open series (not of their name rows, which print again above a series going on) whole
    // on one page, none across the edge of a page's rows, and more than `minPages` pages.
    void ExpectEveryTextWholeOnce(int minPages)
    {
        constexpr int kTallRow = 6;
        auto* cell = dynamic_cast<CGridCellSeries*>(Grid().GetCell(kTallRow, CTabGrid::COL_NAME));
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(cell->IsExpanded());

        // Every text of the three series, each drawn once on a sheet long enough for all of it.
        QStringList expected;
        for (int row = 2; row <= kTallRow; row += 2)
        {
            RecordingCanvas sheet({0, 0, 4000, 400000}, kCharWidth, kLineHeight, true);
            const int width = Grid().GetColumnWidth(CTabGrid::COL_NAME, row);
            ASSERT_TRUE(Grid()
                            .GetCell(row, CTabGrid::COL_NAME)
                            ->PrintCell(&sheet, row, CTabGrid::COL_NAME,
                                        {0, 0, width - 1, Grid().GetRowHeight(row) - 1}));
            for (const CanvasOp& op : sheet.OpsOf(CanvasOp::Kind::TextOut))
                if (!op.text.isEmpty())
                    expected << op.text;
        }
        // The name rows' texts are left out: a name row prints again above each page its
        // series goes on over.
        QStringList names;
        for (int row = 1; row < kTallRow; row += 2)
            for (int col = 0; col < Grid().GetColumnCount(); ++col)
            {
                RecordingCanvas sheet({0, 0, 4000, 400}, kCharWidth, kLineHeight, true);
                if (CGridCellBase* name = Grid().GetCell(row, col))
                    name->PrintCell(&sheet, row, col, {0, 0, Grid().GetColumnWidth(col, row) - 1, 30});
                for (const CanvasOp& op : sheet.OpsOf(CanvasOp::Kind::TextOut))
                    names << op.text;
            }
        for (const QString& name : names)
            expected.removeAll(name);

        // A4 at 300 dpi. Each page's texts: those inside the page's rows whole, none across the
        // edge of the rows' band.
        RecordingCanvas paper({0, 0, 2480, 3508}, kCharWidth, kLineHeight, true);
        GridPrintInfo info;
        GRIDPRINTTEXTS texts;
        Grid().OnBeginPrinting(&paper, &info, false);
        const int pages = Grid().GetPrintPageCount();
        ASSERT_GT(pages, minPages);
        QStringList printed;
        int cut = 0;
        for (int page = 1; page <= pages; ++page)
        {
            paper.Clear();
            info.currentPage = page;
            Grid().OnPrint(&paper, &info, &texts, false);
            for (const CanvasOp& op : paper.OpsOf(CanvasOp::Kind::TextOut))
            {
                if (op.text.isEmpty())
                    continue;
                const auto [top, bottom] = TextSpan(op);
                if (names.contains(op.text))
                    continue;
                if (top >= op.clipBox.top && bottom <= op.clipBox.bottom)
                    printed << op.text;
                else if (top < op.clipBox.bottom && bottom > op.clipBox.top && cut++ < 10)
                    ADD_FAILURE() << "page " << page << ": \"" << op.text.toStdString() << "\" at " << top << "-"
                                  << bottom << " cut by the page's rows " << op.clipBox.top << "-"
                                  << op.clipBox.bottom;
            }
        }
        Grid().OnEndPrinting(&paper, &info);
        EXPECT_EQ(cut, 0);
        // Each whole, once: the pages lose nothing between them.
        expected.sort();
        printed.sort();
        EXPECT_EQ(printed.size(), expected.size());
        EXPECT_TRUE(printed == expected);
        QStringList extra = printed;
        for (const QString& t : expected)
            extra.removeOne(t);
        QStringList missing = expected;
        for (const QString& t : printed)
            missing.removeOne(t);
        EXPECT_TRUE(extra.isEmpty()) << extra.join(u'|').toStdString();
        EXPECT_TRUE(missing.isEmpty()) << missing.join(u'|').toStdString();
    }

    // The box a text takes with the recording canvas's metrics, vertically.
    static std::pair<int, int> TextSpan(const CanvasOp& op)
    {
        const int width = int(op.text.size()) * kCharWidth;
        int top = 0;
        if ((op.textAlign & Platform::TA_BASELINE) == Platform::TA_BASELINE)
            top = -kLineHeight * 3 / 4;
        else if (op.textAlign & Platform::TA_BOTTOM)
            top = -kLineHeight;
        const int y = op.points.empty() ? op.rect.top : op.points[0].y;
        if (op.font.escapement == 900)
        {
            // Turned upwards: the text runs up from its reference point.
            int left = 0;
            if ((op.textAlign & Platform::TA_CENTER) == Platform::TA_CENTER)
                left = -width / 2;
            else if (op.textAlign & Platform::TA_RIGHT)
                left = -width;
            return {y - left - width, y - left};
        }
        return {y + top, y + top + kLineHeight};
    }

    AppEnvironment env;
    MessageBoxRecorder boxes;
};
} // namespace

TEST_F(PrintBreaks, NoTextOfASeriesTallerThanAPageIsCutAtAPageBreak)
{
    OpenTallSeries(kReadings);
    ASSERT_EQ(CGridCellSeries::ShownReadingCount(Doc().GetSeriesAt(2)->GetSeries()), kReadings);
    ExpectEveryTextWholeOnce(5);
}

// A block's readings in columns too narrow for the panels side by side: graph, value list,
// statistics, settings and comment one below the other, taller than a page, which ends
// between the panels and between their lines.
TEST_F(PrintBreaks, StackedPanelsTallerThanAPageBreakBetweenTheirLines)
{
    OpenTallSeries(100, QStringLiteral("North face\nground before the readings\nchecked twice\n"
                                       "the probe cleaned each hour\nsecond shift"));
    for (int col = CTabGrid::COL_NAME; col < Grid().GetColumnCount(); ++col)
        Grid().SetColumnWidth(col, 40);
    for (int row = 2; row <= 6; row += 2)
        dynamic_cast<CGridCellSeries*>(Grid().GetCell(row, CTabGrid::COL_NAME))->MeasureOpenHeight();
    Platform::RecordingCanvas probe({0, 0, 4000, 4000}, kCharWidth, kLineHeight, true);
    auto* cell = dynamic_cast<CGridCellSeries*>(Grid().GetCell(6, CTabGrid::COL_NAME));
    cell->PrintCell(&probe, 6, CTabGrid::COL_NAME, {0, 0, Grid().GetColumnWidth(CTabGrid::COL_NAME, 6) - 1, 3999});
    ASSERT_EQ(cell->GetLayout(), 7);
    ExpectEveryTextWholeOnce(2);
}

// The same through File > Print into a PDF file: the printer's canvas measures where the
// series may be cut, and the pages are those the layout made, the name row above the
// series on each page it goes on over. (The PDF's text cannot show a cut line: it holds
// what the page's clip hides, too.)
TEST_F(PrintBreaks, FilePrintLaysATallSeriesOverItsPagesBelowItsName)
{
    OpenTallSeries(kReadings);
    const QString pdf = env.Dir().File(QStringLiteral("tall.pdf"));
    PdfPrintDialog dialog(pdf);
    Trigger(Cmd::ID_PRINT);
    ASSERT_EQ(dialog.runs, 1);
    EXPECT_TRUE(boxes.boxes.empty());
    const int pages = PdfPageCount(pdf);
    ASSERT_GT(pages, 5);
    EXPECT_EQ(pages, Grid().GetPrintPageCount());
    for (int page = 2; page <= pages; ++page)
        EXPECT_TRUE(PdfText(pdf, page).contains(QStringLiteral("Shaft"))) << page;
}
