#pragma once
#include <QObject>
#include <QTimer>

namespace Platform
{
class SettingsStore;
}

// Writes the settings changes that wait for the lock another program holds on the file
// (a program stuck or stopped while it held it): it tells the user once per action that
// a change the user made is kept (a folder the program remembers waits untold), looks every kRetryMs whether the lock is free (from the start when
// the store took over changes an earlier run left pending), and at the program's end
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
    void OnWaiting(const QString& file, bool tell);
    void Retry();

    Platform::SettingsStore& m_store;
    QTimer m_timer;
};
