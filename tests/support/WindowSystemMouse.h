#pragma once
// The left button pressed or released over a widget's centre as the window system hands
// the mouse to the program: modality, the window's mouse grab and the focus rules all
// apply, unlike a mouse event sent to the widget itself. A press and a release apart let
// a test hold the button down as a hand does.
#include <QEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace WindowSystemMouse
{
inline void Button(QEvent::Type type, QWidget* widget)
{
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, widget->rect().center());
    if (type == QEvent::MouseButtonPress)
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
    else
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
}
} // namespace WindowSystemMouse
