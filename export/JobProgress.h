#pragma once
#include "export/LongJob.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class CProgressWnd;
class QWidget;

// A long job of the series page as the user sees it (a printout, an export), from its start
// to the object's end: the program keeps answering (CLongJob), so the window is drawn and the
// desktop sees it alive, while no window but the job's progress window and its questions
// takes input and no window closes: nothing can change what the job works on, start another
// command, close the project or quit. The wait cursor shows. A job that takes longer than
// kShowAfterMs shows its progress window over the main window, without taking the focus:
// the title, a line of text, the bar (0 to kProgressEnd) and Cancel. Cancel, Esc wherever the
// focus is (while no question of the job is open) or closing that window give the job up:
// the window goes at once, and the job sees Cancelled() at its next step. A job past the
// point where it could be given up disables Cancel (and Esc with it).
class CJobProgress
{
public:
    static constexpr qint64 kShowAfterMs = 300;
    static constexpr int kProgressEnd = 1000;

    // window: the progress window's owner (its window is taken); title: its caption.
    CJobProgress(QWidget* window, const QString& title);
    ~CJobProgress();
    CJobProgress(const CJobProgress&) = delete;
    CJobProgress& operator=(const CJobProgress&) = delete;

    // The line of text; with an elide mode other than Qt::ElideNone, a text wider than the
    // window's line is cut there (a path keeps its ends).
    void SetText(const QString& text, Qt::TextElideMode elide = Qt::ElideNone);
    // The bar's position: a move shows at most every CProgressWnd::kMinPaintIntervalMs, the
    // last one once the interval is over, so that a step of a job that steps faster costs
    // no window work.
    void SetPos(int position);
    void SetCancellable(bool cancellable);
    // Whether the user gave the job up; may be asked from any thread.
    bool Cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    // Whether the progress window is up.
    bool Shown() const;

    // Handles the events that waited once the job has held the thread for a while.
    void KeepAnswering() { m_job.KeepAnswering(); }
    bool RunAside(const std::function<bool()>& work) { return m_job.RunAside(work); }
    void Pause(int ms) { m_job.Pause(ms); }
    // Runs a question of the job (a message box, which takes input as usual) under the arrow
    // cursor, the progress window out of its way meanwhile; gives its answer.
    int Ask(const std::function<int()>& question);

private:
    void Show();
    void OnCancel();
    void ShowText();
    void ShowPos();

    QPointer<QWidget> m_owner;
    QString m_title;
    QString m_text;
    Qt::TextElideMode m_elide = Qt::ElideNone;
    int m_position = 0;
    bool m_cancellable = true;
    bool m_asking = false;
    std::atomic<bool> m_cancelled = false;
    QElapsedTimer m_started;
    CLongJob m_job;
    std::unique_ptr<CProgressWnd> m_progress;
    // Since the bar last moved, and the move that waits for the interval's end.
    QElapsedTimer m_posShown;
    QTimer m_posLater;
};
