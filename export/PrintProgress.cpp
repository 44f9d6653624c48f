/*
 * The printout's long job is made only at the grid's first BeforeLayout, once the print dialog was
 * answered with OK. Until then every call passes straight through: GoOn answers yes, and RunAside
 * and HandOver run the work on the calling thread, never cancelled. Once the job exists, each page
 * moves its bar and text, and the hand-over to the printer runs aside with Cancel kept.
 */
#include "export/PrintProgress.h"

#include "grid/PageText.h"
#include "platform/core/StringTable.h"
#include "resources/PrintStringIds.h"
#include "resources/StringIds.h"

#include <QWidget>

CPrintProgress::CPrintProgress(QWidget* window, const QString& title)
    : m_owner(window), m_title(Platform::LoadString(StringId::IDS_PRINTING).replace(QStringLiteral("%s"), title))
{
}

CPrintProgress::~CPrintProgress() = default;

bool CPrintProgress::BeforeLayout(bool)
{
    if (!m_job)
        m_job.emplace(m_owner, m_title);
    m_job->SetText(Platform::LoadString(StringId::IDS_PRINT_PREPARING));
    return GoOn();
}

void CPrintProgress::BeforePage(int page, int pageCount)
{
    if (!m_job)
        return;
    // Page 3 of 8 puts the bar at 2 × 1000 / 8 = 250; the qint64 keeps the product from
    // overflowing, and a page count of 0 puts the bar at 0.
    m_job->SetPos(pageCount > 0 ? int(qint64(page - 1) * CJobProgress::kProgressEnd / pageCount) : 0);
    m_job->SetText(FormatPageText(Platform::LoadString(StringId::IDS_PAGE_OF), page, pageCount));
}

bool CPrintProgress::GoOn()
{
    KeepAnswering();
    return !(m_job && m_job->Cancelled());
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

bool CPrintProgress::HandOver(const QString& printer,
                              const std::function<bool(const std::function<bool()>& cancelled)>& work)
{
    if (!m_job)
        return work([] { return false; });
    m_job->SetPos(CJobProgress::kProgressEnd);
    m_job->SetText(Platform::LoadString(StringId::IDS_HANDING_OVER).replace(QStringLiteral("%s"), printer));
    const CJobProgress* job = &*m_job;
    return m_job->RunAside([job, &work] { return work([job] { return job->Cancelled(); }); });
}
