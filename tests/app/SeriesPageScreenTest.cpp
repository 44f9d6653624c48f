// The series page on a real X server while it shows a large folder in slices: a click and
// Delete that the user gives over the grey page wait in the program's queue, as the X
// server hands them over, and must not act on the rows that take their place. Run under
// Xvfb (ctest whole.app_screen); on another platform the tests are skipped.
#include "app/CommandIds.h"
#include "app/MainFrm.h"
#include "document/DocView.h"
#include "grid/GridCtrl.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"
#include "seriesview/TabGrid.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/SeriesPageExplorer.h"
#include "tests/app/SeriesPageWindow.h"
#include "tests/app/SliceHold.h"
#include "tests/support/ExplorerSeed.h"
#include "tests/support/HangBound.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/ModalDialogRunner.h"
#include "tests/support/PopupMenuRecorder.h"
#include "tests/support/SampleProject.h"
#include "tests/support/XServerInput.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
const QString kMany = QStringLiteral("\\Many\\");
const QString kFew = QStringLiteral("\\Few\\");
// As in the offscreen tests of the slices: the rows are filled in slices, and the first
// showing makes their cells in slices too.
constexpr int kCount = CTabGrid::kSlicedSeries + 2;
// The pieces of work: the cells made (first showing), then a series filled each; the last
// slice ends before the last series.
constexpr int kWhileMade = 1;
constexpr int kWhileFilled = kCount / 2;
constexpr int kLastSlice = kCount - 1;
// The pair under the click once the folder is shown.
constexpr int kPair = 3;

class SeriesPageOnScreen : public ::testing::Test, public SeriesPageWindow
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
        ASSERT_TRUE(input.Ok());
        const QString path = env.Dir().File(QStringLiteral("Screen.v3p"));
        {
            CVeskDoc doc;
            SampleProject::Add(doc, kFew, QStringLiteral("Alone"),
                               SampleProject::Rebound(SeriesFixture::kHRC, {500, 520},
                                                      QDateTime(QDate(2024, 5, 6), QTime(9, 30))));
            SampleProject::FillMixedFolder(doc, kMany, kCount, false);
            ASSERT_TRUE(doc.SaveProject(path));
        }
        OpenWindow(path, boxes, kFew);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get(), kTestHangMs));
    }
    void TearDown() override { frame.reset(); }

    // Where the summary row of the pair lies once the folder is shown (the detail rows
    // closed), in the name column; over the grey page while it is built.
    QPoint OverPair(int pair) const
    {
        return QPoint(CTabGrid::kHeaderHeight + 60, CTabGrid::kHeaderHeight +
                                                        pair * CTabGrid::kSummaryHeight +
                                                        CTabGrid::kSummaryHeight / 2);
    }
    // A click over the pair and Delete, as a hand gives them, waiting in the queue.
    void ClickAndDelete()
    {
        input.Click(Grid().viewport(), OverPair(kPair));
        input.Key(&Grid(), XServerInput::kKeysymDelete);
        queued = input.Queued(&Grid());
    }
    void ExpectNothingActed(const char* when)
    {
        EXPECT_TRUE(queued) << when;
        // The series the project keeps marked stay so: a click would have marked its one.
        EXPECT_EQ(Page().MarkedSeries().size(), size_t(kCount)) << when;
        EXPECT_EQ(Grid().GetFocusCell().row, -1) << when;
        // Delete would have asked about the marked series.
        EXPECT_TRUE(boxes.boxes.empty()) << when;
        EXPECT_EQ(Doc().GetSeriesCount(), kCount) << when;
        EXPECT_EQ(Grid().GetRowCount(), 2 * kCount + 1) << when;
    }

    // Counts the user's input handed to any widget while the page is built: it must wait
    // in the queue, as the slices let in no input.
    class WhileBuilt : public QObject
    {
    public:
        explicit WhileBuilt(CTabGrid& page) : m_page(page) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            const QEvent::Type type = event->type();
            if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
                 type == QEvent::KeyPress || type == QEvent::ShortcutOverride) &&
                m_page.StatusText().contains(m_updating))
                ++count;
            return false;
        }
        int count = 0;

    private:
        CTabGrid& m_page;
        const QString m_updating = Platform::LoadString(StringId::IDS_UPDATING);
    };

    AppEnvironment env;
    MessageBoxRecorder boxes;
    XServerInput input;
    bool queued = false;
};
} // namespace

TEST_F(SeriesPageOnScreen, InputQueuedBeforeTheRowsAreShownActsOnNone)
{
    // Queued while the cells are made (the grey page of the first showing), while the rows
    // are filled, and in the last slice: each time the page shows the folder whole
    // afterwards, and neither the click nor Delete did anything.
    struct SPhase
    {
        const char* name;
        int at;
    };
    for (const SPhase& phase : {SPhase{"cells made", kWhileMade}, SPhase{"rows filled", kWhileFilled},
                                SPhase{"last slice", kLastSlice}})
    {
        ShowFolder(kFew);
        Grid().setFocus();
        queued = false;
        const int rows = SliceHold::RebuildWith(
            Page(), frame.get(), [&] { ShowFolder(kMany); }, phase.at, [&] { ClickAndDelete(); });
        EXPECT_NE(rows, -1) << phase.name;
        Flush();
        ExpectNothingActed(phase.name);
    }

    // Queued over the small folder just before the large one is asked for, given over rows
    // that are gone; the small folder's rows were just built again, and what follows that
    // rebuild runs between the slices of the large one's, where input waits still.
    ShowFolder(kFew);
    Grid().setFocus();
    queued = false;
    ClickAndDelete();
    WhileBuilt watch(Page());
    qApp->installEventFilter(&watch);
    Page().UpdateRows(DOC_HINT_ALL);
    SliceHold::RebuildWith(
        Page(), frame.get(), [&] { ShowFolder(kMany); }, kWhileFilled, [] {});
    qApp->removeEventFilter(&watch);
    EXPECT_EQ(watch.count, 0);
    ExpectNothingActed("before the rebuild");

    // Once the rows are shown, the same click marks the series under it (its first half
    // was dropped, so it is no double click), and Delete asks about it (answered No).
    input.Click(Grid().viewport(), OverPair(kPair));
    ASSERT_TRUE(input.Queued(&Grid()));
    Flush();
    EXPECT_EQ(Page().MarkedSeries(), std::vector<int>{kPair});
    boxes.Answer(Platform::IDNO);
    input.Key(&Grid(), XServerInput::kKeysymDelete);
    ASSERT_TRUE(input.Queued(&Grid()));
    Flush();
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(Doc().GetSeriesCount(), kCount);
}

TEST_F(SeriesPageOnScreen, DeleteChosenInTheMenuBeforeTheRowsAreShownDeletesNothing)
{
    // The folder is chosen in the tree, which keeps the keyboard; Alt+E, Up and Enter choose
    // Delete, the Edit menu's last entry, which deletes the page's marked series. It is
    // enabled once the command state (asked on a timer) sees the whole rows with their
    // marks.
    ShowFolder(kMany);
    ShowFolder(kFew);
    const auto chooseDelete = [&]
    {
        input.Key(&Grid(), XServerInput::kKeysymE, true);
        input.Key(&Grid(), XServerInput::kKeysymUp);
        input.Key(&Grid(), XServerInput::kKeysymReturn);
        return input.Queued(&Grid());
    };
    bool enabled = false;
    SliceHold::RebuildWith(
        Page(), frame.get(),
        [&]
        {
            ClickFolder(kMany);
            frame->UpdateCommandUI();
            enabled = frame->Action(Cmd::ID_EDIT_DELETE)->isEnabled();
        },
        kWhileFilled, [&] { queued = chooseDelete(); });
    Flush();
    EXPECT_TRUE(enabled);
    EXPECT_FALSE(Grid().hasFocus());
    ExpectNothingActed("menu");

    // Chosen now, the same entry asks about the marked series (answered No).
    boxes.Answer(Platform::IDNO);
    ASSERT_TRUE(chooseDelete());
    Flush();
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(Doc().GetSeriesCount(), kCount);
}

namespace
{
// The random explorer of the page (tests/app/SeriesPageExplorer.h) on the X server's screen:
// after every Delete answered Yes it queues a click over a row in the window system behind
// the key, which must act on none of the rows that take their place; copy and paste are
// Ctrl+C and Ctrl+V through the X server, and go through its clipboard.
class SeriesPageExploredOnScreen : public ::testing::Test, public SeriesPageWindow
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
        ASSERT_TRUE(input.Ok());
        const QString path = env.Dir().File(QStringLiteral("Explore.v3p"));
        {
            CVeskDoc doc;
            SeriesPageExplorer::FillFolder(doc, kFolder, 200);
            ASSERT_TRUE(doc.SaveProject(path));
        }
        OpenWindow(path, boxes, kFolder);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get(), kTestHangMs));
        frame->resize(1100, 620);
        Flush();
        Grid().setFocus();
        Flush();
    }
    void TearDown() override { frame.reset(); }

    const QString kFolder = QStringLiteral("\\Site\\");
    AppEnvironment env;
    MessageBoxRecorder boxes;
    PopupMenuRecorder popups;
    ModalDialogRunner dialogs{nullptr};
    XServerInput input;
};

TEST_F(SeriesPageExploredOnScreen, ClicksQueuedBehindADeleteActOnNoRow)
{
    // Seed 1 (it finds a click queued behind a delete acting on a row), then a fresh seed
    // each run, printed; VESKADOR_EXPLORER_SEED runs that seed alone instead,
    // VESKADOR_EXPLORER_STEPS each longer.
    std::vector<uint32_t> seeds{1u};
    const uint32_t random = ExplorerSeed::First("VESKADOR_EXPLORER_SEED", "series page on the screen");
    if (std::getenv("VESKADOR_EXPLORER_SEED"))
        seeds.clear();
    seeds.push_back(random);
    const char* steps = std::getenv("VESKADOR_EXPLORER_STEPS");
    for (const uint32_t seed : seeds)
    {
        SeriesPageExplorer explorer(*this, boxes, popups, seed);
        explorer.SetQueuedInput({[&](QWidget* widget, QPoint at) { input.Click(widget, at); },
                                 [&](QWidget* widget) { return input.Queued(widget); },
                                 [&](QWidget* widget, char letter)
                                 {
                                     // Latin letters' keysyms are their lower-case codes.
                                     input.CtrlKey(widget, uint32_t(letter));
                                     return input.Queued(widget);
                                 }});
        if (!explorer.Run(steps ? std::atoi(steps) : 150))
            break;
    }
}
} // namespace
