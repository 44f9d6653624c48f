#pragma once
#include "platform/gui/Canvas.h"

namespace Platform
{

// A canvas whose device draws nothing: the base of the canvases that only note what the
// drawing code does (a recorder for tests, the placement of printed texts).
class NullDeviceCanvas : public Canvas
{
protected:
    using Canvas::Canvas;

    void DeviceFill(const QRect&, ColorRef) override {}
    void DeviceLine(Point, Point, const Pen&) override {}
    void DevicePolygon(const std::vector<Point>&, const Brush&) override {}
    void DeviceInvert(const QRect&) override {}
    void DeviceText(Point, QStringView) override {}
    void DeviceImage(const QRect&, const QImage&, double) override {}
};

} // namespace Platform
