#pragma once
#include "controls/TabPage.h"
#include "document/DocView.h"
#include "grid/GridDefs.h"
#include "platform/core/Clock.h"
#include "platform/gui/ImageList.h"
#include "seriesview/GridCellSeries.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

class CGridCellBase;
class QKeyEvent;
class CGridCtrl;
class CMeasSeriesWrapper;
class CShownTimes;
class CVeskDoc;

// The series page ("Objects") of the series tab sheet: every series of the document's
// current folder as two rows of one grid, a summary row (gripper, name, date and time,
// mean with a value bar, count, standard deviation, probe, material, scale) and below it a
// detail row whose one wide cell draws the whole series, closed until the user opens it.
//
// Series n owns rows 2n + 1 (summary) and 2n + 2 (detail), the pair n; row 0 holds the
// headings. Every cell of both rows carries the series' entry (CMeasSeriesWrapper*) as its
// data. The document keeps the lasting state: names, time stamps, the expanded flags, the
// sort order and the selected flags, which mirror the page's selection at all times. The
// page changes series only through the document's methods and follows the document's
// notices; every change of order reaches it as a notice that rebuilds the rows.
//
// One selection: a series is marked when a row of its pair is selected (the two rows are
// kept selected together); the focus frame alone marks nothing. Every command (delete,
// cut, copy, popups, exports, print) acts on the marked series, the status line counts
// them, and the commands find them in the document by identity (the entry a pair
// carries), not by row number. Renaming (F2) edits the name of the focused series.
//
// Input never acts on rows the user has not seen. Between the slices of a rebuild the grid
// refuses it (its rows are not whole), and once a rebuild has replaced or moved rows, the
// grid's input given before that (still queued in Qt or in the window system) is dropped:
// the new rows are painted, the window system is asked for a round trip, and what it had
// sent by then is handled with the grid's part dropped; only then does the grid take input
// again. A release whose press was dropped goes with it, and a command that the window's
// input brings meanwhile (a shortcut taken while another control has the keyboard) is
// dropped too.
//
// A rebuild frees cells. While the grid delivers a mouse or key event (whose cell handlers
// may run a modal loop) or a hold is taken, notices that would rebuild the rows are kept
// and carried out once the last hold ends; a notice about one series whose pair still
// shows it refreshes that row at once, which frees nothing.
//
// UI thread only. Code: TabGrid.cpp (rows, texts, status line), TabGridCommands.cpp (edit
// commands, keys, sorting), TabGridMenus.cpp (right-click popups, expanding).
class CTabGrid final : public CTabPage, public DocView, public DocCommandPeer, public IGridNotifyTarget
{
    Q_OBJECT
public:
    static constexpr int kGridId = 101;
    static constexpr int kColumnCount = 9;
    static constexpr int kHeaderHeight = 26;
    static constexpr int kSummaryHeight = 22;
    // Above this many rows a selection-changing notice does not recount the selection.
    static constexpr int kRecountRowLimit = 40000;
    // A rebuild that lacks cells for more rows than this makes them in slices, and one of
    // more series than kSlicedSeries fills its rows in slices; the events other than input
    // are handled between the slices. A slice ends once it has held the thread for
    // kSliceMs, as the long jobs' slices do (printing, the exports).
    static constexpr int kRowsMadeAtOnce = 4096;
    static constexpr int kSlicedSeries = 2048;
    static constexpr qint64 kSliceMs = Platform::kAnswerSliceMs;

    // The page's columns.
    enum Column : int
    {
        COL_GRIPPER = 0,
        COL_NAME = 1,
        COL_TIME = 2,
        COL_MEAN = 3,
        COL_COUNT = 4,
        COL_STDDEV = 5,
        COL_PROBE = 6,
        COL_MATERIAL = 7,
        COL_SCALE = 8,
    };

    // What the page needs of the application around it. Without a status sink the status
    // line goes nowhere; without patterns dates and times use those of DTFormat 0. Printing
    // and the exports live above the page: `output` runs WM_CMD_PRINT,
    // WM_CMD_EXPORT_GRAPHIC and WM_CMD_EXPORT_TEXT on the page and gives the answer the
    // sheet returns (without it they do nothing and answer 0).
    struct SServices
    {
        std::function<void(const QString& text)> showStatus;
        std::function<QString()> datePattern;
        std::function<QString()> timePattern;
        std::function<intptr_t(uint32_t message, CTabGrid& page)> output;
    };

    // While one exists, rebuilds of the rows wait (see above); the last one to go carries
    // out the rebuild that waited.
    class SRebuildHold
    {
    public:
        explicit SRebuildHold(CTabGrid& page);
        ~SRebuildHold();
        SRebuildHold(const SRebuildHold&) = delete;
        SRebuildHold& operator=(const SRebuildHold&) = delete;

    private:
        CTabGrid& m_page;
    };

    // Registers the page with the document as a view and a command peer, and builds the
    // empty grid.
    explicit CTabGrid(CVeskDoc* doc, QWidget* parent = nullptr);
    ~CTabGrid() override;
    CTabGrid(const CTabGrid&) = delete;
    CTabGrid& operator=(const CTabGrid&) = delete;

    void SetServices(SServices services) { m_services = std::move(services); }
    // Replaces the clock that ends a slice (see kSliceMs) by a rule of the caller's, asked
    // after each piece of work (a series filled, a batch of cells made): where the slices
    // fall then does not depend on the machine's speed. Empty restores the clock.
    void SetSliceEnd(std::function<bool()> ends) { m_sliceEnds = std::move(ends); }
    // Replaces the clock (milliseconds, never going back) against which a slice's
    // kSliceMs is measured. Empty restores the monotonic clock.
    void SetSliceClock(std::function<int64_t()> nowMs) { m_sliceClock = std::move(nowMs); }
    CVeskDoc* Document() const { return m_doc; }

    // CTabPage: the WM_CMD_ messages of the tab sheet (and of the page's own menus).
    intptr_t OnCommandMessage(uint32_t message) override;
    // DocView: WM_DOC_UPDATE.
    void OnDocUpdate(int hint) override;
    // DocCommandPeer: commands relayed by the project tree.
    void OnDocCommand(uint32_t message) override;
    // IGridNotifyTarget: the grid's notifications.
    intptr_t OnGridNotify(const GRIDNOTIFY& notify) override;
    // A detail row comes into view with its summary row, which shows the series' name and mark.
    int GroupStartOfRow(int row) override { return IsSummaryRow(row) || row < 1 ? row : row - 1; }
    // The open series among the rows get the heights they measure (most were opened at
    // the height of another series of their kind).
    bool PrepareRows(int first, int last) override;

    // Empties the grid and sets it up with the headings and no series.
    void InitGrid();
    // The one routine that fills rows. A negative hint is a flag set (the negated hint):
    // 0x20 selection only and 0x40 saved, ignored; 0x01 rebuild everything (the cells are
    // kept and filled anew); 0x04 insert the rows of the series whose update flag is set. A
    // hint of 0 or more refreshes that series' summary row. Rows that no longer show the
    // document's series in its order are rebuilt whatever the hint.
    void UpdateRows(int hint);
    // Column widths of the column table; the mean column takes the room that is left (at
    // the first size the page gets, when it has none yet).
    void SetColumnWidths();
    // The selected and total counts; without force nothing happens on a very large grid.
    void UpdateStatusCounts(bool force);
    // The progress part of the status line: "text n", or nothing for an empty text.
    void SetStatusProgress(const QString& text, int n);
    QString StatusText() const { return m_statusCounts + m_statusProgress; }

    // Commands.
    void OnSelectAll();
    // Deletes the marked series, asking first unless told not to; the scroll position
    // stays.
    void DeleteSelected(bool withoutQuestion);
    bool OnCopy();
    void OnCut();
    void OnPaste();
    void OnRename();
    void OnNewFolder();
    void ExpandAll(bool expand);

    // For printing and the exports. The grid to print or render; the marked series (see
    // above) as document indices, ascending, and as pairs of rows; the summary-row height
    // and open state of every pair as the grid shows them, and the grid put back into such
    // a record (the header row at its height, the grippers and the document's expanded
    // flags following).
    CGridCtrl* Grid() const { return m_grid; }
    std::vector<int> MarkedSeries() const;
    std::vector<int> MarkedPairs() const;
    // Whether any series is marked, from the grid's count of selected cells: the command
    // state asks it several times a second, whatever the size of the folder.
    bool AnyMarked() const;
    // The entry a pair of rows shows, and its index in the document (-1 when the document
    // no longer holds it).
    CMeasSeriesWrapper* EntryOfPair(int pair) const;
    int DocIndexOfPair(int pair) const;
    struct SRowState
    {
        int summaryHeight = kSummaryHeight;
        bool expanded = false;
    };
    std::vector<SRowState> SaveRowStates() const;
    // Puts the rows back a series at a time; `afterEach` (if given) runs after each, so
    // that a long job can let events in between.
    void RestoreRowStates(const std::vector<SRowState>& states, const std::function<void()>& afterEach = {});
    // Opens or closes one pair's detail row at once, with its gripper and the document's
    // expanded flag.
    void SetSeriesOpen(int pair, bool open);

    // Orders two cells of column 0 for the grid's sort: by the positions of their series,
    // a detail row after the summary row of the same series.
    static int CompareRows(CGridCellBase* a, CGridCellBase* b, intptr_t data);
    // The right end of the value bar for a target scale.
    static double GetScaleDisplayMax(int scale);

signals:
    // The status line: counts and progress, for the main window's status bar.
    void StatusTextChanged(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Heights of open detail rows by the shape of their series (readings, probe kind,
    // unit) and the height of their comment: measuring a series' content costs as much as
    // drawing it, so one series of each shape and comment height is measured and the
    // others open at its height until they are painted. A comment is measured alone, at
    // the width the first measured series of its shape gave its comment, once for each
    // text.
    struct ShapeHeights
    {
        using Shape = std::tuple<int, bool, bool>;
        std::map<std::pair<Shape, int>, int> rows;
        std::map<Shape, int> commentWidths;
        std::map<int, QHash<QString, int>> comments;
        CGridCellSeries::CommentExtents extents;
    };
    // What every row of one rebuild shares.
    struct SRowContext
    {
        double depthMax = 0;
        QString datePattern;
        QString timePattern;
        CShownTimes* times = nullptr;
        ShapeHeights* heights = nullptr;
        // Cells of earlier series may be reused: their kind is right, their state is not.
        bool fresh = false;
        // Texts that many rows share (probe, material, scale, count), each held once: the
        // rows of a large folder would otherwise hold tens of thousands of copies.
        std::set<QString>* shared = nullptr;
        QString Shared(const QString& text) const
        {
            return shared && !text.isEmpty() ? *shared->insert(text).first : text;
        }
    };
    // Rows.
    // Makes the cells for `rows` rows ahead in slices (see kRowsMadeAtOnce); true when it
    // handled events between slices, so that the document may have changed.
    bool MakeRowsInSlices(int rows);
    // Whether the slice running has lasted long enough (see SetSliceEnd).
    bool SliceOver() const;
    int64_t SliceNow() const;
    // Handles the events other than input once, with rebuilds held; true when a notice
    // asked for a rebuild meanwhile.
    bool AnswerBetweenSlices();
    void BuildDetailRow(int index, uint32_t state, bool fresh);
    void BuildSummaryRow(int index, uint32_t state, const SRowContext& context);
    // True when every pair shows the document's series at its index.
    bool RowsMatchDocument() const;
    // What the view shows, kept over a rebuild by the series rather than by the pixel:
    // the entries of the pairs in view, top first, and how far the view's top lies below
    // the start of the first one.
    struct SViewAnchor
    {
        std::vector<const CMeasSeriesWrapper*> shown;
        int within = 0;
        // The view showed the end of the rows: it stays at the end.
        bool atEnd = false;
    };
    SViewAnchor TakeViewAnchor() const;
    // SetColumnWidths keeping the view on the anchor's series.
    void SetColumnWidths(const SViewAnchor& anchor);
    // The summary row of the first series of the folder that is not among `before`, when
    // some of them are still there (-1 when none was added, or none is left).
    int FirstAddedRow(const std::unordered_set<const CMeasSeriesWrapper*>& before) const;
    // Scrolls so that the first series of the anchor still in the folder is where it was,
    // or to the end of the rows for a view that showed their end; when none is left the
    // pixel position stays (clamped to the rows there are).
    void RestoreView(const SViewAnchor& anchor);
    void ReleaseHold();
    bool IsInputEvent(QObject* watched, const QEvent* event) const;
    // The Enter that comes right after the wheel ended the name editor (see
    // m_wheelEndedEdit), which the page takes without acting on it.
    bool EnterMeantForEditor(const QEvent& event);
    // Whether the grid's input event is one to drop (see above): between slices, before
    // the fence raised by a rebuild is lifted, or the release of a dropped press.
    bool DropsInput(QObject* watched, QEvent* event);
    // After a rebuild that replaced or moved rows: drops the grid's earlier input until
    // the window system has delivered what it held (LiftInputFence, posted).
    void RaiseInputFence();
    void LiftInputFence(unsigned generation);
    double DepthDisplayMax() const;
    void ShowSortArrow();
    void WidenWhenLaidOut();
    void SendStatusText();
    bool IsSummaryRow(int row) const { return row > 0 && row % 2 == 1; }
    int SeriesOfRow(int row) const { return (row - 1) / 2; }
    bool IsPairSelected(int pair) const;
    // Makes the two rows of every pair selected alike: the row the user changed leads, a
    // hidden row follows the shown one, and a pair shown half selected becomes selected.
    void SyncPairSelection(int changedRow);
    std::vector<const CMeasSeriesWrapper*> EntriesOf(const std::vector<int>& indices) const;
    // The document indices of the entries it still holds, ascending.
    std::vector<int> IndicesOf(const std::vector<const CMeasSeriesWrapper*>& entries) const;
    QString DatePattern() const;
    QString TimePattern() const;

    // Notifications.
    void OnGridClick(int row, int col);
    void OnGridRClick(int row, int col);
    void OnGridSelChanged(int row, int col);
    void SortByColumn(int col);
    // Writes the grid's selection into the document's selected flags, which every rebuild
    // reads back.
    void StoreSelection();
    void ToggleFromGripper(int row);
    // The keys the grid passes on (Space, Enter) and Tab over the links of an open series.
    void OnGridKeyCommand(int key);
    bool OnLinkKey(const QKeyEvent& key);
    CGridCellSeries* FocusedOpenSeriesCell() const;
    // Runs a command after the notification or menu that asked for it has returned.
    void PostCommand(uint32_t message);

    // The width of the detail rows' span (the columns a series cell covers).
    int SpanWidth() const;
    // After the user changed a column's width: every open series gets the height it takes
    // at the new width (a series of each shape and comment height measured, the others
    // opened at its height), and the view stays on the series it showed.
    void FollowSpanWidth(const SViewAnchor& anchor);
    // Opens the pair's detail row at once (the series at `index`), at the height of a
    // series of its shape and comment height measured before when there is one (see
    // ShapeHeights).
    void OpenAtShapeHeight(int pair, int index, ShapeHeights& heights);

    // Popups (TabGridMenus.cpp).
    void TrackEditMenu(bool full, QPoint at);
    void TrackExpandMenu(QPoint at);
    // Each takes the marked series by identity: the document may change while it waits.
    using Entries = std::vector<const CMeasSeriesWrapper*>;
    void AdjustTime(int row, const Entries& marked);
    void ChooseMaterial(const Platform::Rect& cell, const Entries& marked);
    void ChooseScale(const Platform::Rect& cell, const Entries& marked);

    CVeskDoc* m_doc;
    CGridCtrl* m_grid = nullptr;
    Platform::ImageList m_gripperImages;
    QString m_statusCounts;
    QString m_statusProgress;
    SServices m_services;
    // A right click notifies on press and on release; the page acts on the release.
    bool m_rightButtonDown = false;
    // The column widths were set before the page had a size to fill.
    bool m_widenPending = false;
    // Holds on rebuilds, and whether one waits.
    int m_holdDepth = 0;
    bool m_rebuildPending = false;
    // Events are handled between the slices of a rebuild: the window refuses to close and
    // the grid takes no input (its rows are not whole).
    bool m_slicing = false;
    // When the slice running began, by the slice clock (see SetSliceClock); the rule that
    // replaces the clock.
    int64_t m_sliceStart = 0;
    std::function<int64_t()> m_sliceClock;
    std::function<bool()> m_sliceEnds;
    // The grid's input from before the last rebuild is dropped until this fence is lifted;
    // the lift posted by an earlier rebuild leaves a later one's fence standing.
    bool m_inputFenced = false;
    unsigned m_fenceGeneration = 0;
    // Buttons whose press the grid never got: their release must not reach it either, and
    // their next click is no double click.
    Qt::MouseButtons m_droppedPresses;
    Qt::MouseButtons m_unseenClicks;
    // A command the page posted itself (one that waited, or one of its menus) runs.
    bool m_postedCommand = false;
    // The input event the page passes on to the grid under a hold.
    const QEvent* m_delivering = nullptr;
    // The wheel ended the name editor, and no other input came since.
    bool m_wheelEndedEdit = false;
    // The span width the open rows' heights were taken at.
    int m_spanWidth = 0;
    // The page acted on the key being delivered (Space, Enter): its character opens no
    // name editor.
    bool m_keyTaken = false;
};
