/*
 * Answers Qt's size and resolution queries with the values given at construction, so text laid out
 * on this picture measures as it will on the printer's page; every other metric is left to
 * QPicture.
 */
#include "platform/gui/PrinterPage.h"

namespace Platform
{

PrinterPage::PrinterPage(QSize dots, QSize millimetres, int dotsPerInch)
    : m_dots(dots), m_millimetres(millimetres), m_dotsPerInch(dotsPerInch)
{
}

int PrinterPage::metric(PaintDeviceMetric metric) const
{
    switch (metric)
    {
    case PdmWidth:
        return m_dots.width();
    case PdmHeight:
        return m_dots.height();
    case PdmWidthMM:
        return m_millimetres.width();
    case PdmHeightMM:
        return m_millimetres.height();
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return m_dotsPerInch;
    default:
        return QPicture::metric(metric);
    }
}

} // namespace Platform
