// The series cell: layout of its panels, the statistics, settings and comment panels, and
// the height animation of its row. The bar graph and the value list are in
// GridCellSeriesValues.cpp.
#include "seriesview/GridCellSeries.h"

#include "document/ValueText.h"
#include "document/VeskDoc.h"
#include "grid/GridCtrl.h"
#include "measurement/MeasSeries1.h"
#include "measurement/MeasSeriesWrapper.h"
#include "measurement/ScaleCodes.h"
#include "measurement/SeriesSettings.h"
#include "platform/gui/PainterCanvas.h"
#include "platform/gui/SystemLook.h"
#include "seriesview/ColorScheme.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

using Platform::Canvas;
using Platform::Font;
using Platform::LogFont;
using Platform::Rect;
using Platform::Size;

namespace
{
// Readings up to this count are shown in one graph and one list; longer series in blocks
// of this many.
constexpr int kBlock = 100;
constexpr int kGraphHeight = 300;
constexpr int kBlockListHeight = 200;
// The layout of every panel one below the other, for a cell too narrow for the others.
constexpr int kStackedLayout = 7;
// Narrower than this, the comment of a long series goes below its statistics and settings.
constexpr int kMinCommentWidth = 100;

bool IsWordEnd(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('.') || c == QLatin1Char('\n');
}
} // namespace

CGridCellSeries::CGridCellSeries() : m_linkColor(CColorScheme::kLink)
{
}

CGridCellSeries::~CGridCellSeries() = default;

std::unique_ptr<CGridCellBase> CGridCellSeries::CreateObject()
{
    return std::make_unique<CGridCellSeries>();
}

void CGridCellSeries::SetSeries(CVeskDoc* document, int index)
{
    if (document != m_document || index != m_seriesIndex)
        m_cachedFullHeight = -1;
    m_document = document;
    m_seriesIndex = index;
}

void CGridCellSeries::ResetView()
{
    m_animatedHeight = 0;
    m_expanded = false;
    m_collapsing = false;
    m_expanding = false;
    m_regrowing = false;
    m_cachedFullHeight = -1;
    m_cachedWidth = -1;
    m_commentWidth = 0;
    m_hoveredLink = 0;
    m_hoveredReading = -1;
    m_hitAreas.RemoveAll();
}

CMeasSeriesWrapper* CGridCellSeries::Entry() const
{
    if (!m_document || m_seriesIndex < 0 || m_seriesIndex >= m_document->GetSeriesCount())
        return nullptr;
    CMeasSeriesWrapper* entry = m_document->GetSeriesAt(m_seriesIndex);
    const intptr_t own = GetData();
    return own == 0 || own == reinterpret_cast<intptr_t>(entry) ? entry : nullptr;
}

CMeasSeries1* CGridCellSeries::Series() const
{
    CMeasSeriesWrapper* entry = Entry();
    return entry ? entry->GetSeries() : nullptr;
}

int CGridCellSeries::ShownReadingCount()
{
    return ShownReadingCount(Series());
}

int CGridCellSeries::ShownReadingCount(CMeasSeries1* series)
{
    // Not the series' count of readings with a value: a reading without one ("--") among
    // them would cut the last reading off the list.
    int count = 0;
    if (series)
        series->ForEachIncludedValue([&count](float) { ++count; });
    return count;
}

CGridCellSeries::Fonts& CGridCellSeries::SharedFonts(Canvas& dc)
{
    static std::optional<Fonts> fonts;
    if (!fonts)
    {
        const LogFont base = dc.GetFont().GetLogFont();
        LogFont underline = base;
        underline.underline = true;
        LogFont bold = base;
        bold.weight = 800;
        LogFont boldUnderline = bold;
        boldUnderline.underline = true;
        LogFont huge = base;
        huge.height = -55;
        huge.weight = 800;
        fonts = Fonts{Font(base), Font(underline), Font(bold), Font(boldUnderline), Font(huge)};
    }
    return *fonts;
}

bool CGridCellSeries::Draw(Canvas* dc, int row, int col, Rect rect, bool, bool plain)
{
    // The grid tells a cell that left the view so: an opening or closing it showed ends
    // at once (it goes on only while painted, and would wait half done out of sight).
    if (!dc)
    {
        // A row that has no height yet (about to open) has not left the view.
        CGridCtrl* grid = GetGrid();
        if (!grid || !grid->IsCellOnScreen(GetRow(), GetColumn()))
            FinishAnimation();
        return false;
    }
    if (m_seriesIndex == -1 || rect.Height() <= 0)
        return false;
    CMeasSeriesWrapper* entry = Entry();
    CMeasSeries1* series = Series();
    if (!entry || !series)
        return false;

    dc->SaveDC();
    const Platform::Point origin = dc->GetWindowOrg();
    dc->SetWindowOrg({origin.x - rect.left, origin.y - rect.top});
    if (m_reallyPaint)
    {
        ClearTipZones();
        m_hitAreas.RemoveAll();
    }
    const int width = std::max(rect.Width(), 1);

    m_imperial = series->IsImperial();
    m_showMils = m_imperial && IsDepthScale(series->GetProbeId().code);
    const bool printing = dc->IsPrinting();
    const bool openForMeasuring = series->IsNew();
    if (m_reallyPaint && !printing)
        dc->FillSolidRect({0, 0, width, rect.Height()},
                          openForMeasuring ? CColorScheme::kOpenSeriesBack : GetBackClr());

    dc->SetBkMode(Platform::TRANSPARENT);
    if (const Font* font = GetFontObject())
        dc->SelectFont(*font);
    const Fonts& fonts = SharedFonts(*dc);
    dc->SelectFont(fonts.normal);

    // A pass that only measures (for the height of a row about to open) draws nothing.
    const bool measureOnly = !m_reallyPaint;
    const int n = ShownReadingCount();
    m_layout = n > kBlock ? 6 : 1;

    const Size s = DrawStatistics(*dc, 0, 0, true);
    const Size t = DrawSettings(*dc, 0, 0, true);
    const int panels = std::max(s.cx, t.cx);
    Size l;
    Size g;
    int listHeight = kGraphHeight;
    if (n <= kBlock)
    {
        // The first layout, widest first, whose panels fit the width; the last one stacks
        // them all.
        l = DrawValueList(*dc, 0, 0, kGraphHeight, 0, n, true);
        g = DrawBarGraph(*dc, 0, 0, width, kGraphHeight, 0, n, measureOnly);
        if (width >= g.cx + l.cx + s.cx + t.cx)
            m_layout = 1;
        else if (width >= g.cx + l.cx + panels)
            m_layout = 2;
        else if (width >= g.cx + l.cx && width >= s.cx + t.cx)
            m_layout = 3;
        else if (width >= g.cx && width >= l.cx + s.cx + t.cx)
            m_layout = 4;
        else if (width >= g.cx && width >= DrawValueList(*dc, 0, 0, s.cy + t.cy, 0, n, true).cx + panels)
            m_layout = 5;
        else
        {
            m_layout = kStackedLayout;
            listHeight = ValueListHeight(*dc, width, kGraphHeight, n);
        }
    }
    if (m_reallyPaint && !printing && openForMeasuring)
    {
        const Font old = dc->SelectFont(fonts.huge);
        const Platform::ColorRef oldColor = dc->SetTextColor(CColorScheme::kOpenSeriesText);
        const unsigned oldAlign = dc->SetTextAlign(Platform::TA_CENTER | Platform::TA_BOTTOM);
        dc->TextOut(rect.Width() / 2, m_fullHeight - 8, u"opened for measuring");
        dc->SetTextAlign(oldAlign);
        dc->SetTextColor(oldColor);
        dc->SelectFont(old);
    }

    int contentHeight = 0;
    // Wider than the cell only when the narrowest arrangement does not fit it.
    int needed = 0;
    switch (m_layout)
    {
    case 1:
    {
        const Size list = DrawValueList(*dc, g.cx, 0, kGraphHeight, 0, n, measureOnly);
        DrawStatistics(*dc, g.cx + list.cx, 0, measureOnly);
        DrawSettings(*dc, g.cx + list.cx + s.cx, 0, measureOnly);
        m_commentWidth = width - g.cx - list.cx;
        const Size m = DrawComment(*dc, g.cx + list.cx, std::max(s.cy, t.cy), m_commentWidth, measureOnly);
        contentHeight = std::max(std::max(s.cy, t.cy) + m.cy, g.cy);
        break;
    }
    case 2:
    {
        const Size list = DrawValueList(*dc, g.cx, 0, kGraphHeight, 0, n, measureOnly);
        DrawStatistics(*dc, g.cx + list.cx, 0, measureOnly);
        DrawSettings(*dc, g.cx + list.cx, s.cy, measureOnly);
        m_commentWidth = g.cx + list.cx;
        const Size m = DrawComment(*dc, 0, g.cy, m_commentWidth, measureOnly);
        contentHeight = std::max(s.cy + t.cy, g.cy + m.cy);
        break;
    }
    case 3:
    {
        DrawValueList(*dc, g.cx, 0, kGraphHeight, 0, n, measureOnly);
        DrawStatistics(*dc, 0, g.cy, measureOnly);
        DrawSettings(*dc, s.cx, g.cy, measureOnly);
        m_commentWidth = width - s.cx - t.cx;
        const Size m = DrawComment(*dc, s.cx + t.cx, g.cy, m_commentWidth, measureOnly);
        contentHeight = std::max({g.cy + m.cy, g.cy + s.cy, g.cy + t.cy});
        break;
    }
    case 4:
    {
        const Size list = DrawValueList(*dc, 0, g.cy, kGraphHeight, 0, n, measureOnly);
        DrawStatistics(*dc, list.cx, g.cy, measureOnly);
        DrawSettings(*dc, list.cx + s.cx, g.cy, measureOnly);
        m_commentWidth = width - list.cx;
        const Size m = DrawComment(*dc, list.cx, g.cy + std::max(s.cy, t.cy), m_commentWidth, measureOnly);
        contentHeight = std::max(g.cy + list.cy, g.cy + std::max(s.cy, t.cy) + m.cy);
        break;
    }
    case 5:
    {
        // The list is as high as statistics and settings together; the panels beside it
        // take their place from the list as drawn, which may have more columns.
        const Size list = DrawValueList(*dc, 0, g.cy, s.cy + t.cy, 0, n, measureOnly);
        DrawStatistics(*dc, list.cx, g.cy, measureOnly);
        DrawSettings(*dc, list.cx, g.cy + s.cy, measureOnly);
        m_commentWidth = width - list.cx;
        const Size m = DrawComment(*dc, list.cx, g.cy + s.cy + t.cy, m_commentWidth, measureOnly);
        contentHeight = std::max(g.cy + list.cy, g.cy + s.cy + t.cy + m.cy);
        break;
    }
    case kStackedLayout:
    {
        // Too narrow for panels side by side: one below the other, the list in as many
        // columns as the width holds.
        const Size list = DrawValueList(*dc, 0, g.cy, listHeight, 0, n, measureOnly);
        int y = g.cy + list.cy;
        DrawStatistics(*dc, 0, y, measureOnly);
        y += s.cy;
        DrawSettings(*dc, 0, y, measureOnly);
        y += t.cy;
        m_commentWidth = width;
        y += DrawComment(*dc, 0, y, m_commentWidth, measureOnly).cy;
        contentHeight = y;
        needed = std::max({g.cx, list.cx, panels});
        break;
    }
    default:
    {
        // Statistics, settings and comment side by side above the blocks, or one below the
        // other where the width does not hold them.
        int y = 0;
        if (width >= s.cx + t.cx + kMinCommentWidth)
        {
            DrawStatistics(*dc, 0, 0, measureOnly);
            DrawSettings(*dc, s.cx, 0, measureOnly);
            m_commentWidth = width - s.cx - t.cx;
            const Size m = DrawComment(*dc, s.cx + t.cx, 0, m_commentWidth, measureOnly);
            y = std::max({m.cy, s.cy, t.cy});
        }
        else
        {
            DrawStatistics(*dc, 0, 0, measureOnly);
            DrawSettings(*dc, 0, s.cy, measureOnly);
            m_commentWidth = width;
            y = s.cy + t.cy + DrawComment(*dc, 0, s.cy + t.cy, m_commentWidth, measureOnly).cy;
            needed = panels;
        }
        const int blockListHeight = ValueListHeight(*dc, width, kBlockListHeight, kBlock);
        const int fullBlockList = DrawValueList(*dc, 0, 0, blockListHeight, 0, kBlock, true).cy;
        const int step = fullBlockList + kGraphHeight;
        Rect clip;
        dc->GetClipBox(&clip);
        for (int offset = 0; offset < n; offset += kBlock)
        {
            if (y <= clip.bottom && y + step >= clip.top)
            {
                y += DrawBarGraph(*dc, 0, y, width, kGraphHeight, offset, kBlock, measureOnly).cy;
                y += DrawValueList(*dc, 0, y, blockListHeight, offset, kBlock, measureOnly).cy;
            }
            else if (offset + kBlock < n)
            {
                y += step;
            }
            else
            {
                // The last block may be short: its own list height keeps the row height
                // the same whether or not the block was visible.
                y += kGraphHeight + DrawValueList(*dc, 0, y, blockListHeight, offset, kBlock, true).cy;
            }
        }
        contentHeight = y;
        break;
    }
    }

    dc->RestoreDC(-1);
    if (GetGrid())
        DrawFocusFrame(dc, row, col, rect, plain);

    // Panels wider than the cell would be cut at its right edge on the screen, in pictures
    // and in print: once the paint is done, the span's last column takes the rest.
    m_neededWidth = std::max(needed, 0);
    if (m_reallyPaint && !printing && m_neededWidth > width)
        RequestPostDraw();

    m_fullHeight = contentHeight + 3 * m_margin;
    // A printer's fonts measure otherwise: the rows keep the screen's heights, which laid
    // out the pages.
    if (!printing)
    {
        m_cachedFullHeight = m_fullHeight;
        m_cachedWidth = width;
        AnimationStep(m_fullHeight);
    }
    return true;
}

bool CGridCellSeries::PrintCell(Canvas* dc, int row, int col, Rect rect)
{
    return Draw(dc, row, col, rect, false);
}

Size CGridCellSeries::GetCellExtent(Canvas* dc)
{
    Size size = CGridCell::GetCellExtent(dc);
    size.cx += Platform::GetSystemMetrics(Platform::SM_CXVSCROLL);
    size.cy = std::max(size.cy, Platform::GetSystemMetrics(Platform::SM_CYHSCROLL));
    return size;
}

Size CGridCellSeries::DrawStatistics(Canvas& dc, int x, int y, bool measureOnly)
{
    CMeasSeries1* series = Series();
    if (!series)
        return {};
    const Fonts& fonts = SharedFonts(dc);
    const int margin = m_margin;
    const Font oldFont = dc.SelectFont(fonts.bold);
    const int rowHeight = dc.GetTextExtent(u"0").cy;
    const QString title = QStringLiteral("Statistics");
    const int titleHeight = dc.GetTextExtent(title).cy;
    if (!measureOnly)
        dc.TextOut(x + margin, y + margin, title);
    const int top = y + margin + int(1.2 * titleHeight);
    dc.SelectFont(fonts.normal);

    QString scaleShort;
    QString scaleLong;
    series->GetTargetScaleNames(scaleShort, scaleLong, m_imperial);
    const int d0 = m_document->GetSeriesDecimals(m_seriesIndex, 0);
    const int d1 = m_document->GetSeriesDecimals(m_seriesIndex, 1);
    const int d2 = m_document->GetSeriesDecimals(m_seriesIndex, 2);
    auto withScale = [&](float value, int decimals)
    { return QStringLiteral("=  ") + FormatValue(ToShown(value), decimals) + QLatin1Char(' ') + scaleShort; };
    auto plain = [&](float value) { return QStringLiteral("=  ") + FormatValue(value, d2); };

    const std::array<std::array<QString, 3>, 11> rows{{
        {QStringLiteral("Mean value"), QStringLiteral("x"), withScale(series->GetMean(), d0)},
        {QStringLiteral("Measurements"), QStringLiteral("N"),
         QStringLiteral("=  ") + QString::number(m_document->GetSeriesValidCount(m_seriesIndex))},
        {QStringLiteral("Standard deviation"), QStringLiteral("s"), withScale(series->GetStdDev(), d1)},
        {QStringLiteral("Min"), QStringLiteral("min"), withScale(series->GetMin(), d0)},
        {QStringLiteral("Max"), QStringLiteral("max"), withScale(series->GetMax(), d0)},
        {QStringLiteral("Range"), QStringLiteral("R"), withScale(series->GetRange(), d0)},
        {QStringLiteral("Uncertainty"), QString(), withScale(series->GetConfidenceHalfWidth(), d0)},
        {QStringLiteral("Cp"), QString(), plain(series->GetCp())},
        {QStringLiteral("Cpk"), QString(), plain(series->GetCpk())},
        {QStringLiteral("Cp min"), QString(), plain(series->GetCpLowerBound())},
        {QStringLiteral("Cpk min"), QString(), plain(series->GetCpkLowerBound())},
    }};
    int widest[3] = {0, 0, 0};
    for (const auto& r : rows)
        for (int c = 0; c < 3; ++c)
            widest[c] = std::max(widest[c], dc.GetTextExtent(r[size_t(c)]).cx);
    const int nameX = x + margin;
    const int symbolX = nameX + int(1.1 * widest[0]);
    const int valueX = symbolX + int(1.15 * widest[1]);
    int rowTop = top;
    for (const auto& r : rows)
    {
        if (!measureOnly)
        {
            dc.TextOut(nameX, rowTop, r[0]);
            dc.TextOut(symbolX, rowTop, r[1]);
            dc.TextOut(valueX, rowTop, r[2]);
        }
        rowTop += rowHeight;
    }
    dc.SelectFont(oldFont);
    return {valueX - x + widest[2] + margin, rowTop - y + margin};
}

Size CGridCellSeries::DrawSettings(Canvas& dc, int x, int y, bool measureOnly)
{
    CMeasSeriesWrapper* entry = Entry();
    CMeasSeries1* series = Series();
    if (!entry || !series)
        return {};
    const Fonts& fonts = SharedFonts(dc);
    const int margin = m_margin;
    const Font oldFont = dc.SelectFont(fonts.bold);
    const QString title = QStringLiteral("Settings ");
    const Size titleSize = dc.GetTextExtent(title);
    if (!measureOnly)
    {
        dc.TextOut(x + margin, y + margin, title);
        if (m_reallyPaint && !series->IsUnchanged(true))
            DrawLink(dc, fonts, x + margin + titleSize.cx, y + margin,
                     QStringLiteral("[restore original settings]"), LINK_RESTORE, true, true);
    }
    const int top = y + margin + int(1.2 * titleSize.cy);
    dc.SelectFont(fonts.normal);
    const int rowHeight = dc.GetTextExtent(u"0").cy;

    SSeriesSettings settings;
    series->GetSettings(settings);
    const bool bench = series->GetProbeId().IsBenchProbe();
    const int d0 = m_document->GetSeriesDecimals(m_seriesIndex, 0);
    QString scaleName;
    QString scaleLong;
    series->GetTargetScaleNames(scaleName, scaleLong, m_imperial);
    if (settings.material.group != 0)
        scaleName += QLatin1Char('/') + QString::number(settings.material.group);
    auto limitText = [&](float limit)
    {
        if (limit == MEAS_NO_VALUE)
            return QStringLiteral("off");
        return FormatValue(ToShown(limit), d0) + QLatin1Char(' ') + scaleName;
    };
    QString material;
    if (settings.material.type == 0)
    {
        material = settings.material.Name();
    }
    else
    {
        QString name;
        series->GetMaterialName(name);
        material = QString::number(settings.material.type) + QLatin1Char(' ') + name;
    }
    QString probeName;
    series->GetProbeName(probeName);

    struct Row
    {
        QString label;
        QString value;
        int link;
    };
    std::vector<Row> rows;
    rows.push_back({QStringLiteral("Upper limit"), limitText(settings.upperLimit), LINK_UPPER_LIMIT});
    rows.push_back({QStringLiteral("Lower limit"), limitText(settings.lowerLimit), LINK_LOWER_LIMIT});
    rows.push_back({QStringLiteral("Material"), material, LINK_MATERIAL});
    rows.push_back({QStringLiteral("Scale"), scaleName, LINK_SCALE});
    if (bench)
        rows.push_back({QStringLiteral("Diameter correction"), entry->GetDiameterText(m_imperial, false),
                        LINK_DIRECTION});
    else
        rows.push_back({QStringLiteral("Direction"), entry->GetCommonDirectionText(false), LINK_DIRECTION});
    if (bench && settings.targetScale.standard == 4 &&
        (settings.material.type == 6 || settings.material.type == 0))
        rows.push_back({QStringLiteral("ASTM B724 meas. mode"), entry->GetB724ModeText(false), LINK_B724});
    if (bench)
        rows.push_back({QStringLiteral("Unit"), entry->GetUnitText(false), LINK_UNIT});
    rows.push_back({QStringLiteral("Conversion standard"), entry->GetStandardName(), LINK_STANDARD});
    rows.push_back({QStringLiteral("Probe"), probeName, 0});
    rows.push_back({QStringLiteral("Probe serial number"), entry->GetProbeSerial(), 0});
    rows.push_back({QStringLiteral("Veskora 3 serial number"), entry->GetDeviceSerial(), 0});

    int widestLabel = 0;
    int widestValue = 0;
    for (const Row& r : rows)
    {
        widestLabel = std::max(widestLabel, dc.GetTextExtent(r.label).cx);
        widestValue = std::max(widestValue, dc.GetTextExtent(r.value).cx);
    }
    const int valueX = x + margin + widestLabel + 12;
    int rowTop = top;
    for (const Row& r : rows)
    {
        if (!measureOnly)
        {
            dc.TextOut(x + margin, rowTop, r.label);
            if (r.link != 0)
                DrawLink(dc, fonts, valueX, rowTop, r.value, r.link, false, true);
            else
                dc.TextOut(valueX, rowTop, r.value);
        }
        rowTop += rowHeight;
    }
    dc.SelectFont(oldFont);
    return {2 * margin + widestLabel + 12 + widestValue, rowTop - y + margin};
}

QString CGridCellSeries::NextWord(const QString& text, int& pos)
{
    while (pos < text.size() && text[pos] == QLatin1Char('\r'))
        ++pos;
    const int start = pos;
    while (pos < text.size())
    {
        const QChar c = text[pos++];
        if (c == QLatin1Char('\r'))
            continue;
        if (IsWordEnd(c))
            break;
    }
    QString word = text.mid(start, pos - start);
    word.remove(QLatin1Char('\r'));
    if (word.size() > 1 && IsWordEnd(word.back()))
    {
        word.chop(1);
        --pos;
    }
    return word;
}

Size CGridCellSeries::DrawComment(Canvas& dc, int x, int y, int width, bool measureOnly)
{
    return LayOutComment(dc, x, y, width, measureOnly, nullptr);
}

Size CGridCellSeries::LayOutComment(Canvas& dc, int x, int y, int width, bool measureOnly,
                                    CommentExtents* known)
{
    if (!Entry())
        return {};
    // The extents of the current font, from those measured before where there are any.
    auto extentOf = [&dc, known](const QString& piece)
    {
        if (!known)
            return dc.GetTextExtent(piece);
        auto at = known->texts.constFind(piece);
        if (at == known->texts.constEnd())
            at = known->texts.insert(piece, dc.GetTextExtent(piece));
        return *at;
    };
    const Fonts& fonts = SharedFonts(dc);
    const int margin = m_margin;
    QString text = m_document->GetSeriesComment(m_seriesIndex);
    if (text.isEmpty())
        text = QStringLiteral("[Add]");

    const Font oldFont = dc.SelectFont(fonts.bold);
    const QString title = QStringLiteral("Comment");
    if (known && known->titleHeight < 0)
        known->titleHeight = dc.GetTextExtent(title).cy;
    const int titleHeight = known ? known->titleHeight : dc.GetTextExtent(title).cy;
    if (!measureOnly)
        dc.TextOut(x + margin, y + margin, title);
    const int linesTop = y + margin + int(1.2 * titleHeight);
    const int available = width - 2 * margin;
    const int left = x + margin;

    dc.SelectFont(m_hoveredLink == LINK_COMMENT ? fonts.underline : fonts.normal);
    const Platform::ColorRef oldColor = dc.SetTextColor(m_linkColor);
    auto put = [&](int offset, int lineTop, const QString& piece)
    {
        if (measureOnly)
            return;
        dc.TextOut(left + offset, linesTop + lineTop, piece);
        m_hitAreas.AddTextArea(dc, left + offset, linesTop + lineTop, piece, 0, SERIESHIT_LINK, LINK_COMMENT,
                               std::nullopt, m_reallyPaint);
    };

    int lineTop = 0;
    int offset = 0;
    int pos = 0;
    for (QString word = NextWord(text, pos); !word.isEmpty(); word = NextWord(text, pos))
    {
        const Size ws = extentOf(word);
        if (word == QLatin1String("\n"))
        {
            lineTop += ws.cy;
            offset = 0;
        }
        else if (offset + ws.cx < available)
        {
            put(offset, lineTop, word);
            offset += ws.cx;
        }
        else if (ws.cx < available)
        {
            lineTop += ws.cy;
            put(0, lineTop, word);
            offset = ws.cx;
        }
        else
        {
            // Wider than a whole line: broken wherever the line is full, at least one
            // character a line.
            QString piece;
            for (QChar c : word)
            {
                const QString longer = piece + c;
                if (!piece.isEmpty() && offset + extentOf(longer).cx >= available)
                {
                    put(offset, lineTop, piece);
                    lineTop += extentOf(piece).cy;
                    offset = 0;
                    piece = c;
                }
                else
                {
                    piece = longer;
                }
            }
            put(offset, lineTop, piece);
            offset += extentOf(piece).cx;
        }
    }
    const int lastLine = extentOf(QStringLiteral("A")).cy;
    dc.SetTextColor(oldColor);
    dc.SelectFont(oldFont);
    return {width, 2 * margin + int(1.2 * titleHeight) + lineTop + lastLine};
}

Canvas& CGridCellSeries::MeasuringCanvas()
{
    static Platform::MeasureCanvas* measuring = new Platform::MeasureCanvas();
    return *measuring;
}

int CGridCellSeries::MeasureCommentHeight(int width, CommentExtents& known)
{
    // The comment panel alone, laid out as a draw lays it out: its height depends on the
    // text and the width only.
    Canvas& measuring = MeasuringCanvas();
    measuring.SaveDC();
    const int height = LayOutComment(measuring, 0, 0, width, true, &known).cy;
    measuring.RestoreDC(-1);
    return height;
}

void CGridCellSeries::AnimationStep(int target)
{
    if (!m_expanding && !m_collapsing)
    {
        if (m_expanded && m_animatedHeight != target)
        {
            // A height the row was opened at without measuring, or that its content
            // changed: the view stays where it is (see OnPostDraw).
            m_animatedHeight = target;
            m_heightCorrected = true;
            RequestPostDraw();
        }
        return;
    }
    if (m_expanding)
    {
        m_animatedHeight += (target - m_animatedHeight) / 20 + 2;
        if (m_animatedHeight >= target)
        {
            m_animatedHeight = target;
            m_expanding = false;
            m_expanded = true;
        }
        RequestPostDraw();
        return;
    }
    m_animatedHeight -= m_animatedHeight / 20 + 3;
    if (m_animatedHeight <= 2)
    {
        m_animatedHeight = 0;
        m_expanded = false;
        m_collapsing = false;
    }
    RequestPostDraw();
}

int CGridCellSeries::LayoutWidth() const
{
    // The span as the grid's columns make it, not as the screen shows it: a row scrolled
    // out of view has no rectangle on the screen, and its picture is as wide as the others.
    // A draw gets the span less its last pixel, as every cell's rectangle.
    const CGridCtrl* grid = GetGrid();
    const int span = grid ? grid->GetColumnWidth(GetColumn(), GetRow()) : 0;
    return std::max(span - 1, 1);
}

bool CGridCellSeries::HasMeasuredHeight() const
{
    return m_cachedFullHeight >= 0 && m_cachedWidth == LayoutWidth();
}

int CGridCellSeries::MeasuredHeight()
{
    if (HasMeasuredHeight())
        return m_cachedFullHeight;
    Canvas& measuring = MeasuringCanvas();
    m_reallyPaint = false;
    for (int pass = 0; pass < 2; ++pass)
    {
        measuring.SaveDC();
        Draw(&measuring, GetRow(), GetColumn(), Rect{0, 0, LayoutWidth(), 100}, false, true);
        measuring.RestoreDC(-1);
        // Measured again at the width the panels need.
        if (!WidenSpanTo(m_neededWidth))
            break;
    }
    m_reallyPaint = true;
    return m_fullHeight;
}

void CGridCellSeries::Expand(bool atOnce)
{
    // Open already, at rest or growing to the height its content took (a reading while
    // open for measuring): a height measured anew is a correction, which keeps the view.
    const bool wasOpen = m_expanded && !m_collapsing && m_animatedHeight >= 2;
    m_collapsing = false;
    m_expanding = true;
    m_regrowing = wasOpen;
    // At once means at the full height now, also for a row open at another height (a
    // height known for its width costs nothing to take). A row out of view grows only
    // while painted: it opens at once (below a name row at the view's bottom edge, or a
    // series that took readings out of sight), or it would wait half open until it is
    // scrolled to and then grow under a view that was placed by its old height.
    if (atOnce || !GrowsInView())
    {
        m_animatedHeight = MeasuredHeight();
        m_expanding = false;
        m_expanded = true;
        if (CGridCtrl* grid = GetGrid())
        {
            if (wasOpen)
                grid->CorrectRowHeight(GetRow(), m_animatedHeight);
            else
                grid->SetRowHeight(GetRow(), m_animatedHeight);
        }
    }
    else if (m_animatedHeight < 2)
    {
        m_animatedHeight = 2;
        RequestPostDraw();
    }
    InvalidateGrid();
}

bool CGridCellSeries::MeasureOpenHeight()
{
    CGridCtrl* grid = GetGrid();
    if (!IsOpenAtRest() || !grid)
        return false;
    const int before = grid->GetRowHeight(GetRow());
    m_animatedHeight = MeasuredHeight();
    if (m_animatedHeight == before)
        return false;
    grid->CorrectRowHeight(GetRow(), m_animatedHeight);
    return true;
}

void CGridCellSeries::FinishAnimation()
{
    if (!m_expanding && !m_collapsing)
        return;
    m_animatedHeight = m_expanding ? MeasuredHeight() : 0;
    m_expanded = m_expanding;
    m_expanding = false;
    m_collapsing = false;
    // Out of view: the view stays on what it shows.
    m_heightCorrected = true;
    RequestPostDraw();
}

void CGridCellSeries::ForgetMeasuredHeight()
{
    m_cachedFullHeight = -1;
}

void CGridCellSeries::ExpandAtHeight(int height)
{
    m_collapsing = false;
    m_expanding = false;
    m_expanded = true;
    m_animatedHeight = HasMeasuredHeight() ? m_cachedFullHeight : height;
    if (CGridCtrl* grid = GetGrid())
        grid->SetRowHeight(GetRow(), m_animatedHeight);
}

void CGridCellSeries::Collapse(bool atOnce)
{
    m_collapsing = true;
    m_expanding = false;
    m_regrowing = false;
    // Out of view as Expand.
    if (atOnce || !GrowsInView())
    {
        m_animatedHeight = 0;
        m_expanded = false;
        m_collapsing = false;
        if (CGridCtrl* grid = GetGrid())
            grid->SetRowHeight(GetRow(), 0);
    }
    InvalidateGrid();
}

bool CGridCellSeries::WidenSpanTo(int width)
{
    CGridCtrl* grid = GetGrid();
    const int last = GetMergeLast();
    const int shortfall = width - LayoutWidth();
    if (!grid || last < 0 || shortfall <= 0)
        return false;
    return grid->SetColumnWidth(last, grid->GetColumnWidth(last) + shortfall);
}

bool CGridCellSeries::GrowsInView()
{
    CGridCtrl* grid = GetGrid();
    return !grid || grid->IsCellOnScreen(GetRow(), GetColumn()) || grid->IsRowAtEndOfView(GetRow());
}

bool CGridCellSeries::RowEndsInView(CGridCtrl& grid, int row)
{
    // Up and down only: the column the view shows stands for any.
    Platform::Rect rect;
    return grid.GetCellRect(row, grid.GetTopLeftScrollingCell().col, &rect) &&
           rect.top >= grid.GetFixedRowHeight() && rect.bottom < grid.viewport()->height();
}

bool CGridCellSeries::OnPostDraw()
{
    WidenSpanTo(m_neededWidth);
    if (CGridCtrl* grid = GetGrid())
    {
        // A key that moved the focus below a row still opening placed it by the heights of
        // that moment: the focus row that ended in view stays in view as the row grows.
        const CGridCellPos focus = grid->GetFocusCell();
        const bool focusShown = focus.row > GetRow() && RowEndsInView(*grid, focus.row);
        // An opening or closing grows or shrinks the row under the view as it is (at the
        // end of the rows the view stays at the end while the row's name row stays in
        // view); a corrected height, and an open row growing to its new content, keep the
        // view on what it shows: at the end of the rows at the end, as a log follows.
        // Only an opening follows the focus row: a series growing with its readings or
        // taking its measured height keeps the view on what it shows, and a focus row it
        // pushes out waits for the next key to show it.
        const bool regrowing = m_regrowing;
        if (!IsAnimating())
            m_regrowing = false;
        const bool keepsView = std::exchange(m_heightCorrected, false) || regrowing;
        if (keepsView)
            grid->CorrectRowHeight(GetRow(), m_animatedHeight);
        else
            grid->AnimateRowHeight(GetRow(), m_animatedHeight);
        if (focusShown && !keepsView && !RowEndsInView(*grid, focus.row))
            grid->EnsureVisible(focus.row, focus.col);
        // A key may have moved the focus onto the row while it was closing: closed, it has
        // no height, and the focus goes to the series' name, where a key shows it.
        if (m_animatedHeight == 0 && focus.row == GetRow() && GetRow() > 0)
            grid->SetFocusCell({GetRow() - 1, focus.col});
    }
    InvalidateGrid();
    return true;
}

void CGridCellSeries::OnMouseLeave()
{
    m_hoveredReading = -1;
    m_hoveredLink = 0;
    InvalidateGrid();
}

void CGridCellSeries::InvalidateGrid()
{
    if (CGridCtrl* grid = GetGrid())
        grid->viewport()->update();
}
