#pragma once
#include "platform/gui/NullDeviceCanvas.h"

#include <vector>

namespace Platform
{

// A canvas that draws nothing and notes where the drawing would have gone: the rectangle
// of every text, and the pictures the drawing code names as such (KeepWhole). Text is
// measured as on another canvas as it is set up now (a printer's, mapped for the page), so
// the places are those of a draw there, in its logical units (it takes the other canvas's
// font for that: save its state around). Its own mapping starts as one logical unit a
// device unit, and the places are noted in device units, whatever the drawing code moves
// its origin to.
class PlacementCanvas : public NullDeviceCanvas
{
public:
    PlacementCanvas(Canvas& measuring, const Rect& bounds);

    bool IsPrinting() const override { return m_measuring.IsPrinting(); }
    int GetDeviceCaps(int index) const override { return m_measuring.GetDeviceCaps(index); }
    Size GetTextExtent(QStringView text) override;
    TextMetrics GetTextMetrics() override;
    void TextOut(int x, int y, QStringView text) override;

    // A picture (a chart) that reads best whole, in logical coordinates.
    void KeepWhole(const Rect& rect);

    const std::vector<Rect>& Texts() const { return m_texts; }
    const std::vector<Rect>& Pictures() const { return m_pictures; }

private:
    // The measuring canvas with this canvas's font.
    Canvas& Measuring();

    Canvas& m_measuring;
    std::vector<Rect> m_texts;
    std::vector<Rect> m_pictures;
};

} // namespace Platform
