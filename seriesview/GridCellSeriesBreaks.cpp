// Where a printed page may end inside an open series taller than the page: between lines
// of text (the panels' rows, the value list's rows, the comment's lines, the graph's
// labels) and above or below a bar graph, never through them.
#include "platform/gui/PlacementCanvas.h"
#include "seriesview/GridCellSeries.h"

using Platform::Canvas;
using Platform::Rect;

std::vector<GridPrintKeep> CGridCellSeries::GetPrintKeeps(Canvas* dc, int row, int col, Rect rect)
{
    std::vector<GridPrintKeep> keeps;
    if (!dc)
        return keeps;
    // The series drawn as it prints, measured by the printer's canvas, onto one that notes
    // where its texts and graphs go.
    Platform::PlacementCanvas places(*dc, {0, 0, rect.Width() + 1, rect.Height() + 1});
    const Rect at{0, 0, rect.Width(), rect.Height()};
    if (!Draw(&places, row, col, at, false))
        return keeps;
    // A line keeps a unit of room on either side: the printer places its glyphs to the
    // device pixel, which a logical unit rounds.
    for (const Rect& text : places.Texts())
        keeps.push_back({text.top - 1, text.bottom + 1, true});
    for (const Rect& graph : places.Pictures())
        keeps.push_back({graph.top, graph.bottom, false});
    return keeps;
}
