/*
 * Plays recorded drawing steps into a QPainter, one std::visit branch per step kind. A painter is
 * set up once by Prepare, then each step runs in order, and the clip persists from step to step.
 * Steps that change the transform, render hints, opacity or composition mode put them back before
 * returning. This keeps one step's temporary settings out of the next.
 */
#include "platform/gui/RecordedPage.h"

#include <QPainter>

#include <type_traits>

namespace Platform
{

void PaintStep::Prepare(QPainter& painter)
{
    // A painter reused from earlier drawing may carry a transform or hints; the steps assume
    // device pixels with no offset, aliased shapes and antialiased text.
    painter.resetTransform();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
}

void PaintStep::Play(const Kind& step, QPainter& painter)
{
    std::visit(
        [&painter](const auto& s)
        {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, Clip>)
                painter.setClipRegion(s.region);
            else if constexpr (std::is_same_v<T, Fill>)
                painter.fillRect(s.rect, s.color);
            else if constexpr (std::is_same_v<T, WideLine>)
            {
                painter.setPen(QPen(s.color, s.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                painter.setBrush(Qt::NoBrush);
                painter.drawLine(s.from, s.to);
            }
            else if constexpr (std::is_same_v<T, Points>)
            {
                // Points are single device pixels, so the pen is one pixel wide whatever width an
                // earlier step left.
                painter.setPen(QPen(s.color, 1));
                painter.drawPoints(s.points);
            }
            else if constexpr (std::is_same_v<T, Polygon>)
            {
                // The polygon is fill only; odd-even fill leaves a region inside twice (a hole)
                // unpainted.
                painter.setPen(Qt::NoPen);
                painter.setBrush(s.color);
                painter.drawPolygon(s.points, Qt::OddEvenFill);
                // Leaves the brush empty again, so a fill colour does not carry into later steps.
                painter.setBrush(Qt::NoBrush);
            }
            else if constexpr (std::is_same_v<T, Invert>)
            {
                const QPainter::CompositionMode mode = painter.compositionMode();
                // XOR with white flips every colour bit, so an inversion done twice restores the
                // pixels; black (0,0,0) becomes white, and (255,0,0) becomes (0,255,255).
                painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
                painter.fillRect(s.rect, Qt::white);
                painter.setCompositionMode(mode);
            }
            else if constexpr (std::is_same_v<T, Text>)
            {
                // Save and restore keep the translation, rotation, font and pen local to this
                // text. The background is filled in the rotated frame, relative to the reference
                // point.
                painter.save();
                painter.translate(s.reference.x(), s.reference.y());
                if (s.rotation != 0)
                    painter.rotate(s.rotation);
                if (!s.background.isEmpty())
                    painter.fillRect(s.background, s.backgroundColor);
                painter.setFont(s.font);
                painter.setPen(s.color);
                painter.drawText(s.origin, s.text);
                painter.restore();
            }
            else if constexpr (std::is_same_v<T, Image>)
            {
                const double old = painter.opacity();
                painter.setOpacity(s.opacity);
                // An image the target's size is drawn unscaled at its corner; otherwise it is
                // stretched to fill the target.
                if (s.target.size() == s.image.size())
                    painter.drawImage(s.target.topLeft(), s.image);
                else
                    painter.drawImage(s.target, s.image);
                painter.setOpacity(old);
            }
            else if constexpr (std::is_same_v<T, SmoothStroke>)
            {
                painter.save();
                // Antialiasing and the half-pixel shift hold only inside save/restore, so later
                // aliased steps are unaffected.
                painter.setRenderHint(QPainter::Antialiasing, true);
                // Qt puts pixel centres at half coordinates; the curves expect them on whole
                // ones.
                painter.translate(0.5, 0.5);
                painter.setPen(QPen(s.color, s.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
                painter.setBrush(Qt::NoBrush);
                painter.drawPath(s.path);
                painter.restore();
            }
        },
        step);
}

void RecordedPage::Play(QPainter& painter) const
{
    for (const PaintStep::Kind& step : m_steps)
        PaintStep::Play(step, painter);
}

} // namespace Platform
