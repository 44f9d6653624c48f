#pragma once
#include "grid/GridCell.h"
#include "platform/gui/GdiObjects.h"
#include "platform/gui/GdiTypes.h"
#include "seriesview/SensitiveArea.h"

#include <QHash>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <memory>

class CVeskDoc;
class CMeasSeries1;
class CMeasSeriesWrapper;

// Kinds of the clickable areas a series cell registers.
enum
{
    SERIESHIT_LINK = 0,
    SERIESHIT_BAR = 1,
    SERIESHIT_VALUE = 2,
    SERIESHIT_LISTTITLE = 3,
};

// Link numbers (items of SERIESHIT_LINK areas).
enum
{
    LINK_ORDER = 1,
    LINK_COMMENT = 2,
    LINK_UPPER_LIMIT = 3,
    LINK_LOWER_LIMIT = 4,
    LINK_MATERIAL = 5,
    LINK_SCALE = 6,
    LINK_DIRECTION = 7,
    LINK_STANDARD = 8,
    LINK_B724 = 9,
    LINK_UNIT = 10,
    LINK_RESTORE = 11,
    LINK_UNDELETE = 12,
};

// The wide cell of a series' detail row: bar graph, value list, statistics, settings and
// comment of one series of the document's current folder, arranged by the cell's width and
// the number of readings. The cell reads the series through the document by index and
// never owns it. Everything clickable is registered in the cell's hit areas while it
// paints; the row height follows the content through a short open/close animation driven
// by repaints.
class CGridCellSeries : public CGridCell
{
public:
    // One reading for the value order, built anew for every draw of a panel.
    struct VALUEANDINDEX
    {
        double value = 0;
        double nativeValue = 0;
        int32_t number = 0;
        uint8_t ascending = 1;
    };

    CGridCellSeries();
    ~CGridCellSeries() override;

    static std::unique_ptr<CGridCellBase> CreateObject();

    // The series the cell shows; index -1 shows nothing. When the cell carries an entry
    // as its data, it shows nothing while the document's series at the index is another
    // one (the rows wait for a rebuild).
    void SetSeries(CVeskDoc* document, int index);
    // Forgets what the cell showed of an earlier series: closed, nothing hovered, the
    // height measured anew.
    void ResetView();
    int GetSeriesIndex() const { return m_seriesIndex; }

    // Opens the detail; at once, the row gets the height the series takes at the cell's
    // width now, measured unless a draw or a measure at this width knows it.
    void Expand(bool atOnce);
    // Opens the row at once at a height taken from a series of the same shape, without
    // measuring this one: the next paint sets the height it measures, and Expand(true)
    // measures it when asked. For opening thousands of rows, most of them out of sight;
    // such a height serves the screen's scrolling, never a picture or a printed page.
    void ExpandAtHeight(int height);
    // The cell knows the height of its series at its width now, from a draw or a measure
    // at that width (ExpandAtHeight then opens it at that height). A height known for
    // another width (the column was widened since) does not count.
    bool HasMeasuredHeight() const;
    // An open row whose height was estimated or known for another width gets the height
    // measured at the cell's width now (CGridCtrl::CorrectRowHeight: the view stays on
    // what it shows): before the row is painted, and for pictures and printed pages, which
    // are laid out from the rows' heights before any of them is drawn. True when the row's
    // height changed.
    bool MeasureOpenHeight();
    // Ends an opening or closing at once, at the full height or closed.
    void FinishAnimation();
    bool IsAnimating() const { return m_expanding || m_collapsing; }
    // The series changed: the height known for it no longer holds (the next measure or
    // paint takes it anew).
    void ForgetMeasuredHeight();
    // The detail is open at its full height (neither opening nor closing).
    bool IsOpenAtRest() const { return m_expanded && !m_expanding && !m_collapsing; }
    void Collapse(bool atOnce);
    bool IsExpanded() const { return m_expanded; }
    int GetAnimatedHeight() const { return m_animatedHeight; }
    int GetFullHeight() const { return m_fullHeight; }
    // The width the comment panel had in the last draw or measure (0 before any): the
    // height of a row depends on its comment only through the comment's height there.
    int GetCommentWidth() const { return m_commentWidth; }
    // The height the series' comment panel takes at that width, measured alone (a few
    // text extents, not the whole series). The extents are kept in `known` for the next
    // comments measured: asking the canvas costs far more than looking a word up.
    struct CommentExtents
    {
        int titleHeight = -1;
        QHash<QString, Platform::Size> texts;
    };
    int MeasureCommentHeight(int width, CommentExtents& known);

    // The state the interaction sets; the next paint shows it.
    void SetHoveredLink(int link) { m_hoveredLink = link; }
    void SetHoveredReading(int reading) { m_hoveredReading = reading; }
    int GetHoveredLink() const { return m_hoveredLink; }
    int GetHoveredReading() const { return m_hoveredReading; }
    const CSensitiveArea& GetHitAreas() const { return m_hitAreas; }

    // The keyboard's way to the links: moves the underline to the next (previous) link in
    // the order they are drawn, false past the last (before the first) one, where no link
    // stays underlined; runs the underlined link as its click would, false when none is.
    bool StepKeyLink(bool forward);
    bool RunKeyLink();

    // Cell interface.
    QString GetCopyText() const override { return {}; }
    bool Draw(Platform::Canvas* dc, int row, int col, Platform::Rect rect, bool eraseBackground,
              bool plain = false) override;
    Platform::Size GetCellExtent(Platform::Canvas* dc) override;
    bool PrintCell(Platform::Canvas* dc, int row, int col, Platform::Rect rect) override;
    // Between lines of text and around the bar graphs (GridCellSeriesBreaks.cpp).
    std::vector<GridPrintKeep> GetPrintKeeps(Platform::Canvas* dc, int row, int col, Platform::Rect rect) override;
    bool OnPostDraw() override;
    void OnMouseLeave() override;

    // Interaction (GridCellSeriesInput.cpp); points are relative to the cell. A hovered
    // link shows the hand cursor; a click on a link changes that setting of the series, a
    // Ctrl + click on a listed value of an indentation-tester series shows its stored
    // curve; a right click on a bar, a listed value or the list title offers the popup of
    // readings.
    bool OnSetCursor() override;
    void OnClick(Platform::Point point) override;
    void OnRClick(Platform::Point point) override;
    // Puts one reading (index in the readings that are not excluded), or with -1 all of
    // them, on the clipboard as text; with curves the samples of their stored curves follow
    // in columns.
    void CopyValues(int reading, bool withCurves);
    // The clipboard text CopyValues places.
    QString ValuesText(int reading, bool withCurves);

protected:
    // Where the input comes from; tests replace them.
    virtual bool IsControlHeld() const;
    virtual QPoint CursorScreenPos() const;

public:
    // The panels. Each returns its size; with measureOnly nothing is drawn and no area is
    // registered, and the size is the same.
    Platform::Size DrawBarGraph(Platform::Canvas& dc, int x, int y, int width, int height, int offset,
                                int count, bool measureOnly);
    Platform::Size DrawValueList(Platform::Canvas& dc, int x, int y, int height, int offset, int count,
                                 bool measureOnly);
    Platform::Size DrawStatistics(Platform::Canvas& dc, int x, int y, bool measureOnly);
    Platform::Size DrawSettings(Platform::Canvas& dc, int x, int y, bool measureOnly);
    Platform::Size DrawComment(Platform::Canvas& dc, int x, int y, int width, bool measureOnly);
    // The lowest height, `height` or more, at which a value list of the first `count`
    // readings is no wider than `width` (or takes one column).
    int ValueListHeight(Platform::Canvas& dc, int width, int height, int count);
    // The width the last draw's panels took; wider than the cell when they do not fit it.
    int GetNeededWidth() const { return m_neededWidth; }

    // The readings the details list (value list, bar graph, print, picture): every reading
    // that is not excluded, those without a value too, as the text export lists them.
    static int ShownReadingCount(CMeasSeries1* series);
    // The value order: by native value, rising unless the series measures depths with the
    // indentation tester (first record's ascending flag). -1, 0 or 1.
    static int CompareValueAndIndex(const VALUEANDINDEX& a, const VALUEANDINDEX& b);
    // The next word of a comment from pos (moved on): carriage returns skipped, up to and
    // including a space, "." or line feed, which stands alone when it ends a longer word.
    // Empty at the end.
    static QString NextWord(const QString& text, int& pos);

    // One step of the row-height animation towards the content height; the grid's
    // post-draw call applies the height and the next paint takes the next step.
    void AnimationStep(int target);

    // Layout the last draw chose (1-7; 7 stacks every panel), for the page and for tests.
    int GetLayout() const { return m_layout; }

private:
    // One reading of a panel in the chosen order.
    struct ShownReading
    {
        float value = 0;
        int number = 0;
        int index = 0;
    };
    // What a value list's size follows.
    struct ListMetrics
    {
        QString title;
        int titleWidth = 0;
        int titleHeight = 0;
        // With the "[Undelete]" link after the title.
        int titleAndLinkWidth = 0;
        int valueWidth = 0;
        int numberWidth = 0;
        int rowHeight = 0;
    };
    ListMetrics MeasureValueList(Platform::Canvas& dc, CMeasSeries1& series, int offset);
    // The shared fonts, made from the canvas's font at the first draw.
    struct Fonts
    {
        Platform::Font normal;
        Platform::Font underline;
        Platform::Font bold;
        Platform::Font boldUnderline;
        Platform::Font huge;
    };

    static Fonts& SharedFonts(Platform::Canvas& dc);
    // The canvas that measures without drawing (opening a row, a comment's height).
    static Platform::Canvas& MeasuringCanvas();
    // The width the panels are laid out for in the cell's span of columns as the grid has
    // them now, whether or not the row is on the screen.
    int LayoutWidth() const;
    // Widens the last column of the cell's span so that the span is `width` wide; false
    // when it is that wide already.
    bool WidenSpanTo(int width);
    // Whether the row lies in the view down to its end, below the fixed rows.
    static bool RowEndsInView(CGridCtrl& grid, int row);
    // Whether the row is painted as it grows: it starts inside the view, or where the rows
    // end with the view at their end, which follows it; a cell in no grid is.
    bool GrowsInView();
    // The height of the whole content at the cell's width now: the one known for that
    // width, else measured.
    int MeasuredHeight();
    CMeasSeriesWrapper* Entry() const;
    CMeasSeries1* Series() const;
    bool OrderedByValue();
    std::vector<VALUEANDINDEX> SortedRecords(CMeasSeries1& series) const;
    ShownReading ReadingAt(CMeasSeries1& series, const std::vector<VALUEANDINDEX>& sorted, bool byValue,
                           int position) const;
    float ToShown(float value) const;
    // The comment panel (DrawComment), with the extents of its texts taken from `known`
    // and kept there when it is given.
    Platform::Size LayOutComment(Platform::Canvas& dc, int x, int y, int width, bool measureOnly,
                                 CommentExtents* known);
    void DrawLink(Platform::Canvas& dc, const Fonts& fonts, int x, int y, const QString& text, int link,
                  bool bold, bool registerArea);
    void InvalidateGrid();
    int ShownReadingCount();
    // Input helpers.
    Platform::Rect CellRect() const;
    QPoint ToScreen(Platform::Point cellPoint) const;
    void OnLinkClick(int link, const Platform::Rect& area);
    // The document's index of the entry the cell showed before a modal loop, -1 when the
    // document no longer holds it.
    int IndexAfterModal(const CMeasSeriesWrapper* entry) const;
    void ApplyLimit(int link, int x, int y);
    void ShowStoredCurve(int reading);

    CVeskDoc* m_document = nullptr;
    int m_seriesIndex = -1;
    int m_animatedHeight = 0;
    bool m_expanded = false;
    bool m_collapsing = false;
    bool m_expanding = false;
    int m_fullHeight = 0;
    Platform::ColorRef m_linkColor;
    int m_margin = 10;
    CSensitiveArea m_hitAreas;
    int m_hoveredLink = 0;
    int m_hoveredReading = -1;
    bool m_reallyPaint = true;
    int m_cachedFullHeight = -1;
    // The layout width m_cachedFullHeight was measured at.
    int m_cachedWidth = -1;
    bool m_showMils = false;
    bool m_imperial = false;
    int m_layout = 0;
    int m_commentWidth = 0;
    int m_neededWidth = 0;
    // The last animation step corrected the height of a row at rest (see OnPostDraw).
    bool m_heightCorrected = false;
    // An open row grows (or shrinks) to what its content shows now (a reading while open
    // for measuring): its steps keep the view on what it shows, not on the pixel.
    bool m_regrowing = false;
};
