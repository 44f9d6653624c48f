#pragma once
#include "device/VmDevice.h"
#include "devicefiles/TransferCancel.h"

// Lends the transfer whose worker runs the calling request (if any) to the device for as
// long as the request holds it: the device carries the transfer's token, and the
// transfer's Cancel may cut the wait on the device's link.
class CLentDevice
{
public:
    explicit CLentDevice(Device::CVmDevice& device) : m_device(device), m_transfer(CTransferCancel::Current())
    {
        if (!m_transfer)
            return;
        m_device.SetCancelToken(m_transfer->Token());
        m_transfer->SetLink(m_device.GetStream());
    }
    ~CLentDevice()
    {
        if (!m_transfer)
            return;
        m_transfer->SetLink(nullptr);
        m_device.SetCancelToken(Platform::CancelToken());
    }
    CLentDevice(const CLentDevice&) = delete;
    CLentDevice& operator=(const CLentDevice&) = delete;

private:
    Device::CVmDevice& m_device;
    CTransferCancel* m_transfer;
};
