#pragma once
#include "platform/core/SettingsStore.h"

#include <QObject>
#include <QTimer>

// Writes the settings changes that wait for the lock another program holds on the file
// (a program stuck or stopped while it held it) or for a slow disk: it tells the user once
// per action that a change the user made is kept (a folder the program remembers waits
// untold), looks every kRetryMs whether the lock is free or the disk done, and tells a
// change the disk could not take after all (from the start when the store took over
// changes an earlier run left pending), and at the program's end
// makes a last try, leaves what still waits in a pending file for the next start, and
// tells only what could be written neither way. Lives on the UI
// thread; changes made on other threads wait as well, untold, as their writers tell no
// failure either.
class CSettingsRetry final : public QObject
{
public:
    static constexpr int kRetryMs = 1000;

    explicit CSettingsRetry(Platform::SettingsStore& store);
    ~CSettingsRetry() override;
    CSettingsRetry(const CSettingsRetry&) = delete;
    CSettingsRetry& operator=(const CSettingsRetry&) = delete;

    // The program ends: what still waits is written now, or kept in a pending file, or
    // told as lost.
    void Finish();

private:
    void OnWaiting(const QString& file, bool tell, Platform::SettingsStore::NWaitFor what);
    void Retry();

    Platform::SettingsStore& m_store;
    QTimer m_timer;
};
