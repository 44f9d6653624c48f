#pragma once
#include "platform/core/SettingsOpenedFile.h"

#include <QString>

#include <chrono>
#include <cstdint>

namespace Platform::SettingsDetail
{

// "<file>.lock": the lock that serialises changes of one settings file between windows
// (and stores), and the counter that numbers them: its length, which every change grows
// by one byte written at its end. An appending write lands where no other did, so each
// change gets a number of its own, higher than those of every change made before, in
// whichever process; the lock file is of no other use, so nothing else grows it. A lock
// file removed or replaced by hand starts again from the highest number the store knows,
// grown to it by one byte written there (a sparse file: no disk space is taken for the
// length), and never beyond kCounterLimit.
class SettingsLockFile
{
public:
    explicit SettingsLockFile(const QString& path);
    ~SettingsLockFile();
    SettingsLockFile(const SettingsLockFile&) = delete;
    SettingsLockFile& operator=(const SettingsLockFile&) = delete;

    bool Opened() const { return m_opened.fd >= 0; }
    QString Reason() const { return ReasonOf(m_opened); }

    // The number of a change made now, above `above` (the highest the caller knows of: a
    // lock file removed by hand starts again from there); 0 when the file cannot count it
    // (it cannot grow, or the number would pass kCounterLimit).
    uint64_t Number(uint64_t above);
    // The count so far, without taking a number.
    uint64_t Count() const;
    // Grows the count to `above` where it is lower (a lock file removed, replaced, emptied or
    // restored meanwhile), so that the next number comes after every one the caller knows.
    void CountAbove(uint64_t above);
    // Starts the count again at `count`, under the lock (the numbers were renumbered).
    void Restart(uint64_t count);

    // Takes the lock, waiting for it at most `wait`; false with Error(). A lock file that
    // was removed or replaced while this one waited is no lock: the one at the name now is
    // taken instead.
    bool Lock(std::chrono::milliseconds wait);
    int Error() const { return m_error; }
    // Some program holds the lock at `path` now: looked at without waiting, and without making
    // the file where there is none.
    static bool Taken(const QString& path);
    // The file this one locked is still the lock file at the name.
    bool AtItsName() const;
    // Another window may take a lock at the name now: the lock file was removed (the next
    // change makes one) or replaced by another regular file. What no window takes a lock on
    // (a link, a pipe) leaves this lock the only one.
    bool Superseded() const;

private:
    QString m_path;
    OpenedFile m_opened;
    int m_error = 0;
};

} // namespace Platform::SettingsDetail
