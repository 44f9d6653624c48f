#include "export/JobProgress.h"

#include "controls/ProgressWnd.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

CJobProgress::CJobProgress(QWidget* window, const QString& title)
    : m_owner(window ? window->window() : nullptr), m_title(title)
{
    m_started.start();
    // Esc is the shown window's Cancel, while no question of the job is open.
    m_job.SetEscape(
        [this]
        {
            QWidget* shown = m_progress ? m_progress->GetWindow() : nullptr;
            auto* cancel = shown ? shown->findChild<QPushButton*>() : nullptr;
            QWidget* modal = QApplication::activeModalWidget();
            if (cancel && cancel->isEnabled() && !Cancelled() && (!modal || modal == shown))
                cancel->click();
        });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Both fire while the job lets the events in.
    QTimer::singleShot(int(kShowAfterMs), &m_job, [this] { Show(); });
    m_posLater.setSingleShot(true);
    QObject::connect(&m_posLater, &QTimer::timeout, &m_job, [this] { ShowPos(); });
}

CJobProgress::~CJobProgress()
{
    m_progress.reset();
    QApplication::restoreOverrideCursor();
}

bool CJobProgress::Shown() const
{
    return m_progress && m_progress->GetWindow() && m_progress->GetWindow()->isVisible();
}

void CJobProgress::SetText(const QString& text, Qt::TextElideMode elide)
{
    m_text = text;
    m_elide = elide;
    // A cancelled window stays away.
    if (m_progress && !Cancelled())
        ShowText();
}

void CJobProgress::ShowText()
{
    QString text = m_text;
    if (QWidget* window = m_progress->GetWindow(); window && m_elide != Qt::ElideNone)
        text = window->fontMetrics().elidedText(m_text, m_elide, m_progress->TextRect().Width());
    m_progress->SetText(text);
}

void CJobProgress::SetCancellable(bool cancellable)
{
    m_cancellable = cancellable;
    if (m_progress)
        m_progress->EnableCancel(cancellable);
}

void CJobProgress::SetPos(int position)
{
    m_position = position;
    if (!m_progress || Cancelled() || m_asking)
        return;
    // Only a move counts: the first after a quiet while shows at once.
    if (position == m_progress->Pos())
    {
        m_posLater.stop();
        return;
    }
    const qint64 wait = m_posShown.isValid() ? CProgressWnd::kMinPaintIntervalMs - m_posShown.elapsed() : 0;
    if (wait <= 0)
        ShowPos();
    else if (!m_posLater.isActive())
        m_posLater.start(int(wait));
}

void CJobProgress::ShowPos()
{
    m_posLater.stop();
    if (!m_progress || Cancelled() || m_asking)
        return;
    m_progress->SetPos(m_position);
    m_posShown.start();
}

void CJobProgress::Show()
{
    // A question that is open keeps the window back until it is answered.
    if (m_progress || m_asking || Cancelled())
        return;
    // Shown without taking the activation; the one window that takes input while the job
    // runs, for its Cancel.
    m_progress = std::make_unique<CProgressWnd>(m_owner, m_title, Platform::LoadString(StringId::IDS_CANCEL));
    m_progress->SetOnCancel([this] { OnCancel(); });
    m_progress->SetRange(0, kProgressEnd, 1);
    ShowText();
    m_progress->EnableCancel(m_cancellable);
    // The window comes with the position; the job's first move after it shows at once.
    m_progress->SetPos(m_position);
}

void CJobProgress::OnCancel()
{
    m_cancelled.store(true, std::memory_order_relaxed);
}

int CJobProgress::Ask(const std::function<int()>& question)
{
    QWidget* shown = Shown() ? m_progress->GetWindow() : nullptr;
    if (shown)
        shown->hide();
    m_asking = true;
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int answer = question();
    QApplication::restoreOverrideCursor();
    m_asking = false;
    m_job.Answered();
    if (shown && !Cancelled())
    {
        shown->show();
        m_progress->SetPos(m_position);
    }
    else if (m_started.elapsed() >= kShowAfterMs)
    {
        Show();
    }
    return answer;
}
