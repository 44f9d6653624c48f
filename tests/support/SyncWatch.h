#pragma once
// The test program's own fsync (SyncWatch.cpp, compiled into the test program so that it
// comes before the C library's): while a SyncWatch lives, it counts the syncs of the files
// below its folder, and how many of them the window's thread made (and so kept the window
// waiting on the disk); it can make those syncs fail as a disk that lost the data does,
// or hold them as a slow disk does.
#include <QString>

class SyncWatch
{
public:
    explicit SyncWatch(const QString& folder);
    ~SyncWatch();
    SyncWatch(const SyncWatch&) = delete;
    SyncWatch& operator=(const SyncWatch&) = delete;

    int Syncs() const;
    int OnWindowThread() const;
    // From now on the watched syncs fail with this errno (0: they pass again).
    void FailWith(int posixErrno);
    // While on, the watched syncs made off the window's thread wait (one on the window's
    // thread would hold the test too); Held() counts the syncs that were held.
    void Hold(bool on);
    int Held() const;
};
