#pragma once
#include "platform/gui/Canvas.h"

#include <QString>

#include <functional>
#include <memory>

class QPainter;
class QPrinter;
class QTemporaryFile;
class QWidget;

namespace Platform
{

class PainterCanvas;
class SafeFileWriter;

// The print dialog as a service, so that tests can print without a modal loop.
class PrintDialogService
{
public:
    virtual ~PrintDialogService() = default;
    // Lets the user choose printer and options; false when cancelled. With allowSelection
    // the dialog offers to print only the selection, and *selectionOnly tells the choice.
    virtual bool Run(QWidget* parent, QPrinter& printer, bool allowSelection, bool* selectionOnly) = 0;
};

// The service in use: the standard print dialog unless one was set. Setting null restores
// the standard one; the caller keeps ownership.
PrintDialogService& GetPrintDialogService();
void SetPrintDialogService(PrintDialogService* service);

// One print job on a printer: a document of pages drawn through a canvas.
// StartDoc - (StartPage - drawing - EndPage)* - EndDoc, or AbortDoc at any point.
//
// A printout into a PDF file is written as every file the user keeps (SafeFileWriter): into
// a temporary file beside the chosen one, which takes its place at EndDoc only. A job given
// up (AbortDoc, or the object destroyed before EndDoc) or failed leaves no file behind and
// a previous file of that name as it was. A printout on a printer is drawn into a temporary
// file of its own and handed to the print server at EndDoc only: a job given up never
// reaches the printer's queue (Qt's print engine cannot abort a job, and would hand the
// pages drawn so far to the server), and a job the server refuses is a failed EndDoc.
class PrintJob
{
public:
    // Runs work that touches no widget and gives its answer (a caller may run it on a
    // thread of its own meanwhile).
    using RunAside = std::function<bool(const std::function<bool()>& work)>;

    explicit PrintJob(QPrinter& printer);
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    bool StartDoc(const QString& documentName);
    bool StartPage();
    // Greater than 0 when the page was completed.
    int EndPage();
    // The finished file's push to its disk and its rename go through `aside` when given.
    bool EndDoc(const RunAside& aside = {});
    void AbortDoc();
    // After a failed StartDoc or EndDoc: why, as the user reads it (the file or the printer
    // named); empty where the printer's engine gave no reason.
    QString ErrorMessage() const { return m_error; }

    // The printer's canvas, from StartDoc to EndDoc; null outside.
    Canvas* GetCanvas();
    int GetPageCount() const { return m_pages; }

private:
    // Done with the printout's file: in place when committed, else gone.
    void EndFile(bool committed);
    // Hands the printout drawn for a printer to its print server; false when refused.
    bool Submit();
    // Done with the printout drawn for a printer: its file gone.
    void EndSpool();

    QPrinter& m_printer;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<PainterCanvas> m_canvas;
    // The printout's file while it is written, for a printout into a file.
    std::unique_ptr<SafeFileWriter> m_file;
    QString m_fileName;
    // The printout drawn for a printer, until the print server has it.
    std::unique_ptr<QTemporaryFile> m_spool;
    QString m_error;
    int m_pages = 0;
    bool m_inPage = false;
};

} // namespace Platform
