#pragma once
// A person's hand on a Cancel button: pressed through the window system, held while the
// job goes on pumping, then let go.
#include "tests/support/WindowSystemMouse.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <utility>

namespace TesterCommands
{

// How long a person holds the button, at the least, and how many passes of the event
// loop (each a pump of the job) come in between, at the least.
inline constexpr int kHeldMs = 120;
inline constexpr int kHeldPasses = 8;

// A hand on a Cancel button: once `find` gives the button, presses it through the window
// system, keeps it down for kHeldMs and kHeldPasses passes of the event loop, whichever
// comes later, then lets go. It looks once per pass (its timer fires at most once a pass).
class Hand
{
public:
    explicit Hand(std::function<QAbstractButton*()> find) : m_find(std::move(find))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start(10);
    }
    // The button may outlive the hand.
    ~Hand() { QObject::disconnect(m_destroyed); }
    Hand(const Hand&) = delete;
    Hand& operator=(const Hand&) = delete;

    bool pressed = false;
    bool released = false;
    // The button still showed the press when the hand let go.
    bool downAtRelease = false;
    QElapsedTimer sinceRelease;
    std::chrono::steady_clock::time_point releasedAt;
    // How long after the release the button's window went with the job it showed (-1: not
    // yet): for a command that goes on after its job was cancelled.
    qint64 goneAfterRelease = -1;

private:
    void Look()
    {
        if (released)
            return;
        if (!pressed)
        {
            m_button = m_find();
            if (!m_button)
                return;
            WindowSystemMouse::Button(QEvent::MouseButtonPress, m_button);
            m_destroyed = QObject::connect(m_button, &QObject::destroyed,
                             [this]
                             {
                                 if (released && goneAfterRelease < 0)
                                     goneAfterRelease = sinceRelease.elapsed();
                             });
            pressed = true;
            m_held.start();
            return;
        }
        if (!m_button || ++m_passes < kHeldPasses || m_held.elapsed() < kHeldMs)
            return;
        downAtRelease = m_button->isDown();
        released = true;
        m_timer.stop();
        sinceRelease.start();
        releasedAt = std::chrono::steady_clock::now();
        WindowSystemMouse::Button(QEvent::MouseButtonRelease, m_button);
    }

    std::function<QAbstractButton*()> m_find;
    QTimer m_timer;
    QPointer<QAbstractButton> m_button;
    QMetaObject::Connection m_destroyed;
    QElapsedTimer m_held;
    int m_passes = 0;
};

} // namespace TesterCommands
