#pragma once
#include "export/LongJob.h"
#include "grid/GridPrintProgress.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class CProgressWnd;
class QWidget;

// A printout of the series page as the user sees it, from the moment the print dialog has
// been answered: the program keeps answering (CLongJob), so the window is drawn and the
// desktop sees it alive, while no window but the printout's progress window takes input and
// no window closes, until the printout is done: nothing can change the page underneath it,
// start another command, close the project or quit. A printout that takes longer than
// kShowAfterMs shows its progress window over the main window ("Printing ..." with the
// project's name, the page being made, the bar and Cancel), with the wait cursor. Cancel,
// Esc or closing that window give the printout up: the printer's job is aborted, a file
// being printed into is not written.
class CPrintProgress final : public IGridPrintProgress
{
public:
    static constexpr qint64 kShowAfterMs = 300;

    // window: the progress window's owner; title: the project's name for the caption.
    CPrintProgress(QWidget* window, const QString& title);
    ~CPrintProgress() override;
    CPrintProgress(const CPrintProgress&) = delete;
    CPrintProgress& operator=(const CPrintProgress&) = delete;

    bool BeforeLayout(bool selectionOnly) override;
    void BeforePage(int page, int pageCount) override;
    bool GoOn() override;
    bool RunAside(const std::function<bool()>& work) override;

    // Whether the printout began (the print dialog was answered with OK).
    bool Started() const { return m_job.has_value(); }
    // Answers the events that waited, as between two steps.
    void KeepAnswering();

private:
    void Show();
    void SetText(const QString& text);

    QPointer<QWidget> m_owner;
    QString m_title;
    QString m_text;
    int m_position = 0;
    std::optional<CLongJob> m_job;
    QElapsedTimer m_started;
    std::unique_ptr<CProgressWnd> m_progress;
};
