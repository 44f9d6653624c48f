#pragma once
#include "export/LongJob.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

// A generous ceiling for what a held step waits for; it returns as soon as it is there.
inline constexpr int kHeldStepWaitMs = 30000;

// Holds the first step of the next long job until `check` has run with the job held and
// the events it caused were handled; `check` runs once, on the UI thread, inside the job.
// With `ready`, the job is held (answering events) until ready() holds, and `check` runs
// then: a test waits so for what shows only once a job takes long (its progress window).
class HeldStep
{
public:
    explicit HeldStep(std::function<void()> act, std::function<bool()> ready = {})
        : m_act(std::move(act)), m_ready(std::move(ready))
    {
        CLongJob::SetStepHold(
            [this]
            {
                if (m_released)
                    return false;
                if (!m_acted)
                {
                    if (!m_waited.isValid())
                        m_waited.start();
                    if (m_ready && !m_ready() && m_waited.elapsed() < kHeldStepWaitMs)
                        return true;
                    m_acted = true;
                    m_clock.start();
                    // A timer posted now fires only if the held job lets the events in.
                    QTimer::singleShot(0, [this] { m_answered = true; });
                    m_act();
                    return true;
                }
                if (!m_answered && m_clock.elapsed() < kHeldStepWaitMs)
                    return true;
                m_released = true;
                return false;
            });
    }
    ~HeldStep() { CLongJob::SetStepHold({}); }
    HeldStep(const HeldStep&) = delete;
    HeldStep& operator=(const HeldStep&) = delete;

    bool Held() const { return m_acted; }
    bool Answered() const { return m_answered; }

private:
    std::function<void()> m_act;
    std::function<bool()> m_ready;
    QElapsedTimer m_waited;
    QElapsedTimer m_clock;
    bool m_acted = false;
    bool m_answered = false;
    bool m_released = false;
};

// The progress window of a save or an open of the project, once it is shown: its title
// starts with the given text.
inline QWidget* ShownFileJobWindow(const QString& titleStart)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle().startsWith(titleStart) && w->findChild<QProgressBar*>())
            return w;
    return nullptr;
}

inline QPushButton* CancelButtonOf(QWidget* window)
{
    return window ? window->findChild<QPushButton*>(QStringLiteral("cancel")) : nullptr;
}

// The text a progress window shows (empty without one).
inline QString ProgressText(QWidget* progress)
{
    QWidget* text = progress ? progress->findChild<QWidget*>(QStringLiteral("text")) : nullptr;
    return text ? text->accessibleName() : QString();
}
