#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPolygon>
#include <QRect>
#include <QRegion>
#include <QString>

#include <variant>
#include <vector>

class QPainter;

namespace Platform
{

// What a canvas asks of its painter, in device pixels: one step of drawing with everything
// it needs, so that it can be played into a painter at once (drawing on a screen) or later
// on another thread (a printout's page). One piece of code plays it either way, so a page
// played later looks as it would drawn at once. The fonts, pictures and regions held are
// the step's own copies, touched by the thread that plays them only.
struct PaintStep
{
    struct Clip
    {
        QRegion region;
    };
    struct Fill
    {
        QRect rect;
        QColor color;
    };
    struct WideLine
    {
        QPoint from;
        QPoint to;
        QColor color;
        int width;
    };
    struct Points
    {
        QPolygon points;
        QColor color;
    };
    struct Polygon
    {
        QPolygon points;
        QColor color;
    };
    struct Invert
    {
        QRect rect;
    };
    struct Text
    {
        QPoint reference;
        double rotation;
        // The background filled first where it is not transparent (an empty rectangle).
        QRect background;
        QColor backgroundColor;
        QFont font;
        QColor color;
        // Where the text begins, from the reference point.
        QPoint origin;
        QString text;
    };
    struct Image
    {
        QRect target;
        QImage image;
        double opacity;
    };
    struct SmoothStroke
    {
        QPainterPath path;
        QColor color;
        double width;
    };
    using Kind = std::variant<Clip, Fill, WideLine, Points, Polygon, Invert, Text, Image, SmoothStroke>;

    // Draws the step with the painter, whose state carries from step to step.
    static void Play(const Kind& step, QPainter& painter);
    // Sets a painter up as the steps expect it at their start.
    static void Prepare(QPainter& painter);
};

// The steps of one printed page, kept to be played into the printer's painter later.
class RecordedPage
{
public:
    void Add(PaintStep::Kind step) { m_steps.push_back(std::move(step)); }
    void Play(QPainter& painter) const;
    size_t StepCount() const { return m_steps.size(); }

private:
    std::vector<PaintStep::Kind> m_steps;
};

} // namespace Platform
