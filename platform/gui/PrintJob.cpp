#include "platform/gui/PrintJob.h"

#include "platform/core/SafeFileWriter.h"
#include "platform/gui/PainterCanvas.h"
#include "platform/gui/PrintServer.h"

#include <QDir>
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
    if (m_painter)
        AbortDoc();
}

bool PrintJob::StartDoc(const QString& documentName)
{
    if (m_painter)
        return false;
    m_error.clear();
    m_givenUp = false;
    m_title = documentName;
    QString path;
    if (m_choice.ToFile())
    {
        m_file = std::make_unique<SafeFileWriter>();
        if (!m_file->Open(m_choice.fileName))
        {
            m_error = m_file->ErrorMessage();
            m_file.reset();
            return false;
        }
        path = m_file->TemporaryPath();
    }
    else
    {
        auto spool =
            std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/veskador-printout-XXXXXX"));
        if (!spool->open())
        {
            m_error = SafeFileWriter::FailureMessage(spool->fileTemplate(), true, spool->errorString());
            return false;
        }
        // The writer opens it by its name.
        spool->close();
        path = spool->fileName();
        m_spool = std::move(spool);
    }
    m_writer = std::make_unique<QPdfWriter>(path);
    m_writer->setResolution(kDotsPerInch);
    m_writer->setPageSize(m_choice.pageSize);
    m_writer->setTitle(documentName);
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(m_writer.get()))
    {
        m_error = SafeFileWriter::FailureMessage(m_choice.ToFile() ? m_choice.fileName : path, true, QString());
        m_writer.reset();
        EndFile(false);
        EndSpool();
        return false;
    }
    m_painter = std::move(painter);
    const QRect page(0, 0, m_writer->width(), m_writer->height());
    m_canvas = std::make_unique<PainterCanvas>(*m_painter, page, QRegion(page), true);
    m_pages = 0;
    return true;
}

bool PrintJob::StartPage()
{
    if (!m_painter || m_inPage)
        return false;
    // The painter opened the first page already; later pages are asked for.
    if (m_pages > 0 && !m_writer->newPage())
        return false;
    m_inPage = true;
    ++m_pages;
    return true;
}

int PrintJob::EndPage()
{
    if (!m_painter || !m_inPage)
        return -1;
    m_inPage = false;
    return 1;
}

bool PrintJob::EndDoc(const RunAside& aside, const HandOverAside& handOver)
{
    if (!m_painter)
        return false;
    m_canvas.reset();
    const bool ended = m_painter->end();
    m_painter.reset();
    m_writer.reset();
    m_inPage = false;
    if (m_spool)
    {
        const bool ok = ended ? HandOver(aside, handOver) : false;
        if (!ended)
            m_error = SafeFileWriter::FailureMessage(m_spool->fileName(), false, QString());
        EndSpool();
        return ok;
    }
    if (!m_file)
        return ended;
    if (!ended)
    {
        m_error = SafeFileWriter::FailureMessage(m_choice.fileName, false, QString());
        EndFile(false);
        return false;
    }
    SafeFileWriter* file = m_file.get();
    const auto commit = [file] { return file->Commit(); };
    const bool ok = aside ? aside(commit) : commit();
    if (!ok)
        m_error = file->ErrorMessage();
    EndFile(ok);
    return ok;
}

bool PrintJob::HandOver(const RunAside& aside, const HandOverAside& handOver)
{
    const PrintServer::HandOverRequest request{m_choice.printer, m_spool->fileName(), m_title,
                                               ServerOptions(m_choice)};
    QString error;
    const CancellableWork work = [&request, &error](const std::function<bool()>& cancelled)
    { return PrintServer::HandOver(request, cancelled, &error); };
    const auto notCancelled = [] { return false; };
    bool ok = false;
    if (handOver)
        ok = handOver(m_choice.printer, work);
    else if (aside)
        ok = aside([&] { return work(notCancelled); });
    else
        ok = work(notCancelled);
    m_error = ok ? QString() : error;
    m_givenUp = !ok && error.isEmpty();
    return ok;
}

void PrintJob::AbortDoc()
{
    if (!m_painter)
        return;
    m_canvas.reset();
    m_painter->end();
    m_painter.reset();
    m_writer.reset();
    m_inPage = false;
    EndFile(false);
    EndSpool();
}

void PrintJob::EndFile(bool committed)
{
    if (!m_file)
        return;
    if (!committed)
        m_file->Discard();
    m_file.reset();
}

void PrintJob::EndSpool()
{
    m_spool.reset();
}

Canvas* PrintJob::GetCanvas()
{
    return m_canvas.get();
}

} // namespace Platform
