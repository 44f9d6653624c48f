/*
 * Passes recorded pages from the drawing's thread to one writer thread, with a single mutex and a
 * condition variable that is signalled on every change to the queue or its flags. The constructor
 * starts Run at once, so the painter must already be begun. Add queues pages, and Run takes them
 * in order, asks the writer for a new page after the first, plays each page and checks the file
 * after it. Finish and Abort each set a flag and then join the thread, and the destructor always
 * goes through Abort.
 */
#include "platform/gui/PageWriter.h"

#include "platform/gui/RecordedPage.h"

#include <QFileDevice>
#include <QPainter>
#include <QPdfWriter>

#include <chrono>
#include <utility>

namespace Platform
{

PageWriter::PageWriter(QPdfWriter& writer, QPainter& painter, QFileDevice& file)
    : m_writer(writer), m_painter(painter), m_file(file)
{
    // The thread starts in the constructor body, after every member it reads has been initialised.
    m_thread = std::thread([this] { Run(); });
}

PageWriter::~PageWriter()
{
    Abort();
}

bool PageWriter::WaitForRoom(int ms)
{
    std::unique_lock lock(m_mutex);
    // A failed writer also lets the caller through, so the drawing is never kept waiting for room
    // that will not come. The result is false only when the time ran out with the queue still
    // full.
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                              [this] { return m_failed || m_pages.size() < kMaxWaiting; });
}

void PageWriter::Add(std::unique_ptr<RecordedPage> page)
{
    {
        std::lock_guard lock(m_mutex);
        // After a failure, Finish or Abort, the page is dropped here and freed by its unique_ptr.
        if (m_failed || m_noMore || m_abort)
            return;
        m_pages.push_back(std::move(page));
    }
    m_changed.notify_all();
}

bool PageWriter::Failed() const
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

QString PageWriter::FileError() const
{
    std::lock_guard lock(m_mutex);
    return m_fileError;
}

bool PageWriter::Finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_noMore = true;
    }
    m_changed.notify_all();
    // Failed is read after the join, so it sees what Run set at its end.
    Join();
    return !Failed();
}

void PageWriter::Abort()
{
    std::deque<std::unique_ptr<RecordedPage>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_abort = true;
        // The waiting pages are freed when dropped leaves scope, after the lock is released.
        dropped.swap(m_pages);
    }
    m_changed.notify_all();
    // Join returns at once when the thread has already been joined, as when the destructor follows
    // Finish.
    Join();
}

void PageWriter::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void PageWriter::Run()
{
    PaintStep::Prepare(m_painter);
    bool written = true;
    bool first = true;
    for (;;)
    {
        std::unique_ptr<RecordedPage> page;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_abort || m_noMore || !m_pages.empty(); });
            // With m_noMore set the queue is still drained, and the loop ends only when it is
            // empty or aborted.
            if (m_abort || m_pages.empty())
                break;
            page = std::move(m_pages.front());
            m_pages.pop_front();
        }
        // Wakes WaitForRoom, because the queue just got shorter.
        m_changed.notify_all();
        // The painter began on the first page; the others are asked for.
        if (!first && !m_writer.newPage())
        {
            written = false;
            break;
        }
        first = false;
        page->Play(m_painter);
        page.reset();
        // A write the disk refused leaves the file short: the rest is not worth drawing.
        if (m_file.error() != QFileDevice::NoError)
        {
            written = false;
            break;
        }
        std::lock_guard lock(m_mutex);
        if (m_abort)
            break;
    }
    // The file's end (the pages' list, the fonts) is written whatever came before.
    const bool ended = m_painter.end();
    // A page loop that stopped early, a failed end or a file error all count as a failure.
    written = written && ended && m_file.error() == QFileDevice::NoError;
    std::deque<std::unique_ptr<RecordedPage>> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (!written)
        {
            m_failed = true;
            // m_fileError stays empty when only newPage or the painter's end failed.
            m_fileError = m_file.error() != QFileDevice::NoError ? m_file.errorString() : QString();
            dropped.swap(m_pages);
        }
    }
    m_changed.notify_all();
}

} // namespace Platform
