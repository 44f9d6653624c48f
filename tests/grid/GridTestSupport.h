/*
 * Test helpers for the grid control. A fixture shows a grid in an 800x600 parent window and sizes
 * its rows and columns. A recorder logs the grid's notifications and answers them. An input driver
 * sends mouse events to the viewport and key clicks to the grid itself. If a test gives the
 * fixture CountingGrid as its type, every cell the grid creates counts its draws. Those counts add
 * to one class-wide total that nothing here resets.
 */
#pragma once
#include "grid/GridCell.h"
#include "grid/GridCtrl.h"
#include "tests/support/HangBound.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// A standard cell that counts how it is drawn.
class CountingCell : public CGridCell
{
public:
    // A draw with a null canvas counts in leftView, apart from real draws. Both kinds add to the
    // class-wide total before the base draw runs, and the base draw's result is passed back.
    bool Draw(Platform::Canvas* dc, int row, int col, Platform::Rect rect, bool erase, bool plain) override
    {
        if (dc)
        {
            ++draws;
            lastRect = rect;
        }
        else
        {
            ++leftView;
        }
        ++totalDraws();
        return CGridCell::Draw(dc, row, col, rect, erase, plain);
    }
    // One counter shared by every CountingCell in the process, never reset here. It returns a
    // reference, so a test can zero it or compare it before and after an action.
    static int& totalDraws()
    {
        static int count = 0;
        return count;
    }
    int draws = 0;
    int leftView = 0;
    Platform::Rect lastRect;
};

// A grid whose every cell counts its draws.
class CountingGrid : public CGridCtrl
{
public:
    std::unique_ptr<CGridCellBase> CreateCell(int row, int col) override
    {
        std::unique_ptr<CGridCellBase> base = CGridCtrl::CreateCell(row, col);
        auto cell = std::make_unique<CountingCell>();
        // Only the base part of the default cell is copied onto the counting cell, so it starts
        // with the settings CGridCtrl gave that cell. The default cell is dropped on return.
        static_cast<CGridCellBase&>(*cell) = *base;
        return cell;
    }
};

// A shown grid of a known size inside a parent window.
template <class Grid = CGridCtrl> class GridFixtureT : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent.resize(800, 600);
        grid = new Grid();
        ASSERT_TRUE(grid->Create(QRect(0, 0, 400, 300), &parent, 101));
        parent.show();
        // Activation is awaited for at most kTestHangMs and the result is ignored, so setup does
        // not fail on an inactive window. processEvents then handles what showing queued.
        parent.activateWindow();
        (void)QTest::qWaitForWindowActive(&parent, kTestHangMs);
        QApplication::processEvents();
    }

    // rows x cols, all rows `height` high and all columns `width` wide.
    void Build(int rows, int cols, int fixedRows, int fixedCols, int height = 20, int width = 50)
    {
        // The counts come before the fixed counts, and the sizes come last, so every row and
        // column the loops touch already exists. Build(10, 5, 1, 1) gives content 200 high and 250
        // wide.
        grid->SetRowCount(rows);
        grid->SetColumnCount(cols);
        grid->SetFixedRowCount(fixedRows);
        grid->SetFixedColumnCount(fixedCols);
        for (int r = 0; r < rows; ++r)
            grid->SetRowHeight(r, height);
        for (int c = 0; c < cols; ++c)
            grid->SetColumnWidth(c, width);
    }

    QWidget parent;
    Grid* grid = nullptr;
};
using GridFixture = GridFixtureT<CGridCtrl>;

// Records the grid's notifications and answers them: `reply`, or per code from `replies`.
class NotifyRecorder : public IGridNotifyTarget
{
public:
    struct Note
    {
        int code;
        int row;
        int col;
        friend bool operator==(const Note&, const Note&) = default;
        friend std::ostream& operator<<(std::ostream& os, const Note& n)
        {
            return os << "{" << n.code << ", " << n.row << ", " << n.col << "}";
        }
    };

    // The note is recorded before hook runs, so a hook already sees it in received. The first
    // replies entry with a matching code wins over later duplicates, and any other code gets
    // reply.
    intptr_t OnGridNotify(const GRIDNOTIFY& notify) override
    {
        received.push_back(notify);
        if (hook)
            hook(notify);
        for (const auto& [code, answer] : replies)
            if (code == notify.code)
                return answer;
        return reply;
    }
    void OnGridCommand(CGridCtrl* grid, int id) override { commands.push_back({grid, id}); }
    // Without groupStart, each row starts its own group.
    int GroupStartOfRow(int row) override { return groupStart ? groupStart(row) : row; }

    // Projects each notification to code, row and column, so a test can compare with EXPECT_EQ
    // against Note lists and read failures through operator<<.
    std::vector<Note> Notes() const
    {
        std::vector<Note> notes;
        for (const GRIDNOTIFY& n : received)
            notes.push_back({n.code, n.row, n.column});
        return notes;
    }
    // Leaves replies, hook, groupStart and reply as they were set.
    void Clear()
    {
        received.clear();
        commands.clear();
    }

    std::vector<GRIDNOTIFY> received;
    std::vector<std::pair<CGridCtrl*, int>> commands;
    std::vector<std::pair<int, intptr_t>> replies;
    std::function<void(const GRIDNOTIFY&)> hook;
    std::function<int(int row)> groupStart;
    intptr_t reply = 0;
};

// Mouse and keys through Qt's entry points, in client (viewport) coordinates.
struct GridInput
{
    CGridCtrl* grid;

    QWidget* View() const { return grid->viewport(); }
    void Press(QPoint p, Qt::KeyboardModifiers keys = {}, Qt::MouseButton button = Qt::LeftButton) const
    {
        QTest::mousePress(View(), button, keys, p);
    }
    void Release(QPoint p, Qt::KeyboardModifiers keys = {}, Qt::MouseButton button = Qt::LeftButton) const
    {
        QTest::mouseRelease(View(), button, keys, p);
    }
    void DoubleClick(QPoint p, Qt::KeyboardModifiers keys = {}) const
    {
        QTest::mouseDClick(View(), Qt::LeftButton, keys, p);
    }
    void Click(QPoint p, Qt::KeyboardModifiers keys = {}) const
    {
        Press(p, keys);
        Release(p, keys);
    }
    // A move with the given buttons held.
    void Move(QPoint p, Qt::MouseButtons buttons = Qt::NoButton) const
    {
        // The event's own button is NoButton because a move changes none, while buttons carries
        // the held state. sendEvent delivers the event to the viewport at once.
        QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(View()->mapToGlobal(p)), Qt::NoButton,
                         buttons, Qt::NoModifier);
        QApplication::sendEvent(View(), &move);
    }
    // Keys go to the grid widget itself, while mouse events go to its viewport.
    void Key(Qt::Key key, Qt::KeyboardModifiers keys = {}) const { QTest::keyClick(grid, key, keys); }
    void Type(char c) const { QTest::keyClick(grid, c); }
};
