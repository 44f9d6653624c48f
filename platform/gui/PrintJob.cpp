/*
 * Prints by recording each page drawn on a measuring canvas and handing it to a PageWriter, whose
 * thread plays it through a QPdfWriter into one of two files: the temporary file a SafeFileWriter
 * made beside the chosen one, or a QTemporaryFile spool for a printer. A non-null m_painter marks
 * a started document: StartDoc sets it, and EndDoc or AbortDoc clears it. EndDoc finishes the
 * pending pages. It then either commits the chosen file or hands the spool to PrintServer,
 * optionally through the caller's aside runners. A failure leaves its text in m_error, and
 * teardown always resets the page writer before the painter and the writer it uses.
 */
#include "platform/gui/PrintJob.h"

#include "platform/core/SafeFileWriter.h"
#include "platform/gui/PageWriter.h"
#include "platform/gui/PainterCanvas.h"
#include "platform/gui/PrinterPage.h"
#include "platform/gui/RecordedPage.h"
#include "platform/gui/PrintServer.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>

#include <utility>
#include <vector>

namespace Platform
{
namespace
{

// The printout's resolution, as a printer of high resolution draws it.
constexpr int kDotsPerInch = 1200;

// What the print server is told with a job: the paper and the copies chosen.
std::vector<std::pair<QByteArray, QByteArray>> ServerOptions(const PrintChoice& choice)
{
    // The media is always sent. Copies and collation are added only above one copy, so a single
    // copy leaves the server's own default.
    std::vector<std::pair<QByteArray, QByteArray>> options;
    options.emplace_back("media", choice.pageSize.key().toUtf8());
    if (choice.copies > 1)
    {
        options.emplace_back("copies", QByteArray::number(choice.copies));
        options.emplace_back("Collate", "True");
    }
    return options;
}

} // namespace

PrintJob::PrintJob(const PrintChoice& choice) : m_choice(choice)
{
}

PrintJob::~PrintJob()
{
    // Destroyed mid-job, the job is aborted, which discards the temporary file or removes the
    // spool.
    if (m_painter)
        AbortDoc();
}

bool PrintJob::StartDoc(const QString& documentName)
{
    // A second StartDoc while one runs is refused, and the running job is left as it is.
    if (m_painter)
        return false;
    m_error.clear();
    m_givenUp = false;
    m_title = documentName;
    if (m_choice.ToFile())
    {
        m_file = std::make_unique<SafeFileWriter>();
        if (!m_file->Open(m_choice.fileName))
        {
            m_error = m_file->ErrorMessage();
            m_file.reset();
            return false;
        }
        // The file the writer made, opened as it is: not truncated, as that would have the
        // close push it to the disk.
        auto device = std::make_unique<QFile>(m_file->TemporaryPath());
        if (!device->open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        {
            m_error = SafeFileWriter::FailureMessage(m_choice.fileName, true, device->errorString());
            // Discards the temporary file the writer made, so a previous file of that name stays
            // as it was.
            EndFile(false);
            return false;
        }
        m_device = std::move(device);
    }
    else
    {
        // QTemporaryFile replaces the X's with unique characters and removes the file when the
        // object is destroyed.
        auto spool =
            std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/veskador-printout-XXXXXX"));
        if (!spool->open())
        {
            m_error = SafeFileWriter::FailureMessage(spool->fileTemplate(), true, spool->errorString());
            return false;
        }
        m_spool = std::move(spool);
    }
    // Exactly one of m_device and m_spool is set here.
    QIODevice* out = m_device ? static_cast<QIODevice*>(m_device.get()) : m_spool.get();
    m_writer = std::make_unique<QPdfWriter>(out);
    m_writer->setResolution(kDotsPerInch);
    m_writer->setPageSize(m_choice.pageSize);
    m_writer->setTitle(documentName);
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(m_writer.get()))
    {
        m_error = SafeFileWriter::FailureMessage(m_choice.ToFile() ? m_choice.fileName : m_spool->fileName(),
                                                 true, QString());
        // The writer goes first, as it writes into the device. EndFile and EndSpool are both
        // called: each does nothing for the kind of output not in use.
        m_writer.reset();
        EndFile(false);
        EndSpool();
        return false;
    }
    m_painter = std::move(painter);
    // Asked before the page writer's thread uses the writer.
    m_pageDots = QSize(m_writer->width(), m_writer->height());
    m_pageMillimetres = QSize(m_writer->widthMM(), m_writer->heightMM());
    // The page writer holds references to the writer, its painter and the output, so it must be
    // reset before any of them.
    m_pageWriter = std::make_unique<PageWriter>(*m_writer, *m_painter, *Output());
    // As the printer's painter, the canvas is on a page from the start: the printout
    // measures on it before its first page.
    m_measure = std::make_unique<PrinterPage>(m_pageDots, m_pageMillimetres, kDotsPerInch);
    m_measurePainter = std::make_unique<QPainter>(m_measure.get());
    const QRect page(QPoint(0, 0), m_pageDots);
    m_canvas = std::make_unique<PainterCanvas>(*m_measurePainter, page, QRegion(page), true);
    BeginRecording();
    // Reset only after success: a failed StartDoc leaves the previous count.
    m_pages = 0;
    return true;
}

void PrintJob::BeginRecording()
{
    m_page = std::make_unique<RecordedPage>();
    m_canvas->RecordInto(m_page.get());
}

void PrintJob::EndRecording()
{
    // The canvas goes before its painter, and the painter before the page it paints on. The page
    // being recorded is dropped unwritten.
    m_canvas.reset();
    m_measurePainter.reset();
    m_measure.reset();
    m_page.reset();
}

QFileDevice* PrintJob::Output() const
{
    return m_device ? static_cast<QFileDevice*>(m_device.get()) : m_spool.get();
}

QString PrintJob::OutputName() const
{
    // For a file, the user's chosen name rather than the temporary one, so messages name the file
    // the user knows.
    return m_spool ? m_spool->fileName() : m_choice.fileName;
}

void PrintJob::TakeWriteError()
{
    m_error = SafeFileWriter::FailureMessage(OutputName(), false, m_pageWriter->FileError());
}

bool PrintJob::WaitForRoom(int ms)
{
    return !m_pageWriter || m_pageWriter->WaitForRoom(ms);
}

bool PrintJob::StartPage()
{
    if (!m_painter || m_inPage)
        return false;
    // A write that failed for an earlier page surfaces here, before the page is counted.
    if (m_pageWriter->Failed())
    {
        TakeWriteError();
        return false;
    }
    m_inPage = true;
    ++m_pages;
    return true;
}

int PrintJob::EndPage()
{
    if (!m_painter || !m_inPage)
        return -1;
    m_inPage = false;
    // The writer takes the page, and a fresh recording starts at once, so the canvas always has a
    // page to record into.
    m_pageWriter->Add(std::move(m_page));
    BeginRecording();
    if (m_pageWriter->Failed())
    {
        TakeWriteError();
        return -1;
    }
    return 1;
}

bool PrintJob::EndDoc(const RunAside& aside, const HandOverAside& handOver)
{
    if (!m_painter)
        return false;
    // Whatever was drawn after the last EndPage is in the dropped recording and is not printed.
    EndRecording();
    m_inPage = false;
    PageWriter* pages = m_pageWriter.get();
    const auto endWriter = [this]
    {
        m_pageWriter.reset();
        m_painter.reset();
        m_writer.reset();
    };
    if (m_spool)
    {
        const bool ok = HandOver(aside, handOver);
        endWriter();
        EndSpool();
        return ok;
    }
    if (!m_file)
    {
        const bool ok = pages->Finish();
        endWriter();
        return ok;
    }
    SafeFileWriter* file = m_file.get();
    QFile* device = m_device.get();
    QString writeError;
    bool pagesWritten = true;
    // Captures pointers and locals rather than this, so it can run on another thread; members
    // change only after it returns.
    const auto commit = [file, device, pages, &writeError, &pagesWritten]
    {
        // The pages that wait, and the file's end: a write the disk refused leaves the file
        // short and fails the printout, even where the close that follows succeeds.
        pagesWritten = pages->Finish();
        if (!pagesWritten)
        {
            writeError = pages->FileError();
            return false;
        }
        // The device is closed only if no write failed before; the close's own failure is checked
        // after it.
        const bool written = device->error() == QFileDevice::NoError;
        if (written)
            device->close();
        if (!written || device->error() != QFileDevice::NoError)
        {
            writeError = device->errorString();
            return false;
        }
        return file->Commit();
    };
    const bool ok = aside ? aside(commit) : commit();
    // With no write error and the pages written, the failure came from Commit, so the writer's own
    // message is used; otherwise the write error names the file.
    if (!ok)
        m_error = writeError.isEmpty() && pagesWritten
                      ? file->ErrorMessage()
                      : SafeFileWriter::FailureMessage(m_choice.fileName, false, writeError);
    endWriter();
    EndFile(ok);
    return ok;
}

bool PrintJob::HandOver(const RunAside& aside, const HandOverAside& handOver)
{
    const PrintServer::HandOverRequest request{m_choice.printer, m_spool->fileName(), m_title,
                                               ServerOptions(m_choice)};
    QString error;
    QFile* spool = m_spool.get();
    PageWriter* pages = m_pageWriter.get();
    // The request and error are captured by reference: the runners return the work's answer, so it
    // completes before HandOver returns.
    const CancellableWork work = [&request, &error, spool, pages](const std::function<bool()>& cancelled)
    {
        // The pages that wait and the file's end, then what the writer left in the file's
        // buffer, pushed before the server reads it; a write the disk refused leaves the
        // file short.
        if (!pages->Finish() || spool->error() != QFileDevice::NoError || !spool->flush())
        {
            error = SafeFileWriter::FailureMessage(spool->fileName(), false, spool->errorString());
            return false;
        }
        return PrintServer::HandOver(request, cancelled, &error);
    };
    // Without handOver the user cannot cancel, so the work is told never to stop.
    const auto notCancelled = [] { return false; };
    bool ok = false;
    if (handOver)
        ok = handOver(m_choice.printer, work);
    else if (aside)
        ok = aside([&] { return work(notCancelled); });
    else
        ok = work(notCancelled);
    m_error = ok ? QString() : error;
    // An empty error with a failure means the server hand-over was cancelled (its failure reason
    // is empty then), so this is the user giving up, not an error.
    m_givenUp = !ok && error.isEmpty();
    return ok;
}

void PrintJob::AbortDoc(const RunAside& aside)
{
    if (!m_painter)
        return;
    EndRecording();
    PageWriter* pages = m_pageWriter.get();
    const auto abort = [pages]
    {
        // Abort may wait on the page writer's thread, so it can go through aside like the file's
        // end.
        pages->Abort();
        return true;
    };
    if (aside)
        aside(abort);
    else
        abort();
    m_pageWriter.reset();
    m_painter.reset();
    m_writer.reset();
    m_inPage = false;
    // Not committed: the chosen file's temporary copy is discarded and the spool removed, so
    // nothing reaches a file or a printer.
    EndFile(false);
    EndSpool();
}

void PrintJob::EndFile(bool committed)
{
    m_device.reset();
    if (!m_file)
        return;
    if (!committed)
        m_file->Discard();
    m_file.reset();
}

void PrintJob::EndSpool()
{
    // Destroying the QTemporaryFile removes the spool file; by now the server has read it or it is
    // not wanted.
    m_spool.reset();
}

Canvas* PrintJob::GetCanvas()
{
    // Null outside StartDoc to EndDoc, as EndRecording resets the canvas.
    return m_canvas.get();
}

} // namespace Platform
