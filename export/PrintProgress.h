#pragma once
#include "export/JobProgress.h"
#include "grid/GridPrintHandOver.h"
#include "grid/GridPrintProgress.h"

#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

// A printout of the series page as the user sees it, from the moment the print dialog has
// been answered: a long job (CJobProgress) whose progress window, "Printing ..." with the
// project's name, shows the page being made. Giving it up aborts the printer's job; a file
// being printed into is not written.
class CPrintProgress final : public IGridPrintProgress, public IGridPrintHandOver
{
public:
    // window: the progress window's owner; title: the project's name for the caption.
    CPrintProgress(QWidget* window, const QString& title);
    ~CPrintProgress() override;
    CPrintProgress(const CPrintProgress&) = delete;
    CPrintProgress& operator=(const CPrintProgress&) = delete;

    bool BeforeLayout(bool selectionOnly) override;
    void BeforePage(int page, int pageCount) override;
    bool GoOn() override;
    bool RunAside(const std::function<bool()>& work) override;
    // "Handing the printout to <printer> ...", Cancel kept.
    bool HandOver(const QString& printer,
                  const std::function<bool(const std::function<bool()>& cancelled)>& work) override;

    // Whether the printout began (the print dialog was answered with OK).
    bool Started() const { return m_job.has_value(); }
    // Answers the events that waited, as between two steps.
    void KeepAnswering();

private:
    QPointer<QWidget> m_owner;
    QString m_title;
    std::optional<CJobProgress> m_job;
};
