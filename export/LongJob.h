#pragma once
#include "platform/core/Clock.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

// A job of the series page that runs on the UI thread (printing, the exports) and keeps
// the program answering meanwhile. The job calls KeepAnswering() between its steps; before
// the next step could take the thread past kSliceMs since the events were last let in
// (their handling counted; a step as long as the longest one of the job so far), the
// events that waited are handled: the window system's requests (paints, a desktop's
// ping), timers and queued calls. Work that cannot be cut into small steps (encoding a
// whole picture) runs on a thread of its own through RunAside() while the events are
// handled.
//
// While the object exists, the user's input reaches no window of the program: clicks,
// keys, shortcuts, wheels and drops are dropped, and no main window or dialog closes
// (whoever asks), so that nothing changes what the job works on, starts another command,
// closes the project or quits underneath it. A modal window that opens meanwhile and is not one of the job's
// own (a message box the job shows) takes input as usual.
class CLongJob final : public QObject
{
public:
    static constexpr qint64 kSliceMs = Platform::kAnswerSliceMs;

    CLongJob();
    ~CLongJob() override;
    CLongJob(const CLongJob&) = delete;
    CLongJob& operator=(const CLongJob&) = delete;

    // A window that the job shows (its progress): it takes no input either.
    void AddOwnWindow(QWidget* window);
    // Called for an Esc key pressed anywhere while the job runs (none: the key is handled
    // as any other), once or more per key: the Cancel of the job's progress, wherever the
    // focus is, which decides whether it may act (not while a question of the job is open).
    void SetEscape(std::function<void()> escape);

    // Handles the waiting events the first time, and whenever another step as long as the
    // longest so far would end more than a slice after the last time began.
    void KeepAnswering();
    // Runs the work on a thread of its own and handles events until it is done; its
    // answer. The work must touch no widget and nothing the events may change.
    bool RunAside(const std::function<bool()>& work);
    // Handles events as they come for the given time (a pause the user should see, or a
    // wait for a thread of the job's while this one has nothing to do).
    void Pause(int ms);
    // The events were just handled by a loop of the job's own (a question it asked): the
    // slice and the next step count from here.
    void Answered();

    // For tests: asked at every step of every job (each KeepAnswering). While it answers
    // true, the step lets the waiting events in as the job does between its steps, and
    // goes on only then: a test holds a job at a step of its choice for as long as it
    // needs to look at the screen, which shows what the job's own answering brought there.
    static void SetStepHold(std::function<bool()> hold);
    // For tests: the clock, in nanoseconds, that both the slice and the steps are measured
    // on, in place of the monotonic clock (the slice) and the thread's processor time (a
    // step); empty restores those. A clock that stands still lets the events in at a job's
    // first step only, and wherever the job waits as the events come (Pause, RunAside).
    static void SetClock(std::function<int64_t()> nowNs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool TakesInput(QObject* watched) const;
    void AnswerNow();

    static constexpr int64_t kNever = INT64_MIN;
    // When the events were last let in, on the monotonic clock (kNever: not yet).
    int64_t m_answeredNs = kNever;
    // The thread's processor time as the running step began (kNever: no step yet), and the
    // most a step took: in processor time, as a step the machine's load stretched is no
    // longer for it, and a wait of the job's (for its reader or writer) takes none.
    int64_t m_stepBeganNs = kNever;
    int64_t m_longestStepNs = 0;
    std::vector<QPointer<QWidget>> m_own;
    std::function<void()> m_escape;
};
