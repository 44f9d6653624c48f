#include "platform/core/SettingsStore.h"

#include "platform/core/SettingsDisk.h"
#include "platform/core/SettingsStoreDetail.h"

#include <algorithm>
#include <atomic>

namespace Platform
{

using namespace SettingsDetail;

namespace
{
std::atomic<int64_t> g_answerWaitMs{SettingsStore::kAnswerWait.count()};
// A little more than the lock's grace, which the writer may spend on the lock.
static_assert(SettingsStore::kAnswerWait > kLockGrace && SettingsStore::kAnswerWait <= std::chrono::milliseconds(250));
} // namespace

void SettingsStore::SetClock(Clock clock)
{
    SetStampClock(clock);
}

void SettingsStore::SetAnswerWait(std::chrono::milliseconds wait)
{
    g_answerWaitMs = wait.count();
}

bool SettingsStore::RunLocked(std::unique_lock<std::mutex>& guard, const std::shared_ptr<Job>& job)
{
    if (!m_writer.joinable())
        m_writer = std::thread([this] { WriterLoop(); });
    // The writer is still at a change whose caller stopped waiting for it: the disk is slow,
    // and waiting again would add up on the caller's thread over a burst of changes. This
    // one joins the waiting changes at once and is told as they are.
    const bool slow = std::any_of(m_jobs.begin(), m_jobs.end(), [](const auto& queued) { return queued->detached; });
    m_jobs.push_back(job);
    m_jobsChanged.notify_all();
    if (slow)
    {
        job->detached = true;
        return false;
    }
    const auto wait = std::chrono::milliseconds(g_answerWaitMs.load());
    if (m_jobsChanged.wait_for(guard, wait, [&job] { return job->answered; }))
        return true;
    job->detached = true;
    return false;
}

void SettingsStore::DrainLocked(std::unique_lock<std::mutex>& guard)
{
    m_jobsChanged.wait(guard, [this] { return m_jobs.empty(); });
}

void SettingsStore::WriterLoop()
{
    std::unique_lock guard(m_lock);
    t_writerHolds = &guard;
    for (;;)
    {
        m_jobsChanged.wait(guard, [this] { return !m_jobs.empty() || m_stopping; });
        if (m_jobs.empty())
            break;
        const std::shared_ptr<Job> job = m_jobs.front();
        std::vector<Damage> found;
        bool done = false;
        if (job->step)
            done = CommitLocked(job->step, found, job->waiting);
        else
            done = WriteWaitingLocked(found);
        m_jobs.pop_front();
        if (!done && job->step)
        {
            // Memory goes back to what it held without the change.
            m_keys = std::move(job->before);
            for (const Step& step : m_pendingDamaged)
                Apply(m_keys, step);
            ApplyJobs(m_keys);
            RefreshLocked();
        }
        job->done = done;
        job->error = m_lastError;
        job->answered = true;
        if (job->detached)
        {
            if (!done)
                m_lateFailure = job->error;
            for (Damage& d : found)
                m_lateDamage.push_back(std::move(d));
        }
        else
        {
            job->found = std::move(found);
        }
        m_jobsChanged.notify_all();
    }
    t_writerHolds = nullptr;
}

void SettingsStore::ApplyJobs(Tree& keys) const
{
    for (const auto& job : m_jobs)
        if (job->step)
            Apply(keys, *job->step);
}

} // namespace Platform
