#pragma once
#include "platform/core/SettingsOpenedFile.h"

#include <QString>

#include <chrono>
#include <cstdint>

namespace Platform::SettingsDetail
{

// "<file>.lock": the lock that serialises changes of one settings file between windows
// (and stores). It is only a lock: nothing is written into it, and whatever becomes of it
// (removed, replaced, emptied, grown) changes no order of changes, which their stamps carry.
class SettingsLockFile
{
public:
    explicit SettingsLockFile(const QString& path);
    ~SettingsLockFile();
    SettingsLockFile(const SettingsLockFile&) = delete;
    SettingsLockFile& operator=(const SettingsLockFile&) = delete;

    bool Opened() const { return m_opened.fd >= 0; }
    QString Reason() const { return ReasonOf(m_opened); }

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
