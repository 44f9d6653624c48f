#pragma once
#include <QPicture>
#include <QSize>

namespace Platform
{

// A paint device that measures as the printer's page does, size and resolution, for the
// drawing's thread while the pages are written elsewhere: text measured on it measures as
// it prints. Nothing drawn on it is kept.
class PrinterPage final : public QPicture
{
public:
    // The page's size in the printer's dots and in millimetres, and its resolution.
    PrinterPage(QSize dots, QSize millimetres, int dotsPerInch);

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSize m_dots;
    QSize m_millimetres;
    int m_dotsPerInch;
};

} // namespace Platform
