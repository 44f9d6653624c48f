#pragma once
// Holds the encodings of the clipboard's picture (ClipboardPicture) at their start, a MIME
// type at a time, and tells which ended: a test decides whether a paste finds the bytes
// ready, whatever the machine's speed. Installed for its lifetime; everything held is let
// go at its end.
#include "platform/gui/ClipboardPicture.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <mutex>

class ClipboardEncodeHold
{
public:
    // An encoding that does not end for this long hangs: the test fails instead of waiting
    // on. Not a bound on speed.
    static constexpr std::chrono::seconds kHang{120};

    explicit ClipboardEncodeHold(QStringList held = {}) : m_held(std::move(held))
    {
        // Encodings of earlier tests are not counted.
        Platform::ClipboardPicture::WaitUntilIdle();
        Platform::ClipboardPicture::SetEncodeHook(
            [this](const QString& mimeType, bool done)
            {
                std::unique_lock lock(m_mutex);
                if (done)
                {
                    m_done.append(mimeType);
                    m_changed.notify_all();
                    return;
                }
                m_started.append(mimeType);
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return !m_held.contains(mimeType); });
            });
    }
    ~ClipboardEncodeHold()
    {
        Release();
        Platform::ClipboardPicture::WaitUntilIdle();
        Platform::ClipboardPicture::SetEncodeHook({});
    }

    // Lets the encodings of `mimeType` (all when empty) go on, and those started later.
    void Release(const QString& mimeType = QString())
    {
        std::lock_guard lock(m_mutex);
        if (mimeType.isEmpty())
            m_held.clear();
        else
            m_held.removeAll(mimeType);
        m_changed.notify_all();
    }
    // Holds encodings of `mimeType` that start from now on.
    void Hold(const QString& mimeType)
    {
        std::lock_guard lock(m_mutex);
        m_held.append(mimeType);
    }
    // Waits until `count` encodings of `mimeType` ended (or started); false when none came.
    bool WaitEnded(const QString& mimeType, int count = 1) { return Wait(m_done, mimeType, count); }
    bool WaitStarted(const QString& mimeType, int count = 1) { return Wait(m_started, mimeType, count); }

private:
    bool Wait(const QStringList& list, const QString& mimeType, int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kHang, [&] { return list.count(mimeType) >= count; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_held;
    QStringList m_started;
    QStringList m_done;
};
