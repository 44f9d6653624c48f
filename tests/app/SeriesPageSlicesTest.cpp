// The series page while it shows a large folder in slices, with events arriving between
// the slices through the main window's window, as the window system delivers them: a close
// from the window manager, clicks and keys on the page, a command of the main window.
#include "app/CommandIds.h"
#include "app/MainFrm.h"
#include "grid/GridCtrl.h"
#include "grid/InPlaceEdit.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"
#include "seriesview/TabGrid.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/SeriesPageWindow.h"
#include "tests/app/SliceHold.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/SampleProject.h"

#include <QAction>
#include <QCloseEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace
{
using SampleProject::Add;
using SampleProject::Rebound;
using SeriesFixture::kHRC;

const QString kMany = QStringLiteral("\\Many\\");
const QString kFew = QStringLiteral("\\Few\\");
// Two series more than a rebuild fills in one go: the rows are filled in slices (after one
// is deleted too), and the first showing after the small folder's three rows makes their
// cells in slices as well (one slice here).
constexpr int kCount = CTabGrid::kSlicedSeries + 2;
static_assert(2 * kCount + 1 > 3 + CTabGrid::kRowsMadeAtOnce);
// The pieces of work of a first showing: the cells made (1), then a series filled each.
constexpr int kWhileMade = 1;
constexpr int kWhileFilled = kCount / 2;

class SeriesPageSlices : public ::testing::Test, public SeriesPageWindow
{
protected:
    void SetUp() override
    {
        const QString path = env.Dir().File(QStringLiteral("Slices.v3p"));
        {
            // The small folder first: the window opens showing it, and has made no cells
            // for the large one.
            CVeskDoc doc;
            Add(doc, kFew, QStringLiteral("Alone"),
                Rebound(kHRC, {500, 520}, QDateTime(QDate(2024, 5, 6), QTime(9, 30))));
            SampleProject::FillMixedFolder(doc, kMany, kCount, false);
            ASSERT_TRUE(doc.SaveProject(path));
        }
        OpenWindow(path, boxes, kFew);
    }
    void TearDown() override { frame.reset(); }

    // See SliceHold::RebuildWith.
    int RebuildWith(const std::function<void()>& act, int at, const std::function<void()>& between)
    {
        return SliceHold::RebuildWith(Page(), frame.get(), act, at, between);
    }
    // The middle of a cell on the grid, and the same point in the main window's window,
    // where the window system's clicks arrive.
    QPoint OnGrid(int row, int col)
    {
        Platform::Rect r;
        EXPECT_TRUE(Grid().GetCellRect(row, col, &r)) << row << "," << col;
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    void ClickInWindow(int row, int col)
    {
        QTest::mouseClick(frame->windowHandle(), Qt::LeftButton, {},
                          Grid().viewport()->mapTo(frame.get(), OnGrid(row, col)));
    }
    bool Editor()
    {
        for (const CInPlaceEdit* editor : Grid().findChildren<CInPlaceEdit*>())
            if (editor->isVisible())
                return true;
        return false;
    }
    // Marks no series: a click on the first and a Ctrl+click that takes it out again.
    void MarkNone()
    {
        QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, OnGrid(1, CTabGrid::COL_NAME));
        QTest::mouseClick(Grid().viewport(), Qt::LeftButton, Qt::ControlModifier,
                          OnGrid(1, CTabGrid::COL_NAME));
        Flush();
        ASSERT_TRUE(Page().MarkedSeries().empty());
    }
    // The page shows the large folder whole: every pair carries its series and its name.
    void ExpectWhole()
    {
        const int count = Doc().GetSeriesCount();
        ASSERT_GT(count, CTabGrid::kSlicedSeries);
        ASSERT_EQ(Grid().GetRowCount(), 2 * count + 1);
        for (int i = 0; i < count; ++i)
        {
            ASSERT_EQ(Page().EntryOfPair(i), Doc().GetSeriesAt(i)) << i;
            ASSERT_EQ(Grid().GetItemText(2 * i + 1, CTabGrid::COL_NAME), Doc().GetSeriesName(i)) << i;
        }
    }

    AppEnvironment env;
    MessageBoxRecorder boxes;
};
} // namespace

TEST_F(SeriesPageSlices, TheWindowManagersCloseBetweenSlicesIsRefusedAndALaterOneCloses)
{
    // While the cells are made (the first showing) and while the rows are filled (the
    // second): the window stays, no question is asked, and the folder ends shown whole.
    struct SPhase
    {
        const char* name;
        int at;
        int rows;
    };
    for (const SPhase& phase :
         {SPhase{"cells made", kWhileMade, 1}, SPhase{"rows filled", kWhileFilled, 2 * kCount + 1}})
    {
        ShowFolder(kFew);
        bool accepted = true;
        bool shown = false;
        const int rows = RebuildWith([&] { ShowFolder(kMany); }, phase.at,
                                     [&]
                                     {
                                         QCloseEvent close;
                                         QCoreApplication::sendEvent(frame->windowHandle(), &close);
                                         accepted = close.isAccepted();
                                         shown = frame->isVisible();
                                     });
        EXPECT_EQ(rows, phase.rows) << phase.name;
        EXPECT_FALSE(accepted) << phase.name;
        EXPECT_TRUE(shown) << phase.name;
        EXPECT_TRUE(frame->isVisible()) << phase.name;
        EXPECT_TRUE(boxes.boxes.empty()) << phase.name;
        ExpectWhole();
    }
    // Once the folder is shown, the window manager's close closes the window.
    QCloseEvent close;
    QCoreApplication::sendEvent(frame->windowHandle(), &close);
    EXPECT_TRUE(close.isAccepted());
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(SeriesPageSlices, ClicksAndKeysBetweenSlicesDoNotReachTheHalfBuiltPage)
{
    // While the cells are made the page shows its headings only: a click on one would sort
    // the folder.
    const int sortOrder = Doc().GetSortOrder();
    int rows =
        RebuildWith([&] { ShowFolder(kMany); }, kWhileMade, [&] { ClickInWindow(0, CTabGrid::COL_NAME); });
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(Doc().GetSortOrder(), sortOrder);
    ExpectWhole();

    // Delete on a marked series (answered Yes) deletes it, and the rows are filled anew in
    // slices; the grid keeps the keyboard. A click on a row, Down and F2 meanwhile (the
    // grid's own keys) neither mark, move nor rename anything, then or later. (The main
    // window's shortcuts are commands, which wait: see below.)
    MarkNone();
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, OnGrid(1, CTabGrid::COL_COUNT));
    Flush();
    ASSERT_EQ(Page().MarkedSeries(), std::vector<int>{0});
    const CMeasSeriesWrapper* second = Doc().GetSeriesAt(1);
    size_t markedMeanwhile = 1;
    CGridCellPos focusMeanwhile{0, 0};
    bool editorMeanwhile = true;
    rows = RebuildWith([&] { QTest::keyClick(&Grid(), Qt::Key_Delete); }, kWhileFilled,
                       [&]
                       {
                           ClickInWindow(7, CTabGrid::COL_NAME);
                           QTest::keyClick(frame->windowHandle(), Qt::Key_Down);
                           QTest::keyClick(frame->windowHandle(), Qt::Key_F2);
                           editorMeanwhile = Editor();
                           markedMeanwhile = Page().MarkedSeries().size();
                           focusMeanwhile = Grid().GetFocusCell();
                       });
    EXPECT_EQ(rows, 2 * kCount - 1);
    EXPECT_EQ(markedMeanwhile, 0u);
    EXPECT_EQ(focusMeanwhile.row, -1);
    EXPECT_FALSE(editorMeanwhile);
    EXPECT_TRUE(Page().MarkedSeries().empty());
    EXPECT_EQ(Grid().GetFocusCell().row, -1);
    EXPECT_FALSE(Editor());
    EXPECT_EQ(boxes.boxes.size(), 1u) << "the one question of the first Delete";
    ASSERT_EQ(Doc().GetSeriesCount(), kCount - 1);
    EXPECT_EQ(Doc().GetSeriesAt(0), second);
    ExpectWhole();

    // The whole page takes the user's input as before.
    ClickInWindow(7, CTabGrid::COL_NAME);
    Flush();
    EXPECT_EQ(Page().MarkedSeries(), std::vector<int>{3});
}

TEST_F(SeriesPageSlices, ACommandBetweenSlicesWaitsUntilTheRowsAreWhole)
{
    // Select All of the main window, chosen while the rows are filled (its shortcut goes the
    // same way): nothing is marked on the half-built page, every series once it is whole.
    ShowFolder(kMany);
    MarkNone();
    ShowFolder(kFew);
    size_t markedMeanwhile = 1;
    const int rows = RebuildWith([&] { ShowFolder(kMany); }, kWhileFilled,
                                 [&]
                                 {
                                     frame->UpdateCommandUI();
                                     frame->Action(Cmd::ID_EDIT_SELECT_ALL)->trigger();
                                     markedMeanwhile = Page().MarkedSeries().size();
                                 });
    EXPECT_EQ(rows, 2 * kCount + 1);
    EXPECT_EQ(markedMeanwhile, 0u);
    ExpectWhole();
    EXPECT_EQ(Page().MarkedSeries().size(), size_t(kCount));
}

TEST_F(SeriesPageSlices, ASliceEndsWhenItsClockReachesTheBound)
{
    // The second showing of the folder fills its rows, looking at the clock once when it
    // starts and once a series. The clock stands still but for one step, at look
    // kStepAt: a step of the whole bound ends the slice right there, one a millisecond
    // short of it ends none.
    constexpr int kStepAt = 100;
    static_assert(kStepAt < kCount);
    struct SCase
    {
        const char* name;
        int64_t step;
        bool ends;
    };
    const QString updating = Platform::LoadString(StringId::IDS_UPDATING);
    ShowFolder(kMany);
    for (const SCase& c :
         {SCase{"the bound", CTabGrid::kSliceMs, true}, SCase{"short of it", CTabGrid::kSliceMs - 1, false}})
    {
        ShowFolder(kFew);
        int looks = 0;
        int64_t now = 1'000'000;
        Page().SetSliceClock(
            [&]
            {
                if (++looks == kStepAt)
                    now += c.step;
                return now;
            });
        // Runs at the first handling of events: between two slices, or after the rows.
        int looksThen = -1;
        bool filling = false;
        QTimer::singleShot(0, frame.get(),
                           [&]
                           {
                               looksThen = looks;
                               filling = Page().StatusText().contains(updating);
                           });
        ShowFolder(kMany);
        Page().SetSliceClock({});
        EXPECT_EQ(filling, c.ends) << c.name;
        if (c.ends)
        {
            EXPECT_EQ(looksThen, kStepAt) << c.name;
        }
        EXPECT_GT(looks, kCount - 1) << c.name << ": a look a series";
        ExpectWhole();
    }
}

TEST_F(SeriesPageSlices, ACommandOfTheWindowBeforeTheRowsAreShownActsOnNoRow)
{
    // Edit > Delete chosen as the rows become whole, before the window's input that waited
    // is through, asks about nothing; chosen once they are shown, it asks about the marked
    // series (answered No).
    ShowFolder(kMany);
    ShowFolder(kFew);
    ClickFolder(kMany);
    frame->UpdateCommandUI();
    QAction* remove = frame->Action(Cmd::ID_EDIT_DELETE);
    ASSERT_TRUE(remove->isEnabled());
    remove->trigger();
    Flush();
    EXPECT_TRUE(boxes.boxes.empty());
    ExpectWhole();
    boxes.Answer(Platform::IDNO);
    remove->trigger();
    Flush();
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(Doc().GetSeriesCount(), kCount);
}

TEST_F(SeriesPageSlices, AReleaseWhosePressWasDroppedIsDroppedToo)
{
    // A click on the Date & Time heading sorts the folder; the grid keeps that cell as the
    // one its last press was on.
    ShowFolder(kMany);
    ClickInWindow(0, CTabGrid::COL_TIME);
    Flush();
    const int order = Doc().GetSortOrder();
    ASSERT_NE(order, 0);
    // The button goes down over the half-built page and comes up once the rows are shown:
    // the grid gets neither, so the release clicks no heading.
    ShowFolder(kFew);
    const QPoint at = Grid().viewport()->mapTo(frame.get(), QPoint(200, 150));
    RebuildWith([&] { ShowFolder(kMany); }, kWhileFilled,
                [&] { QTest::mousePress(frame->windowHandle(), Qt::LeftButton, {}, at); });
    QTest::mouseRelease(frame->windowHandle(), Qt::LeftButton, {}, at);
    Flush();
    EXPECT_EQ(Doc().GetSortOrder(), order);
    EXPECT_EQ(Grid().GetFocusCell().row, -1);
    ExpectWhole();

    // The next click is the grid's again.
    ClickInWindow(7, CTabGrid::COL_NAME);
    Flush();
    EXPECT_EQ(Page().MarkedSeries(), std::vector<int>{3});
}
