#pragma once
#include "platform/gui/PrintDialog.h"

#include <QString>

#include <utility>

// Stands in for the print dialog while it lives: prints into a PDF file instead of asking
// the user, and tells what the program offered. `accept = false` is a cancelled dialog;
// fromPage and toPage choose a range of pages (0: all).
class PdfPrintDialog final : public Platform::PrintDialogService
{
public:
    explicit PdfPrintDialog(QString path, bool selectionOnly = false)
        : m_path(std::move(path)), m_selectionOnly(selectionOnly)
    {
        Platform::SetPrintDialogService(this);
    }
    ~PdfPrintDialog() override { Platform::SetPrintDialogService(nullptr); }
    PdfPrintDialog(const PdfPrintDialog&) = delete;
    PdfPrintDialog& operator=(const PdfPrintDialog&) = delete;

    bool Run(QWidget*, Platform::PrintChoice& choice, bool allowSelection) override
    {
        ++runs;
        proposedFile = choice.fileName;
        if (!accept)
            return false;
        choice.printer.clear();
        choice.fileName = m_path;
        choice.fromPage = fromPage;
        choice.toPage = toPage;
        offeredSelection = allowSelection;
        choice.selectionOnly = m_selectionOnly;
        return true;
    }

    bool accept = true;
    bool offeredSelection = false;
    int runs = 0;
    int fromPage = 0;
    int toPage = 0;
    QString proposedFile;

private:
    QString m_path;
    bool m_selectionOnly;
};
