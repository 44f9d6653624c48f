/*
 * Adapts a CJobProgress to the SaveFeedback calls that a project save or open makes: the
 * constructor builds the job's title from the string table, with %s replaced by the file's name,
 * and every feedback call goes straight on to the job.
 */
#include "app/ProjectFileProgress.h"

#include "platform/core/StringTable.h"

#include <QFileInfo>
#include <QWidget>

#include <utility>

CProjectFileProgress::CProjectFileProgress(QWidget* window, const QString& path, uint32_t textId,
                                           std::function<void()> ended)
    : m_owner(window), m_ended(std::move(ended)),
      m_job(window, Platform::LoadString(textId).replace(QStringLiteral("%s"), QFileInfo(path).fileName()))
{
    m_job.SetText(path, Qt::ElideMiddle);
}

// The ended callback runs only while the owner window still exists, since the QPointer turns null
// once that window is destroyed.
CProjectFileProgress::~CProjectFileProgress()
{
    // The job's window and fence go right after, with no event handled in between.
    if (m_owner && m_ended)
        m_ended();
}

void CProjectFileProgress::SetProgress(int position)
{
    m_job.SetPos(position);
}

void CProjectFileProgress::KeepAnswering()
{
    m_job.KeepAnswering();
}

bool CProjectFileProgress::Idle(int ms)
{
    m_job.Pause(ms);
    return true;
}

bool CProjectFileProgress::Cancelled()
{
    return m_job.Cancelled();
}

void CProjectFileProgress::SetCancellable(bool cancellable)
{
    m_job.SetCancellable(cancellable);
}
