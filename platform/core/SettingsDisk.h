#pragma once
#include "platform/core/SettingsStore.h"

#include <QByteArray>
#include <QString>

#include <mutex>

namespace Platform::SettingsDetail
{

// The store's mutex as a writer thread holds it: let go while the thread waits on the disk
// or for the lock, so that the store's readers never wait on either.
extern thread_local std::unique_lock<std::mutex>* t_writerHolds;

class StoreLetGo
{
public:
    StoreLetGo() : m_held(t_writerHolds && t_writerHolds->owns_lock() ? t_writerHolds : nullptr)
    {
        if (m_held)
            m_held->unlock();
    }
    ~StoreLetGo()
    {
        if (m_held)
            m_held->lock();
    }
    StoreLetGo(const StoreLetGo&) = delete;
    StoreLetGo& operator=(const StoreLetGo&) = delete;

private:
    std::unique_lock<std::mutex>* m_held;
};

// fsync, after the test seam's hook.
int Sync(int fd, const QString& path);
// write() of all the bytes; false with errno.
bool WriteAll(int fd, const QByteArray& bytes);
// Writes a file that did not exist, whole, under a temporary name first: others see it
// complete or not at all. 0 or the error number.
int WriteNewFile(const QString& temp, const QString& target, const QByteArray& bytes);
// A rename is only durable once the folder that holds the name is synced.
void SyncFolder(const QString& folder);

} // namespace Platform::SettingsDetail
