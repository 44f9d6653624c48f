/*
 * Measures text on another canvas with this canvas's font and keeps the turned bounding box of
 * each text. It also keeps each rectangle named by KeepWhole. Both are mapped to device units
 * through this canvas's own mapping, and nothing is drawn.
 */
#include "platform/gui/PlacementCanvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Platform
{

PlacementCanvas::PlacementCanvas(Canvas& measuring, const Rect& bounds)
    : NullDeviceCanvas(QRect(bounds.left, bounds.top, bounds.Width(), bounds.Height()),
             QRegion(QRect(bounds.left, bounds.top, bounds.Width(), bounds.Height()))),
      m_measuring(measuring)
{
}

Canvas& PlacementCanvas::Measuring()
{
    // The font is selected on the measuring canvas at every measurement and stays selected there
    // afterwards.
    m_measuring.SelectFont(GetFont());
    return m_measuring;
}

Size PlacementCanvas::GetTextExtent(QStringView text)
{
    return Measuring().GetTextExtent(text);
}

TextMetrics PlacementCanvas::GetTextMetrics()
{
    return Measuring().GetTextMetrics();
}

void PlacementCanvas::TextOut(int x, int y, QStringView text)
{
    if (text.isEmpty())
        return;
    // The box a painter fills for the text: from the reference point by the alignment,
    // ascent above the baseline and descent below it, turned by the font's escapement.
    const Size extent = GetTextExtent(text);
    const TextMetrics metrics = GetTextMetrics();
    const unsigned align = GetTextAlign();
    double left = 0;
    if ((align & TA_CENTER) == TA_CENTER)
        left = -extent.cx / 2.0;
    else if (align & TA_RIGHT)
        left = -extent.cx;
    double top = 0;
    // Top alignment keeps 0; baseline alignment lifts the box by the ascent, bottom alignment by
    // the whole height.
    if ((align & TA_BASELINE) == TA_BASELINE)
        top = -metrics.ascent;
    else if (align & TA_BOTTOM)
        top = -extent.cy;
    // Tenths of a degree to radians, negated as DeviceText does.
    const double angle = -GetFont().GetLogFont().escapement / 10.0 * std::numbers::pi / 180.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    double xs[4];
    double ys[4];
    int i = 0;
    // Each corner is turned about (x, y) and the bounding box of the four is kept, widened outward
    // by floor and ceil. For example, a 10 by 4 extent at an escapement of 900 becomes a 4 by 10
    // box.
    for (double cx : {left, left + extent.cx})
        for (double cy : {top, top + extent.cy})
        {
            xs[i] = x + cx * c - cy * s;
            ys[i] = y + cx * s + cy * c;
            ++i;
        }
    const Rect logical{static_cast<int>(std::floor(*std::min_element(xs, xs + 4))),
                       static_cast<int>(std::floor(*std::min_element(ys, ys + 4))),
                       static_cast<int>(std::ceil(*std::max_element(xs, xs + 4))),
                       static_cast<int>(std::ceil(*std::max_element(ys, ys + 4)))};
    m_texts.push_back(LPtoDP(logical));
}

void PlacementCanvas::KeepWhole(const Rect& rect)
{
    // Converted with the mapping current at the call, like the texts.
    m_pictures.push_back(LPtoDP(rect));
}

} // namespace Platform
