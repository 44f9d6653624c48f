/*
 * A recursive lock whose waiters sleep through LinkWait. m_state guards owner and depth, and
 * m_held mirrors them for checks without the lock.
 */
#include "device/LinkLock.h"

#include "device/LinkClock.h"

#include <limits>

namespace Device
{

void CLinkLock::lock()
{
    // Loops, since another waiter may take the lock first after the wake.
    while (!try_lock())
        LinkWait(std::numeric_limits<uint64_t>::max(), [this] { return !m_held.load(); });
}

bool CLinkLock::try_lock()
{
    std::lock_guard guard(m_state);
    const std::thread::id me = std::this_thread::get_id();
    if (m_depth > 0 && m_owner != me)
        return false;
    m_owner = me;
    ++m_depth;
    m_held.store(true);
    return true;
}

void CLinkLock::unlock()
{
    {
        std::lock_guard guard(m_state);
        if (--m_depth > 0)
            return;
        m_owner = {};
        m_held.store(false);
    }
    LinkWake();
}

} // namespace Device
