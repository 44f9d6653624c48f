#include "document/SettingsRetry.h"

#include "document/SettingsMessages.h"
#include "platform/core/SettingsStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

CSettingsRetry::CSettingsRetry(Platform::SettingsStore& store) : m_store(store)
{
    m_timer.setInterval(kRetryMs);
    connect(&m_timer, &QTimer::timeout, this, &CSettingsRetry::Retry);
    m_store.SetWaitingReporter(
        [self = QPointer<CSettingsRetry>(this)](const QString& file, bool told, Platform::SettingsStore::NWaitFor what)
        {
            if (!self)
                return;
            // Only a change the user made, on the UI thread, is told.
            const bool tell = told && QThread::currentThread() == self->thread();
            QMetaObject::invokeMethod(
                self.data(),
                [self, file, tell, what]
                {
                    if (self)
                        self->OnWaiting(file, tell, what);
                },
                QThread::currentThread() == self->thread() ? Qt::DirectConnection : Qt::QueuedConnection);
        });
    // Changes an earlier run could not write (the store took them over at its start) go
    // in once the lock is free; the user was told when they were made.
    if (m_store.HasWaitingChanges())
        m_timer.start();
}

// The store's reporter keeps only a guarded pointer to this object, so it may outlive
// it; the program's store may itself be gone already when this goes, at the process's end.
CSettingsRetry::~CSettingsRetry() = default;

void CSettingsRetry::OnWaiting(const QString& file, bool tell, Platform::SettingsStore::NWaitFor what)
{
    if (!m_timer.isActive())
        m_timer.start();
    if (tell)
        Settings::ShowWriteWaiting(file, what);
}

void CSettingsRetry::Retry()
{
    switch (m_store.WriteWaiting())
    {
    case Platform::SettingsStore::NWaiting::locked:
        return;
    case Platform::SettingsStore::NWaiting::failed:
        m_timer.stop();
        Settings::ShowWriteFailed(m_store);
        return;
    case Platform::SettingsStore::NWaiting::none:
    case Platform::SettingsStore::NWaiting::written:
        m_timer.stop();
        return;
    }
}

void CSettingsRetry::Finish()
{
    m_timer.stop();
    switch (m_store.WriteWaiting())
    {
    case Platform::SettingsStore::NWaiting::locked:
        // Kept beside the settings file for the next start or another program window,
        // as the user was told; only a change that cannot be kept there is lost.
        if (!m_store.SaveWaiting())
            Settings::ShowWriteFailed(m_store);
        return;
    case Platform::SettingsStore::NWaiting::failed:
        Settings::ShowWriteFailed(m_store);
        return;
    case Platform::SettingsStore::NWaiting::none:
    case Platform::SettingsStore::NWaiting::written:
        return;
    }
}
