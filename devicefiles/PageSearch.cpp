/*
 * Runs the update wizard's search page: it looks for a newer program version on the update server
 * and shows the outcome. OnInitDialog shows the searching title and connecting status with no
 * wizard buttons. OnSetActive starts a background job that runs SearchUpdate, posts a "receiving"
 * status while it runs, and returns a callable that hands the result to OnSearched. OnSearched
 * stores the search on the sheet and shows an error, an offer or a none message, with Next only
 * when a file is offered and Finish otherwise.
 */
#include "devicefiles/PageSearch.h"

#include "device/DeviceText.h"
#include "devicefiles/AutoUpdate.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"

#include <QLabel>
#include <QVBoxLayout>

namespace
{
// The object name tells the page's three otherwise identical labels apart.
QLabel* CentredText(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}
} // namespace

CPageSearch::CPageSearch(CAutoUpdate& sheet) : m_sheet(sheet)
{
    m_title = CentredText(QStringLiteral("title"), this);
    m_status = CentredText(QStringLiteral("status"), this);
    m_result = CentredText(QStringLiteral("result"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(m_title);
    layout->addWidget(m_status);
    layout->addWidget(m_result);
    layout->addStretch(1);
}

CPageSearch::~CPageSearch() = default;

void CPageSearch::OnInitDialog()
{
    // No buttons while the search runs, so the page can only be left once OnSearched sets them.
    m_sheet.SetWizardButtons(0);
    m_title->setText(Device::DeviceText(StringId::IDS_UPDATE_SEARCHING, {m_sheet.ProductName()}));
    m_status->setText(Platform::LoadString(StringId::IDS_UPDATE_CONNECTING));
    m_result->hide();
}

void CPageSearch::OnSetActive()
{
    m_sheet.SetWizardButtons(0);
    CUpdateFtpClient& client = m_sheet.Client();
    const QString product = m_sheet.ProductName();
    const CVersion running = m_sheet.RunningVersion();
    // The job's task only calls SearchUpdate; the status change goes through post, and the
    // returned callable carries the result back to OnSearched.
    const bool started = m_job.Start(
        client, this,
        [this, &client, product, running](const CUpdateJob::Post& post) -> CUpdateJob::Report
        {
            const SUpdateSearch search = SearchUpdate(
                client, product, running,
                [this, post]
                { post([this] { m_status->setText(Platform::LoadString(StringId::IDS_UPDATE_RECEIVING)); }); });
            return [this, search] { OnSearched(search); };
        });
    // A job that could not start is shown as a failed search, so the page still ends with Finish.
    if (!started)
        OnSearched(SUpdateSearch{false, Platform::LoadString(StringId::IDS_UPDATE_DOWNLOAD_ERROR), {}, false});
}

void CPageSearch::OnSearched(const SUpdateSearch& search)
{
    m_sheet.SetSearch(search);
    m_title->hide();
    // A failed search shows only the error, and Finish is the only way on.
    if (!search.ok)
    {
        m_status->setText(CAutoUpdate::LabelText(search.error));
        m_sheet.SetWizardButtons(Platform::PSWIZB_FINISH);
        return;
    }
    m_status->hide();
    const QString product = m_sheet.ProductName();
    if (!search.choice.file.isEmpty())
    {
        // Three parts as a rule; all four where the versions differ only in the fourth.
        const CVersion offered = search.choice.best;
        const CVersion running = m_sheet.RunningVersion();
        const int parts = offered.Format(3) == running.Format(3) ? 4 : 3;
        m_result->setText(CAutoUpdate::LabelText(Device::DeviceText(
            StringId::IDS_UPDATE_FOUND, {product, offered.Format(parts), running.Format(parts)})));
        m_sheet.SetWizardButtons(Platform::PSWIZB_NEXT);
    }
    else
    {
        m_result->setText(CAutoUpdate::LabelText(Device::DeviceText(StringId::IDS_UPDATE_NONE, {product})));
        m_sheet.SetWizardButtons(Platform::PSWIZB_FINISH);
    }
    m_result->show();
}
