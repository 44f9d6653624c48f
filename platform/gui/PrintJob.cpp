#include "platform/gui/PrintJob.h"

#include "platform/core/SafeFileWriter.h"
#include "platform/gui/PainterCanvas.h"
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
            EndFile(false);
            return false;
        }
        m_device = std::move(device);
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
        m_spool = std::move(spool);
    }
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
    QFile* device = m_device.get();
    QString writeError;
    const auto commit = [file, device, &writeError]
    {
        // A write the disk refused leaves the file short: it fails the printout, even where
        // the close that follows succeeds.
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
    if (!ok)
        m_error = writeError.isEmpty() ? file->ErrorMessage()
                                       : SafeFileWriter::FailureMessage(m_choice.fileName, false, writeError);
    EndFile(ok);
    return ok;
}

bool PrintJob::HandOver(const RunAside& aside, const HandOverAside& handOver)
{
    const PrintServer::HandOverRequest request{m_choice.printer, m_spool->fileName(), m_title,
                                               ServerOptions(m_choice)};
    QString error;
    QFile* spool = m_spool.get();
    const CancellableWork work = [&request, &error, spool](const std::function<bool()>& cancelled)
    {
        // What the writer left in the file's buffer, pushed before the server reads it; a
        // write the disk refused leaves the file short.
        if (spool->error() != QFileDevice::NoError || !spool->flush())
        {
            error = SafeFileWriter::FailureMessage(spool->fileName(), false, spool->errorString());
            return false;
        }
        return PrintServer::HandOver(request, cancelled, &error);
    };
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
    m_device.reset();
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
