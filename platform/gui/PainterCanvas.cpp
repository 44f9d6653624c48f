/*
 * Turns the canvas's device calls into paint steps that either play at once into the caller's
 * painter or collect in a recorded page, as RecordInto chooses. Each drawing call first emits the
 * clip again if it changed, then emits one step. One-pixel lines are rasterised here into
 * rectangles or point lists. Text is measured with QFontMetrics on the painter's device, cached by
 * font key and vertical scale. The image, widget and measuring canvases hold their painter in a
 * struct built before the base class, which keeps a reference to it.
 */
#include "platform/gui/PainterCanvas.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QPolygon>
#include <QWidget>

#include <cmath>
#include <cstdlib>

namespace Platform
{
namespace
{

QColor ToQColor(ColorRef c)
{
    return QColor(RValue(c), GValue(c), BValue(c));
}

} // namespace

bool CanMeasureText()
{
    // qobject_cast yields null for a plain QCoreApplication or when no application exists.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

PainterCanvas::PainterCanvas(QPainter& painter, const QRect& deviceBounds, const QRegion& systemClip,
                             bool printing)
    : Canvas(deviceBounds, systemClip), m_painter(painter), m_printing(printing)
{
    PaintStep::Prepare(m_painter);
}

PainterCanvas::~PainterCanvas() = default;

int PainterCanvas::GetDeviceCaps(int index) const
{
    const QPaintDevice* device = m_painter.device();
    // Only the two resolutions come from the painter's device; every other index goes to Canvas.
    if (device && (index == LOGPIXELSX || index == LOGPIXELSY))
        return index == LOGPIXELSX ? device->logicalDpiX() : device->logicalDpiY();
    return Canvas::GetDeviceCaps(index);
}

void PainterCanvas::Prepare()
{
    if (!m_clipDirty)
        return;
    m_clipDirty = false;
    // The clip travels as a step of its own, so a recorded page replays it in order with the
    // drawing.
    Emit(PaintStep::Clip{EffectiveClip()});
}

void PainterCanvas::RecordInto(RecordedPage* page)
{
    m_recording = page;
    // The steps before played into another painter: the next one sets the clip again, and
    // the font is made again for the thread that plays the steps.
    m_clipDirty = true;
    m_metrics.reset();
}

const QFontMetrics& PainterCanvas::Metrics()
{
    const Font& font = GetFont();
    const double scale = std::abs(ScaleY());
    // m_metrics is also empty after RecordInto, which forces a rebuild when the recording target
    // changes.
    if (!m_metrics || m_fontKey != font.Key() || m_fontScale != scale)
    {
        m_fontKey = font.Key();
        m_fontScale = scale;
        m_qfont = font.ToQFont(scale);
        // This is a second ToQFont call rather than a copy of m_qfont; it is the font that
        // DeviceText gives to recorded steps.
        m_recordingFont = m_recording ? font.ToQFont(scale) : QFont();
        m_metrics.emplace(m_qfont, m_painter.device());
    }
    return *m_metrics;
}

Size PainterCanvas::GetTextExtent(QStringView text)
{
    const QFontMetrics& fm = Metrics();
    const int width = text.isEmpty() ? 0 : fm.horizontalAdvance(text.toString());
    const int height = fm.ascent() + fm.descent();
    if (GetMapMode() == MM_TEXT)
        return {width, height};
    // Measured in device pixels and divided back into logical units: for example, 120 pixels at
    // ScaleX 0.5 gives 240.
    return {static_cast<int>(std::lround(width / std::abs(ScaleX()))),
            static_cast<int>(std::lround(height / std::abs(ScaleY())))};
}

TextMetrics PainterCanvas::GetTextMetrics()
{
    const QFontMetrics& fm = Metrics();
    // MM_TEXT counts one logical unit per device pixel, so nothing is divided.
    const double sy = GetMapMode() == MM_TEXT ? 1.0 : std::abs(ScaleY());
    const double sx = GetMapMode() == MM_TEXT ? 1.0 : std::abs(ScaleX());
    TextMetrics tm;
    tm.ascent = static_cast<int>(std::lround(fm.ascent() / sy));
    tm.descent = static_cast<int>(std::lround(fm.descent() / sy));
    tm.height = static_cast<int>(std::lround((fm.ascent() + fm.descent()) / sy));
    tm.aveCharWidth = static_cast<int>(std::lround(fm.averageCharWidth() / sx));
    return tm;
}

void PainterCanvas::Emit(PaintStep::Kind step)
{
    if (m_recording)
        m_recording->Add(std::move(step));
    else
        PaintStep::Play(step, m_painter);
}

void PainterCanvas::DeviceFill(const QRect& rect, ColorRef color)
{
    Prepare();
    Emit(PaintStep::Fill{rect, ToQColor(color)});
}

void PainterCanvas::DeviceLine(Point from, Point to, const Pen& pen)
{
    Prepare();
    const int width = DevicePenWidth(pen);
    const QColor color = ToQColor(pen.color);
    // Wide pens go to the painter as a stroke; only one-pixel lines are rasterised here.
    if (width > 1)
    {
        Emit(PaintStep::WideLine{QPoint(from.x, from.y), QPoint(to.x, to.y), color, width});
        return;
    }
    // A zero-length thin line draws nothing, because its end point is excluded.
    if (from == to)
        return;
    // One pixel wide, end point excluded.
    if (from.y == to.y)
    {
        // For example, x from 10 to 4 gives x0 5 and width 6, which covers 5 to 10 without 4.
        const int x0 = from.x < to.x ? from.x : to.x + 1;
        Emit(PaintStep::Fill{QRect(x0, from.y, std::abs(to.x - from.x), 1), color});
        return;
    }
    if (from.x == to.x)
    {
        const int y0 = from.y < to.y ? from.y : to.y + 1;
        Emit(PaintStep::Fill{QRect(from.x, y0, 1, std::abs(to.y - from.y)), color});
        return;
    }
    QPolygon points;
    int x = from.x;
    int y = from.y;
    const int dx = std::abs(to.x - x);
    const int dy = -std::abs(to.y - y);
    const int sx = x < to.x ? 1 : -1;
    const int sy = y < to.y ? 1 : -1;
    // This is Bresenham's error walk with dy negative, and the end point is not added. From (0,0)
    // to (3,1), err starts at 2 and the points are (0,0), (1,0) and (2,1).
    int err = dx + dy;
    while (x != to.x || y != to.y)
    {
        points << QPoint(x, y);
        const int e2 = 2 * err;
        if (e2 >= dy)
        {
            err += dy;
            x += sx;
        }
        if (e2 <= dx)
        {
            err += dx;
            y += sy;
        }
    }
    Emit(PaintStep::Points{std::move(points), color});
}

void PainterCanvas::DevicePolygon(const std::vector<Point>& points, const Brush& brush)
{
    Prepare();
    QPolygon polygon;
    for (const Point& p : points)
        polygon << QPoint(p.x, p.y);
    Emit(PaintStep::Polygon{std::move(polygon), ToQColor(brush.color)});
}

void PainterCanvas::DeviceInvert(const QRect& rect)
{
    Prepare();
    Emit(PaintStep::Invert{rect});
}

void PainterCanvas::DeviceText(Point reference, QStringView text)
{
    Prepare();
    const QFontMetrics& fm = Metrics();
    const QString s = text.toString();
    const int width = fm.horizontalAdvance(s);
    const int ascent = fm.ascent();
    const int descent = fm.descent();
    const unsigned align = GetTextAlign();
    int dx = 0;
    // TA_CENTER contains TA_RIGHT's bit, so it is tested whole first; the same holds for
    // TA_BASELINE and TA_BOTTOM below.
    if ((align & TA_CENTER) == TA_CENTER)
        dx = -width / 2;
    else if (align & TA_RIGHT)
        dx = -width;
    // origin.y puts the baseline relative to the reference: ascent below it for top alignment, on
    // it for baseline, descent above it for bottom.
    int baseline = ascent;
    if ((align & TA_BASELINE) == TA_BASELINE)
        baseline = 0;
    else if (align & TA_BOTTOM)
        baseline = -descent;

    PaintStep::Text step;
    step.reference = QPoint(reference.x, reference.y);
    // Escapement is in tenths of a degree counterclockwise, while the painter turns clockwise,
    // hence the sign.
    step.rotation = -GetFont().GetLogFont().escapement / 10.0;
    if (GetBkMode() == OPAQUE)
    {
        // The box is relative to the reference before rotation, spanning the ascent and the
        // descent.
        step.background = QRect(dx, baseline - ascent, width, ascent + descent);
        step.backgroundColor = ToQColor(GetBkColor());
    }
    // A page played on another thread gets a font of its own: a font's cached glyphs
    // belong to the thread that made them.
    step.font = m_recording ? m_recordingFont : m_qfont;
    step.color = ToQColor(GetTextColor());
    step.origin = QPoint(dx, baseline);
    step.text = s;
    Emit(std::move(step));
}

void PainterCanvas::DeviceImage(const QRect& target, const QImage& image, double opacity)
{
    Prepare();
    Emit(PaintStep::Image{target, image, opacity});
}

void PainterCanvas::DeviceSmoothStroke(const QPainterPath& path, ColorRef color, double width)
{
    Prepare();
    Emit(PaintStep::SmoothStroke{path, ToQColor(color), width});
}

ImageCanvas::PainterHolder::PainterHolder(QImage* target) : image(target), painter(target)
{
}

// The image is declared before the painter, so it exists when the painter begins on it.
ImageCanvas::PainterHolder::PainterHolder(QSize ownSize)
    : owned(ownSize, QImage::Format_RGB32), image(&owned), painter(&owned)
{
}

ImageCanvas::ImageCanvas(QImage& image) : ImageCanvas(std::make_unique<PainterHolder>(&image))
{
}

// holder is read before m_holder takes it over; the base keeps only a reference to the painter
// that m_holder owns.
ImageCanvas::ImageCanvas(std::unique_ptr<PainterHolder> holder)
    : PainterCanvas(holder->painter, holder->image->rect(), QRegion(holder->image->rect()), false),
      m_holder(std::move(holder))
{
}

ImageCanvas::~ImageCanvas() = default;

WidgetCanvas::PainterHolder::PainterHolder(QWidget* widget) : painter(widget)
{
}

WidgetCanvas::WidgetCanvas(QWidget* widget, const QRegion& paintRegion)
    : WidgetCanvas(std::make_unique<PainterHolder>(widget), widget, paintRegion)
{
}

WidgetCanvas::WidgetCanvas(std::unique_ptr<PainterHolder> holder, QWidget* widget, const QRegion& paintRegion)
    : PainterCanvas(holder->painter, widget->rect(), paintRegion, false), m_holder(std::move(holder))
{
}

WidgetCanvas::~WidgetCanvas() = default;

// The 1 by 1 image is there only to give the painter a device for measuring fonts.
MeasureCanvas::MeasureCanvas() : ImageCanvas(std::make_unique<PainterHolder>(QSize(1, 1)))
{
}

} // namespace Platform
