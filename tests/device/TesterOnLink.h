#pragma once
// The portable tester simulated on a pseudo-terminal or on TCP, with a device attached to
// it as a search leaves one.
#include "device/Veskora3SeDevice.h"
#include "resources/BuiltInStrings.h"
#include "streamio/IpStream.h"
#include "streamio/Rs232Stream.h"
#include "streamio/StreamIO.h"
#include "tests/support/PtyPair.h"
#include "tests/support/sim/PortableTesterSim.h"

#include <gtest/gtest.h>

#include <memory>

namespace TesterLinks
{

inline void StartStreamsOnce()
{
    static const bool started = []
    {
        RegisterBuiltInStrings();
        StreamIO::StartStreamIO();
        return true;
    }();
    (void)started;
}

enum class LinkKind
{
    pty,
    tcp
};

// The portable tester reached over a pseudo-terminal (the port COMn) or TCP on loopback,
// attached and identified as the search would leave it. A failed step is a fatal failure
// of the test (HasFatalFailure).
struct TesterOnLink
{
    void Open(LinkKind kind, uint32_t comNumber)
    {
        StartStreamsOnce();
        device = std::make_unique<Device::CVeskora3SeDevice>();
        std::unique_ptr<StreamIO::CIoStream> stream;
        uint32_t port = Device::portSerial;
        if (kind == LinkKind::pty)
        {
            ASSERT_TRUE(pty.IsValid());
            pty.MapToCom(comNumber);
            // A dropped link hangs the port up, as a pulled USB serial adapter does.
            sim.Engine().ServeLink(
                std::make_unique<Sim::FdLink>(pty.MasterFd(), false, false, [this] { pty.CloseMaster(); }));
            auto serial = std::make_unique<StreamIO::CRs232Stream>();
            ASSERT_TRUE(serial->OpenPort(comNumber, StreamIO::STREAM_READ | StreamIO::STREAM_WRITE,
                                         &device->GetSerialSettings()));
            stream = std::move(serial);
        }
        else
        {
            const QString address = Sim::UniqueLoopbackAddress();
            ASSERT_TRUE(sim.Engine().ServeTcp(address, 3728));
            stream = std::make_unique<StreamIO::CIpStream>(QStringLiteral("IP:%1:3728").arg(address),
                                                           StreamIO::STREAM_READ | StreamIO::STREAM_WRITE);
            port = Device::portEthernet;
        }
        ASSERT_TRUE(device->Attach(stream, port));
        Device::SIdentity id;
        ASSERT_TRUE(device->Identify(id));
        sim.Engine().ClearLog();
    }

    PtyPair pty;
    Sim::PortableTesterSim sim;
    std::unique_ptr<Device::CVeskora3SeDevice> device; // last: goes before the simulator
};

} // namespace TesterLinks
