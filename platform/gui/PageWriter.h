#pragma once
#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class QFileDevice;
class QPainter;
class QPdfWriter;

namespace Platform
{

class RecordedPage;

// Writes the pages of a printout on a thread of its own: each page recorded on the drawing's
// thread (RecordedPage) is played into the PDF painter there, where the page's compression, the file's end
// and every write to the disk happen. The pages wait in a queue of at most kMaxWaiting, so
// that a printout of thousands of pages holds a few of them at a time: the drawing asks
// for room (WaitForRoom) before it draws the next.
//
// The writer, its painter (begun on it) and the file it writes into are used by the
// thread alone from construction until Finish or Abort has returned; the caller keeps
// them alive until then. Every method is for the drawing's thread, except Finish, which
// may run on any one thread while the drawing's thread waits for it.
class PageWriter
{
public:
    static constexpr size_t kMaxWaiting = 8;

    PageWriter(QPdfWriter& writer, QPainter& painter, QFileDevice& file);
    // Gives the printout up where Finish was not called.
    ~PageWriter();
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    // Whether another page may be added; waits at most `ms` for room. True as well once the
    // writing failed (the next page is not taken: see Failed).
    bool WaitForRoom(int ms);
    // The next page, after those added before; dropped once the writing failed.
    void Add(std::unique_ptr<RecordedPage> page);
    // A write the disk refused, or the PDF painter's failure: the pages since are dropped.
    bool Failed() const;
    // Why the file refused a write; empty where it gave no reason.
    QString FileError() const;
    // No more pages: waits until each page is written and the painter has ended the file.
    // True when everything was written.
    bool Finish();
    // Drops the waiting pages and ends the painter after the page being written; waits
    // for the thread (a page and the file's end at most).
    void Abort();

private:
    void Run();
    void Join();

    QPdfWriter& m_writer;
    QPainter& m_painter;
    QFileDevice& m_file;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<RecordedPage>> m_pages;
    bool m_noMore = false;
    bool m_abort = false;
    bool m_failed = false;
    QString m_fileError;
    std::thread m_thread;
};

} // namespace Platform
