#pragma once
#include "platform/gui/Canvas.h"
#include "platform/gui/PrintChoice.h"
#include "platform/gui/PrintDialog.h"

#include <QString>

#include <functional>
#include <memory>

class QPainter;
class QPdfWriter;
class QTemporaryFile;

namespace Platform
{

class PainterCanvas;
class SafeFileWriter;

// One print job as the print dialog chose it: a document of pages drawn through a canvas.
// StartDoc - (StartPage - drawing - EndPage)* - EndDoc, or AbortDoc at any point.
//
// The pages are drawn into a PDF file, whatever the printer: nothing on the drawing's thread
// asks the print server (the toolkit's printer would, as it is made and as its pages go).
// A printout into a PDF file is written as every file the user keeps (SafeFileWriter): into
// a temporary file beside the chosen one, which takes its place at EndDoc only. A job given
// up (AbortDoc, or the object destroyed before EndDoc) or failed leaves no file behind and
// a previous file of that name as it was. A printout on a printer is drawn into a temporary
// file of its own and handed to the print server at EndDoc only (PrintServer::HandOver, on
// another thread): a job given up never reaches the printer's queue, and a job the server
// refuses, or that it stops answering for, is a failed EndDoc.
class PrintJob
{
public:
    // Runs work that touches no widget and gives its answer (a caller may run it on a
    // thread of its own meanwhile).
    using RunAside = std::function<bool(const std::function<bool()>& work)>;
    // Work that asks `cancelled` (from its own thread) whether to go on.
    using CancellableWork = std::function<bool(const std::function<bool()>& cancelled)>;
    // Runs the hand-over of the printout to `printer` aside, the user able to cancel it.
    using HandOverAside = std::function<bool(const QString& printer, const CancellableWork& work)>;

    explicit PrintJob(const PrintChoice& choice);
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    // documentName: the job's title at the print server and the PDF file's.
    bool StartDoc(const QString& documentName);
    bool StartPage();
    // Greater than 0 when the page was completed.
    int EndPage();
    // The finished file's push to its disk and its rename go through `aside` when given; the
    // hand-over to a printer through `handOver` (else `aside`, else on this thread).
    bool EndDoc(const RunAside& aside = {}, const HandOverAside& handOver = {});
    void AbortDoc();
    // After a failed StartDoc or EndDoc: why, as the user reads it (the file or the printer
    // named); empty where the user gave the hand-over up (GivenUp) or nobody gave a reason.
    QString ErrorMessage() const { return m_error; }
    // The user cancelled the hand-over to the printer.
    bool GivenUp() const { return m_givenUp; }

    // The printer's canvas, from StartDoc to EndDoc; null outside.
    Canvas* GetCanvas();
    int GetPageCount() const { return m_pages; }

private:
    // Done with the printout's file: in place when committed, else gone.
    void EndFile(bool committed);
    // Done with the printout drawn for a printer: its file gone.
    void EndSpool();
    bool HandOver(const RunAside& aside, const HandOverAside& handOver);

    PrintChoice m_choice;
    QString m_title;
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<PainterCanvas> m_canvas;
    // The printout's file while it is written, for a printout into a file.
    std::unique_ptr<SafeFileWriter> m_file;
    // The printout drawn for a printer, until the print server has it.
    std::unique_ptr<QTemporaryFile> m_spool;
    QString m_error;
    int m_pages = 0;
    bool m_inPage = false;
    bool m_givenUp = false;
};

} // namespace Platform
