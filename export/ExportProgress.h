#pragma once
#include "export/JobProgress.h"
#include "export/core/ExportFeedback.h"

#include <QPointer>
#include <QString>

class QWidget;

// The feedback of an export as the user sees it: a long job (CJobProgress) whose progress
// window, "Exporting ..." with the project's name, shows the export's text and bar and
// gives the export up by its Cancel, Esc or its close box; message boxes owned by the page
// (the progress window out of their way); the system clipboard. A shown window that the
// export filled stays a moment at its end position before it closes.
class CExportProgress final : public ExportFeedback
{
public:
    // page: the page exported; title: the project's name for the caption.
    CExportProgress(QWidget* page, const QString& title);
    ~CExportProgress() override;
    CExportProgress(const CExportProgress&) = delete;
    CExportProgress& operator=(const CExportProgress&) = delete;

    void SetProgress(int position) override;
    void SetProgressText(const QString& text) override;
    bool ConfirmReplace(const QStringList& existing) override;
    void ShowError(const QString& text) override;
    void ShowNotice(const QString& text) override;
    bool SetClipboardText(const QString& text) override;
    bool SetClipboardPicture(const Platform::ClipboardService::PictureFiles& files) override;
    void KeepAnswering() override;
    bool RunAside(const std::function<bool()>& step) override;
    bool Cancelled() const override;

private:
    int Ask(const QString& text, uint32_t type);

    QPointer<QWidget> m_owner;
    CJobProgress m_job;
    int m_position = 0;
};
