#pragma once
// A seeded random explorer of the series page: random sequences of what a user does on
// the shown main window (keys with and without Ctrl and Shift, clicks, the wheel, the
// scroll bar's thumb dragged to its end, Delete answered Yes or No, sorting by a header
// click, Expand and Collapse all, renaming, copying and pasting, the window 600-2,000
// pixels wide and any column 40-400), over a folder of open series of six kinds, whose
// panels stack differently at the same width, each with a comment of its own length.
// After every step it checks what must always hold:
// - every series has its pair of rows, in the document's order, the summary row at its
//   height and the detail row, in view, at the height the series measures at the width it
//   has now (closed: 0); a height the page measured out of view too;
// - the marked rows are the document's selection, both rows of a series alike;
// - the focus row, when there is one, lies in the view;
// - nothing changed that the step did not ask for (the series, their order, names and
//   open flags);
// - after a rebuild the view shows the series it showed (the first of them still there at
//   the top), and after a paste the first pasted series;
// and after every command that rebuilds the rows, that Ctrl+Home shows and marks the
// first series at the top and Ctrl+End the last one, whole, as the scroll bar's end does.
// A failure prints the seed and the steps that led to it.
#include "app/CommandIds.h"
#include "app/LeftView.h"
#include "app/LocalTree.h"
#include "grid/GridCtrl.h"
#include "grid/InPlaceEdit.h"
#include "measurement/FolderData.h"
#include "measurement/MeasSeries1.h"
#include "measurement/MeasSeriesWrapper.h"
#include "measurement/SeriesSettings.h"
#include "controls/CommentDlg.h"
#include "platform/gui/DialogLayout.h"
#include "seriesview/GridCellSeries.h"
#include "seriesview/LiveView.h"
#include "seriesview/TabGrid.h"
#include "tests/app/SeriesPageWindow.h"
#include "tests/support/HangBound.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/ModalDialogRunner.h"
#include "tests/support/PopupMenuRecorder.h"
#include "tests/support/SampleProject.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

class SeriesPageExplorer
{
public:
    // Ids of the page's popups: the gripper's menu and the rows' edit menu.
    static constexpr unsigned kMenuExpandAll = 1;
    static constexpr unsigned kMenuCollapseAll = 2;

    // Input the window system queues while the page is busy (an X server's connection);
    // empty where the platform has no such queue.
    struct QueuedInput
    {
        std::function<void(QWidget* widget, QPoint at)> click;
        std::function<bool(QWidget* widget)> queued;
        // Ctrl and a letter's key through the window system, to the window with the
        // keyboard; returns once the key waits in the program's queue. Empty: QTest's keys.
        std::function<bool(QWidget* widget, char letter)> ctrlKey;
    };

    // A folder of open series of six kinds (see SampleProject::FillSixKinds), each with a
    // comment.
    static void FillFolder(CVeskDoc& doc, const QString& folder, int count)
    {
        SampleProject::FillSixKinds(doc, folder, count, true);
        CommentAtLengths(doc, folder);
    }
    // Comments of different lengths: a word, a line, lines that wrap at some widths only.
    static void CommentAtLengths(CVeskDoc& doc, const QString& folder)
    {
        CFolderData* data = doc.LookupFolder(folder);
        const QString words = QStringLiteral(
            "measured at the north face after grinding, the readings near the weld seam were taken twice "
            "and the part was turned by ninety degrees between them ");
        for (int i = 0; i < int(data->GetSeriesCount()); ++i)
        {
            const int kind = (i * 7) % 5;
            // Texts that series of every kind share, as operators repeat their notes, and
            // texts of their own.
            QString comment = kind == 0 ? QStringLiteral("ok") : QStringLiteral("Part %1").arg(i + 1);
            if (kind == 2)
                comment = words.left(20 + (i * 13) % words.size());
            if (kind == 3)
                comment = words + words.left(40 + 30 * (i % 4));
            if (kind == 4)
                comment = QStringLiteral("checked twice\n") + words + words + words;
            data->SetSeriesComment(i, comment);
        }
    }

    SeriesPageExplorer(SeriesPageWindow& window, MessageBoxRecorder& boxes, PopupMenuRecorder& popups,
                       uint32_t seed)
        : m_w(window), m_boxes(boxes), m_popups(popups), m_seed(seed), m_random(seed)
    {
    }
    void SetQueuedInput(QueuedInput input) { m_queued = std::move(input); }

    // Runs `steps` random steps, fewer once `until` has passed; false (with the seed and the
    // steps printed) at the first one after which a check failed.
    bool Run(int steps, QDeadlineTimer until = QDeadlineTimer(QDeadlineTimer::Forever))
    {
        Check("start", Kind::Nothing);
        for (m_taken = 0; m_taken < steps && !Failed() && !until.hasExpired(); ++m_taken)
            Step();
        if (Failed())
        {
            std::string trail;
            for (size_t i = 0; i < m_steps.size(); ++i)
                trail += "  " + std::to_string(i + 1) + ": " + m_steps[i] + "\n";
            ADD_FAILURE() << "explorer seed " << m_seed << " failed after step " << m_steps.size() << ":\n"
                          << trail;
            return false;
        }
        return true;
    }
    // The random steps Run took (a step may be several of the actions the trail lists).
    int StepsTaken() const { return m_taken; }

private:
    enum class Kind
    {
        Nothing,    // changes no series
        Toggle,     // may open or close the focus series (Enter) or one series (gripper)
        OpenAll,    // every series open
        CloseAll,   // every series closed
        Delete,     // the marked series go
        Sort,       // the same series in another order
        Rename,     // one series may get the typed name
        Paste,      // series come after the existing ones
    };
    struct Snapshot
    {
        std::vector<const CMeasSeriesWrapper*> entries;
        std::vector<QString> names;
        std::vector<bool> open;
        std::vector<bool> marked;
    };

    CTabGrid& Page() { return m_w.Page(); }
    CGridCtrl& Grid() { return m_w.Grid(); }
    CVeskDoc& Doc() { return m_w.Doc(); }
    QWindow* Window() { return m_w.frame->windowHandle(); }
    static bool Failed() { return ::testing::Test::HasFailure(); }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool Chance(int percent) { return Pick(100) < percent; }

    static void Settle()
    {
        // The page's posted steps (a delete after its key, the input fence's lift, the
        // document's notices) and the paints that measure the open series shown.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    // A series opening or closing grows or shrinks a step with each paint: to its end.
    void SettleAnimation()
    {
        int still = 0;
        for (int round = 0; round < 400 && still < 3; ++round)
        {
            const long long before = Grid().GetVirtualHeight();
            QApplication::processEvents();
            still = Grid().GetVirtualHeight() == before ? still + 1 : 0;
        }
    }

    Snapshot Take()
    {
        Snapshot s;
        for (int i = 0; i < Doc().GetSeriesCount(); ++i)
        {
            s.entries.push_back(Doc().GetSeriesAt(i));
            s.names.push_back(Doc().GetSeriesName(i));
            s.open.push_back(Doc().IsSeriesExpanded(i));
            s.marked.push_back(Doc().IsSeriesSelected(i));
        }
        return s;
    }

    // ---------------------------------------------------------------------------------
    // Input, through the window as the window system hands it over.

    QPoint InWindow(QPoint inViewport) { return Grid().viewport()->mapTo(m_w.frame.get(), inViewport); }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods, const std::string& what)
    {
        m_steps.push_back(what);
        m_viewOnly = false;
        QTest::keyClick(Window(), key, mods);
        Settle();
    }
    void ClickAt(QPoint inViewport, Qt::MouseButton button, Qt::KeyboardModifiers mods)
    {
        // The mouse comes to the point first, as a hand brings it.
        QTest::mouseMove(Window(), InWindow(inViewport));
        m_viewOnly = false;
        QTest::mouseClick(Window(), button, mods, InWindow(inViewport));
        Settle();
    }
    // Whether the point of the grid's viewport lies in the window (a narrow window may
    // cut the grid off).
    bool Reachable(QPoint inViewport) { return m_w.frame->rect().contains(InWindow(inViewport)); }
    // The wheel turned and the scroll requests it posts handled, nothing painted yet.
    void Turn(QPoint inViewport, int notches)
    {
        QWheelEvent turn(QPointF(inViewport), Grid().viewport()->mapToGlobal(QPointF(inViewport)), QPoint(),
                         QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Grid().viewport(), &turn);
        QCoreApplication::sendPostedEvents(&Grid(), QEvent::MetaCall);
    }
    // With `watched`, the paints after it are watched (ExpectViewStays).
    void Wheel(QPoint inViewport, int notches, bool watched = false)
    {
        Turn(inViewport, notches);
        if (watched)
            ExpectViewStays("wheel", true);
        else
            Settle();
    }
    // A point inside a scrolling row shown now, in the name column (or the column given).
    bool ShownPoint(QPoint* at, int col = CTabGrid::COL_NAME, int* rowOut = nullptr)
    {
        const CGridCellRect shown = Grid().GetVisibleScrollingRange();
        if (shown.minRow < 1 || shown.maxRow < shown.minRow)
            return false;
        const int height = Grid().viewport()->height();
        for (int tries = 0; tries < 8; ++tries)
        {
            const int row = shown.minRow + Pick(shown.maxRow - shown.minRow + 1);
            Platform::Rect r;
            if (Grid().GetRowHeight(row) <= 0 || !Grid().GetCellRect(row, col, &r))
                continue;
            const int top = std::max(r.top, Grid().GetFixedRowHeight());
            const int bottom = std::min(r.bottom, height - 1);
            if (bottom <= top || r.right <= r.left + 4)
                continue;
            const QPoint p(r.left + 2 + Pick(std::max(1, std::min(r.right, Grid().viewport()->width() - 1) - r.left - 4)),
                           top + Pick(bottom - top));
            // Inside the grid's viewport (not on a scroll bar) and inside the window.
            if (!Grid().viewport()->rect().contains(p) || !Reachable(p))
                continue;
            *at = p;
            if (rowOut)
                *rowOut = row;
            return true;
        }
        return false;
    }

    // ---------------------------------------------------------------------------------
    // Steps

    void Step()
    {
        // Tab and Shift+Tab at the ends of the rows hand the keyboard on to the window's
        // next control: the user clicks back into the page (on no row, which changes
        // nothing).
        if (m_w.frame->focusWidget() != &Grid())
        {
            m_steps.push_back("keyboard back to the page");
            Grid().setFocus(Qt::MouseFocusReason);
            Settle();
        }
        static constexpr Qt::Key kKeys[] = {Qt::Key_Up,     Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown,
                                            Qt::Key_Home,   Qt::Key_End,  Qt::Key_Tab,    Qt::Key_Left,
                                            Qt::Key_Right};
        static constexpr const char* kKeyNames[] = {"Up", "Down", "PageUp", "PageDown", "Home",
                                                    "End", "Tab", "Left", "Right"};
        // The tester's readings come in while the user looks elsewhere on the page.
        if (Doc().GetMeasuringSeries() && Chance(10))
            LiveReadings();
        const int what = Pick(112);
        if (what < 30)
        {
            const int k = Pick(int(std::size(kKeys)));
            // Ctrl+Tab belongs to the window (it leaves the grid alone).
            const int m = kKeys[k] == Qt::Key_Tab ? 2 * Pick(2) : Pick(4);
            const Qt::KeyboardModifiers mods = m == 1   ? Qt::ControlModifier
                                               : m == 2 ? Qt::ShiftModifier
                                               : m == 3 ? Qt::ControlModifier | Qt::ShiftModifier
                                                        : Qt::NoModifier;
            const std::string name =
                std::string(m == 1 ? "Ctrl+" : m == 2 ? "Shift+" : m == 3 ? "Ctrl+Shift+" : "") + kKeyNames[k];
            m_steps.push_back(name);
            m_viewOnly = false;
            QTest::keyClick(Window(), kKeys[k], mods);
            ExpectViewStays(name);
            Check(name, Kind::Nothing);
        }
        else if (what < 36)
        {
            Key(Qt::Key_Space, Qt::NoModifier, "Space");
            Check("Space", Kind::Nothing);
        }
        else if (what < 39)
        {
            Key(Qt::Key_Return, Qt::NoModifier, "Enter");
            SettleAnimation();
            Check("Enter", Kind::Toggle);
        }
        else if (what < 54)
            ClickRow();
        else if (what < 62)
        {
            QPoint at(40, 60);
            ShownPoint(&at);
            const int notches = (Chance(50) ? 1 : -1) * (1 + Pick(4));
            m_steps.push_back("wheel " + std::to_string(notches) + " at " + Where(at));
            Wheel(at, notches, true);
            m_viewOnly = true;
            Check("wheel", Kind::Nothing);
        }
        else if (what < 67)
            DeleteMarked();
        else if (what < 70)
            SortByHeader();
        else if (what < 74)
            ExpandOrCollapseAll();
        else if (what < 79)
            Rename();
        else if (what < 83)
            CopyAndPaste();
        else if (what < 88)
            ResizeWindow();
        else if (what < 93)
            ResizeColumn();
        else if (what < 95)
            ClickGripper();
        else if (what < 98)
        {
            // Ctrl+Home and Ctrl+End as a user checks where the folder begins and ends.
            HomeAndEnd("Ctrl+Home/Ctrl+End");
        }
        else if (what < 100)
            ThumbToEnd();
        else if (what < 104)
            ToggleAndMoveOn();
        else if (what < 106)
            StartMeasuring();
        else if (what < 109)
            ChangeComment();
        else
            ThumbTo(Pick(1001));
    }

    // Built by QString: gcc 12 warns of a string concatenation it cannot see the sizes of.
    static std::string Where(QPoint p) { return QStringLiteral("(%1,%2)").arg(p.x()).arg(p.y()).toStdString(); }

    void ClickRow()
    {
        // Summary rows by their name or count, detail rows by their left cell: the links of
        // an open series (dialogs, popups) are not what this explores.
        QPoint at;
        int row = -1;
        const int col = Chance(25) ? CTabGrid::COL_GRIPPER : Chance(70) ? CTabGrid::COL_NAME : CTabGrid::COL_COUNT;
        if (!ShownPoint(&at, col, &row) || (col == CTabGrid::COL_GRIPPER) != (row % 2 == 0))
            return;
        const int m = Pick(5);
        const Qt::KeyboardModifiers mods = m == 1 ? Qt::ControlModifier : m == 2 ? Qt::ShiftModifier : Qt::NoModifier;
        m_steps.push_back(std::string(m == 1 ? "Ctrl+" : m == 2 ? "Shift+" : "") + "click row " +
                          std::to_string(row) + " at " + Where(at));
        ClickAt(at, Qt::LeftButton, mods);
        // A click on the focused name opens its editor: it goes with Esc.
        if (QWidget* editor = OpenEditor())
        {
            QTest::keyClick(editor, Qt::Key_Escape);
            Settle();
        }
        Check("click", Kind::Nothing);
    }

    void ClickGripper()
    {
        QPoint at;
        int row = -1;
        if (!ShownPoint(&at, CTabGrid::COL_GRIPPER, &row) || row % 2 == 0)
            return;
        m_steps.push_back("gripper click row " + std::to_string(row));
        ClickAt(at, Qt::LeftButton, {});
        SettleAnimation();
        Check("gripper", Kind::Toggle);
    }

    void DeleteMarked()
    {
        const bool yes =
            Chance(60) && Doc().GetSeriesCount() - int(Page().MarkedSeries().size()) >= m_minSeries;
        // Delete acts on the marked series, not on the focus row, and leaves the view where
        // it was: a focus the wheel scrolled away stays there.
        const bool viewOnly = m_viewOnly;
        const ViewMark view = TakeView();
        m_boxes.Answer(yes ? Platform::IDYES : Platform::IDNO);
        const size_t boxes = m_boxes.boxes.size();
        Key(Qt::Key_Delete, Qt::NoModifier, yes ? "Delete, Yes" : "Delete, No");
        // Nothing marked asks nothing (the key only brings a focus cell, shown from its top).
        const bool asked = m_boxes.boxes.size() != boxes;
        if (!asked)
            DropAnswer();
        m_viewOnly = viewOnly;
        Check("Delete", yes ? Kind::Delete : Kind::Nothing);
        if (yes && asked)
            ExpectViewKept(view, "Delete");
        if (yes && !Failed())
            HomeAndEnd("after the delete");
        if (!Failed() && Chance(50))
            QueuedClickActsOnNothing();
    }
    // The answer queued for a question that was not asked is taken back.
    void DropAnswer()
    {
        m_boxes.Show(nullptr, QString(), QString(), 0);
        m_boxes.boxes.pop_back();
    }

    // A click the user gives while the program is busy deleting waits in the window
    // system's queue: given over the rows before the rebuild, it acts on none of the rows
    // that take their place.
    class ClickWhileAsked final : public Platform::MessageBoxService
    {
    public:
        explicit ClickWhileAsked(std::function<void()> click) : m_click(std::move(click))
        {
            m_previous = Platform::SetMessageBoxService(this);
        }
        ~ClickWhileAsked() override { Platform::SetMessageBoxService(m_previous); }
        int Show(QWidget*, const QString&, const QString&, uint32_t) override
        {
            ++asked;
            m_click();
            return Platform::IDYES;
        }
        int asked = 0;

    private:
        std::function<void()> m_click;
        Platform::MessageBoxService* m_previous = nullptr;
    };
    void QueuedClickActsOnNothing()
    {
        // The folder keeps its least size, as with the other deletes: emptied, the steps
        // after would explore nothing.
        const int marked = int(Page().MarkedSeries().size());
        if (!m_queued.click || marked == 0 || Doc().GetSeriesCount() - marked < m_minSeries)
            return;
        QPoint at;
        if (!ShownPoint(&at))
            return;
        m_steps.push_back("Delete, Yes, and a click at " + Where(at) + " while the program deletes");
        {
            ClickWhileAsked ask([&] { m_queued.click(Grid().viewport(), at); });
            QTest::keyClick(Window(), Qt::Key_Delete);
            EXPECT_TRUE(m_queued.queued(Grid().viewport()));
            Settle();
            if (ask.asked == 0)
                return;
        }
        // Nothing marked after the rebuild and no focus: the click was dropped.
        EXPECT_TRUE(Page().MarkedSeries().empty()) << "a click given before the rows were shown acted";
        Check("queued click", Kind::Delete);
    }

    void SortByHeader()
    {
        const int col = Pick(CTabGrid::kColumnCount);
        Platform::Rect r;
        if (!Grid().GetCellRect(0, col, &r) || r.right - r.left < 8)
            return;
        const QPoint at((r.left + r.right) / 2, 10);
        if (at.x() >= Grid().viewport()->width() || !Reachable(at))
            return;
        m_steps.push_back("sort by header " + std::to_string(col));
        ClickAt(at, Qt::LeftButton, {});
        Check("sort", Kind::Sort);
        if (!Failed())
            HomeAndEnd("after the sort");
    }

    void ExpandOrCollapseAll()
    {
        QPoint at;
        int row = -1;
        if (!ShownPoint(&at, CTabGrid::COL_GRIPPER, &row) || row % 2 == 0)
            return;
        const bool open = Chance(60);
        m_popups.Choose(open ? kMenuExpandAll : kMenuCollapseAll);
        m_steps.push_back(std::string(open ? "Expand all" : "Collapse all") + " from row " + std::to_string(row));
        const size_t menus = m_popups.menus.size();
        ClickAt(at, Qt::RightButton, {});
        ASSERT_EQ(m_popups.menus.size(), menus + 1) << "the gripper's menu opens";
        Check(open ? "Expand all" : "Collapse all", open ? Kind::OpenAll : Kind::CloseAll);
        if (!Failed())
            HomeAndEnd("after Expand/Collapse all");
    }

    QWidget* OpenEditor()
    {
        for (CInPlaceEdit* editor : Grid().findChildren<CInPlaceEdit*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }

    void Rename()
    {
        m_steps.push_back("F2");
        m_viewOnly = false;
        QTest::keyClick(Window(), Qt::Key_F2);
        Settle();
        QWidget* editor = OpenEditor();
        if (!editor)
        {
            Check("F2", Kind::Nothing);
            return;
        }
        m_typed = QStringLiteral("Renamed %1").arg(++m_renames);
        m_steps.push_back("type \"" + m_typed.toStdString() + "\"");
        static_cast<QLineEdit*>(editor)->selectAll();
        QTest::keyClicks(editor, m_typed);
        const int end = Pick(3);
        const ViewMark view = TakeView();
        if (end == 0)
        {
            m_steps.push_back("Enter");
            QTest::keyClick(Window(), Qt::Key_Return);
        }
        else if (end == 1)
        {
            // The wheel ends the edit, and the Enter meant for it comes after.
            QPoint at(40, 60);
            ShownPoint(&at);
            m_steps.push_back("wheel -1, then Enter");
            Wheel(at, -1);
            QTest::keyClick(Window(), Qt::Key_Return);
            // The wheel moved the view, and the Enter meant for the editor does nothing.
            m_viewOnly = true;
        }
        else
        {
            m_steps.push_back("Escape");
            QTest::keyClick(Window(), Qt::Key_Escape);
        }
        Settle();
        Check("rename", end == 2 ? Kind::Nothing : Kind::Rename);
        if (end == 0)
            ExpectViewKept(view, "rename");
    }

    void CopyAndPaste()
    {
        if (Doc().GetSeriesCount() > m_maxSeries || Page().MarkedSeries().empty())
            return;
        const bool fromTree = Chance(30);
        m_steps.push_back(fromTree ? "Ctrl+C, Ctrl+V in the folder tree" : "Ctrl+C, Ctrl+V");
        CtrlKey('c');
        // An X server tells the window of the clipboard's new content a moment later: the
        // user, as Edit > Paste shows, pastes once it is there.
        QElapsedTimer waited;
        waited.start();
        while (!m_w.Enabled(Cmd::ID_EDIT_PASTE) && !waited.hasExpired(kTestHangMs))
        {
            QTest::qWait(50);
            Settle();
        }
        // A copy that put nothing there (the series not written) leaves Paste grey.
        if (!m_w.Enabled(Cmd::ID_EDIT_PASTE))
        {
            ADD_FAILURE() << "copy: Edit > Paste stays grey after Ctrl+C of " << Page().MarkedSeries().size()
                          << " marked series";
            return;
        }
        if (fromTree)
        {
            CLocalTree& tree = static_cast<CLeftView*>(m_w.frame->LeftView())->Tree();
            tree.setFocus();
            Settle();
        }
        const int before = Doc().GetSeriesCount();
        CtrlKey('v');
        // Through an X server's clipboard the content comes in round trips: the paste ends
        // once it has arrived (a few seconds at most; a loaded machine may take longer).
        QElapsedTimer waitedForPaste;
        waitedForPaste.start();
        while (Doc().GetSeriesCount() == before && !waitedForPaste.hasExpired(kTestHangMs))
        {
            QTest::qWait(50);
            Settle();
        }

        Check("paste", Kind::Paste);
        ExpectFirstMarkedInView("paste");
        if (fromTree)
            Grid().setFocus();
        if (!Failed())
            HomeAndEnd("after the paste");
    }

    // Ctrl and a letter, as the user gives them: through the window system where it queues
    // input, then handled.
    void CtrlKey(char letter)
    {
        if (m_queued.ctrlKey)
            EXPECT_TRUE(m_queued.ctrlKey(m_w.frame.get(), letter))
                << "Ctrl+" << letter << " never reached the program";
        else
            QTest::keyClick(Window(), Qt::Key(Qt::Key_A + (letter - 'a')), Qt::ControlModifier);
        Settle();
    }

    void ResizeWindow()
    {
        const QSize size(600 + Pick(1401), 420 + Pick(481));
        m_steps.push_back("window " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
        m_w.frame->resize(size);
        Settle();
        m_viewOnly = true;
        Check("window size", Kind::Nothing);
        ToTheEndNow();
    }
    // A width changed: the open series out of view stand at heights of the old width or
    // estimated; the end of the rows must still show the last series whole.
    void ToTheEndNow()
    {
        if (Failed() || !Chance(40))
            return;
        if (Chance(50))
            ThumbToEnd();
        else
        {
            Key(Qt::Key_End, Qt::ControlModifier, "Ctrl+End");
            Check("Ctrl+End", Kind::Nothing);
            ExpectLastSeriesShown("Ctrl+End", true);
        }
    }

    void ResizeColumn()
    {
        // A divider of a column shown in the header, dragged to a width of 40 to 400 pixels
        // (as far as the grid shows).
        const int col = 1 + Pick(CTabGrid::kColumnCount - 1);
        Platform::Rect r;
        const int right = Grid().viewport()->width() - 4;
        if (!Grid().GetCellRect(0, col, &r) || r.right >= right || !Reachable({r.right, 12}))
            return;
        const int to = std::min(r.left + 40 + Pick(361), right);
        const int from = r.right;
        const int width = to - r.left;
        if (!Reachable({to, 12}))
            return;
        m_steps.push_back("column " + std::to_string(col) + " to " + std::to_string(width));
        QWindow* window = Window();
        QTest::mouseMove(window, InWindow({from, 12}));
        QTest::mousePress(window, Qt::LeftButton, {}, InWindow({from, 12}));
        QTest::mouseMove(window, InWindow({(from + to) / 2, 12}));
        QTest::mouseMove(window, InWindow({to, 12}));
        QTest::mouseRelease(window, Qt::LeftButton, {}, InWindow({to, 12}));
        Settle();
        m_viewOnly = true;
        Check("column width", Kind::Nothing);
        ToTheEndNow();
    }

    // Ctrl+Home shows and marks the first series at the top; Ctrl+End the last one.
    void HomeAndEnd(const std::string& when)
    {
        if (Doc().GetSeriesCount() == 0)
            return;
        Key(Qt::Key_Home, Qt::ControlModifier, "Ctrl+Home (" + when + ")");

        Check("Ctrl+Home", Kind::Nothing);
        EXPECT_EQ(Grid().GetFocusCell().row, 1) << "Ctrl+Home " << when;
        EXPECT_EQ(Grid().GetScrollPosition(SB_VERT), 0) << "Ctrl+Home " << when;
        EXPECT_EQ(Grid().GetTopLeftScrollingCell().row, 1) << "Ctrl+Home " << when;
        EXPECT_EQ(Page().MarkedSeries(), std::vector<int>{0}) << "Ctrl+Home " << when;
        if (Failed() || Chance(50))
            return;
        Key(Qt::Key_End, Qt::ControlModifier, "Ctrl+End (" + when + ")");
        Check("Ctrl+End", Kind::Nothing);
        const int last = Doc().GetSeriesCount() - 1;
        EXPECT_EQ((Grid().GetFocusCell().row - 1) / 2, last) << "Ctrl+End " << when;
        EXPECT_EQ(Page().MarkedSeries(), std::vector<int>{last}) << "Ctrl+End " << when;
        ExpectLastSeriesShown("Ctrl+End " + when, true);
    }

    // The scroll bar's thumb dragged to the end of its groove.
    void ThumbToEnd()
    {
        QScrollBar* bar = Grid().verticalScrollBar();
        if (!bar->isVisible())
            return;
        m_steps.push_back("scroll bar's thumb to its end");
        m_viewOnly = true;
        bar->setSliderDown(true);
        bar->setSliderPosition(bar->maximum());
        ExpectViewStays("thumb to the end", true);
        bar->setSliderDown(false);
        Settle();
        Check("thumb to the end", Kind::Nothing);
        ExpectLastSeriesShown("thumb at the end", false);
    }
    // The thumb dragged to a place in its groove (per mille of the way), as a user jumps
    // into the middle of a long folder.
    void ThumbTo(int permille)
    {
        QScrollBar* bar = Grid().verticalScrollBar();
        if (!bar->isVisible())
            return;
        const int to = int((long long)bar->maximum() * permille / 1000);
        m_steps.push_back("scroll bar's thumb to " + std::to_string(to) + " of " + std::to_string(bar->maximum()));
        m_viewOnly = true;
        bar->setSliderDown(true);
        bar->setSliderPosition(to);
        ExpectViewStays("thumb", true);
        bar->setSliderDown(false);
        Settle();
        Check("thumb", Kind::Nothing);
    }

    // ---------------------------------------------------------------------------------
    // What the paints after a step show

    // The view a step gave (a key, the wheel, the thumb) stays through the paints after
    // it: the rows in view get their heights before they are painted without moving what
    // the view's top shows, and a row above the view that grows or shrinks (an opening or
    // closing that ended as its row left the view) moves the position by its change. With
    // `frames`, the first paint also shows what the next one shows: no row is painted at a
    // height it does not keep. Called right after the step's input, before any paint.
    void ExpectViewStays(const std::string& step, bool frames = false)
    {
        const ViewMark mark = TakeView();
        // A series opening or closing in view grows or shrinks under a view that stays on
        // its pixel: one at the view's top moves what the view shows, any one a view at
        // the end of the rows.
        bool topAnimating = false;
        bool animating = false;
        const int first = (Grid().GetVisibleScrollingRange().minRow - 1) / 2;
        for (int pair = first; pair < first + int(mark.shown.size()); ++pair)
            if (auto* cell = dynamic_cast<CGridCellSeries*>(Grid().GetCell(2 * pair + 2, CTabGrid::COL_NAME));
                cell && cell->IsAnimating())
            {
                topAnimating = topAnimating || pair == first;
                animating = true;
            }
        if (frames && !Failed())
            ExpectFirstFrameKept(step);
        Settle();
        SettleAnimation();
        if (!mark.shown.empty() && !topAnimating && !(mark.atEnd && animating))
            ExpectViewKept(mark, step + " (the paints after it)");
    }
    bool AnyAnimating()
    {
        for (int row = 2; row < Grid().GetRowCount(); row += 2)
            if (auto* cell = dynamic_cast<CGridCellSeries*>(Grid().GetCell(row, CTabGrid::COL_NAME));
                cell && cell->IsAnimating())
                return true;
        return false;
    }
    void ExpectFirstFrameKept(const std::string& step)
    {
        QWidget* view = Grid().viewport();
        const QImage first = view->grab().toImage();
        // A series still opening or closing in view grows or shrinks with every paint.
        if (AnyAnimating())
            return;
        const QImage second = view->grab().toImage();
        if (first == second)
            return;
        int y = 0;
        for (; y < first.height() && y < second.height(); ++y)
            if (std::memcmp(first.constScanLine(y), second.constScanLine(y), size_t(first.bytesPerLine())) != 0)
                break;
        ADD_FAILURE() << step << ": the first paint differs from the next from pixel row " << y
                      << " of the view on (a row painted at a height it did not keep, or the rows moved under it)";
    }

    // ---------------------------------------------------------------------------------
    // A series' content changes

    // A series opened or closed by its gripper, and the view moved on before it has grown
    // or shrunk to its end: an opening or closing that leaves the view ends at once, and
    // above the view it moves nothing that is shown.
    void ToggleAndMoveOn()
    {
        QPoint at;
        int row = -1;
        if (!ShownPoint(&at, CTabGrid::COL_GRIPPER, &row) || row % 2 == 0)
            return;
        m_steps.push_back("gripper click row " + std::to_string(row) + ", and before it ends:");
        ClickAt(at, Qt::LeftButton, {});
        const int how = Pick(4);
        std::string name;
        if (how < 2)
        {
            QPoint to(40, 60);
            ShownPoint(&to);
            // Mostly down, so that the row leaves the view at the top.
            const int notches = how == 0 ? -1 - Pick(8) : 1 + Pick(3);
            name = "wheel " + std::to_string(notches) + " at " + Where(to);
            m_steps.push_back(name);
            Turn(to, notches);
            m_viewOnly = true;
        }
        else if (how == 2)
        {
            name = Chance(70) ? "PageDown" : "PageUp";
            m_steps.push_back(name);
            QTest::keyClick(Window(), name == "PageDown" ? Qt::Key_PageDown : Qt::Key_PageUp);
        }
        else
        {
            QScrollBar* bar = Grid().verticalScrollBar();
            const int to = std::min(bar->maximum(), bar->value() + Grid().viewport()->height() / 2 + Pick(600));
            name = "thumb to " + std::to_string(to);
            m_steps.push_back(name);
            m_viewOnly = true;
            bar->setSliderDown(true);
            bar->setSliderPosition(to);
            bar->setSliderDown(false);
        }
        ExpectViewStays(name, true);
        Check(name, Kind::Toggle);
    }

    // The user marks a series of the indentation tester in view and reopens it for
    // measuring (the live pane's Reopen, which the document does); its readings come in
    // over the steps after.
    void StartMeasuring()
    {
        if (Doc().GetMeasuringSeries())
        {
            LiveReadings();
            return;
        }
        std::vector<int> shown;
        const CGridCellRect rows = Grid().GetVisibleScrollingRange();
        for (int row = std::max(1, rows.minRow); row <= rows.maxRow; ++row)
            if (row % 2 == 1 && IsDepthSeries((row - 1) / 2) && Grid().GetRowHeight(row) > 0)
                shown.push_back(row);
        if (shown.empty())
            return;
        const int row = shown[size_t(Pick(int(shown.size())))];
        Platform::Rect r;
        if (!Grid().GetCellRect(row, CTabGrid::COL_NAME, &r))
            return;
        const QPoint at(r.left + 4, std::max(r.top, Grid().GetFixedRowHeight()) + 2);
        if (at.y() > r.bottom || !Grid().viewport()->rect().contains(at) || !Reachable(at))
            return;
        m_steps.push_back("click row " + std::to_string(row) + " at " + Where(at));
        ClickAt(at, Qt::LeftButton, {});
        if (QWidget* editor = OpenEditor())
        {
            QTest::keyClick(editor, Qt::Key_Escape);
            Settle();
        }
        Check("click", Kind::Nothing);
        const int index = Doc().GetSelectedIndex();
        if (Failed() || index < 0 || !IsDepthSeries(index))
            return;
        m_steps.push_back("Reopen series " + std::to_string(index) + " for measuring");
        const ViewMark mark = TakeView();
        const bool open = Doc().IsSeriesExpanded(index);
        ASSERT_TRUE(Doc().OpenSeriesForMeasuring(index));
        Settle();
        SettleAnimation();
        // A closed series opens as the user's click does, growing under the view.
        if (open)
            ExpectViewKept(mark, "Reopen");
        Check("Reopen", Kind::Toggle);
    }
    bool IsDepthSeries(int index)
    {
        const CMeasSeries1* series = index < Doc().GetSeriesCount() ? Doc().GetSeriesAt(index)->GetSeries() : nullptr;
        return series && series->GetProbeId().IsBenchProbe();
    }

    // Readings of the indentation tester into the series open for measuring, as the live
    // pane hands them to the document, wherever the view is: the series' details take the
    // height of what they show now, and the view stays.
    void LiveReadings()
    {
        const int index = Doc().GetMeasuringSeriesIndex();
        if (index < 0)
            return;
        const int n = 1 + Pick(8);
        const bool close = Chance(15);
        m_steps.push_back(std::to_string(n) + " live readings into series " + std::to_string(index) +
                          (close ? ", then Close" : ""));
        const ViewMark mark = TakeView();
        for (int i = 0; i < n; ++i)
        {
            const float depth = 35.0f + float(Pick(400)) / 10.0f;
            std::vector<uint16_t> samples;
            for (int k = 0; k < 120; ++k)
                samples.push_back(uint16_t(30000 + 40 * std::min(k, 120 - k) + i));
            bool stored = false;
            // The pane's direction and angle of a reading of the indentation tester.
            EXPECT_GE(Doc().AddMeasuringReading(depth, depth, 31, -2, CLiveView::PackCurve(samples), stored), 0);
            EXPECT_TRUE(stored);
            // Each test ends on its own notice.
            QApplication::processEvents();
        }
        if (close)
        {
            EXPECT_TRUE(Doc().CloseMeasuringSeries());
        }
        Settle();
        SettleAnimation();
        ExpectViewKept(mark, "live readings");
        // The view stays on the series it showed: a focus row below the series that grew
        // may go out of view, and the next key brings it back.
        m_viewOnly = true;
        Check("live readings", Kind::Nothing);
    }

    // The comment link of an open series in view: its editor gets a new comment, typed or
    // pasted, shorter or longer than the old one (up to the characters a series keeps).
    void ChangeComment()
    {
        struct Link
        {
            QPoint at;
            int index;
        };
        std::vector<Link> links;
        const CGridCellRect rows = Grid().GetVisibleScrollingRange();
        for (int row = std::max(2, rows.minRow + rows.minRow % 2); row <= rows.maxRow; row += 2)
        {
            auto* cell = dynamic_cast<CGridCellSeries*>(Grid().GetCell(row, CTabGrid::COL_NAME));
            Platform::Rect r;
            if (!cell || cell->IsAnimating() || Grid().GetRowHeight(row) <= 0 ||
                !Grid().GetCellRect(row, CTabGrid::COL_NAME, &r))
                continue;
            for (const auto& [link, area] : cell->GetHitAreas().ItemsOfKind(SERIESHIT_LINK))
            {
                const QPoint at(r.left + (area.left + area.right) / 2, r.top + (area.top + area.bottom) / 2);
                if (link == LINK_COMMENT && at.y() > Grid().GetFixedRowHeight() + 2 &&
                    Grid().viewport()->rect().adjusted(0, 0, -2, -2).contains(at) && Reachable(at))
                    links.push_back({at, (row - 1) / 2});
            }
        }
        if (links.empty())
            return;
        const Link link = links[size_t(Pick(int(links.size())))];
        static const QString kWords = QStringLiteral(
            "hardness dropped towards the edge of the flange, readings repeated after cleaning the surface ");
        const int length = Pick(4);
        QString text = length == 0 ? QStringLiteral("ok")
                       : length == 1 ? kWords.left(30 + Pick(40))
                                     : (kWords + kWords).left(MEAS_MAX_COMMENT - Pick(20));
        const bool paste = Chance(50);
        // Lines of their own come with a paste (Enter in the editor may end the dialog).
        if (paste && length == 3)
            text = QStringLiteral("line one\nline two\nline three\nline four\nline five");
        m_steps.push_back("comment link of series " + std::to_string(link.index) + ": " +
                          (paste ? "paste " : "type ") + std::to_string(text.size()) + " characters");
        const ViewMark mark = TakeView();
        int runs = 0;
        {
            ModalDialogRunner editor(
                [&](QDialog& dialog)
                {
                    auto* edit = Platform::GetDlgItemAs<QPlainTextEdit>(&dialog, CCommentDlg::IDC_COMMENT);
                    ASSERT_NE(edit, nullptr);
                    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                    if (paste)
                    {
                        QGuiApplication::clipboard()->setText(text);
                        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
                    }
                    else
                        QTest::keyClicks(edit, text);
                    QTest::mouseClick(Platform::GetDlgItemAs<QPushButton>(&dialog, Platform::IDOK), Qt::LeftButton);
                });
            m_viewOnly = false;
            QTest::mouseMove(Window(), InWindow(link.at));
            QTest::mouseClick(Window(), Qt::LeftButton, {}, InWindow(link.at));
            runs = editor.runs;
        }
        ASSERT_EQ(runs, 1) << "the comment link opens its editor";
        // The series keeps its lines as the tester's files have them.
        EXPECT_EQ(Doc().GetSeriesComment(link.index), QString(text).replace(u'\n', QStringLiteral("\r\n")));
        ExpectViewStays("comment");
        // At the end of the rows the view stays at the end: a series growing there moves
        // the rows above it up, the focus row too.
        m_viewOnly = mark.atEnd;
        Check("comment", Kind::Nothing);
    }

    // The view at the end of the rows shows the last series' last line at its bottom, and
    // the whole series where it fits the view (`whole`: a key brought it; a taller one is
    // shown from its name row).
    void ExpectLastSeriesShown(const std::string& when, bool whole)
    {
        if (Failed() || !Grid().verticalScrollBar()->isVisible())
            return;
        // Where the rows lie in the view, whatever column the view shows.
        const int rows = Grid().GetRowCount();
        const int view = Grid().viewport()->height();
        const int fixed = Grid().GetFixedRowHeight();
        const long long pos = Grid().GetScrollPosition(SB_VERT);
        const long long nameTop = fixed + RowStart(rows - 2) - pos;
        const long long bottom = fixed + RowStart(rows) - pos - 1;
        if (!whole || bottom - nameTop + 1 <= view - fixed)
        {
            EXPECT_EQ(bottom, view - 1) << when << ": the last series' end against the view's bottom";
            EXPECT_EQ(pos, Grid().verticalScrollBar()->maximum()) << when;
        }
        if (whole)
        {
            EXPECT_GE(nameTop, fixed) << when << ": the last series' name row cut at the top";
        }
    }

    // ---------------------------------------------------------------------------------
    // Checks

    // Where a scrolling row starts below the first one (the row count: where they end).
    long long RowStart(int row)
    {
        long long start = 0;
        for (int r = 1; r < row; ++r)
            start += Grid().GetRowHeight(r);
        return start;
    }

    // What the view shows: the series in view, top first, and how far the view's top lies
    // below the start of the first one.
    struct ViewMark
    {
        std::vector<const CMeasSeriesWrapper*> shown;
        int within = 0;
        bool atEnd = false;
    };
    ViewMark TakeView()
    {
        ViewMark mark;
        const CGridCellRect shown = Grid().GetVisibleScrollingRange();
        if (shown.minRow < 1 || shown.maxRow < shown.minRow)
            return mark;
        const int top = shown.minRow;
        mark.within = -Grid().GetTopRowOffset() + (top % 2 == 1 ? 0 : Grid().GetRowHeight(top - 1));
        const QScrollBar* bar = Grid().verticalScrollBar();
        mark.atEnd = bar->value() > 0 && bar->value() >= bar->maximum();
        for (int pair = (top - 1) / 2; pair <= (shown.maxRow - 1) / 2; ++pair)
            mark.shown.push_back(Page().EntryOfPair(pair));
        return mark;
    }
    // A rebuild (a delete, a rename that moved the series) keeps a view at the end of the
    // rows at the end, and any other view on the series it showed: the first of them still in the folder where it was, or at the top
    // when another one was at the top; at the end of the rows the view stays at the end.
    void ExpectViewKept(const ViewMark& before, const std::string& step)
    {
        int index = -1;
        for (const CMeasSeriesWrapper* entry : before.shown)
            if ((index = Doc().FindSeries(entry)) >= 0)
                break;
        if (index < 0 || Failed())
            return;
        const bool same = Page().EntryOfPair(index) == before.shown.front() && Doc().GetSeriesAt(index) == before.shown.front();
        const long long wanted = RowStart(2 * index + 1) + (same ? before.within : 0);
        const int pos = Grid().GetScrollPosition(SB_VERT);
        const int end = Grid().verticalScrollBar()->maximum();
        if (before.atEnd)
        {
            EXPECT_EQ(pos, end) << step << ": a view at the end of the rows stays there";
            return;
        }
        // At the end of the rows the view stays at the end, as the rows it shows get their
        // heights: the series is then anywhere in view.
        const long long start = RowStart(2 * index + 1);
        const long long height = Grid().GetRowHeight(2 * index + 1) + Grid().GetRowHeight(2 * index + 2);
        if (pos == end && (wanted >= end || (start + height > pos && start < pos + Grid().viewport()->height())))
            return;
        EXPECT_EQ(pos, std::clamp<long long>(wanted, 0, end))
            << step << ": the view left series " << index << " (\"" << Doc().GetSeriesName(index).toStdString()
            << "\") that it showed";
    }
    // After a paste the first pasted series (the first marked one) is in view.
    void ExpectFirstMarkedInView(const std::string& step)
    {
        const std::vector<int> marked = Page().MarkedSeries();
        if (marked.empty() || Failed())
            return;
        const int row = 2 * marked.front() + 1;
        const long long top = Grid().GetFixedRowHeight() + RowStart(row) - Grid().GetScrollPosition(SB_VERT);
        EXPECT_TRUE(top >= Grid().GetFixedRowHeight() && top + Grid().GetRowHeight(row) <= Grid().viewport()->height())
            << step << ": the first pasted series (" << marked.front() << ") is out of view";
    }

    // What the details of a series show, as far as the steps can change it (its links
    // change the order of the values, the settings, the readings shown).
    QString Content(int index)
    {
        QString content = Doc().GetSeriesComment(index);
        CMeasSeries1* series = Doc().GetSeriesAt(index)->GetSeries();
        if (!series)
            return content;
        SSeriesSettings settings;
        series->GetSettings(settings);
        return content + QStringLiteral("|%1|%2|%3|%4|%5|%6|%7|%8|%9")
                             .arg(int(Doc().GetSeriesValueOrder(index)))
                             .arg(double(settings.upperLimit))
                             .arg(double(settings.lowerLimit))
                             .arg(settings.material.type)
                             .arg(settings.material.group)
                             .arg(settings.material.Name())
                             .arg(settings.targetScale.scale)
                             .arg(CGridCellSeries::ShownReadingCount(series))
                             .arg(series->IsUnchanged(true));
    }

    // The height the series measures at this width, opened in a grid of its own: the
    // page's estimates and caches play no part.
    int MeasuredHeight(int index, int spanWidth)
    {
        const CMeasSeriesWrapper* entry = Doc().GetSeriesAt(index);
        const auto key = std::make_tuple(entry, spanWidth, Content(index), Doc().GetSeriesValidCount(index));
        if (const auto known = m_measured.find(key); known != m_measured.end())
            return known->second;
        if (!m_reference)
        {
            // In a window never shown: the explored one stays the active window.
            m_reference = std::make_unique<CGridCtrl>(0, 0, 0, 0);
            m_reference->Create(QRect(0, 0, 400, 300), &m_hidden, CTabGrid::kGridId);
            m_reference->SetColumnCount(CTabGrid::kColumnCount);
            m_reference->SetRowCount(3);
            m_reference->SetFixedRowCount(1);
            m_reference->SetCellType(2, CTabGrid::COL_NAME, &CGridCellSeries::CreateObject);
            m_reference->MergeColumns(2, CTabGrid::COL_NAME, CTabGrid::kColumnCount - 1);
        }
        for (int col = 0; col < CTabGrid::kColumnCount; ++col)
            m_reference->SetColumnWidth(col, col == CTabGrid::COL_NAME ? spanWidth : 0);
        auto* cell = dynamic_cast<CGridCellSeries*>(m_reference->GetCell(2, CTabGrid::COL_NAME));
        m_reference->SetItemData(2, CTabGrid::COL_NAME, reinterpret_cast<intptr_t>(entry));
        cell->ResetView();
        cell->SetSeries(&Doc(), index);
        cell->Expand(true);
        const int height = m_reference->GetRowHeight(2);
        cell->Collapse(true);
        m_measured.emplace(key, height);
        return height;
    }

    void Check(const std::string& step, Kind kind)
    {
        // A series the step brought into view half opened or closed ends its animation.
        SettleAnimation();
        const Snapshot now = Take();
        const int count = Doc().GetSeriesCount();
        // The rows: one pair per series, in the document's order.
        ASSERT_EQ(Grid().GetRowCount(), 2 * count + 1) << step;
        const int span = Grid().GetColumnWidth(CTabGrid::COL_NAME, 2);
        for (int i = 0; i < count; ++i)
        {
            ASSERT_EQ(Page().EntryOfPair(i), now.entries[size_t(i)]) << step << ": series " << i;
            ASSERT_EQ(Grid().GetRowHeight(2 * i + 1), CTabGrid::kSummaryHeight) << step << ": series " << i;
            const int detail = Grid().GetRowHeight(2 * i + 2);
            auto* cell = dynamic_cast<CGridCellSeries*>(Grid().GetCell(2 * i + 2, CTabGrid::COL_NAME));
            ASSERT_NE(cell, nullptr) << step;
            // A series that opened or closed out of sight grows or shrinks when it is painted.
            if (cell->IsExpanded() != now.open[size_t(i)] || cell->GetAnimatedHeight() != detail)
                continue;
            if (!now.open[size_t(i)])
            {
                ASSERT_EQ(detail, 0) << step << ": closed series " << i;
                continue;
            }
            // Out of view a series may stand at an estimated height until it is shown.
            Platform::Rect r;
            const bool inView = Grid().GetCellRect(2 * i + 2, CTabGrid::COL_NAME, &r) &&
                                r.bottom >= Grid().GetFixedRowHeight() && r.top < Grid().viewport()->height();
            if (!inView && !cell->HasMeasuredHeight())
                continue;
            ASSERT_EQ(detail, MeasuredHeight(i, span))
                << step << ": open series " << i << (inView ? " in view" : " out of view") << " ("
                << Doc().GetSeriesComment(i).size() << " characters of comment) at a span of " << span;
        }
        // The marks are the document's selection, both rows alike.
        for (int i = 0; i < count; ++i)
        {
            const bool summary = Grid().IsCellSelected(2 * i + 1, CTabGrid::COL_NAME);
            const bool detail = Grid().IsCellSelected(2 * i + 2, CTabGrid::COL_NAME);
            ASSERT_EQ(summary, detail) << step << ": series " << i;
            ASSERT_EQ(summary, bool(now.marked[size_t(i)])) << step << ": series " << i;
        }
        // The focus row lies in the view, but after a step that moves only the view (the
        // wheel, the window's or a column's size): the next key brings it back.
        const CGridCellPos focus = Grid().GetFocusCell();
        if (focus.row >= 1 && !m_viewOnly)
        {
            // Up and down, whatever column the view shows; a closed detail row (no height)
            // by its series' name row.
            const int shown = Grid().GetRowHeight(focus.row) > 0 ? focus.row : focus.row - (focus.row + 1) % 2;
            const long long top = Grid().GetFixedRowHeight() + RowStart(shown) - Grid().GetScrollPosition(SB_VERT);
            const long long bottom = top + Grid().GetRowHeight(shown) - 1;
            EXPECT_GE(bottom, Grid().GetFixedRowHeight()) << step << ": focus row " << focus.row;
            EXPECT_LT(top, Grid().viewport()->height()) << step << ": focus row " << focus.row;
        }
        ExpectOnlyAsked(step, kind, now);
        m_last = now;
    }

    void ExpectOnlyAsked(const std::string& step, Kind kind, const Snapshot& now)
    {
        if (m_last.entries.empty() && kind == Kind::Nothing && m_steps.empty())
            return;
        const Snapshot& was = m_last;
        switch (kind)
        {
        case Kind::Nothing:
        case Kind::Toggle:
        case Kind::OpenAll:
        case Kind::CloseAll:
        case Kind::Rename:
        {
            ASSERT_EQ(now.entries, was.entries) << step;
            int renamed = 0;
            for (size_t i = 0; i < now.names.size(); ++i)
                if (now.names[i] != was.names[i])
                {
                    ++renamed;
                    EXPECT_EQ(now.names[i], m_typed) << step;
                }
            EXPECT_LE(renamed, kind == Kind::Rename ? 1 : 0) << step;
            int toggled = 0;
            for (size_t i = 0; i < now.open.size(); ++i)
            {
                if (kind == Kind::OpenAll || kind == Kind::CloseAll)
                    EXPECT_EQ(now.open[i], kind == Kind::OpenAll) << step << ": series " << i;
                else if (now.open[i] != was.open[i])
                    ++toggled;
            }
            EXPECT_LE(toggled, kind == Kind::Toggle ? 1 : 0) << step;
            break;
        }
        case Kind::Delete:
        {
            std::vector<const CMeasSeriesWrapper*> kept;
            for (size_t i = 0; i < was.entries.size(); ++i)
                if (!was.marked[i])
                    kept.push_back(was.entries[i]);
            EXPECT_EQ(now.entries, kept) << step;
            break;
        }
        case Kind::Sort:
        {
            auto a = now.entries;
            auto b = was.entries;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            EXPECT_EQ(a, b) << step;
            break;
        }
        case Kind::Paste:
        {
            // Every series stays (a sorted folder takes the new ones at their places).
            auto a = now.entries;
            auto b = was.entries;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            EXPECT_TRUE(std::includes(a.begin(), a.end(), b.begin(), b.end())) << step;
            size_t marked = 0;
            for (bool m : was.marked)
                marked += m ? 1 : 0;
            EXPECT_EQ(now.entries.size(), was.entries.size() + marked)
                << step << ": the marked series pasted"
                << (m_boxes.boxes.empty() ? std::string() : " (last message: " + m_boxes.boxes.back().text.toStdString() + ")");
            break;
        }
        }
    }

    SeriesPageWindow& m_w;
    MessageBoxRecorder& m_boxes;
    PopupMenuRecorder& m_popups;
    uint32_t m_seed;
    int m_taken = 0;
    std::mt19937 m_random;
    QueuedInput m_queued;
    std::vector<std::string> m_steps;
    Snapshot m_last;
    QString m_typed;
    int m_renames = 0;
    bool m_viewOnly = false;
    // The folder stays between these sizes: deletes stop below, pastes above.
    int m_minSeries = 40;
    int m_maxSeries = 400;
    QWidget m_hidden;
    std::unique_ptr<CGridCtrl> m_reference;
    std::map<std::tuple<const CMeasSeriesWrapper*, int, QString, int>, int> m_measured;
};


