// The series page's focus row as a user moves it with the keys over a folder of open,
// commented series: it stays where the user can see it after every key, at either end of
// the scroll range and with open rows taller than the view, so that Space and Delete act
// only on a series the user sees marked.
#include "tests/support/HangBound.h"
#include "tests/support/MeasurementTexts.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/SampleProject.h"

#include "document/DocView.h"
#include "document/VeskDoc.h"
#include "measurement/MeasSeries1.h"
#include "measurement/MeasSeriesWrapper.h"
#include "seriesview/GridCellSeries.h"
#include "seriesview/LiveView.h"
#include "grid/GridCtrl.h"
#include "resources/BuiltInBitmaps.h"
#include "resources/BuiltInStrings.h"
#include "seriesview/TabGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
const QString kRoot = QStringLiteral("\\");
// Enough series that the ends of the folder lie many views apart, and few enough that the
// page fills its rows in one go: they are whole once the document's notice returns.
constexpr int kSeries = 600;

using Stroke = std::pair<Qt::Key, Qt::KeyboardModifiers>;
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;

std::vector<Stroke> Times(int n, Stroke stroke)
{
    return std::vector<Stroke>(static_cast<size_t>(n), stroke);
}

std::vector<Stroke> Join(std::initializer_list<std::vector<Stroke>> parts)
{
    std::vector<Stroke> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class SeriesPageFocusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterBuiltInStrings();
        RegisterBuiltInBitmaps();
        SetEnglishMeasurementTexts();
        SampleProject::FillMixedFolder(doc, kRoot, kSeries, true);
        SampleProject::CommentEveryFourth(doc, kRoot);
        doc.SetCurrentFolder(doc.LookupFolder(kRoot), kRoot, true);
        page.resize(1200, 700);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page, kTestHangMs));
        doc.UpdateAllViews(nullptr, DOC_HINT_ALL);
        QApplication::processEvents();
        ASSERT_EQ(Grid().GetRowCount(), 1 + 2 * kSeries);
    }
    CGridCtrl& Grid() { return *page.Grid(); }
    int ViewHeight() const { return page.Grid()->viewport()->height(); }

    // The first series chosen with a click, as the user starts; the view at the top.
    void ClickFirstSeries()
    {
        // Without a focus cell (after a rebuild) the first key only brings one.
        Platform::Rect rect;
        for (int i = 0; i < 2 && !Grid().GetCellRect(1, CTabGrid::COL_NAME, &rect); ++i)
            Key({Qt::Key_Home, kCtrl});
        ASSERT_TRUE(Grid().GetCellRect(1, CTabGrid::COL_NAME, &rect));
        QTest::mouseClick(Grid().viewport(), Qt::LeftButton, kNone, QPoint(rect.left + 5, rect.top + 5));
        QApplication::processEvents();
    }
    void Key(Stroke stroke)
    {
        QTest::keyClick(&Grid(), stroke.first, stroke.second);
        // The paints too, which measure the open series they show.
        QApplication::processEvents();
    }
    // The focus row lies in the view. A row the focus has just come to is seen from the top
    // of its series, the summary row that shows its name and its mark, and whole when the
    // two fit; Page Down within a row taller than the view shows its lower part.
    void ExpectFocusOnScreen(const std::string& where, bool arrived = true)
    {
        const CGridCellPos focus = Grid().GetFocusCell();
        ASSERT_GE(focus.row, 1) << where;
        const std::string at = where + ", row " + std::to_string(focus.row);
        Platform::Rect rect;
        ASSERT_TRUE(Grid().GetCellRect(focus.row, focus.col, &rect)) << at;
        const int top = Grid().GetFixedRowHeight();
        EXPECT_GE(rect.bottom, top) << at;
        EXPECT_LT(rect.top, ViewHeight()) << at;
        if (!arrived)
            return;
        Platform::Rect summary;
        ASSERT_TRUE(Grid().GetCellRect(SummaryOf(focus.row), CTabGrid::COL_NAME, &summary)) << at;
        EXPECT_GE(summary.top, top) << at;
        EXPECT_LT(summary.bottom, ViewHeight()) << at;
        if (rect.bottom + 1 - summary.top <= ViewHeight() - top)
        {
            EXPECT_LT(rect.bottom, ViewHeight()) << at;
        }
    }
    static int SummaryOf(int row) { return row % 2 == 1 ? row : row - 1; }

    MessageBoxRecorder boxes;
    CVeskDoc doc;
    CTabGrid page{&doc};
};

TEST_F(SeriesPageFocusTest, TheFocusRowStaysOnScreenAfterEveryKey)
{
    struct Case
    {
        const char* what;
        std::vector<Stroke> keys;
    };
    const Case cases[] = {
        {"the report: Ctrl+End, Ctrl+Up x8, Space",
         Join({{{Qt::Key_End, kCtrl}}, Times(8, {Qt::Key_Up, kCtrl}), {{Qt::Key_Space, kNone}}})},
        {"Up from the end", Join({{{Qt::Key_End, kCtrl}}, Times(9, {Qt::Key_Up, kNone})})},
        {"Shift+Up from the end", Join({{{Qt::Key_End, kCtrl}}, Times(5, {Qt::Key_Up, kShift})})},
        {"Ctrl+Down and Down from the top",
         Join({Times(7, {Qt::Key_Down, kCtrl}), Times(4, {Qt::Key_Down, kNone}), Times(3, {Qt::Key_Down, kShift})})},
        {"Ctrl+Up and Ctrl+Down in the middle",
         Join({Times(6, {Qt::Key_PageDown, kNone}), Times(7, {Qt::Key_Up, kCtrl}), Times(7, {Qt::Key_Down, kCtrl})})},
        {"Page Up and Page Down at the end",
         Join({{{Qt::Key_End, kCtrl}}, Times(3, {Qt::Key_PageUp, kNone}), Times(4, {Qt::Key_PageDown, kNone})})},
        {"Home and End", {{Qt::Key_End, kCtrl}, {Qt::Key_Home, kNone}, {Qt::Key_End, kNone}, {Qt::Key_Home, kCtrl}}},
        {"Tab across rows and back",
         Join({Times(2 * CTabGrid::kColumnCount + 1, {Qt::Key_Tab, kNone}),
               Times(2 * CTabGrid::kColumnCount + 1, {Qt::Key_Tab, kShift})})},
        {"Shift+Tab from the end", Join({{{Qt::Key_End, kCtrl}}, Times(CTabGrid::kColumnCount + 2, {Qt::Key_Tab, kShift})})},
        {"Space after Ctrl+Down", Join({Times(3, {Qt::Key_Down, kCtrl}), {{Qt::Key_Space, kNone}}})},
    };
    // A view in which open series fit, and one they are taller than.
    for (const int pageHeight : {700, 260})
    {
        page.resize(1200, pageHeight);
        QApplication::processEvents();
        const bool tall = Grid().GetRowHeight(2) > ViewHeight() - Grid().GetFixedRowHeight();
        ASSERT_EQ(tall, pageHeight < 400) << "open rows against a view of " << ViewHeight();
        for (const Case& c : cases)
        {
            ClickFirstSeries();
            for (size_t i = 0; i < c.keys.size(); ++i)
            {
                const int before = Grid().GetFocusCell().row;
                Key(c.keys[i]);
                ExpectFocusOnScreen(std::string(c.what) + (tall ? ", tall rows" : "") + ", after key " +
                                        std::to_string(i + 1),
                                    Grid().GetFocusCell().row != before);
            }
        }
    }
}

TEST_F(SeriesPageFocusTest, SpaceAndDeleteActOnTheSeriesTheUserSeesMarked)
{
    for (const int pageHeight : {700, 260})
    {
        page.resize(1200, pageHeight);
        QApplication::processEvents();
        ClickFirstSeries();
        // Ctrl+End moves the selection with the focus, to the last series.
        const int last = Grid().GetRowCount() - 2;
        const QString lastName = Grid().GetItemText(last, CTabGrid::COL_NAME);
        Key({Qt::Key_End, kCtrl});
        for (int i = 0; i < 8; ++i)
            Key({Qt::Key_Up, kCtrl});
        Key({Qt::Key_Space, kNone});

        // The newly marked series is the focus row's, and its row is marked on screen.
        const int focusRow = Grid().GetFocusCell().row;
        ExpectFocusOnScreen("after Space");
        EXPECT_TRUE(Grid().IsCellSelected(focusRow, CTabGrid::COL_NAME));
        EXPECT_TRUE(page.StatusText().startsWith(QStringLiteral("Selected objects: 2"))) << qPrintable(page.StatusText());
        const QString marked = Grid().GetItemText(SummaryOf(focusRow), CTabGrid::COL_NAME);
        std::set<int> selected;
        for (int row = 1; row < Grid().GetRowCount(); ++row)
            if (Grid().IsCellSelected(row, CTabGrid::COL_NAME))
                selected.insert(SummaryOf(row));
        EXPECT_EQ(selected, (std::set<int>{SummaryOf(focusRow), last}));

        // Delete, answered Yes, takes exactly the two marked series.
        const int before = doc.GetSeriesCount();
        Key({Qt::Key_Delete, kNone});
        ASSERT_EQ(boxes.boxes.size(), 1u);
        boxes.boxes.clear();
        ASSERT_EQ(doc.GetSeriesCount(), before - 2);
        for (int i = 0; i < doc.GetSeriesCount(); ++i)
        {
            EXPECT_NE(doc.GetSeriesName(i), lastName);
            EXPECT_NE(doc.GetSeriesName(i), marked);
        }
    }
}
} // namespace

namespace
{
// The report: the first series clicked, Ctrl+End, Delete answered Yes, Ctrl+Home. After the
// rebuild no cell has the focus; Ctrl+Home still goes to the first series, shows it at the
// top and marks it, and every series keeps its rows at their heights. Then Ctrl+End the
// same at the other end.
TEST_F(SeriesPageFocusTest, CtrlHomeAndCtrlEndReachTheEndsAfterADelete)
{
    for (const int pageHeight : {700, 260})
    {
        page.resize(1200, pageHeight);
        QApplication::processEvents();
        ClickFirstSeries();
        Key({Qt::Key_End, kCtrl});
        const int before = doc.GetSeriesCount();
        Key({Qt::Key_Delete, kNone});
        ASSERT_EQ(boxes.boxes.size(), 1u);
        boxes.boxes.clear();
        ASSERT_EQ(doc.GetSeriesCount(), before - 1);
        // The new rows are shown before the next key is taken.
        QApplication::processEvents();
        ASSERT_EQ(Grid().GetFocusCell().row, -1) << "the rebuild leaves no focus cell";
        for (int row = 1; row < Grid().GetRowCount(); row += 2)
            ASSERT_EQ(Grid().GetRowHeight(row), CTabGrid::kSummaryHeight) << row;

        Key({Qt::Key_Home, kCtrl});
        EXPECT_EQ(Grid().GetFocusCell().row, 1);
        EXPECT_EQ(Grid().GetScrollPosition(SB_VERT), 0);
        EXPECT_EQ(Grid().GetTopLeftScrollingCell().row, 1);
        EXPECT_EQ(page.MarkedSeries(), std::vector<int>{0});
        ExpectFocusOnScreen("Ctrl+Home after the delete");

        Key({Qt::Key_End, kCtrl});
        const int last = doc.GetSeriesCount() - 1;
        EXPECT_EQ(SummaryOf(Grid().GetFocusCell().row), 2 * last + 1);
        EXPECT_EQ(page.MarkedSeries(), std::vector<int>{last});
        ExpectFocusOnScreen("Ctrl+End after the delete");
        // Home marks the first series again, though the focus is on its row already.
        Key({Qt::Key_Home, kCtrl});
        Key({Qt::Key_Space, kNone});
        EXPECT_TRUE(page.MarkedSeries().empty());
        Key({Qt::Key_Home, kCtrl});
        EXPECT_EQ(page.MarkedSeries(), std::vector<int>{0});
    }
}
// Readings of the indentation tester come into the series open for measuring while the user
// looks at it: the series grows, and the view stays on what it shows, wherever the key or
// click before left the focus: a focus row that the growing series pushes out of the view
// waits for the next key to show it (the view does not run after it).
TEST_F(SeriesPageFocusTest, LiveReadingsKeepTheViewWhereverTheFocusIs)
{
    struct Case
    {
        const char* what;
        int topInto; // how far the view's top lies into the series (0: at its name row)
    };
    const Case cases[] = {
        {"the view's top in the series' details", 60},
        {"the view's top at the series' name row", 0},
    };
    const auto animating = [&]
    {
        for (int row = 2; row < Grid().GetRowCount(); row += 2)
            if (auto* cell = dynamic_cast<CGridCellSeries*>(Grid().GetCell(row, CTabGrid::COL_NAME));
                cell && cell->IsAnimating())
                return true;
        return false;
    };
    const auto settle = [&]
    {
        QElapsedTimer waited;
        waited.start();
        do
            QApplication::processEvents();
        while (animating() && !waited.hasExpired(kTestHangMs));
        return !animating();
    };
    const auto rowTop = [&](int row)
    {
        long long top = 0;
        for (int r = 1; r < row; ++r)
            top += Grid().GetRowHeight(r);
        return top;
    };
    int measured = -1;
    for (int i = 0; i < doc.GetSeriesCount() && measured < 0; ++i)
        if (i > 0 && doc.GetSeriesAt(i)->GetSeries()->GetProbeId().IsBenchProbe())
            measured = i;
    ASSERT_GT(measured, 0);
    ASSERT_TRUE(doc.OpenSeriesForMeasuring(measured));
    ASSERT_TRUE(settle());
    QScrollBar* bar = Grid().verticalScrollBar();
    int reading = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The thumb brings the series to the view's top, as far into it as the case says.
        const int name = 2 * measured + 1;
        const int position = int(rowTop(name)) + c.topInto;
        bar->setSliderDown(true);
        bar->setSliderPosition(position);
        bar->setSliderDown(false);
        ASSERT_TRUE(settle());
        ASSERT_EQ(bar->value(), position);
        // A click on the name of the last series whose name row ends in view (the view
        // stays where it is), and a key, as the user moves on.
        int focus = name;
        for (int row = name + 2; row < Grid().GetRowCount(); row += 2)
        {
            Platform::Rect r;
            if (Grid().GetCellRect(row, CTabGrid::COL_NAME, &r) && r.bottom < ViewHeight())
                focus = row;
        }
        ASSERT_NE(focus, name) << "no name row ends in view below the series";
        Platform::Rect r;
        ASSERT_TRUE(Grid().GetCellRect(focus, CTabGrid::COL_NAME, &r));
        QTest::mouseClick(Grid().viewport(), Qt::LeftButton, kNone, QPoint(r.left + 5, std::max(r.top, 0) + 5));
        QTest::keyClick(&Grid(), Qt::Key_Right, kNone);
        ASSERT_TRUE(settle());
        ASSERT_EQ(bar->value(), position);
        ASSERT_EQ(SummaryOf(Grid().GetFocusCell().row), focus);

        // Readings until the series has pushed the focus row out of the view below, as a
        // view that stays on what it shows lets it.
        const int before = Grid().GetRowHeight(name + 1);
        const auto focusInView = [&] { return rowTop(focus) - position < ViewHeight() - Grid().GetFixedRowHeight(); };
        for (int i = 0; i < 60 && focusInView(); ++i, ++reading)
        {
            std::vector<uint16_t> samples;
            for (int k = 0; k < 120; ++k)
                samples.push_back(uint16_t(30000 + 40 * std::min(k, 120 - k) + reading));
            bool stored = false;
            const float depth = 40.0f + float(reading % 9);
            ASSERT_GE(doc.AddMeasuringReading(depth, depth, 31, -2, CLiveView::PackCurve(samples), stored), 0);
            QApplication::processEvents();
        }
        ASSERT_TRUE(settle());
        EXPECT_GT(Grid().GetRowHeight(name + 1), before) << "the readings lengthen the series' list";
        EXPECT_EQ(bar->value(), position) << "the view left the series it showed";
        EXPECT_EQ(SummaryOf(Grid().GetFocusCell().row), focus) << "the focus stays on its series";
    }
}
} // namespace
