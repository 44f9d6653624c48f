#pragma once
// Mouse clicks and keys that reach the program through the X server, queued in its
// connection like a user's while it is busy: events sent to a window of the program
// through a connection of the test's own. They wait in the program's queue until its event
// loop takes input, unlike the events of QTest, which are handled at once.
//
// Queued() is the handshake that makes sure they are there: it sends a marker after them
// (an expose of one pixel, which the program handles even while it leaves input waiting)
// and handles events other than input until the marker came, so everything sent before it
// is in the program's queue by then. X server only (the xcb platform, under xvfb-run).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

class XServerInput
{
public:
    // A waiting handshake that sees nothing for this long has failed.
    static constexpr qint64 kHandshakeBoundMs = 30000;
    static constexpr uint32_t kKeysymDelete = 0xffff;
    static constexpr uint32_t kKeysymUp = 0xff52;
    static constexpr uint32_t kKeysymHome = 0xff50;
    static constexpr uint32_t kKeysymReturn = 0xff0d;
    static constexpr uint32_t kKeysymE = 0x0065;

    XServerInput()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~XServerInput() { xcb_disconnect(m_connection); }
    XServerInput(const XServerInput&) = delete;
    XServerInput& operator=(const XServerInput&) = delete;

    bool Ok() const { return m_root != 0; }

    // A click of the left button at a point of the widget, press and release.
    void Click(QWidget* widget, QPoint at)
    {
        Button(XCB_BUTTON_PRESS, widget, at);
        Button(XCB_BUTTON_RELEASE, widget, at);
    }
    // A key pressed and released, as the window with the keyboard gets it; with Alt held
    // around it when `alt` is set.
    void Key(QWidget* widget, uint32_t keysym, bool alt = false)
    {
        if (alt)
            KeyWith(widget, keysym, kKeysymAlt, XCB_MOD_MASK_1);
        else
            KeyWith(widget, keysym, 0, 0);
    }
    // Text typed a key at a time (printable ASCII), with Shift where the keyboard needs it.
    void Type(QWidget* widget, const QString& text)
    {
        for (const QChar c : text)
        {
            bool shifted = false;
            const xcb_keycode_t code = KeycodeOf(c.unicode(), &shifted);
            const uint16_t mask = shifted ? uint16_t(XCB_MOD_MASK_SHIFT) : uint16_t(0);
            if (shifted)
                KeyEvent(XCB_KEY_PRESS, widget, kKeysymShift, 0);
            KeyCodeEvent(XCB_KEY_PRESS, widget, code, mask);
            KeyCodeEvent(XCB_KEY_RELEASE, widget, code, mask);
            if (shifted)
                KeyEvent(XCB_KEY_RELEASE, widget, kKeysymShift, mask);
        }
    }
    // A key with Ctrl held around it.
    void CtrlKey(QWidget* widget, uint32_t keysym)
    {
        KeyWith(widget, keysym, kKeysymControl, XCB_MOD_MASK_CONTROL);
    }
    // Returns once everything sent so far waits in the program's queue (see above).
    bool Queued(QWidget* widget)
    {
        QWindow* window = widget->window()->windowHandle();
        const QRect marker(kMarkerX, kMarkerY, 1, 1);
        bool seen = false;
        PaintWatch watch(marker, seen);
        window->installEventFilter(&watch);
        xcb_expose_event_t event{};
        event.response_type = XCB_EXPOSE;
        event.window = xcb_window_t(window->winId());
        event.x = uint16_t(marker.x());
        event.y = uint16_t(marker.y());
        event.width = 1;
        event.height = 1;
        event.count = 0;
        xcb_send_event(m_connection, 0, event.window, XCB_EVENT_MASK_EXPOSURE,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(m_connection);
        // Wakes the wait below now and then, so that the bound is looked at.
        QTimer wake;
        wake.start(10);
        QElapsedTimer bound;
        bound.start();
        while (!seen && bound.elapsed() < kHandshakeBoundMs)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                            QEventLoop::WaitForMoreEvents);
        window->removeEventFilter(&watch);
        return seen;
    }

private:
    // Where the marker's pixel lies: a corner of the window's frame, unlike any expose of
    // the program's own.
    static constexpr int kMarkerX = 1;
    static constexpr int kMarkerY = 1;

    class PaintWatch : public QObject
    {
    public:
        PaintWatch(QRect marker, bool& seen) : m_marker(marker), m_seen(seen) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            // The platform turns an expose of a shown window into a paint of its region.
            if (event->type() == QEvent::Paint && static_cast<QPaintEvent*>(event)->rect() == m_marker)
                m_seen = true;
            return false;
        }

    private:
        QRect m_marker;
        bool& m_seen;
    };

    template <typename Event> void Address(Event& event, QWidget* widget, QPoint at)
    {
        QWidget* top = widget->window();
        const QPoint local = widget->mapTo(top, at);
        const QPoint global = widget->mapToGlobal(at);
        // No time of its own: the program keeps the server's time for its requests. Two
        // clicks at one place make a double click, as they would from a hand.
        event.time = XCB_CURRENT_TIME;
        event.root = m_root;
        event.event = xcb_window_t(top->windowHandle()->winId());
        event.child = XCB_NONE;
        event.root_x = int16_t(global.x());
        event.root_y = int16_t(global.y());
        event.event_x = int16_t(local.x());
        event.event_y = int16_t(local.y());
        event.same_screen = 1;
    }
    static constexpr uint32_t kKeysymAlt = 0xffe9;
    static constexpr uint32_t kKeysymControl = 0xffe3;
    static constexpr uint32_t kKeysymShift = 0xffe1;

    // The key, with a modifier key (none: 0) pressed before it and released after it.
    void KeyWith(QWidget* widget, uint32_t keysym, uint32_t modifier, uint16_t mask)
    {
        if (modifier)
            KeyEvent(XCB_KEY_PRESS, widget, modifier, 0);
        KeyEvent(XCB_KEY_PRESS, widget, keysym, mask);
        KeyEvent(XCB_KEY_RELEASE, widget, keysym, mask);
        if (modifier)
            KeyEvent(XCB_KEY_RELEASE, widget, modifier, mask);
    }

    void KeyEvent(uint8_t type, QWidget* widget, uint32_t keysym, uint16_t state)
    {
        KeyCodeEvent(type, widget, KeycodeOf(keysym), state);
    }
    void KeyCodeEvent(uint8_t type, QWidget* widget, xcb_keycode_t code, uint16_t state)
    {
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = code;
        event.state = state;
        Address(event, widget, widget->rect().center());
        Send(widget, &event);
    }
    void Button(uint8_t type, QWidget* widget, QPoint at)
    {
        xcb_button_press_event_t event{};
        event.response_type = type;
        event.detail = 1;
        // A release tells the button that was down.
        event.state = type == XCB_BUTTON_RELEASE ? uint16_t(XCB_BUTTON_MASK_1) : uint16_t(0);
        Address(event, widget, at);
        Send(widget, &event);
    }
    template <typename Event> void Send(QWidget* widget, const Event* event)
    {
        const auto window = xcb_window_t(widget->window()->windowHandle()->winId());
        xcb_send_event(m_connection, 0, window, 0, reinterpret_cast<const char*>(event));
        xcb_flush(m_connection);
    }
    // The key that gives the keysym; *shifted: only with Shift (its second level).
    xcb_keycode_t KeycodeOf(uint32_t keysym, bool* shifted = nullptr)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)),
            nullptr);
        xcb_keycode_t code = 0;
        if (map)
        {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
            const int per = map->keysyms_per_keycode;
            // The plain level first, in every key, then the shifted one, then the others.
            for (int j = 0; j < per && code == 0; ++j)
                for (int i = 0; i < count && code == 0; ++i)
                    if (syms[i * per + j] == keysym)
                    {
                        code = xcb_keycode_t(setup->min_keycode + i);
                        if (shifted)
                            *shifted = j == 1;
                    }
            std::free(map);
        }
        return code;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};
