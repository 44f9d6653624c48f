#pragma once
#include "document/SaveFeedback.h"
#include "export/JobProgress.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

// A save of the project, or the read of a project file for an open, as the user sees it: a
// long job (CJobProgress) from the object's start to its end. The program keeps answering,
// so the window is drawn and the desktop sees it alive, while no window but the job's
// progress window takes the user's input, and no window closes, until the job is done:
// nothing can change the project underneath it, start another command or quit. A close
// asked for meanwhile is refused; the user asks again once the job is done (a close
// question then finds the project saved). A job that takes longer than
// CJobProgress::kShowAfterMs shows its progress window over the main window ("Saving ..."
// or "Opening ..." with the file's name, the path, the bar and Cancel), with the wait
// cursor. Cancel (Esc, or closing that window) gives the job up: an open leaves the project
// as it was, a save leaves the previous file as it was. Once a save puts its new file in
// place, Cancel is disabled: it could not act any more.
class CProjectFileProgress final : public SaveFeedback
{
public:
    // textId: the window's title, with %s for the file's name. ended: called as the job
    // ends (while the window is there).
    CProjectFileProgress(QWidget* window, const QString& path, uint32_t textId, std::function<void()> ended = {});
    ~CProjectFileProgress() override;
    CProjectFileProgress(const CProjectFileProgress&) = delete;
    CProjectFileProgress& operator=(const CProjectFileProgress&) = delete;

    void SetProgress(int position) override;
    void KeepAnswering() override;
    bool Idle(int ms) override;
    bool Cancelled() override;
    void SetCancellable(bool cancellable) override;

private:
    QPointer<QWidget> m_owner;
    std::function<void()> m_ended;
    CJobProgress m_job;
};
