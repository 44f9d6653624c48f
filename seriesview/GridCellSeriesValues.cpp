// The two panels of the series cell that show the readings themselves: the bar graph and
// the list of values.
#include "document/ValueText.h"
#include "document/VeskDoc.h"
#include "measurement/MeasSeries1.h"
#include "measurement/MeasSeriesWrapper.h"
#include "measurement/ScaleCodes.h"
#include "measurement/SeriesSettings.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/PlacementCanvas.h"
#include "seriesview/ColorScheme.h"
#include "seriesview/GraphGrid.h"
#include "seriesview/GridCellSeries.h"

#include <algorithm>

using Platform::Brush;
using Platform::Canvas;
using Platform::Font;
using Platform::LogFont;
using Platform::Pen;
using Platform::Rect;
using Platform::Size;

namespace
{
// Filter of the readings the panels show: all but the excluded ones.
constexpr int kShownReadings = 1 | 4;
// Between the columns of a value list.
constexpr int kListColumnGap = 24;

QString Number(int value)
{
    return QString::number(value);
}

// Clamps the decimals to 0..6, so a negative or very large setting still formats; for example
// 12.345 with 8 decimals becomes 6 decimals and prints "12.345000".
QString Fixed(double value, int decimals)
{
    return QString::number(value, 'f', std::clamp(decimals, 0, 6));
}

// The readings of an indentation-tester probe are depths: a reading above the conversion's
// range is a shallow indent, so its converted value lies at the low end of the axis.
bool IsBench(CMeasSeries1& series)
{
    return series.GetProbeId().IsBenchProbe();
}
} // namespace

// Compares only the native values, in the direction set by the first record's ascending flag. The
// number is not compared, so equal native values give 0 and keep their order only because the sort
// is stable. For example, with ascending 0, native 3 against 5 gives 1, so 5 comes first.
int CGridCellSeries::CompareValueAndIndex(const VALUEANDINDEX& a, const VALUEANDINDEX& b)
{
    if (a.nativeValue == b.nativeValue)
        return 0;
    const bool less = a.nativeValue < b.nativeValue;
    if (a.ascending)
        return less ? -1 : 1;
    return less ? 1 : -1;
}

// Builds one record per shown reading: its shown value, its native value as the sort key, and its
// 1-based number. Bench series sort by descending native value and all others by ascending native
// value. A negative count yields an empty vector.
std::vector<CGridCellSeries::VALUEANDINDEX> CGridCellSeries::SortedRecords(CMeasSeries1& series) const
{
    const int count = ShownReadingCount(&series);
    const uint8_t ascending = IsBench(series) ? 0 : 1;
    std::vector<VALUEANDINDEX> records(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
    {
        VALUEANDINDEX& r = records[size_t(i)];
        r.value = series.GetReading(i, nullptr, nullptr, kShownReadings);
        r.nativeValue = series.GetNativeValue(i, kShownReadings);
        r.number = i + 1;
        r.ascending = ascending;
    }
    // Stable, so that equal values keep their measurement order on every draw.
    std::stable_sort(records.begin(), records.end(),
                     [](const VALUEANDINDEX& a, const VALUEANDINDEX& b)
                     { return CompareValueAndIndex(a, b) < 0; });
    return records;
}

bool CGridCellSeries::OrderedByValue()
{
    return m_document->ResolveSeriesValueOrder(m_seriesIndex) == ValueOrder::kByValue;
}

// In value order, position indexes the sorted records and the reading index is recovered from the
// 1-based number: a record numbered 7 gives index 6. Otherwise position is the reading index
// itself. With byValue, position must be below sorted.size().
CGridCellSeries::ShownReading CGridCellSeries::ReadingAt(CMeasSeries1& series,
                                                         const std::vector<VALUEANDINDEX>& sorted,
                                                         bool byValue, int position) const
{
    ShownReading r;
    if (byValue)
    {
        const VALUEANDINDEX& record = sorted[size_t(position)];
        r.value = float(record.value);
        r.number = record.number;
        r.index = record.number - 1;
    }
    else
    {
        r.value = series.GetReading(position, nullptr, nullptr, kShownReadings);
        r.number = position + 1;
        r.index = position;
    }
    r.value = ToShown(r.value);
    return r;
}

// The value is converted only when m_showMils is set; otherwise it passes through unchanged.
float CGridCellSeries::ToShown(float value) const
{
    if (m_showMils)
        MicronsToMils(value);
    return value;
}

// Picks one of four fonts from bold and from whether this link is the hovered one. The hit area is
// registered only when the caller asks for it and m_reallyPaint is set. The colour and font are
// restored in reverse order of selection.
void CGridCellSeries::DrawLink(Canvas& dc, const Fonts& fonts, int x, int y, const QString& text, int link,
                               bool bold, bool registerArea)
{
    const bool hovered = m_hoveredLink == link;
    const Font old = dc.SelectFont(bold ? (hovered ? fonts.boldUnderline : fonts.bold)
                                        : (hovered ? fonts.underline : fonts.normal));
    const Platform::ColorRef oldColor = dc.SetTextColor(m_linkColor);
    dc.TextOut(x, y, text);
    m_hitAreas.AddTextArea(dc, x, y, text, 0, SERIESHIT_LINK, link, std::nullopt,
                           registerArea && m_reallyPaint);
    dc.SetTextColor(oldColor);
    dc.SelectFont(old);
}

// Draws count readings from offset on, or with measureOnly only sizes them, and returns the panel
// size. Its width covers the title and link, or the axis, bars and label room, whichever is wider;
// its height is always the given height. The grid is laid out twice: first on a dummy frame to
// learn the axis width pl, then on the real frame once the bar width is known.
Size CGridCellSeries::DrawBarGraph(Canvas& dc, int x, int y, int width, int height, int offset, int count,
                                   bool measureOnly)
{
    CMeasSeriesWrapper* entry = Entry();
    CMeasSeries1* series = Series();
    if (!entry || !series)
        return {};
    const Fonts& fonts = SharedFonts(dc);
    const int margin = m_margin;
    const int decimals = m_document->GetSeriesDecimals(m_seriesIndex, 0);
    const bool byValue = OrderedByValue();
    const bool bench = IsBench(*series);
    const int total = ShownReadingCount();
    // For example, total 10, offset 8 and count 5 give n = 2; an offset past the end gives 0.
    const int n = std::max(0, std::min(count, total - offset));

    const Font oldFont = dc.SelectFont(fonts.bold);
    const Pen oldPen = dc.GetPen();
    const Brush oldBrush = dc.GetBrush();
    const unsigned oldAlign = dc.GetTextAlign();

    // Title and order link. The link's width counts also when only measuring, so that a
    // measured graph is as wide as the painted one.
    QString title = QStringLiteral("Bar graph");
    if (offset != 0)
        title += QStringLiteral(" (continued)");
    title += QLatin1Char(' ');
    const QString link =
        byValue ? QStringLiteral("[ordered by value]") : QStringLiteral("[measurement order]");
    const Size titleSize = dc.GetTextExtent(title);
    int tw = titleSize.cx;
    // The order link appears only with two or more bars, since a single bar has no order to
    // switch.
    if (n > 1)
    {
        dc.SelectFont(m_hoveredLink == LINK_ORDER ? fonts.boldUnderline : fonts.bold);
        tw += dc.GetTextExtent(link).cx;
        dc.SelectFont(fonts.bold);
    }
    if (!measureOnly)
    {
        dc.TextOut(x + margin, y + margin, title);
        if (n > 1)
            DrawLink(dc, fonts, x + margin + titleSize.cx, y + margin, link, LINK_ORDER, true, true);
    }
    // The top of the plot sits 1.2 title heights below the title line.
    const int y1 = y + margin + int(1.2 * titleSize.cy);

    dc.SelectFont(fonts.normal);
    dc.SelectPen(Pen::Solid(1, 0));
    // dh is the height of one digit, kept free under the plot for the measurement numbers.
    const int dh = dc.GetTextExtent(u"5").cy;

    float rmin = 0;
    float rmax = 0;
    // The axis always reaches rmax, while rmin only serves as the height of bars for out-of-range
    // readings.
    series->GetConvTargetRange(rmin, rmax, true);
    rmin = ToShown(rmin);
    rmax = ToShown(rmax);
    // A series without a conversion has no target range: scale the axis to the readings,
    // so that the axis has a length at all.
    if (!(rmax > 0))
    {
        rmax = 0;
        for (int i = 0; i < total; ++i)
        {
            const float v = ToShown(series->GetReading(i, nullptr, nullptr, kShownReadings));
            if (IsValidValue(v))
                rmax = std::max(rmax, v);
        }
        // With no valid positive reading at all, the axis still spans 0..1.
        if (!(rmax > 0))
            rmax = 1;
        rmin = std::min(rmin, 0.0f);
    }

    // This first layout uses a frame 100 wide and a dummy x range; only the left edge of its plot
    // rect, pl, is used, as the room the axis labels take.
    GRAPHSETTINGS gs;
    gs.xMin = 0;
    gs.xMax = 10;
    gs.yMin = 0;
    gs.yMax = rmax;
    gs.topAxis = 0;
    gs.bottomAxis = 0;
    gs.leftAxis = 305;
    gs.rightAxis = 0;
    gs.xZeroLine = 0;
    gs.yZeroLine = 0;
    gs.horizontalGrid = 0;
    gs.verticalGrid = 0;
    gs.frame = {0, 0, 100, height - 2 * margin - dh};
    gs.FitToDC(dc, true, true);
    gs.yHalfStep = gs.yStep;
    CGraphGrid grid;
    grid.SetSettings(dc, gs);
    const int pl = grid.GetPlotRect().left;

    // The labels over and the number under the last bar are centred on it and may be
    // wider: room for half of them beside the bars keeps them inside the graph.
    const std::vector<VALUEANDINDEX> sorted = byValue ? SortedRecords(*series) : std::vector<VALUEANDINDEX>{};
    int labelRoom = 0;
    if (n > 0)
    {
        const ShownReading last = ReadingAt(*series, sorted, byValue, offset + n - 1);
        const QString lastLabel =
            IsValidValue(last.value) ? FormatValue(last.value, decimals) : QStringLiteral("--");
        labelRoom = std::max(dc.GetTextExtent(lastLabel).cx, dc.GetTextExtent(Number(last.number)).cx) / 2 + 1;
    }

    // Bars and gaps shrink until they fit beside the axis.
    int bw = 24;
    int g = 2;
    // For example, width 300, margin 5, pl 40 and labelRoom 15 leave 231 pixels. With 10 bars, 24
    // gives 264, 23 gives 242 and 22 gives 232; 21 gives 222, which fits. After the first
    // decrement the gap is always 1. With very many readings bw can fall to 0.
    while (n * bw + (n + 2) * g > width - 2 * margin - pl - 4 - labelRoom && bw > 0)
    {
        --bw;
        g = bw < 24 ? 1 : 2;
    }
    const int barsWidth = n * bw + (n + 2) * g;

    // The label font: the normal font, made smaller until "55.5" fits over a bar.
    LogFont lf = fonts.normal.GetLogFont();
    Font labelFont;
    int labelWidth = 0;
    // Each pass keeps the font just measured, then raises the negative height by one toward zero.
    // The loop stops at the first font whose "55.5" fits within bw, or when the height reaches 0.
    do
    {
        labelFont = Font(lf);
        dc.SelectFont(labelFont);
        lf.height += 1;
        labelWidth = dc.GetTextExtent(u"55.5").cx;
    } while (labelWidth > bw && lf.height < 0);
    dc.SelectFont(fonts.normal);

    // The width is the wider of the title and the axis plus bars and label room, with a margin on
    // both sides.
    const Size size{2 * margin + std::max(tw, pl + 4 + barsWidth + labelRoom), height};
    if (measureOnly)
    {
        dc.SelectFont(oldFont);
        dc.SelectPen(oldPen);
        return size;
    }
    // A printed page ends above or below the graph rather than through it.
    if (auto* places = dynamic_cast<Platform::PlacementCanvas*>(&dc))
        places->KeepWhole({x, y, x + size.cx, y + height});

    // The real frame ends at pl + barsWidth, so the plot area is exactly as wide as the bars and
    // their gaps.
    gs.xMin = -0.5;
    gs.xMax = n + 0.5;
    gs.yMin = 0;
    gs.yMax = rmax;
    gs.frame = {x + margin, y1 + margin, x + margin + pl + barsWidth, y + height - margin - dh};
    gs.FitToDC(dc, true, true);
    gs.yHalfStep = gs.yStep;
    grid.SetSettings(dc, gs);
    grid.Draw(dc);
    const Rect plot = grid.GetPlotRect();

    dc.MoveTo(plot.left, plot.bottom);
    // The baseline runs 4 pixels past the bars because the first bar starts 4 pixels plus a gap
    // right of the axis.
    dc.LineTo(plot.left + barsWidth + 4, plot.bottom);

    SSeriesSettings settings;
    series->GetSettings(settings);
    const bool upperOn = IsValidValue(settings.upperLimit);
    const bool lowerOn = IsValidValue(settings.lowerLimit);
    // A missing limit is replaced by the axis end (rmax or 0), so a band with only one limit still
    // reaches the other end. The inside test below uses the same bounds.
    const float upper = upperOn ? ToShown(settings.upperLimit) : rmax;
    const float lower = lowerOn ? ToShown(settings.lowerLimit) : 0.0f;
    if (upperOn || lowerOn)
    {
        const int yu = grid.YToPixel(upper);
        const int yl = grid.YToPixel(lower);
        dc.FillSolidRect({plot.left + 3, yu, plot.right + 3, yl}, CColorScheme::kToleranceBand);
        dc.SelectPen(Pen::Solid(1, CColorScheme::kLimitLine));
        dc.MoveTo(plot.left + 3, yu);
        dc.LineTo(plot.right + 3, yu);
        dc.MoveTo(plot.left + 3, yl);
        dc.LineTo(plot.right + 3, yl);
        dc.SelectPen(Pen::Solid(1, 0));
    }

    // A short tick across the axis, 2 pixels left and 4 right, marks the series mean.
    const int yMean = grid.YToPixel(ToShown(series->GetMean()));
    dc.MoveTo(plot.left - 2, yMean);
    dc.LineTo(plot.left + 4, yMean);

    const int lastNumber = offset + n - 1;
    // q is how many bars to skip between numbers so they do not overlap. For example, a number 20
    // pixels wide with bars of 11 plus a gap of 1 gives 26 / 12 = 2, so every third bar is
    // numbered.
    const int q = int(1.3 * dc.GetTextExtent(Number(lastNumber)).cx) / (bw + g);

    dc.SelectFont(labelFont);
    dc.SetTextAlign(Platform::TA_CENTER | Platform::TA_BASELINE);

    QString scaleShort;
    QString scaleLong;
    series->GetTargetScaleNames(scaleShort, scaleLong, m_imperial);
    const int probeCode = series->GetProbeId().code;
    const QString directionLabel =
        bench ? QStringLiteral("Diameter correction") : QStringLiteral("Direction");

    int xk = plot.left + 4 + g;
    for (int k = 1; k <= n; ++k, xk += bw + g)
    {
        const ShownReading reading = ReadingAt(*series, sorted, byValue, offset + k - 1);
        float v = reading.value;
        const bool valid = IsValidValue(v);

        const QString tipTitle = QStringLiteral("Measurement number %1").arg(reading.number);
        QString tipText;
        // An invalid reading's tip shows its native value and the conversion's valid source range
        // instead of a converted value.
        if (valid)
        {
            tipText = FormatValue(v, decimals) + QLatin1Char(' ') + scaleShort;
        }
        else
        {
            QString nativeShort;
            QString nativeLong;
            GetScaleNames(probeCode, nativeShort, nativeLong, m_imperial);
            const int nativeDecimals = GetScaleDecimals(probeCode, m_imperial);
            float sourceMin = 0;
            float sourceMax = 0;
            series->GetConvSourceRange(sourceMin, sourceMax);
            const float native = series->GetNativeValue(reading.index, kShownReadings);
            tipText =
                QStringLiteral("Measurement out of range for converting to %1 scale.\r\nValid range: %2\r\n"
                               "This measurement: %3")
                    .arg(scaleShort,
                         Fixed(sourceMin, nativeDecimals) + QStringLiteral(" ... ") +
                             Fixed(sourceMax, nativeDecimals) + QLatin1Char(' ') + nativeShort,
                         Fixed(native, nativeDecimals) + QLatin1Char(' ') + nativeShort);
        }
        // Bench readings add their diameter text; others add their direction text.
        tipText += QStringLiteral("\n") + directionLabel + QStringLiteral(": ") +
                   (bench ? entry->GetReadingDiameterText(reading.index, m_imperial, false)
                          : entry->GetReadingDirectionText(reading.index, false));
        const QString label = valid ? FormatValue(v, decimals) : QStringLiteral("--");

        // Out-of-range bars reach the end of the range they left; a reading without any
        // value has no height.
        if (v == MEAS_ABOVE_RANGE)
            v = bench ? rmin : rmax;
        else if (v == MEAS_BELOW_RANGE)
            v = bench ? rmax : rmin;
        else if (v == MEAS_NO_VALUE)
            v = 0;
        // The bar's top follows its possibly substituted value, and its bottom is always the plot
        // bottom.
        const Rect bar{xk, grid.YToPixel(v), xk + bw, plot.bottom};

        // Invalid readings are never inside, so they always take the outside colour, even though
        // their bar now has a height within range.
        const bool inside = valid && lower <= v && v <= upper;
        const bool hovered = m_hoveredReading == reading.index;
        const Platform::ColorRef color =
            inside ? (hovered ? CColorScheme::kBarInsideHover : CColorScheme::kBarInside)
                   : (hovered ? CColorScheme::kBarOutsideHover : CColorScheme::kBarOutside);
        dc.SelectBrush(Brush::Solid(color));
        dc.SelectPen(Pen::Solid(1, color));
        dc.Rectangle(bar);

        // Tip zones and hit areas are only collected on a real paint, so measuring passes do not
        // register anything.
        if (m_reallyPaint)
            AddTipZone(&bar, tipTitle, tipText);
        m_hitAreas.Add(bar, 0, SERIESHIT_BAR, reading.index, std::nullopt, m_reallyPaint);

        // Labels sit centred just above the bar top; numbers are written below the plot only in
        // measurement order, because in value order they would not be ascending.
        const int centre = (bar.left + bar.right) / 2 + 1;
        dc.TextOut(centre, bar.top - 3, label);

        if (!byValue && k % (q + 1) == 0)
        {
            dc.SelectFont(fonts.normal);
            dc.SetTextAlign(Platform::TA_CENTER | Platform::TA_TOP);
            dc.TextOut(centre, plot.bottom + 3, Number(reading.number));
            dc.SetTextAlign(Platform::TA_CENTER | Platform::TA_BASELINE);
            dc.SelectFont(labelFont);
        }
    }

    dc.SetTextAlign(oldAlign);
    dc.SelectFont(oldFont);
    dc.SelectBrush(oldBrush);
    dc.SelectPen(oldPen);
    return size;
}

// Sizes the title, the optional Undelete link and the two columns in the bold and normal fonts,
// then restores the caller's font. The value column is as wide as the larger of the range's top
// value and the below-range text. "9999" sets the number column and row height, so numbers of up
// to four digits fit.
CGridCellSeries::ListMetrics CGridCellSeries::MeasureValueList(Canvas& dc, CMeasSeries1& series, int offset)
{
    const Fonts& fonts = SharedFonts(dc);
    const int decimals = m_document->GetSeriesDecimals(m_seriesIndex, 0);
    ListMetrics m;
    const Font oldFont = dc.SelectFont(fonts.bold);
    m.title = QStringLiteral("Measurements");
    if (offset != 0)
        m.title += QStringLiteral(" (continued)");
    m.title += QLatin1Char(' ');
    const Size titleSize = dc.GetTextExtent(m.title);
    m.titleWidth = titleSize.cx;
    m.titleHeight = titleSize.cy;
    m.titleAndLinkWidth = titleSize.cx;
    if (!series.AreAllIncluded())
    {
        dc.SelectFont(m_hoveredLink == LINK_UNDELETE ? fonts.boldUnderline : fonts.bold);
        m.titleAndLinkWidth += dc.GetTextExtent(QStringLiteral("[Undelete]")).cx;
    }
    dc.SelectFont(fonts.normal);
    float rmin = 0;
    float rmax = 0;
    series.GetConvTargetRange(rmin, rmax, true);
    rmax = ToShown(rmax);
    m.valueWidth = std::max(dc.GetTextExtent(Fixed(rmax, decimals)).cx,
                            dc.GetTextExtent(FormatValue(MEAS_BELOW_RANGE, decimals)).cx);
    const Size nineSize = dc.GetTextExtent(u"9999");
    m.numberWidth = nineSize.cx;
    m.rowHeight = nineSize.cy;
    dc.SelectFont(oldFont);
    return m;
}

// Estimates the list height for a given width without drawing. One column takes oneColumn and each
// further one takes step. For example, width 400, oneColumn 120 and step 104 give 1 + 280 / 104 =
// 3 columns, so 10 readings need 4 rows. Without a series or readings the height is returned
// unchanged.
int CGridCellSeries::ValueListHeight(Canvas& dc, int width, int height, int count)
{
    CMeasSeries1* series = Series();
    const int n = std::max(0, std::min(count, ShownReadingCount()));
    if (!series || n == 0)
        return height;
    const ListMetrics m = MeasureValueList(dc, *series, 0);
    const int margin = m_margin;
    const int step = kListColumnGap + m.valueWidth + m.numberWidth;
    // As wide as DrawValueList makes a list of that many columns.
    const int oneColumn = 2 * margin + std::max(m.titleAndLinkWidth + 2 * margin,
                                                2 * margin + m.numberWidth + 2 + m.valueWidth);
    const int columns = std::clamp(1 + (width - oneColumn) / std::max(1, step), 1, n);
    const int rows = (n + columns - 1) / columns;
    return std::max(height, 2 * margin + int(1.2 * m.titleHeight) + rows * m.rowHeight);
}

// Lists the readings in rows from the top, starting a new column whenever the next row would cross
// into the bottom margin. It returns the width through the last column used and the height down to
// the lowest row plus a margin. ValueListHeight must mirror this layout.
Size CGridCellSeries::DrawValueList(Canvas& dc, int x, int y, int height, int offset, int count,
                                    bool measureOnly)
{
    CMeasSeries1* series = Series();
    if (!series)
        return {};
    const Fonts& fonts = SharedFonts(dc);
    const int margin = m_margin;
    const int decimals = m_document->GetSeriesDecimals(m_seriesIndex, 0);
    const bool byValue = OrderedByValue();
    const int total = ShownReadingCount();
    const int n = std::max(0, std::min(count, total - offset));
    int xs = x + margin;
    const int ys = y + margin;

    // The link is placed after titleWidth, the width of the title alone, while tw, which includes
    // the link, only sizes the panel.
    const ListMetrics metrics = MeasureValueList(dc, *series, offset);
    const int tw = metrics.titleAndLinkWidth;
    const Font oldFont = dc.SelectFont(fonts.bold);
    if (!measureOnly)
    {
        dc.TextOut(xs, ys, metrics.title);
        m_hitAreas.AddTextArea(dc, xs, ys, metrics.title, 0, SERIESHIT_LISTTITLE, 0, std::nullopt,
                               m_reallyPaint);
        if (!series->AreAllIncluded())
            DrawLink(dc, fonts, xs + metrics.titleWidth, ys, QStringLiteral("[Undelete]"), LINK_UNDELETE, true,
                     true);
    }

    const int r0 = ys + int(1.2 * metrics.titleHeight);
    dc.SelectFont(fonts.normal);
    const int vw = metrics.valueWidth;
    const int nw = metrics.numberWidth;
    const int rh = metrics.rowHeight;

    const std::vector<VALUEANDINDEX> sorted = byValue ? SortedRecords(*series) : std::vector<VALUEANDINDEX>{};
    const Pen oldPen = dc.GetPen();
    const Brush oldBrush = dc.GetBrush();
    dc.SetTextAlign(Platform::TA_RIGHT);
    int top = r0;
    int lowest = r0;
    bool columnUsed = false;
    for (int i = 0; i < n; ++i)
    {
        const ShownReading reading = ReadingAt(*series, sorted, byValue, offset + i);
        // A row that would reach into the bottom margin starts the next column; a column
        // takes at least one row, so that a low panel still lists every value.
        if (columnUsed && top + rh + margin > y + height)
        {
            top = r0;
            xs += kListColumnGap + vw + nw;
        }
        columnUsed = true;
        if (!measureOnly)
        {
            // The row rectangle reaches 8 pixels left and 12 right of the text, so the hover frame
            // and hit area surround both columns.
            const Rect row{xs - 8, top, xs + nw + 2 + vw + 12, top + rh};
            if (m_hoveredReading == reading.index)
            {
                dc.SelectBrush(Brush::Solid(CColorScheme::kRowHoverFill));
                dc.SelectPen(Pen::Solid(1, CColorScheme::kRowHoverFrame));
                dc.Rectangle(row);
            }
            m_hitAreas.Add(row, 0, SERIESHIT_VALUE, reading.index, std::nullopt, m_reallyPaint);
            // With right alignment, numbers end at xs + nw and values end 2 pixels plus the value
            // width further on.
            dc.TextOut(xs + nw, top, Number(reading.number));
            dc.TextOut(xs + nw + 2 + vw, top, FormatValue(reading.value, decimals));
        }
        top += rh;
        lowest = std::max(lowest, top);
    }
    dc.SetTextAlign(Platform::TA_LEFT | Platform::TA_TOP);
    dc.SelectPen(oldPen);
    dc.SelectBrush(oldBrush);
    dc.SelectFont(oldFont);

    // xs - x is the offset of the last column used, so the width covers every column drawn.
    const int width = 2 * margin + std::max(tw + 2 * margin, (xs - x) + margin + nw + 2 + vw);
    // With no rows, lowest is still r0, so the height covers the title alone.
    return {width, lowest - y + margin};
}
