#include "export/PrintProgress.h"

#include "controls/ProgressWnd.h"
#include "grid/PageText.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace
{
constexpr int kProgressEnd = 1000;
} // namespace

CPrintProgress::CPrintProgress(QWidget* window, const QString& title)
    : m_owner(window ? window->window() : nullptr),
      m_title(Platform::LoadString(StringId::IDS_PRINTING).replace(QStringLiteral("%s"), title))
{
}

CPrintProgress::~CPrintProgress()
{
    m_progress.reset();
    if (m_job)
        QApplication::restoreOverrideCursor();
}

bool CPrintProgress::BeforeLayout(bool)
{
    if (!m_job)
    {
        m_job.emplace();
        // Esc is the shown window's Cancel, while no other window of the printout is open.
        m_job->SetEscape(
            [this]
            {
                QWidget* window = m_progress ? m_progress->GetWindow() : nullptr;
                auto* cancel = window ? window->findChild<QPushButton*>() : nullptr;
                QWidget* modal = QApplication::activeModalWidget();
                if (cancel && cancel->isEnabled() && !m_progress->Cancelled() && (!modal || modal == window))
                    cancel->click();
            });
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Fires while the printout lets the events in.
        QTimer::singleShot(int(kShowAfterMs), &*m_job, [this] { Show(); });
    }
    SetText(Platform::LoadString(StringId::IDS_PRINT_PREPARING));
    return GoOn();
}

void CPrintProgress::BeforePage(int page, int pageCount)
{
    m_position = pageCount > 0 ? int(qint64(page - 1) * kProgressEnd / pageCount) : 0;
    if (m_progress && !m_progress->Cancelled())
        m_progress->SetPos(m_position);
    SetText(FormatPageText(Platform::LoadString(StringId::IDS_PAGE_OF), page, pageCount));
}

bool CPrintProgress::GoOn()
{
    KeepAnswering();
    return !(m_progress && m_progress->Cancelled());
}

void CPrintProgress::KeepAnswering()
{
    if (m_job)
        m_job->KeepAnswering();
}

bool CPrintProgress::RunAside(const std::function<bool()>& work)
{
    return m_job ? m_job->RunAside(work) : work();
}

void CPrintProgress::SetText(const QString& text)
{
    m_text = text;
    if (m_progress && !m_progress->Cancelled())
        m_progress->SetText(text);
}

void CPrintProgress::Show()
{
    if (m_progress)
        return;
    // Shown without taking the activation; the one window that takes input while the
    // printout runs, for its Cancel.
    m_progress = std::make_unique<CProgressWnd>(m_owner, m_title, Platform::LoadString(StringId::IDS_CANCEL));
    m_progress->SetRange(0, kProgressEnd, 1);
    m_progress->SetText(m_text);
    m_progress->SetPos(m_position);
}
