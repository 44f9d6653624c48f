// The series cell: bar graph, value list, panel layout and the row-height animation.
#include "tests/measurement/SeriesFixture.h"
#include "tests/seriesview/RenderOutput.h"

#include "document/ValueText.h"
#include "document/VeskDoc.h"
#include "grid/GridCtrl.h"
#include "measurement/FolderData.h"
#include "measurement/MeasSeriesWrapper.h"
#include "platform/gui/PainterCanvas.h"
#include "platform/gui/RecordingCanvas.h"
#include "resources/BuiltInStrings.h"
#include "seriesview/ColorScheme.h"
#include "seriesview/GridCellSeries.h"
#include "tests/support/MeasurementTexts.h"

#include <gtest/gtest.h>

#include <algorithm>

using Platform::CanvasOp;
using Platform::RecordingCanvas;
using Platform::Rect;
using Platform::Size;

namespace
{
// Rebound probe D converted to HRC: HRC = x / 8 - 30 over 320..880, i.e. 10..80 HRC.
float Probe(float hrc)
{
    // Inverts the HRC conversion for this probe, so a wanted hardness becomes the raw reading
    // stored in the series. For example, 50 HRC gives (50 + 30) * 8 = 640, and the ends 10 and 80
    // HRC give 320 and 880. The tests' raw 900 therefore lies above the conversion's range and
    // gets no HRC value.
    return (hrc + 30.0f) * 8.0f;
}

// Used where real pixels are rendered. The recording canvas measures text at a fixed 6 pixels a
// character and 12 a line, so the recorded-layout tests do not depend on this face being
// installed.
Platform::Font TestFont()
{
    Platform::LogFont lf;
    lf.height = -12;
    lf.weight = 400;
    lf.faceName = QStringLiteral("DejaVu Sans");
    return Platform::Font(lf);
}

// A recording canvas with the test font selected.
struct TestCanvas : RecordingCanvas
{
    // The 3000 x 4000 bounds hold the widest and tallest draws the tests make, such as the
    // 3000-wide continued bar graph. The font is selected at construction, so every draw on this
    // canvas measures text with it.
    TestCanvas() : RecordingCanvas({0, 0, 3000, 4000}) { SelectFont(TestFont()); }
};

// A document whose current folder holds one series of the given HRC readings.
class SeriesCellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registered before each test, ahead of any draw. Every expected label in these tests,
        // such as "Bar graph " or "[Undelete]", is the English text these calls install.
        RegisterBuiltInStrings();
        SetEnglishMeasurementTexts();
    }

    // Uses the fixture's own document and cell. Tests that need several independent documents call
    // the static AddSeriesTo directly with their own pair.
    CMeasSeries1& AddSeries(const std::vector<float>& hrc, int probe = SeriesFixture::kProbeD,
                            int target = SeriesFixture::kHRC)
    {
        return AddSeriesTo(doc, cell, hrc, probe, target);
    }
    static CMeasSeries1& AddSeriesTo(CVeskDoc& doc, CGridCellSeries& cell, const std::vector<float>& hrc,
                                     int probe = SeriesFixture::kProbeD, int target = SeriesFixture::kHRC)
    {
        // Each HRC value is stored through Probe, so the readings land inside the 320..880 range
        // unless a test adds a raw out-of-range value itself.
        auto series = SeriesFixture::NewSeries(probe, target, 1, 20000);
        for (float v : hrc)
            series->AddReading(Probe(v), Probe(v), 0, -1);
        // Committing closes the series for measuring. SeriesOpenForMeasuringIsMarked skips this
        // call and expects the open-series background and mark.
        series->CommitNew();
        return ShowSeries(doc, cell, std::move(series), QStringLiteral("s"));
    }
    // Puts the series alone in the document's root folder and shows it in the cell.
    template <class Series>
    static CMeasSeries1& ShowSeries(CVeskDoc& doc, CGridCellSeries& cell, Series series, const QString& name = {})
    {
        // An empty name leaves the wrapper's name untouched. Callers that pass no name rely on
        // this.
        auto entry = std::make_unique<CMeasSeriesWrapper>();
        if (!name.isEmpty())
            entry->SetName(name);
        entry->SetSeries(std::move(series));
        auto folder = std::make_unique<CFolderData>();
        folder->AddSeries(std::move(entry), true);
        // The raw pointer is taken before AddFolder, which receives the unique_ptr itself, so the
        // current folder can still be named after ownership passes to the document.
        CFolderData* raw = folder.get();
        doc.AddFolder(QStringLiteral("\\"), folder);
        doc.SetCurrentFolder(raw, QStringLiteral("\\"), true);
        // Index 0 is the only series in the new folder. The returned reference points into the
        // document, because the caller's pointer was moved away above.
        cell.SetSeries(&doc, 0);
        return *doc.GetSeriesAt(0)->GetSeries();
    }

    static std::vector<CanvasOp> Texts(const RecordingCanvas& dc)
    {
        // Only single TextOut calls are returned. HasText therefore matches a whole string drawn
        // in one call, never text split over several calls.
        return dc.OpsOf(CanvasOp::Kind::TextOut);
    }
    static bool HasText(const RecordingCanvas& dc, const QString& text)
    {
        const auto ops = Texts(dc);
        return std::any_of(ops.begin(), ops.end(), [&](const CanvasOp& op) { return op.text == text; });
    }
    // The bars: rectangles in one of the four bar colours, left to right.
    static std::vector<CanvasOp> Bars(const RecordingCanvas& dc)
    {
        // Filtering by the four bar colours leaves out other rectangles, such as the hovered-row
        // frame of the value list. The order follows the draw order.
        std::vector<CanvasOp> bars;
        for (const CanvasOp& op : dc.OpsOf(CanvasOp::Kind::Rectangle))
            if (op.brush.color == CColorScheme::kBarInside || op.brush.color == CColorScheme::kBarOutside ||
                op.brush.color == CColorScheme::kBarInsideHover ||
                op.brush.color == CColorScheme::kBarOutsideHover)
                bars.push_back(op);
        return bars;
    }

    CVeskDoc doc;
    CGridCellSeries cell;
};

// Each case sets b's flag opposite to a's, so the expected signs hold only if the first record's
// flag alone picks the direction. With the flag at 1 the order rises (1 before 2); with 0 it
// falls. Equal values give 0 either way.
TEST(SeriesCellOrder, ComparesByNativeValueInTheFirstRecordsDirection)
{
    using V = CGridCellSeries::VALUEANDINDEX;
    struct Case
    {
        double a;
        double b;
        uint8_t ascending;
        int expected;
    } cases[] = {{1, 2, 1, -1}, {2, 1, 1, 1}, {3, 3, 1, 0}, {1, 2, 0, 1}, {2, 1, 0, -1}, {3, 3, 0, 0}};
    for (const Case& c : cases)
    {
        V a;
        a.nativeValue = c.a;
        a.ascending = c.ascending;
        V b;
        b.nativeValue = c.b;
        b.ascending = 1 - c.ascending; // only the first record's flag counts
        EXPECT_EQ(CGridCellSeries::CompareValueAndIndex(a, b), c.expected) << c.a << " " << c.b;
    }
}

TEST_F(SeriesCellTest, BarGraphColoursBarsByLimitsAndExplainsOutOfRangeValues)
{
    // Three readings lie inside the conversion; the fourth is raw 900, above 880. Limits of 40..60
    // leave only 50 HRC inside, which gives the expected colours outside, inside, outside,
    // outside.
    CMeasSeries1& series = AddSeries({30, 50, 70});
    series.AddReading(900.0f, 900.0f, 0, -1); // above the conversion's range
    ASSERT_TRUE(series.SetLimits(40.0f, 60.0f, -1));
    TestCanvas dc;

    // The arguments are x, y, width, height, the first reading, the largest count and a
    // measure-only flag. The returned height equals the height asked for.
    const Size size = cell.DrawBarGraph(dc, 0, 0, 800, 300, 0, 100, false);
    EXPECT_EQ(size.cy, 300);
    const int decimals = doc.GetSeriesDecimals(0, 0);

    EXPECT_TRUE(HasText(dc, QStringLiteral("Bar graph ")));
    EXPECT_TRUE(HasText(dc, QStringLiteral("[measurement order]")));
    const auto bars = Bars(dc);
    ASSERT_EQ(bars.size(), 4u);
    const Platform::ColorRef expected[] = {CColorScheme::kBarOutside, CColorScheme::kBarInside,
                                           CColorScheme::kBarOutside, CColorScheme::kBarOutside};
    for (size_t i = 0; i < bars.size(); ++i)
    {
        EXPECT_EQ(bars[i].brush.color, expected[i]) << i;
        EXPECT_EQ(bars[i].pen.color, expected[i]) << i;
        // Each bar is 24 wide and the next starts 26 further on, a 2-pixel gap. All bars share one
        // baseline.
        EXPECT_EQ(bars[i].rect.Width(), 24) << i;
        EXPECT_EQ(bars[i].rect.bottom, bars[0].rect.bottom);
        if (i > 0)
        {
            EXPECT_EQ(bars[i].rect.left - bars[i - 1].rect.left, 26);
        }
    }
    // Higher values, higher bars; the out-of-range one reaches the top of the range.
    EXPECT_LT(bars[1].rect.top, bars[0].rect.top);
    EXPECT_LT(bars[2].rect.top, bars[1].rect.top);
    EXPECT_LT(bars[3].rect.top, bars[2].rect.top);

    // Value labels centred over the bars; "--" for the value without conversion.
    const auto texts = Texts(dc);
    for (size_t i = 0; i < bars.size(); ++i)
    {
        // The first three labels are 30, 50 and 70 formatted with the series' decimals. The
        // unconvertible fourth reading is labelled "--".
        const QString label = i == 3 ? QStringLiteral("--") : FormatValue(30.0f + 20.0f * float(i), decimals);
        auto it = std::find_if(texts.begin(), texts.end(),
                               [&](const CanvasOp& op) {
                                   return op.text == label &&
                                          op.textAlign == (Platform::TA_CENTER | Platform::TA_BASELINE);
                               });
        ASSERT_NE(it, texts.end()) << label.toStdString();
        // The label sits centred over its bar, one pixel right of the integer midpoint and 3
        // pixels above the bar's top.
        EXPECT_EQ(it->points[0].x, (bars[i].rect.left + bars[i].rect.right) / 2 + 1);
        EXPECT_EQ(it->points[0].y, bars[i].rect.top - 3);
    }

    // The tolerance band spans 40..60 between the bars' heights for those values.
    const auto fills = dc.OpsOf(CanvasOp::Kind::FillRect);
    auto band = std::find_if(fills.begin(), fills.end(),
                             [](const CanvasOp& op) { return op.color == CColorScheme::kToleranceBand; });
    ASSERT_NE(band, fills.end());
    // Because 50 lies within 40..60, the band must contain the top of the second bar, whose height
    // shows 50.
    EXPECT_LT(band->rect.top, bars[1].rect.top);
    EXPECT_GT(band->rect.bottom, bars[1].rect.top);

    // Tooltips and hit areas carry the reading.
    Rect zone;
    QString title;
    QString text;
    // The probe point lies just inside the bar's lower-left corner. Tooltip titles count readings
    // from 1.
    ASSERT_TRUE(cell.GetTipZoneAt({bars[0].rect.left + 1, bars[0].rect.bottom - 2}, &zone, &title, &text));
    EXPECT_EQ(title, QStringLiteral("Measurement number 1"));
    EXPECT_EQ(text, FormatValue(30.0f, decimals) + QStringLiteral(" HRC\nDirection: ") +
                        doc.GetSeriesAt(0)->GetReadingDirectionText(0, false));
    ASSERT_TRUE(cell.GetTipZoneAt({bars[3].rect.left + 1, bars[3].rect.bottom - 2}, &zone, &title, &text));
    // The valid range is given in raw probe units, Probe(10)..Probe(80) = 320..880, followed by
    // the reading's own raw value.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Measurement out of range for converting to HRC scale.\r\n"
                                               "Valid range: 320 ... 880 ")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nThis measurement: 900 "))) << text.toStdString();
    int kind = -1;
    int item = -1;
    // A hit at the bar's top-left corner still counts, and the item is the zero-based reading
    // index, 2 for the third bar.
    ASSERT_TRUE(cell.GetHitAreas().HitTest({bars[2].rect.left, bars[2].rect.top}, &kind, &item));
    EXPECT_EQ(kind, SERIESHIT_BAR);
    EXPECT_EQ(item, 2);
}

TEST_F(SeriesCellTest, BarWidthShrinksWithTheRoom)
{
    // 400 readings allow every count in the table. The width column is what each case passes to
    // the draw.
    std::vector<float> values(400, 50.0f);
    AddSeries(values);
    struct Case
    {
        int count;
        int width;
        int barWidth;
    } cases[] = {{1, 800, 24}, {27, 800, 24}, {30, 800, 23}, {100, 800, 6}, {400, 800, 0}};
    for (const Case& c : cases)
    {
        TestCanvas dc;
        cell.DrawBarGraph(dc, 0, 0, c.width, 300, 0, c.count, false);
        const auto bars = Bars(dc);
        ASSERT_EQ(int(bars.size()), c.count);
        EXPECT_EQ(bars[0].rect.Width(), c.barWidth) << c.count;
        // The order link needs two bars to order.
        EXPECT_EQ(HasText(dc, QStringLiteral("[measurement order]")), c.count > 1);
    }
}

TEST_F(SeriesCellTest, ValueOrderSortsBarsAndRowsWithoutNumbersBelowTheBars)
{
    // The order is -1 until something sets it. The first bar-graph draw turns it into 0,
    // measurement order.
    AddSeries({50, 20, 70, 40});
    ASSERT_EQ(doc.GetSeriesValueOrder(0), -1);
    TestCanvas plain;
    cell.DrawBarGraph(plain, 0, 0, 800, 300, 0, 100, false);
    EXPECT_EQ(doc.GetSeriesValueOrder(0), 0) << "an unset order becomes measurement order";
    // Reading numbers below the bars, in measurement order only.
    EXPECT_TRUE(HasText(plain, QStringLiteral("1")));

    // A fresh cell, so that only this paint's areas are asked (a cell's own draw clears them).
    doc.SetSeriesValueOrder(0, 1);
    CGridCellSeries fresh;
    fresh.SetSeries(&doc, 0);
    TestCanvas dc;
    fresh.DrawBarGraph(dc, 0, 0, 800, 300, 0, 100, false);
    EXPECT_TRUE(HasText(dc, QStringLiteral("[ordered by value]")));
    const auto bars = Bars(dc);
    ASSERT_EQ(bars.size(), 4u);
    // Hit items are zero-based reading indices, not positions. Sorting 50, 20, 70, 40 rising puts
    // readings 1, 3, 0 and 2 at positions 0 to 3.
    const int readingOf[] = {1, 3, 0, 2}; // 20, 40, 50, 70
    for (size_t i = 0; i < bars.size(); ++i)
    {
        int item = -1;
        ASSERT_TRUE(
            fresh.GetHitAreas().HitTest({bars[i].rect.left, bars[i].rect.bottom - 1}, nullptr, &item));
        EXPECT_EQ(item, readingOf[i]);
        if (i > 0)
        {
            // Higher values draw higher bars, so the tops never move down from left to right in
            // value order.
            EXPECT_LE(bars[i].rect.top, bars[i - 1].rect.top);
        }
    }
    // Reading numbers below the bars are centred and top-aligned. No such text in value order
    // means the numbers are left out.
    for (const CanvasOp& op : Texts(dc))
        EXPECT_NE(op.textAlign, unsigned(Platform::TA_CENTER | Platform::TA_TOP)) << op.text.toStdString();

    TestCanvas list;
    // The value list follows the same order. The filter keeps right-aligned single characters
    // without a decimal point, which are the row numbers; values such as "50.0" are dropped. The
    // numbers are 1-based: 2, 4, 1, 3 for 20, 40, 50, 70.
    fresh.DrawValueList(list, 0, 0, 300, 0, 100, false);
    QStringList numbers;
    for (const CanvasOp& op : Texts(list))
        if (op.textAlign == Platform::TA_RIGHT && !op.text.contains(QLatin1Char('.')) && op.text.size() == 1)
            numbers << op.text;
    EXPECT_EQ(numbers, (QStringList{"2", "4", "1", "3"}));
}

TEST_F(SeriesCellTest, IndentationDepthsOrderByFallingDepth)
{
    // Depth to HV falls with the depth: ordered by value, the deepest indent comes first.
    auto series = SeriesFixture::NewSeries(SeriesFixture::kProbeVk, SeriesFixture::kHV, 2);
    // The expected order 3, 1, 2 has the depths 80, 50 and 20, a falling native value.
    // CompareValueAndIndex gives that when the first record's flag is 0, which here comes from
    // IsBenchProbe.
    for (float depth : {50.0f, 20.0f, 80.0f})
        series->AddReading(depth, depth, 31, -1);
    series->CommitNew();
    const auto sortedNumbers = [&]
    {
        std::vector<CGridCellSeries::VALUEANDINDEX> records;
        for (int i = 0; i < 3; ++i)
        {
            CGridCellSeries::VALUEANDINDEX r;
            r.nativeValue = series->GetNativeValue(i, 5);
            r.number = i + 1;
            r.ascending = series->GetProbeId().IsBenchProbe() ? 0 : 1;
            records.push_back(r);
        }
        std::sort(records.begin(), records.end(),
                  [](const auto& a, const auto& b)
                  { return CGridCellSeries::CompareValueAndIndex(a, b) < 0; });
        std::vector<int> numbers;
        for (const auto& r : records)
            numbers.push_back(r.number);
        return numbers;
    }();
    EXPECT_EQ(sortedNumbers, (std::vector<int>{3, 1, 2}));
}

TEST_F(SeriesCellTest, SecondBlockIsContinuedFromReading101)
{
    // With 150 readings, a draw from first index 100 with count 100 covers readings 101..150,
    // which makes 50 bars.
    AddSeries(std::vector<float>(150, 45.0f));
    TestCanvas dc;
    cell.DrawBarGraph(dc, 0, 0, 3000, 300, 100, 100, false);
    EXPECT_TRUE(HasText(dc, QStringLiteral("Bar graph (continued) ")));
    const auto bars = Bars(dc);
    ASSERT_EQ(bars.size(), 50u);
    Rect zone;
    QString title;
    QString text;
    ASSERT_TRUE(cell.GetTipZoneAt({bars[0].rect.left + 1, bars[0].rect.bottom - 1}, &zone, &title, &text));
    EXPECT_EQ(title, QStringLiteral("Measurement number 101"));

    TestCanvas list;
    cell.DrawValueList(list, 0, 0, 2000, 100, 100, false);
    EXPECT_TRUE(HasText(list, QStringLiteral("Measurements (continued) ")));
    // The value list's rows start at reading 101. "100" must not appear, which shows the earlier
    // block is not repeated.
    EXPECT_TRUE(HasText(list, QStringLiteral("101")));
    EXPECT_FALSE(HasText(list, QStringLiteral("100")));
}

// A reading without a value ("--") before the last one: the details list every reading
// that is not excluded, as the text export does, in either order.
TEST_F(SeriesCellTest, AReadingWithoutAValueCutsNoReadingOffTheDetails)
{
    CMeasSeries1& series = AddSeries({50, 60, 58});
    // The reading without a value is followed by a valid reading at 53 HRC. The test checks that
    // the "--" row does not end the lists early.
    series.AddReading(MEAS_NO_VALUE, MEAS_NO_VALUE, 0, -1);
    series.IncludeReading(3, 7); // true only for a reading with a value
    ASSERT_FALSE(series.IsReadingExcluded(3, 7));
    series.AddReading(Probe(53), Probe(53), 0, -1);
    ASSERT_EQ(series.GetCount(7), 5);
    for (const int order : {0, 1})
    {
        SCOPED_TRACE(order);
        doc.SetSeriesValueOrder(0, order);
        TestCanvas dc;
        // The whole cell is drawn once for each order.
        cell.Draw(&dc, 1, 1, {0, 0, 1100, 420}, false);
        // 53.0 is no statistic of the series: only its own row shows it. A bar for each
        // reading, the one without a value too.
        EXPECT_TRUE(HasText(dc, QStringLiteral("53.0")));
        EXPECT_TRUE(HasText(dc, QStringLiteral("--")));
        EXPECT_EQ(Bars(dc).size(), 5u);
        // The expected text is the same for both orders. ValuesText lists all five readings in
        // measurement order, with "--" for the empty one, whatever the display order is.
        EXPECT_EQ(cell.ValuesText(-1, false), QStringLiteral("50.0\n60.0\n58.0\n--\n53.0"));
    }
}

TEST_F(SeriesCellTest, MeasuringDrawsNothingAndGivesThePaintedSize)
{
    CMeasSeries1& series = AddSeries({30, 50, 70, 20, 60});
    // One excluded reading lets the sizes cover the undelete link and a list with a gap, in both
    // orders.
    series.ExcludeReading(1, 5);
    for (bool byValue : {false, true})
    {
        doc.SetSeriesValueOrder(0, byValue ? 1 : 0);
        CGridCellSeries fresh;
        fresh.SetSeries(&doc, 0);
        TestCanvas measured;
        // A true last argument only measures. The test expects no recorded ops and no hit areas
        // after all five panels measure.
        const Size g = fresh.DrawBarGraph(measured, 5, 7, 800, 300, 0, 100, true);
        const Size l = fresh.DrawValueList(measured, 5, 7, 300, 0, 100, true);
        const Size s = fresh.DrawStatistics(measured, 5, 7, true);
        const Size t = fresh.DrawSettings(measured, 5, 7, true);
        const Size m = fresh.DrawComment(measured, 5, 7, 300, true);
        EXPECT_TRUE(measured.Ops().empty());
        EXPECT_TRUE(fresh.GetHitAreas().IsEmpty());

        TestCanvas painted;
        // Each paint must report exactly the size its measuring pass gave, so a layout can be
        // planned from measured sizes alone.
        EXPECT_EQ(fresh.DrawBarGraph(painted, 5, 7, 800, 300, 0, 100, false), g);
        EXPECT_EQ(fresh.DrawValueList(painted, 5, 7, 300, 0, 100, false), l);
        EXPECT_EQ(fresh.DrawStatistics(painted, 5, 7, false), s);
        EXPECT_EQ(fresh.DrawSettings(painted, 5, 7, false), t);
        EXPECT_EQ(fresh.DrawComment(painted, 5, 7, 300, false), m);
        EXPECT_FALSE(painted.Ops().empty());
    }
}

TEST_F(SeriesCellTest, ValueListFlowsIntoColumnsAndMarksTheHoveredRow)
{
    // 300 readings, then one excluded and one added, gives the list an excluded reading, so the
    // "[Undelete]" link shows. The draw asks for up to 300 rows.
    CMeasSeries1& series = AddSeries(std::vector<float>(300, 45.0f));
    series.ExcludeReading(299, 5);
    series.AddReading(Probe(45), Probe(45), 0, -1);
    cell.SetHoveredReading(4);
    TestCanvas dc;
    const Size size = cell.DrawValueList(dc, 0, 0, 300, 0, 300, false);

    // Recording canvas: 6 pixels a character, 12 a line. Title at (10, 10) with the
    // undelete link after it; rows from 10 + 14 = 24, 12 high, while row bottom + 10 <= 300.
    EXPECT_TRUE(HasText(dc, QStringLiteral("Measurements ")));
    EXPECT_TRUE(HasText(dc, QStringLiteral("[Undelete]")));
    // This is the number column's width. The value column's width, vw, is the wider of "80"
    // formatted with the series' decimals and the below-range text, at 6 pixels a character.
    const int nw = 24;
    const int decimals = doc.GetSeriesDecimals(0, 0);
    const int vw = 6 * int(std::max(QString::number(80.0, 'f', decimals).size(),
                                    FormatValue(MEAS_BELOW_RANGE, decimals).size()));
    // (300 - 10 - 24) / 12 = 22 rows fit in a column, and 300 rows then need (300 + 21) / 22 = 14
    // columns.
    const int rowsPerColumn = (300 - 10 - 24) / 12;
    const int columns = (300 + rowsPerColumn - 1) / rowsPerColumn;
    // Each row draws its number, then its value.
    std::vector<int> numberX;
    // Rows draw their number and then their value, both right-aligned, so the toggle pairs them.
    // Only a column's first number has y = 24.
    bool number = true;
    for (const CanvasOp& op : Texts(dc))
    {
        if (op.textAlign != Platform::TA_RIGHT)
            continue;
        if (number && op.points[0].y == 24)
            numberX.push_back(op.points[0].x);
        number = !number;
    }
    ASSERT_EQ(int(numberX.size()), columns);
    for (size_t i = 1; i < numberX.size(); ++i)
        EXPECT_EQ(numberX[i] - numberX[i - 1], 24 + vw + nw);
    // The height comes from the rows, not the 300 asked for: 24 + 22 * 12 + 10 = 298.
    EXPECT_EQ(size.cy, 24 + rowsPerColumn * 12 + 10);

    const auto rects = dc.OpsOf(CanvasOp::Kind::Rectangle);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].brush.color, CColorScheme::kRowHoverFill);
    EXPECT_EQ(rects[0].pen.color, CColorScheme::kRowHoverFrame);
    // The hovered reading 4 is the fifth row, so its band runs from 24 + 48 = 72 to 84. It reaches
    // 8 pixels left of the list and 12 past the value column.
    EXPECT_EQ(rects[0].rect, (Rect{10 - 8, 24 + 4 * 12, 10 + nw + 2 + vw + 12, 24 + 5 * 12}));
    int kind = -1;
    int item = -1;
    // A point inside that row's band hits the value area with the zero-based index 4. The title
    // line at (12, 12) hits the list title.
    ASSERT_TRUE(cell.GetHitAreas().HitTest({20, 24 + 4 * 12 + 5}, &kind, &item));
    EXPECT_EQ(kind, SERIESHIT_VALUE);
    EXPECT_EQ(item, 4);
    ASSERT_TRUE(cell.GetHitAreas().HitTest({12, 12}, &kind, &item));
    EXPECT_EQ(kind, SERIESHIT_LISTTITLE);
}

TEST(SeriesCellWords, CutsTheCommentIntoWords)
{
    struct Case
    {
        QString text;
        QStringList words;
    } cases[] = {
        {QStringLiteral("ab cd"), {"ab", " ", "cd"}},
        {QStringLiteral("a. b"), {"a", ".", " ", "b"}},
        {QStringLiteral("x\r\ny"), {"x", "\n", "y"}},
        {QStringLiteral("\r\r"), {}},
        {QStringLiteral(" "), {" "}},
    };
    for (const Case& c : cases)
    {
        QStringList words;
        int pos = 0;
        // NextWord moves pos on by reference, and an empty word ends the loop. The cases show that
        // spaces and punctuation each come alone, that CR LF becomes one "\n", and that lone CRs
        // yield nothing.
        for (QString w = CGridCellSeries::NextWord(c.text, pos); !w.isEmpty();
             w = CGridCellSeries::NextWord(c.text, pos))
            words << w;
        EXPECT_EQ(words, c.words) << c.text.toStdString();
    }
}

TEST_F(SeriesCellTest, CommentWordsWrapAndALongWordIsBrokenCompletely)
{
    // One reading is enough, since only the comment panel is drawn.
    AddSeries({50});
    doc.SetSeriesComment(0, QStringLiteral("aaaa bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb c"));
    TestCanvas dc;
    // 100 wide: 80 for text, 13 characters of 6 pixels.
    const Size size = cell.DrawComment(dc, 0, 0, 100, false);
    // Texts of all comment lines are joined. The equality below shows the wrap neither drops nor
    // repeats a character.
    QString drawn;
    std::vector<int> lineTops;
    for (const CanvasOp& op : Texts(dc))
    {
        if (op.text == QStringLiteral("Comment"))
            continue;
        drawn += op.text;
        EXPECT_EQ(op.textColor, CColorScheme::kLink);
        // Every piece must end within the 80-pixel text area that starts at x = 10.
        EXPECT_LE(op.points[0].x + 6 * op.text.size(), 10 + 80);
        if (lineTops.empty() || lineTops.back() != op.points[0].y)
            lineTops.push_back(op.points[0].y);
    }
    EXPECT_EQ(drawn, QStringLiteral("aaaa bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb c"));
    // "aaaa " and 8 b's; 13 b's; the last 9 b's, " " and "c".
    EXPECT_EQ(lineTops, (std::vector<int>{24, 36, 48}));
    // Three 12-pixel lines from y = 24, plus a 10-pixel margin below, make a height of 70.
    EXPECT_EQ(size, (Size{100, 20 + 14 + 24 + 12}));
    int item = -1;
    // A point on the first comment line hits the comment link.
    ASSERT_TRUE(cell.GetHitAreas().HitTest({12, 26}, nullptr, &item));
    EXPECT_EQ(item, LINK_COMMENT);

    doc.SetSeriesComment(0, QString());
    TestCanvas empty;
    // An empty comment shows only an "[Add]" link.
    cell.DrawComment(empty, 0, 0, 300, false);
    EXPECT_TRUE(HasText(empty, QStringLiteral("[Add]")));
}

TEST_F(SeriesCellTest, SettingsOfferRestoreOnlyAfterAChange)
{
    // The series starts unchanged, so the restore link must be missing.
    CMeasSeries1& series = AddSeries({50});
    TestCanvas before;
    cell.DrawSettings(before, 0, 0, false);
    EXPECT_FALSE(HasText(before, QStringLiteral("[restore original settings]")));
    EXPECT_TRUE(HasText(before, QStringLiteral("off")));
    EXPECT_FALSE(HasText(before, QStringLiteral("Unit"))) << "rebound probes have no unit row";

    // Setting limits is a change that IsUnchanged(true) reports, and the next draw shows the
    // restore link.
    ASSERT_TRUE(series.SetLimits(40.0f, 60.0f, -1));
    ASSERT_FALSE(series.IsUnchanged(true));
    TestCanvas after;
    cell.DrawSettings(after, 0, 0, false);
    EXPECT_TRUE(HasText(after, QStringLiteral("[restore original settings]")));
    const QString upperText = FormatValue(60.0f, doc.GetSeriesDecimals(0, 0)) + QStringLiteral(" HRC");
    int item = -1;
    const auto texts = Texts(after);
    auto upper =
        std::find_if(texts.begin(), texts.end(), [&](const CanvasOp& op) { return op.text == upperText; });
    ASSERT_NE(upper, texts.end());
    // The point just inside where the upper-limit text starts must hit its link.
    ASSERT_TRUE(cell.GetHitAreas().HitTest({upper->points[0].x + 1, upper->points[0].y + 1}, nullptr, &item));
    EXPECT_EQ(item, LINK_UPPER_LIMIT);
}

TEST_F(SeriesCellTest, LayoutFollowsWidthAndReadingCount)
{
    // 20 readings give one block whose panels can be laid out several ways.
    AddSeries(std::vector<float>(20, 45.0f));
    int previous = 0;
    // Narrower widths must never choose an earlier layout number, and the full height stays above
    // 300.
    for (int width : {3000, 1200, 1000, 900, 800, 400})
    {
        TestCanvas dc;
        ASSERT_TRUE(cell.Draw(&dc, 1, 1, {0, 0, width, 1500}, false));
        EXPECT_GE(cell.GetLayout(), previous) << width;
        previous = cell.GetLayout();
        EXPECT_GT(cell.GetFullHeight(), 300);
    }
    EXPECT_EQ(previous >= 2, true);
    TestCanvas wide;
    // Widening again returns to layout 1, so the layout is chosen anew on each draw.
    cell.Draw(&wide, 1, 1, {0, 0, 3000, 1500}, false);
    EXPECT_EQ(cell.GetLayout(), 1);
}

TEST_F(SeriesCellTest, LongSeriesAreShownInBlocksOfAHundred)
{
    // 101 readings need a second block of one reading. At 1200 wide this gives layout 6, with a
    // continued bar graph and a continued value list.
    AddSeries(std::vector<float>(101, 45.0f));
    TestCanvas dc;
    ASSERT_TRUE(cell.Draw(&dc, 1, 1, {0, 0, 1200, 4000}, false));
    EXPECT_EQ(cell.GetLayout(), 6);
    EXPECT_TRUE(HasText(dc, QStringLiteral("Bar graph ")));
    EXPECT_TRUE(HasText(dc, QStringLiteral("Bar graph (continued) ")));
    EXPECT_TRUE(HasText(dc, QStringLiteral("Measurements (continued) ")));
    EXPECT_EQ(Bars(dc).size(), 101u);
    const int full = cell.GetFullHeight();

    // Blocks outside the clip box are skipped by their height alone.
    TestCanvas clipped;
    // The clip keeps only the top 100 pixels. No bar is drawn, yet the full height is unchanged,
    // because skipped blocks still add their heights.
    const Rect top{0, 0, 1200, 100};
    clipped.SelectClipRect(&top);
    cell.Draw(&clipped, 1, 1, {0, 0, 1200, 4000}, false);
    EXPECT_TRUE(Bars(clipped).empty());
    EXPECT_EQ(cell.GetFullHeight(), full);
}

TEST_F(SeriesCellTest, SeriesOpenForMeasuringIsMarked)
{
    // This series is never committed, so it stays open for measuring.
    auto series = SeriesFixture::NewSeries(SeriesFixture::kProbeD, SeriesFixture::kHRC);
    series->AddReading(Probe(50), Probe(50), 0, -1);
    ShowSeries(doc, cell, std::move(series));

    TestCanvas dc;
    cell.Draw(&dc, 1, 1, {0, 0, 1000, 600}, false);
    const auto fills = dc.OpsOf(CanvasOp::Kind::FillRect);
    ASSERT_FALSE(fills.empty());
    // The first fill covers the whole cell rectangle in the open-series colour, beneath everything
    // else.
    EXPECT_EQ(fills[0].color, CColorScheme::kOpenSeriesBack);
    EXPECT_EQ(fills[0].rect, (Rect{0, 0, 1000, 600}));
    // The mark's position uses the full height, which the first draw has already established.
    const int previousFull = cell.GetFullHeight();
    TestCanvas again;
    cell.Draw(&again, 1, 1, {0, 0, 1000, 600}, false);
    const auto texts = Texts(again);
    auto mark =
        std::find_if(texts.begin(), texts.end(),
                     [](const CanvasOp& op) { return op.text == QStringLiteral("opened for measuring"); });
    ASSERT_NE(mark, texts.end());
    EXPECT_EQ(mark->textColor, CColorScheme::kOpenSeriesText);
    // The mark is centred at x = 500, half of 1000, and sits 8 pixels above the full height in a
    // large font.
    EXPECT_EQ(mark->points[0], (Platform::Point{500, previousFull - 8}));
    EXPECT_EQ(mark->font.height, -55);
    EXPECT_EQ(mark->textAlign, unsigned(Platform::TA_CENTER | Platform::TA_BOTTOM));
}

TEST(SeriesCellAnimation, OpensAndClosesInSteps)
{
    CGridCellSeries cell;
    // A non-immediate expand starts the animation at height 2 and lets each step move toward the
    // height passed to AnimationStep.
    cell.Expand(false);
    EXPECT_EQ(cell.GetAnimatedHeight(), 2);
    std::vector<int> heights;
    while (!cell.IsExpanded())
    {
        cell.AnimationStep(500);
        heights.push_back(cell.GetAnimatedHeight());
        ASSERT_LT(heights.size(), 200u);
    }
    // The opening steps shrink as the height nears 500: 26, 25 and 24 pixels.
    EXPECT_EQ(std::vector<int>(heights.begin(), heights.begin() + 3), (std::vector<int>{28, 53, 77}));
    EXPECT_EQ(heights.back(), 500);

    cell.Collapse(false);
    heights.clear();
    do
    {
        cell.AnimationStep(500);
        heights.push_back(cell.GetAnimatedHeight());
        ASSERT_LT(heights.size(), 200u);
    } while (cell.GetAnimatedHeight() != 0);
    // The closing steps fit height / 20 + 3: 500 gives 28, so 472 follows; 472 gives 26, so 446;
    // 446 gives 25, so 421. The grid test expects the same first step.
    EXPECT_EQ(std::vector<int>(heights.begin(), heights.begin() + 3), (std::vector<int>{472, 446, 421}));
    EXPECT_FALSE(cell.IsExpanded());

    // Open without animation, then a changed content height is followed at once.
    cell.Expand(false);
    // An immediate collapse drops the height to 0 in one call, without steps.
    cell.Collapse(true);
    EXPECT_EQ(cell.GetAnimatedHeight(), 0);
}

} // namespace

namespace
{
int CountColour(const QImage& image, Platform::ColorRef colour)
{
    // Only the RGB bits are compared, because pixel() carries an alpha byte as well.
    const QRgb wanted = qRgb(Platform::RValue(colour), Platform::GValue(colour), Platform::BValue(colour));
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF);
    return count;
}

QImage White(int width, int height)
{
    // The image is filled white in RGB32, so untouched pixels read 0xFFFFFF, which the ink scan
    // below relies on.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

TEST_F(SeriesCellTest, RendersGraphListAndCellWithLimits)
{
    // Seven of the ten readings lie in 40..60, and hovered reading 2 (52) uses the hover colour.
    // That leaves six plain inside bars for the first threshold. The four outside bars are 30, 61,
    // 39 and raw 900.
    CMeasSeries1& series = AddSeries({30, 48, 52, 56, 61, 44, 39, 50, 53, 47});
    series.AddReading(900.0f, 900.0f, 0, -1);
    ASSERT_TRUE(series.SetLimits(40.0f, 60.0f, -1));
    doc.SetSeriesComment(0, QStringLiteral("Weld seam, north side.\nSecond line of the comment."));
    cell.SetHoveredReading(2);

    QImage graph = White(420, 300);
    {
        Platform::ImageCanvas dc(graph);
        dc.SelectFont(TestFont());
        // Transparent text background keeps label cells from painting over the bar colours being
        // counted.
        dc.SetBkMode(Platform::TRANSPARENT);
        cell.DrawBarGraph(dc, 0, 0, 420, 300, 0, 100, false);
    }
    SaveRendering(graph, QStringLiteral("series_bargraph"));
    // The bars are 24 wide; only the edges and labels cover a few of their pixels.
    EXPECT_GT(CountColour(graph, CColorScheme::kBarInside), 6 * 20 * 40);
    EXPECT_GT(CountColour(graph, CColorScheme::kBarOutside), 4 * 20 * 20);
    EXPECT_GT(CountColour(graph, CColorScheme::kBarInsideHover), 20 * 40);
    EXPECT_GT(CountColour(graph, CColorScheme::kToleranceBand), 1000);

    QImage list = White(300, 300);
    {
        Platform::ImageCanvas dc(list);
        dc.SelectFont(TestFont());
        dc.SetBkMode(Platform::TRANSPARENT);
        cell.DrawValueList(dc, 0, 0, 300, 0, 100, false);
    }
    SaveRendering(list, QStringLiteral("series_valuelist"));
    EXPECT_GT(CountColour(list, CColorScheme::kRowHoverFill), 100);

    QImage whole = White(1100, 420);
    {
        Platform::ImageCanvas dc(whole);
        dc.SelectFont(TestFont());
        // The whole cell is drawn without setting the background mode. Only the bar and link
        // colours are counted there.
        cell.Draw(&dc, 1, 1, {0, 0, 1100, 420}, false);
    }
    SaveRendering(whole, QStringLiteral("series_cell"));
    EXPECT_GT(CountColour(whole, CColorScheme::kBarInside), 6 * 20 * 40);
    EXPECT_GT(CountColour(whole, CColorScheme::kLink), 100);
}
} // namespace

namespace
{
TEST_F(SeriesCellTest, RowHeightFollowsTheCellInAGrid)
{
    AddSeries({30, 50, 70});
    QWidget parent;
    auto* grid = new CGridCtrl(2, 2, 0, 0);
    // Column 1 is made 1000 wide, wide enough for the cell's panels, so the row height is the only
    // thing left to follow.
    ASSERT_TRUE(grid->Create(QRect(0, 0, 1200, 600), &parent, 5));
    grid->SetColumnWidth(1, 1000);
    ASSERT_TRUE(grid->SetCellType(1, 1, &CGridCellSeries::CreateObject));
    auto* series = dynamic_cast<CGridCellSeries*>(grid->GetCell(1, 1));
    ASSERT_NE(series, nullptr);
    series->SetSeries(&doc, 0);

    // Opened at once: measured off screen, nothing registered by the measuring pass.
    series->Expand(true);
    EXPECT_TRUE(series->IsExpanded());
    const int full = series->GetFullHeight();
    EXPECT_GT(full, 300);
    EXPECT_EQ(grid->GetRowHeight(1), full);
    EXPECT_TRUE(series->GetHitAreas().IsEmpty());

    // Closing: each paint takes a step, the post-draw call gives it to the row.
    series->Collapse(false);
    TestCanvas dc;
    // With a closing animation running, the paint registers hit areas and takes one step.
    series->Draw(&dc, 1, 1, {0, 0, 1000, full}, false);
    EXPECT_FALSE(series->GetHitAreas().IsEmpty());
    // OnPostDraw returns true and passes the new height to the row: the full height less one step
    // of full / 20 + 3.
    EXPECT_TRUE(series->OnPostDraw());
    EXPECT_EQ(grid->GetRowHeight(1), full - (full / 20 + 3));

    series->Collapse(true);
    EXPECT_EQ(grid->GetRowHeight(1), 0);
    EXPECT_FALSE(series->IsExpanded());
}
} // namespace

namespace
{
TEST_F(SeriesCellTest, IndentationSeriesShowsDepthRowsAndBoundsOutOfRangeBars)
{
    auto owned = SeriesFixture::NewSeries(SeriesFixture::kProbeVk, SeriesFixture::kHV, 2);
    // 5 um lies outside the conversion's depth range 10..100 um.
    for (float depth : {50.0f, 20.0f, 5.0f, 80.0f})
        owned->AddReading(depth, depth, 31, -1);
    owned->CommitNew();
    ShowSeries(doc, cell, std::move(owned));

    TestCanvas settings;
    // Indentation series show diameter correction and unit rows but no direction row, the opposite
    // of the rebound series in the settings test.
    cell.DrawSettings(settings, 0, 0, false);
    EXPECT_TRUE(HasText(settings, QStringLiteral("Diameter correction")));
    EXPECT_TRUE(HasText(settings, QStringLiteral("Unit")));
    EXPECT_FALSE(HasText(settings, QStringLiteral("Direction")));

    TestCanvas dc;
    cell.DrawBarGraph(dc, 0, 0, 800, 300, 0, 100, false);
    const auto bars = Bars(dc);
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_TRUE(HasText(dc, QStringLiteral("--")));
    // 50 um = 600 HV, 20 um = 840 HV: the shallower indent is the harder reading. The
    // out-of-range bar ends at an end of the axis, inside the plot.
    EXPECT_LT(bars[1].rect.top, bars[0].rect.top);
    // The out-of-range bar ends inside the plot, within one graph height of the second bar's top.
    EXPECT_GE(bars[2].rect.top, bars[1].rect.top - 300);
    EXPECT_LE(bars[2].rect.top, bars[2].rect.bottom);
    Rect zone;
    QString title;
    QString text;
    ASSERT_TRUE(cell.GetTipZoneAt({bars[2].rect.left + 1, bars[2].rect.bottom - 1}, &zone, &title, &text));
    // The tooltip of an indentation reading carries its diameter correction.
    EXPECT_TRUE(text.contains(QStringLiteral("\nDiameter correction: "))) << text.toStdString();

    QImage image(1100, 450, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        Platform::ImageCanvas canvas(image);
        canvas.SelectFont(TestFont());
        cell.Draw(&canvas, 1, 1, {0, 0, 1100, 450}, false);
    }
    SaveRendering(image, QStringLiteral("series_cell_indentation"));
}
} // namespace

namespace
{
// The rightmost pixel a recorded draw put ink on (texts by the canvas's fixed widths).
int RightmostInk(const RecordingCanvas& dc)
{
    // Text is measured at the recording canvas's 6 pixels a character. For centred text, x is the
    // middle; for right-aligned text, x is the right edge.
    int right = 0;
    for (const CanvasOp& op : dc.Ops())
    {
        switch (op.kind)
        {
        case CanvasOp::Kind::TextOut:
        {
            const int w = 6 * int(op.text.size());
            const int x = op.points.at(0).x;
            // The centre test needs all of TA_CENTER's bits and comes before the TA_RIGHT test, so
            // centred text is taken as centred whatever bits the two flags share.
            if ((op.textAlign & Platform::TA_CENTER) == Platform::TA_CENTER)
                right = std::max(right, x + (w + 1) / 2);
            else if (op.textAlign & Platform::TA_RIGHT)
                right = std::max(right, x);
            else
                right = std::max(right, x + w);
            break;
        }
        case CanvasOp::Kind::Rectangle:
        case CanvasOp::Kind::FillRect:
        case CanvasOp::Kind::FrameRect:
            right = std::max(right, op.rect.right);
            break;
        // Lines and other point-based ops count by their furthest point.
        default:
            for (const Platform::Point& p : op.points)
                right = std::max(right, p.x);
        }
    }
    return right;
}

// Nothing of the details is cut at the cell's right edge, however narrow its columns: the
// panels move below each other, and a cell narrower than the narrowest arrangement says
// how wide it needs to be.
TEST_F(SeriesCellTest, NothingIsCutOffAtTheRightAtAnyWidth)
{
    // Each count gets its own document and cell, which shadow the fixture's, so no state carries
    // over between series.
    for (int count : {3, 20, 100, 150})
    {
        std::vector<float> values;
        for (int i = 0; i < count; ++i)
            values.push_back(20.0f + float(i % 60));
        CVeskDoc doc;
        CGridCellSeries cell;
        CMeasSeries1& series = AddSeriesTo(doc, cell, values);
        ASSERT_TRUE(series.SetLimits(30.0f, 70.0f, -1));
        doc.SetSeriesComment(0, QStringLiteral("Weld seam, north side, measured twice after the repair."));
        for (int width : {1600, 1200, 1000, 900, 800, 700, 600, 500, 420, 300, 150})
        {
            SCOPED_TRACE(testing::Message() << count << " readings, " << width << " wide");
            TestCanvas dc;
            // The 9000 height leaves every layout room to draw in full, so only the width
            // constrains it.
            ASSERT_TRUE(cell.Draw(&dc, 1, 1, {0, 0, width, 9000}, false));
            const int needed = cell.GetNeededWidth();
            if (width >= 420)
            {
                // From 420 pixels up, some arrangement must fit. Narrower cells may report a
                // larger needed width instead.
                EXPECT_LE(needed, width) << "layout " << cell.GetLayout();
            }
            if (needed <= width)
            {
                EXPECT_LE(RightmostInk(dc), width) << "layout " << cell.GetLayout();
                continue;
            }
            // When the cell is too narrow, a redraw at the width it asked for must fit inside that
            // width.
            TestCanvas wider;
            ASSERT_TRUE(cell.Draw(&wider, 1, 1, {0, 0, needed, 9000}, false));
            EXPECT_LE(RightmostInk(wider), needed);
        }
    }
}
} // namespace

namespace
{
// The same with the real font, drawn: no pixel right of the cell, for a rebound series and
// an indentation series whose values and axis labels are wider.
TEST_F(SeriesCellTest, RenderedDetailsStayInsideTheCell)
{
    std::vector<float> hrc;
    for (int i = 0; i < 100; ++i)
        hrc.push_back(20.0f + float(i % 60));
    CVeskDoc rebound;
    CGridCellSeries reboundCell;
    AddSeriesTo(rebound, reboundCell, hrc);

    CVeskDoc indentation;
    CGridCellSeries indentationCell;
    {
        auto owned = SeriesFixture::NewSeries(SeriesFixture::kProbeVk, SeriesFixture::kHV, 2);
        for (int i = 0; i < 100; ++i)
            owned->AddReading(float(11 + i % 80), float(11 + i % 80), 31, -1);
        owned->CommitNew();
        ShowSeries(indentation, indentationCell, std::move(owned));
    }
    for (CGridCellSeries* cell : {&reboundCell, &indentationCell})
        for (int width : {1000, 800, 640, 480})
        {
            SCOPED_TRACE(testing::Message() << (cell == &reboundCell ? "rebound " : "indentation ") << width);
            // The image is 200 pixels wider than the cell, so any ink past the cell's width lands
            // in the scanned strip.
            QImage image = White(width + 200, 1800);
            {
                Platform::ImageCanvas dc(image);
                dc.SelectFont(TestFont());
                ASSERT_TRUE(cell->Draw(&dc, 1, 1, {0, 0, width, 1800}, false));
            }
            ASSERT_LE(cell->GetNeededWidth(), width);
            int inkRight = 0;
            // Columns from width + 1 to the image's edge are scanned for any non-white pixel.
            for (int y = 0; y < image.height(); ++y)
                for (int x = width + 1; x < image.width(); ++x)
                    if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                        inkRight = std::max(inkRight, x);
            EXPECT_EQ(inkRight, 0) << "layout " << cell->GetLayout();
        }
}
} // namespace

namespace
{
// In a grid, a cell whose columns were narrowed below what its panels need gets the room
// from the last column of its span: when it opens (measured) and when it is painted.
TEST_F(SeriesCellTest, ASpanTooNarrowForThePanelsWidensItsLastColumn)
{
    AddSeries({30, 50, 70});
    doc.SetSeriesComment(0, QStringLiteral("Weld seam, north side."));
    QWidget parent;
    // Four 40-pixel columns, with columns 1..3 merged on row 1, give a span far narrower than the
    // panels need.
    auto* grid = new CGridCtrl(2, 4, 0, 0);
    ASSERT_TRUE(grid->Create(QRect(0, 0, 1200, 600), &parent, 5));
    for (int col = 0; col < 4; ++col)
        grid->SetColumnWidth(col, 40);
    ASSERT_TRUE(grid->SetCellType(1, 1, &CGridCellSeries::CreateObject));
    ASSERT_TRUE(grid->MergeColumns(1, 1, 3));
    auto* series = dynamic_cast<CGridCellSeries*>(grid->GetCell(1, 1));
    ASSERT_NE(series, nullptr);
    series->SetSeries(&doc, 0);
    // GetColumnWidth(1, 1) gives the width of the merged cell's span, less 1 here.
    auto span = [&] { return grid->GetColumnWidth(1, 1) - 1; };

    // An immediate expand measures the cell and widens the span to the needed width. Columns 1 and
    // 2 keep 40, so all the extra width goes to column 3.
    series->Expand(true);
    const int needed = series->GetNeededWidth();
    EXPECT_GT(needed, 120);
    EXPECT_EQ(span(), needed);
    EXPECT_EQ(grid->GetColumnWidth(1), 40);
    EXPECT_EQ(grid->GetColumnWidth(2), 40);
    EXPECT_EQ(grid->GetRowHeight(1), series->GetFullHeight());

    // Narrowed again and painted: the paint is followed by the widening.
    grid->SetColumnWidth(3, 40);
    TestCanvas dc;
    // After column 3 is narrowed, a paint records the needed width. The widening happens only in
    // OnPostDraw, which returns true.
    series->Draw(&dc, 1, 1, {0, 0, span(), 2000}, false);
    const int painted = series->GetNeededWidth();
    EXPECT_GT(painted, 120);
    EXPECT_TRUE(series->OnPostDraw());
    EXPECT_EQ(span(), painted);

    // Room enough: nothing changes.
    grid->SetColumnWidth(3, 2000);
    series->Draw(&dc, 1, 1, {0, 0, span(), 2000}, false);
    EXPECT_LE(series->GetNeededWidth(), span());
    // With column 3 at 2000 the span already fits, so OnPostDraw leaves the column width
    // unchanged.
    series->OnPostDraw();
    EXPECT_EQ(grid->GetColumnWidth(3), 2000);
}
} // namespace
