#include "export/LongJob.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <ctime>
#include <thread>
#include <utility>

namespace
{
// The processor time the calling thread has used.
int64_t ThreadCpuNs()
{
    timespec t{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0)
        return 0;
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A main window or a dialog: closing one of them ends something (the program, a
// command); a popup or a tip closes as it likes.
bool IsWindowOrDialog(const QObject* target)
{
    Qt::WindowType type = Qt::Widget;
    if (const auto* widget = qobject_cast<const QWidget*>(target); widget && widget->isWindow())
        type = widget->windowType();
    else if (const auto* window = qobject_cast<const QWindow*>(target))
        type = window->type();
    return type == Qt::Window || type == Qt::Dialog;
}

std::function<bool()>& StepHold()
{
    static std::function<bool()> hold;
    return hold;
}

std::function<int64_t()>& TestClock()
{
    static std::function<int64_t()> clock;
    return clock;
}

// Where the slice is, and what a step has cost.
int64_t SliceNowNs()
{
    return TestClock() ? TestClock()() : int64_t(Platform::MonotonicNs());
}

int64_t StepNowNs()
{
    return TestClock() ? TestClock()() : ThreadCpuNs();
}

// What the user does to a window; the rest (paints, timers, the window system's other
// requests) goes on.
bool IsUserInput(const QObject* target, const QEvent* event)
{
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    // The window manager's close, and any other: nothing the job holds goes meanwhile.
    case QEvent::Close:
        return IsWindowOrDialog(target);
    default:
        return false;
    }
}
} // namespace

CLongJob::CLongJob()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

CLongJob::~CLongJob()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void CLongJob::AddOwnWindow(QWidget* window)
{
    m_own.emplace_back(window);
}

void CLongJob::SetStepHold(std::function<bool()> hold)
{
    StepHold() = std::move(hold);
}

void CLongJob::SetClock(std::function<int64_t()> nowNs)
{
    TestClock() = std::move(nowNs);
}

void CLongJob::KeepAnswering()
{
    if (m_stepBeganNs != kNever)
        m_longestStepNs = std::max(m_longestStepNs, StepNowNs() - m_stepBeganNs);
    while (StepHold() && StepHold()())
        AnswerNow();
    // The slice ends before its last step, not after: the next step must end within it too.
    if (m_answeredNs == kNever || SliceNowNs() - m_answeredNs + m_longestStepNs >= kSliceMs * 1000000)
        AnswerNow();
    m_stepBeganNs = StepNowNs();
}

void CLongJob::Answered()
{
    m_answeredNs = SliceNowNs();
    m_stepBeganNs = StepNowNs();
}

void CLongJob::SetEscape(std::function<void()> escape)
{
    m_escape = std::move(escape);
}

void CLongJob::AnswerNow()
{
    // The slice counts from here: handling the events is the thread's work too, and the
    // next answer comes a slice after this one began, not after it ended.
    m_answeredNs = SliceNowNs();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool CLongJob::RunAside(const std::function<bool()>& work)
{
    QEventLoop loop;
    bool result = false;
    std::thread worker(
        [&]
        {
            result = work();
            QMetaObject::invokeMethod(
                &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
    loop.exec();
    worker.join();
    Answered();
    return result;
}

void CLongJob::Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(std::max(ms, 0), &loop, &QEventLoop::quit);
    loop.exec();
    Answered();
}

bool CLongJob::TakesInput(QObject* watched) const
{
    // The events reach a window of the window system first, then its widgets.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() != modal)
        return false;
    if (auto* window = qobject_cast<QWindow*>(watched); window && modal->windowHandle() != window)
        return false;
    if (!watched->isWidgetType() && !watched->isWindowType())
        return false;
    return std::none_of(m_own.begin(), m_own.end(),
                        [modal](const QPointer<QWidget>& own) { return own == modal; });
}

bool CLongJob::eventFilter(QObject* watched, QEvent* event)
{
    // Seen on its way to the window and again to the widget: the escape acts once.
    if (m_escape && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        m_escape();
    if (!IsUserInput(watched, event) || TakesInput(watched))
        return false;
    // An override taken here keeps the key from becoming a shortcut.
    if (event->type() == QEvent::ShortcutOverride)
        event->accept();
    else
        event->ignore();
    return true;
}
