// The series page on its own: which rows each document notice rebuilds, the value bar of
// the summary rows, the status line and the edit queries.
#include "tests/support/SampleProject.h"

#include "document/DocView.h"
#include "grid/GridCellBarRange.h"
#include "grid/GridCtrl.h"
#include "resources/BuiltInBitmaps.h"
#include "resources/BuiltInStrings.h"
#include "seriesview/GridCellSeries.h"
#include "seriesview/TabGrid.h"
#include "tests/support/MeasurementTexts.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace
{
using SampleProject::Add;
using SampleProject::Depths;
using SampleProject::Rebound;
using SeriesFixture::kHRC;

const QString kRoot = QStringLiteral("\\");
const QDateTime kMorning(QDate(2024, 5, 6), QTime(9, 30));

class TabGridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterBuiltInStrings();
        RegisterBuiltInBitmaps();
        SetEnglishMeasurementTexts();
    }
    void Show()
    {
        doc.SetCurrentFolder(doc.LookupFolder(kRoot), kRoot, true);
        page.resize(1200, 600);
        page.show();
        doc.UpdateAllViews(nullptr, DOC_HINT_ALL);
        // As in the program's loop, the page acts on commands once the events the rebuild
        // left behind are handled.
        QCoreApplication::processEvents();
    }
    CGridCtrl& Grid() { return *page.Grid(); }
    // The bar cell's settings, read back through its setters (each returns the previous).
    static double Marker(CGridCellBarRange* bar)
    {
        const double value = bar->SetValue(0);
        bar->SetValue(value);
        return value;
    }
    static double Maximum(CGridCellBarRange* bar)
    {
        const double value = bar->SetMaxValue(0);
        bar->SetMaxValue(value);
        return value;
    }
    CGridCellBarRange* Bar(int series)
    {
        return dynamic_cast<CGridCellBarRange*>(Grid().GetCell(2 * series + 1, CTabGrid::COL_MEAN));
    }

    CVeskDoc doc;
    CTabGrid page{&doc};
};
} // namespace

TEST_F(TabGridTest, EachNoticeRebuildsWhatItNames)
{
    for (int i = 0; i < 3; ++i)
        Add(doc, kRoot, QStringLiteral("S%1").arg(i), Rebound(kHRC, {560, 600}, kMorning));
    Show();
    ASSERT_EQ(Grid().GetRowCount(), 7);
    CGridCellBase* first = Grid().GetCell(1, CTabGrid::COL_NAME);
    CGridCellBase* detail = Grid().GetCell(6, CTabGrid::COL_NAME);

    // Selection notices leave the grid as it is.
    doc.GetSeriesAt(0)->SetName(QStringLiteral("S0 changed"));
    page.OnDocUpdate(DOC_HINT_SELECTION);
    EXPECT_EQ(Grid().GetItemText(1, CTabGrid::COL_NAME), "S0");

    // An index refreshes that summary row only; the cells stay.
    doc.GetSeriesAt(2)->SetName(QStringLiteral("S2 changed"));
    page.OnDocUpdate(2);
    EXPECT_EQ(Grid().GetItemText(5, CTabGrid::COL_NAME), "S2 changed");
    EXPECT_EQ(Grid().GetItemText(1, CTabGrid::COL_NAME), "S0");
    EXPECT_EQ(Grid().GetCell(1, CTabGrid::COL_NAME), first);
    EXPECT_EQ(Grid().GetCell(6, CTabGrid::COL_NAME), detail);

    // Everything: a new grid from the document.
    page.OnDocUpdate(DOC_HINT_ALL);
    EXPECT_EQ(Grid().GetItemText(1, CTabGrid::COL_NAME), "S0 changed");

    // A new series with its update flag is inserted where the folder's order puts it; the
    // series cells after it learn their new indices.
    CMeasSeriesWrapper* added = Add(doc, kRoot, QStringLiteral("S15"), Rebound(kHRC, {580}, kMorning));
    doc.LookupFolder(kRoot)->Sort(5);
    ASSERT_EQ(doc.GetSeriesName(2), "S15");
    added->SetUpdateFlag(1);
    page.OnDocUpdate(DOC_HINT_NEW_SERIES);
    ASSERT_EQ(Grid().GetRowCount(), 9);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(Grid().GetItemText(2 * i + 1, CTabGrid::COL_NAME), doc.GetSeriesName(i));
        EXPECT_EQ(
            dynamic_cast<CGridCellSeries*>(Grid().GetCell(2 * i + 2, CTabGrid::COL_NAME))->GetSeriesIndex(),
            i);
    }
}

TEST_F(TabGridTest, ARebuildMeasuresOneOpenSeriesOfEachShapeAndOpensTheOthersAtItsHeight)
{
    // Shapes: three readings (A), five readings (B); D stays closed; indentation-tester
    // depths with as many readings as A (E) are a shape of their own. A comment counts by
    // the height it takes where the shape's first series has its comment: one line is as
    // high as none, two lines (C) and three (T) make heights of their own, and a comment
    // that wraps (W, a word wider than the panel in V) opens at the height of another
    // series with as many lines. The page is narrow enough for the comment to lie below the
    // bar graph, where its lines add to the height.
    const QString wrapped =
        QStringLiteral("The north face was ground before the readings were taken, and the "
                       "marks of the grinder run across the whole face of the shaft.");
    const QString wide = QString(120, QLatin1Char('W'));
    constexpr int kEither = -2;
    struct SCase
    {
        const char* name;
        std::vector<float> readings;
        bool depths;
        QString comment;
        bool open;
        // The series whose height it opens at, unmeasured itself; -1 for its own measure;
        // kEither where that depends on the font (how many lines the text wraps into).
        int shapeOf;
    };
    const std::vector<SCase> cases = {
        {"A1", {560, 600, 580}, false, {}, true, -1},
        {"B1", {500, 520, 510, 530, 515}, false, {}, true, -1},
        {"A2", {700, 710, 720}, false, {}, true, 0},
        {"A-one line", {560, 600, 580}, false, QStringLiteral("Checked twice"), true, 0},
        {"B2", {400, 420, 410, 430, 415}, false, {}, true, 1},
        {"D", {560, 600, 580}, false, QStringLiteral("Checked\ntwice"), false, -1},
        {"A3", {450, 460, 470}, false, {}, true, 0},
        {"E1", {40, 42, 45}, true, {}, true, -1},
        {"E2", {50, 47, 52}, true, QStringLiteral("Near the edge"), true, 7},
        {"C1", {560, 600, 580}, false, QStringLiteral("Checked\ntwice"), true, -1},
        {"C2", {700, 710, 720}, false, QStringLiteral("Seen\r\nagain"), true, 9},
        {"T1", {450, 460, 470}, false, QStringLiteral("One\ntwo\nthree"), true, -1},
        {"B-three lines", {500, 520, 510, 530, 515}, false, QStringLiteral("One\ntwo\nthree"), true, -1},
        {"W1", {560, 600, 580}, false, wrapped, true, kEither},
        {"T2", {700, 710, 720}, false, QStringLiteral("Three\nlines\nhere"), true, 11},
        {"W2", {450, 460, 470}, false, wrapped, true, 13},
        {"V1", {560, 600, 580}, false, wide, true, kEither},
        {"V2", {700, 710, 720}, false, wide, true, 16},
        {"E3", {45, 44, 43}, true, QStringLiteral("Near\nthe\nedge"), true, -1},
    };
    // The page laid out first, its columns filling its width, as the user sees it.
    page.resize(900, 600);
    page.show();
    QCoreApplication::processEvents();
    for (const SCase& c : cases)
        Add(doc, kRoot, QString::fromLatin1(c.name),
            c.depths ? Depths(c.readings, kMorning) : Rebound(kHRC, c.readings, kMorning));
    doc.SetCurrentFolder(doc.LookupFolder(kRoot), kRoot, true);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        doc.SetSeriesComment(int(i), cases[i].comment);
        doc.SetSeriesExpanded(int(i), cases[i].open);
    }
    // Nothing is painted before the checks: only a measure gives a cell its layout.
    doc.UpdateAllViews(nullptr, DOC_HINT_ALL);

    std::vector<int> opened(cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const SCase& c = cases[i];
        const int row = 2 * int(i) + 2;
        auto* cell = dynamic_cast<CGridCellSeries*>(Grid().GetCell(row, CTabGrid::COL_NAME));
        ASSERT_NE(cell, nullptr);
        opened[i] = Grid().GetRowHeight(row);
        EXPECT_EQ(cell->IsExpanded(), c.open) << c.name;
        if (c.shapeOf != kEither)
        {
            EXPECT_EQ(cell->GetLayout() != 0, c.open && c.shapeOf < 0) << c.name;
        }
        if (!c.open)
        {
            EXPECT_EQ(opened[i], 0) << c.name;
        }
        else if (c.shapeOf >= 0)
        {
            EXPECT_EQ(opened[i], opened[size_t(c.shapeOf)]) << c.name;
        }
        else if (cell->GetLayout() != 0)
        {
            EXPECT_EQ(opened[i], cell->GetFullHeight()) << c.name;
        }
    }
    // Expand all over the open rows measures none of them again and keeps their heights.
    page.ExpandAll(true);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const int row = 2 * int(i) + 2;
        auto* cell = dynamic_cast<CGridCellSeries*>(Grid().GetCell(row, CTabGrid::COL_NAME));
        if (cases[i].shapeOf >= 0)
        {
            EXPECT_EQ(cell->GetLayout(), 0) << cases[i].name;
        }
        if (cases[i].open)
        {
            EXPECT_EQ(Grid().GetRowHeight(row), opened[i]) << cases[i].name;
        }
    }
    // The lines of a comment make the row higher here, and every row was opened at the
    // height that measuring its own series gives.
    EXPECT_LT(opened[0], opened[9]);
    EXPECT_LT(opened[9], opened[11]);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        if (!cases[i].open)
            continue;
        auto* cell = dynamic_cast<CGridCellSeries*>(Grid().GetCell(2 * int(i) + 2, CTabGrid::COL_NAME));
        cell->ResetView();
        cell->Expand(true);
        EXPECT_EQ(Grid().GetRowHeight(2 * int(i) + 2), opened[i]) << cases[i].name;
    }
}

TEST_F(TabGridTest, ALargeFolderIsMadeAndFilledInSlicesBetweenWhichOtherEventsRun)
{
    // One series more than a rebuild fills in one go, and more rows than it makes at once:
    // between the slices other events run (timers posted before), the page shows no rows
    // while cells are made and the rows filled so far while they are filled, notices
    // meanwhile are carried out (a rename; a sort that moves the rows filled already), and
    // the rows end as a rebuild in one go leaves them. Each piece of work ends a slice here,
    // not the clock.
    const int count = CTabGrid::kSlicedSeries + 1;
    static_assert(2 * (CTabGrid::kSlicedSeries + 1) > CTabGrid::kRowsMadeAtOnce);
    SampleProject::FillMixedFolder(doc, kRoot, count, false);
    int pieces = 0;
    page.SetSliceEnd(
        [&pieces]
        {
            ++pieces;
            return true;
        });
    const CMeasSeriesWrapper* renamed = doc.GetSeriesAt(count - 1);
    int rowsWhileMade = -1;
    QString firstWhileFilled;
    QString firstBeforeSort;
    QString lastWhileFilled;
    auto whileFilled = [&]
    {
        firstWhileFilled = Grid().GetItemText(1, CTabGrid::COL_NAME);
        firstBeforeSort = doc.GetSeriesName(0);
        lastWhileFilled = Grid().GetItemText(2 * count - 1, CTabGrid::COL_NAME);
        doc.SortSeries(6, nullptr); // by name, descending
    };
    QTimer::singleShot(0, &page,
                       [&]
                       {
                           rowsWhileMade = Grid().GetRowCount();
                           doc.SetSeriesName(count - 1, QStringLiteral("Renamed"));
                           QTimer::singleShot(0, &page, whileFilled);
                       });
    Show();
    EXPECT_EQ(rowsWhileMade, 1);
    EXPECT_EQ(firstWhileFilled, firstBeforeSort);
    EXPECT_EQ(lastWhileFilled, QString()) << "not filled yet";
    ASSERT_NE(doc.GetSeriesName(0), firstBeforeSort) << "sorted meanwhile";
    ASSERT_EQ(Grid().GetRowCount(), 2 * count + 1);
    for (int i : {0, count / 2, count - 1})
    {
        EXPECT_EQ(Grid().GetItemText(2 * i + 1, CTabGrid::COL_NAME), doc.GetSeriesName(i)) << i;
        EXPECT_EQ(page.EntryOfPair(i), doc.GetSeriesAt(i)) << i;
        EXPECT_NE(dynamic_cast<CGridCellSeries*>(Grid().GetCell(2 * i + 2, CTabGrid::COL_NAME)), nullptr)
            << i;
    }
    EXPECT_EQ(Grid().GetItemText(2 * doc.FindSeries(renamed) + 1, CTabGrid::COL_NAME),
              QStringLiteral("Renamed"));

    // Rebuilt with its cells there, all selected, one slice ending after 700 series: then
    // only the rows filled so far show their selection, none a stale one.
    page.OnSelectAll();
    ASSERT_EQ(page.MarkedSeries().size(), size_t(count));
    pieces = 0;
    page.SetSliceEnd([&pieces] { return ++pieces == 700; });
    size_t markedWhileFilled = 0;
    QTimer::singleShot(0, &page, [&] { markedWhileFilled = page.MarkedSeries().size(); });
    doc.UpdateAllViews(nullptr, DOC_HINT_ALL);
    EXPECT_EQ(markedWhileFilled, 700u);
    EXPECT_EQ(page.MarkedSeries().size(), size_t(count));

    // A folder of no more series than that is filled in one go, whatever the rule says.
    pieces = 0;
    doc.DeleteSeries(0);
    doc.UpdateAllViews(nullptr, DOC_HINT_ALL);
    EXPECT_EQ(pieces, 0);
    EXPECT_EQ(Grid().GetRowCount(), 2 * CTabGrid::kSlicedSeries + 1);
}

TEST_F(TabGridTest, TheValueBarShowsDepthsFromTheDeepestOfTheFolder)
{
    // Depth series: the bar runs to 1.15 times the deepest mean or maximum of the folder,
    // and shows the depth from its right end (D - mean).
    Add(doc, kRoot, QStringLiteral("shallow"), Depths({40}, kMorning));
    Add(doc, kRoot, QStringLiteral("deep"), Depths({50}, kMorning));
    Add(doc, kRoot, QStringLiteral("hrc"), Rebound(kHRC, {560, 600}, kMorning));
    Show();
    EXPECT_DOUBLE_EQ(Maximum(Bar(0)), 57.5);
    EXPECT_NEAR(Marker(Bar(0)), 17.5, 1e-4);
    EXPECT_NEAR(Marker(Bar(1)), 7.5, 1e-4);
    // Other scales: their display maximum with 8 % to spare, the marker at the mean.
    EXPECT_DOUBLE_EQ(Maximum(Bar(2)), 70 * 1.08);
    EXPECT_NEAR(Marker(Bar(2)), 42.5, 1e-4);
    EXPECT_EQ(CTabGrid::GetScaleDisplayMax(2), 950);
    EXPECT_EQ(CTabGrid::GetScaleDisplayMax(263), 999);
    EXPECT_EQ(CTabGrid::GetScaleDisplayMax(4711), 1000);
}

TEST_F(TabGridTest, StatusLineAndEditQueriesFollowTheSelection)
{
    QStringList lines;
    CTabGrid::SServices services;
    services.showStatus = [&](const QString& text) { lines << text; };
    std::vector<uint32_t> outputs;
    services.output = [&](uint32_t message, CTabGrid& on)
    {
        EXPECT_EQ(&on, &page);
        outputs.push_back(message);
        return intptr_t(1);
    };
    page.SetServices(services);
    EXPECT_EQ(page.OnCommandMessage(WM_CMD_CAN_SELECT_ALL), 0) << "no project";
    // Printing and the exports go to the application's handler.
    for (uint32_t message : {WM_CMD_PRINT, WM_CMD_EXPORT_GRAPHIC, WM_CMD_EXPORT_TEXT})
        EXPECT_EQ(page.OnCommandMessage(message), 1);
    EXPECT_EQ(outputs, (std::vector<uint32_t>{WM_CMD_PRINT, WM_CMD_EXPORT_GRAPHIC, WM_CMD_EXPORT_TEXT}));
    for (int i = 0; i < 7; ++i)
        Add(doc, kRoot, QStringLiteral("S%1").arg(i), Rebound(kHRC, {560, 600}, kMorning));
    Show();
    Grid().SetSelectedRange(-1, -1, -1, -1);
    EXPECT_EQ(page.OnCommandMessage(WM_CMD_CAN_COPY), 0);
    EXPECT_EQ(page.OnCommandMessage(WM_CMD_CAN_DELETE), 0);
    EXPECT_EQ(page.OnCommandMessage(WM_CMD_CAN_SELECT_ALL), 1);

    Grid().SelectRows({3, 1});
    Grid().SelectRows({9, 1}, false, true, true);
    page.UpdateStatusCounts(true);
    EXPECT_EQ(lines.last(), "Selected objects: 2      Total objects: 7        ");
    EXPECT_EQ(page.OnCommandMessage(WM_CMD_CAN_COPY), 1);
    EXPECT_EQ(page.OnCommandMessage(WM_CMD_CAN_DELETE), 1);
    EXPECT_EQ(page.MarkedSeries(), (std::vector<int>{1, 4}));
    page.SetStatusProgress(QStringLiteral("Updating:"), 32);
    EXPECT_EQ(lines.last(), "Selected objects: 2      Total objects: 7        Updating: 32");

    EXPECT_EQ(page.OnCommandMessage(WM_CMD_SELECT_ALL), 1);
    page.UpdateStatusCounts(true);
    EXPECT_EQ(page.MarkedSeries().size(), 7u);
}
