#pragma once
#include "controls/ProgressDlg.h"
#include "document/SaveFeedback.h"
#include "export/LongJob.h"

#include <QPointer>
#include <QString>
#include <QTimer>

class QWidget;

// A save of the project as the user sees it: the program keeps answering (CLongJob), so
// the window is drawn and the desktop sees it alive, while no window takes the user's
// input, and no window closes, until the save is done: nothing can change the project
// underneath it, start another command or quit. A close asked for meanwhile is refused; the
// user asks again once the save is done (a close question then finds the project saved). A
// save that takes longer than kShowAfterMs shows the progress dialog over the window, with
// the wait cursor; it offers no way out, as the previous file stays until the new one is
// complete anyway.
class CSaveProgress final : public SaveFeedback
{
public:
    static constexpr qint64 kShowAfterMs = 300;

    CSaveProgress(QWidget* window, const QString& path);
    ~CSaveProgress() override;
    CSaveProgress(const CSaveProgress&) = delete;
    CSaveProgress& operator=(const CSaveProgress&) = delete;

    void SetProgress(int position) override;
    void KeepAnswering() override;

private:
    void ShowWhenLong();

    QPointer<QWidget> m_owner;
    QString m_text;
    CLongJob m_job;
    CProgressDlg m_progress;
    // Fires while the save lets the events in (also while it waits for the disk).
    QTimer m_showTimer;
    int m_position = 0;
    bool m_shown = false;
};
