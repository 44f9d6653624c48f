/*
 * Maps the export's feedback calls onto a CJobProgress. Progress and text updates go to the job,
 * and then the job is told to keep answering. Questions and messages are message boxes owned by
 * the page's top-level window, run through the job's Ask. Clipboard calls go straight to the
 * platform clipboard. The last position is kept so the destructor can recognise a finished bar.
 */
#include "export/ExportProgress.h"

#include "export/core/ExportTexts.h"
#include "platform/core/StringTable.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/MessageBox.h"
#include "resources/StringIds.h"

#include <QWidget>

namespace
{
// How long the full bar stays before the window closes.
constexpr int kClosePauseMs = 300;
} // namespace

// The messages belong to the page's window, so that they take input.
CExportProgress::CExportProgress(QWidget* page, const QString& title)
    : m_owner(page ? page->window() : nullptr),
      m_job(m_owner, Platform::LoadString(StringId::IDS_EXPORTING).replace(QStringLiteral("%s"), title))
{
    // Every export starts with this text.
    m_job.SetText(Platform::LoadString(StringId::IDS_EXPORT_PREPARING));
}

CExportProgress::~CExportProgress()
{
    // The pause applies only when the bar reached kProgressEnd and the window is visible. An
    // export that stops earlier, or that never showed a window, closes at once.
    if (m_position == CJobProgress::kProgressEnd && m_job.Shown())
        m_job.Pause(kClosePauseMs);
}

void CExportProgress::SetProgress(int position)
{
    m_position = position;
    m_job.SetPos(position);
    m_job.KeepAnswering();
}

void CExportProgress::SetProgressText(const QString& text)
{
    m_job.SetText(text);
    m_job.KeepAnswering();
}

void CExportProgress::KeepAnswering()
{
    m_job.KeepAnswering();
}

bool CExportProgress::RunAside(const std::function<bool()>& step)
{
    return m_job.RunAside(step);
}

bool CExportProgress::Cancelled() const
{
    return m_job.Cancelled();
}

int CExportProgress::Ask(const QString& text, uint32_t type)
{
    // The job's Ask hides a shown progress window while the box is open and brings it back
    // afterwards, unless the export was cancelled in the meantime.
    return m_job.Ask([&] { return Platform::ShowMessageBox(m_owner, text, QString(), type); });
}

bool CExportProgress::ConfirmReplace(const QStringList& existing)
{
    // Any answer other than Yes counts as refusing to replace the files.
    return Ask(ExportTexts::ReplaceFiles(existing), Platform::MB_YESNO | Platform::MB_ICONQUESTION) ==
           Platform::IDYES;
}

void CExportProgress::ShowError(const QString& text)
{
    Ask(text, Platform::MB_OK | Platform::MB_ICONSTOP);
}

void CExportProgress::ShowNotice(const QString& text)
{
    Ask(text, Platform::MB_OK | Platform::MB_ICONINFORMATION);
}

bool CExportProgress::SetClipboardText(const QString& text)
{
    return Platform::Clipboard().SetText(text);
}

bool CExportProgress::SetClipboardPicture(const Platform::ClipboardService::PictureFiles& files)
{
    // Only the picture part of the content is set before it is handed to the clipboard.
    Platform::ClipboardService::Content content;
    content.picture = files;
    return Platform::Clipboard().Set(content);
}
