#pragma once
#include "platform/gui/Canvas.h"
#include "platform/gui/PrintChoice.h"
#include "platform/gui/PrintDialog.h"

#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QFile;
class QFileDevice;
class QPainter;
class QPdfWriter;
class QTemporaryFile;

namespace Platform
{

class PrinterPage;
class RecordedPage;
class PageWriter;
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
//
// The writer writes into a file this job opened and closes itself: the close of a file of
// hundreds of megabytes may push it to the disk, and that goes aside with the rest of the
// file's end (or with the hand-over), never on the drawing's thread.
//
// The drawing's thread only records each page (the canvas measures as the printer's page
// does); the pages are played into the PDF, compressed and written on a thread of the
// job's own (PageWriter), a few of them waiting at a time: the drawing asks for room
// (WaitForRoom) before each page. A write the disk refuses fails the page after it
// (StartPage, EndPage) and the printout.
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
    // Whether the pages drawn so far leave room for another; waits at most `ms` for it.
    // True outside a printout and once the printout failed (the next step tells it).
    bool WaitForRoom(int ms);
    bool StartPage();
    // Greater than 0 when the page was completed.
    int EndPage();
    // The finished file's push to its disk and its rename go through `aside` when given; the
    // hand-over to a printer through `handOver` (else `aside`, else on this thread).
    bool EndDoc(const RunAside& aside = {}, const HandOverAside& handOver = {});
    // The page being written and the file's end finish through `aside` when given.
    void AbortDoc(const RunAside& aside = {});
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
    // A fresh page to record the drawing in.
    void BeginRecording();
    void EndRecording();
    // After a failed page: why, naming the file.
    void TakeWriteError();
    // The file being written into (the chosen file's temporary one or the spool file).
    QFileDevice* Output() const;
    QString OutputName() const;

    PrintChoice m_choice;
    QString m_title;
    // The file the writer writes into (the temporary file beside the chosen one).
    std::unique_ptr<QFile> m_device;
    std::unique_ptr<QPdfWriter> m_writer;
    // The PDF's painter, used by the page writer's thread while it runs.
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<PageWriter> m_pageWriter;
    // What the canvas measures on, with the painter it measures with.
    std::unique_ptr<PrinterPage> m_measure;
    std::unique_ptr<QPainter> m_measurePainter;
    // The page being drawn.
    std::unique_ptr<RecordedPage> m_page;
    std::unique_ptr<PainterCanvas> m_canvas;
    // The printer's page as the recordings measure.
    QSize m_pageDots;
    QSize m_pageMillimetres;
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
