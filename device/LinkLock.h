#pragma once
#include <atomic>
#include <mutex>
#include <thread>

namespace Device
{

// The lock of one link (CVmCommands::Hold): held by whoever talks on it, recursively. A
// thread that waits for it waits through Device::LinkWait, so that on a simulated link it
// counts as waiting and the link's time goes on for the holder.
class CLinkLock
{
public:
    void lock();
    bool try_lock();
    void unlock();
    // Whether any thread holds it (looked at without the lock), and how deeply the calling
    // holder does.
    bool IsHeld() const { return m_held.load(); }
    int Depth() const { return m_depth; }

private:
    std::mutex m_state;
    std::thread::id m_owner;
    int m_depth = 0;
    std::atomic<bool> m_held{false};
};

} // namespace Device
