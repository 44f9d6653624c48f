#include "devicefiles/DeviceRelease.h"

#include "device/VmCommands.h"
#include "device/VmDevice.h"
#include "devicefiles/VeskoraConnection.h"

#include <exception>

namespace
{
// How long a new connection or the window's close lets a tester answer its
// end-of-connection request before the request is cut short; a tester that answers does
// so in a few milliseconds.
constexpr uint32_t kGraceMs = 1000;
// A cut request ends within the device's cancel reaction; this bounds the join.
constexpr uint32_t kCutWaitMs = 1000;
// How often a tester let go is looked at for what it still owes.
constexpr uint32_t kOwedLookMs = 50;

bool Owes(const Device::CVmDevice& device)
{
    return device.GetCommands() && device.GetCommands()->OwesLateAnswer();
}

// The end-of-connection request; while the tester owes a late answer, the device's reader
// takes it as it comes (it is told from there), and a tester that was silent is told the
// end once more when it is back. The token cuts the waits.
void Release(std::unique_ptr<Device::CVmDevice>& device, const Platform::CancelToken& cancel)
{
    const bool owed = Owes(*device);
    bool ended = false;
    try
    {
        ended = device->KeepAlive(false, 0);
    }
    catch (const std::exception&)
    {
        // A tester that is gone cannot be told; it drops the connection itself.
    }
    if (owed || Owes(*device))
    {
        for (uint32_t waited = 0; Owes(*device) && waited < CDeviceRelease::kOwedWaitMs; waited += kOwedLookMs)
            if (!cancel.Sleep(kOwedLookMs))
                break;
        if (!ended && !cancel.IsCancelled())
            TesterConnection::DropDevice(device);
    }
    device.reset();
}
} // namespace

CDeviceRelease::~CDeviceRelease()
{
    if (m_thread)
    {
        m_cancel.Cancel();
        m_thread->Stop(kCutWaitMs); // a request that did not end is let go
    }
}

void CDeviceRelease::Start(std::unique_ptr<Device::CVmDevice> device, bool silent)
{
    Finish();
    m_silent = silent;
    if (!device)
        return;
    // Its owner gave up waiting on this tester already (live sampling that stopped
    // answering): it is not asked again, the link just closes.
    if (device->GetCancelToken().IsCancelled())
    {
        device.reset();
        return;
    }
    m_cancel = Platform::CancelToken::Create();
    // The request's waits end when the token fires; the device is the thread's alone.
    device->SetCancelToken(m_cancel);
    auto owned = std::make_shared<std::unique_ptr<Device::CVmDevice>>(std::move(device));
    m_thread = std::make_unique<Platform::WorkerThread>();
    if (!m_thread->Start([owned, cancel = m_cancel](Platform::WorkerState&) { Release(*owned, cancel); }))
    {
        m_thread.reset();
        owned->reset(); // no thread: the tester is not told, the link closes all the same
    }
}

void CDeviceRelease::Finish()
{
    if (!m_thread)
        return;
    if (m_silent || !m_thread->State()->finished.Wait(kGraceMs))
        m_cancel.Cancel();
    // A request that does not end even then is let go; it owns the device.
    m_thread->Stop(kCutWaitMs);
    m_thread.reset();
}
