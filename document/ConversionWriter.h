#pragma once
#include "platform/core/WorkerThread.h"

#include <QString>

#include <memory>

class CMeasSeries1;

// The customer conversion files of the series that come into the project (a project
// opened or added, a series file added, series pasted, imported or downloaded). The file's
// bytes are made on the caller's thread, which owns the conversion table and the series;
// the write, the sync and the rename (Platform::SafeFileWriter) run on a thread of the
// writer's own, one file after the other in the order they came, so that the window never
// waits for the disk and two writes of one file keep their order.
//
// A file that could not be written is told to the user with its name, as a save's failure
// is, on the thread that made the writer (posted there through the application's event
// loop), or by WaitForPending, whichever comes first.
class CConversionWriter
{
public:
    CConversionWriter();
    // Finishes the files still queued (see WaitForPending).
    ~CConversionWriter();
    CConversionWriter(const CConversionWriter&) = delete;
    CConversionWriter& operator=(const CConversionWriter&) = delete;

    // Queues the file of the series' customer conversion (the original one or the current
    // one) for `path`; false, with nothing queued, when the series has no such record.
    bool Store(CMeasSeries1& series, bool original, const QString& path);

    // Waits until every file queued is written and in place, then tells the failures not
    // told yet. Unbounded: only for a caller whose window is gone (the document's end at
    // the program's exit) or for a test.
    void WaitForPending();

private:
    struct SShared;
    static void Run(const std::shared_ptr<SShared>& owned);
    static void TellFailures(SShared& shared);

    std::shared_ptr<SShared> m_shared;
    Platform::WorkerThread m_thread;
};
