/*
 * Runs the device thread's connect jobs against simulated testers on a pseudo-terminal, a loopback
 * TCP port and a simulated HID bus, and checks what a JobRecorder collects: the status lines, the
 * devices handed over and how many jobs ended. The suite starts the device thread once, away from
 * real ports, and stops it after the last test, so every test's jobs and aborts run on that same
 * thread. Each test gets its own pty, portable tester simulator and recorder. Several tests abort
 * jobs with AbortDeviceJobs and then check that the aborted job's receiver hears nothing more and
 * that later jobs and already found devices still work. Another checks that a receiver that throws
 * ends only its own job and yields exactly one fatal-error report.
 */
#include "device/DeviceThread.h"
#include "device/DelvaSmartDevice.h"
#include "device/HarrowindDevice.h"
#include "device/PackageHeader.h"
#include "device/ReportMessage.h"
#include "device/Veskamon2Device.h"
#include "device/Veskora3SeDevice.h"
#include "platform/core/SettingsStore.h"
#include "platform/io/SerialPort.h"
#include "resources/BuiltInStrings.h"
#include "streamio/StreamIO.h"
#include "tests/support/DeviceThreadEnvironment.h"
#include "tests/device/JobRecorder.h"
#include "tests/support/HidProbeSimulator.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ScriptedStream.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/sim/IndentationTesterSim.h"
#include "tests/support/sim/PortableTesterSim.h"

#include <QElapsedTimer>
#include <QThread>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>

using namespace Device;

namespace
{
constexpr uint32_t kSimPort = 5;

// Builds the exact search line a serial search shows for a port; PortsTried and the status checks
// compare against it, so its wording must match the thread's.
QString SearchLine(int port)
{
    return QStringLiteral("Search Veskora 3 device on Serial COM%1:...").arg(port);
}

// The ports whose search line appears in the statuses, in order.
std::vector<int> PortsTried(const QStringList& statuses)
{
    // A status counts only when it equals a bare search line, so a status with a result appended,
    // such as SearchLine(1) + "\r\ncould not open port.", adds no port; each port from 1 to 256 is
    // checked against every status.
    std::vector<int> ports;
    for (const QString& s : statuses)
        for (int port = 1; port <= 256; ++port)
            if (s == SearchLine(port))
                ports.push_back(port);
    return ports;
}

class DeviceThreadTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite, so state left by one test's abort reaches the next test;
    // tests that abort therefore also post a follow-up job to prove the thread still takes work.
    static void SetUpTestSuite()
    {
        RegisterBuiltInStrings();
        StartDeviceThreadAwayFromRealPorts();
    }
    static void TearDownTestSuite() { StopDeviceThread(); }


    // The portable tester on a pseudo-terminal mapped to COM5.
    void ServeOnPty()
    {
        ASSERT_TRUE(pty.IsValid());
        // Maps the pty to COM5, so a serial search that reaches kSimPort lands on the simulator,
        // which serves the pty's master descriptor.
        pty.MapToCom(kSimPort);
        sim.Engine().ServeLink(std::make_unique<Sim::FdLink>(pty.MasterFd(), false, false));
    }

    static SConnectParams SerialSearch(bool scanAll, bool stopAtFirst)
    {
        // The search always aims at kSimPort; with scanAll off only that port is tried, as
        // SinglePortIsTriedOnce shows with {5}.
        SConnectParams p;
        p.type = typeVeskora3;
        p.portKind = portSerial;
        p.scanAll = scanAll ? 1 : 0;
        p.stopAtFirst = stopAtFirst ? 1 : 0;
        p.comPort = int32_t(kSimPort);
        return p;
    }

    PtyPair pty;
    Sim::PortableTesterSim sim;
    JobRecorder recorder;
};

TEST_F(DeviceThreadTest, ScanSkipsTheGivenPortAndStopsAtTheFirstDevice)
{
    ServeOnPty();
    SConnectParams p = SerialSearch(true, true);
    // COM3 is left out of the scan, and because stopAtFirst is set the scan ends at COM5, where
    // the tester answers: ports 1, 2, 4 and 5.
    p.skipComPort = 3;
    ASSERT_TRUE(PostConnectJob(&recorder, &p));
    ASSERT_TRUE(recorder.WaitEnds(1, 30000));
    EXPECT_EQ(PortsTried(recorder.Statuses()), (std::vector<int>{1, 2, 4, 5}));
    ASSERT_EQ(recorder.DeviceCount(), 1u);
    std::unique_ptr<CVmDevice> device = recorder.TakeDevice();
    EXPECT_EQ(device->GetSerialNumber(), QStringLiteral("V3-0001234"));
    EXPECT_EQ(device->GetPortKind(), uint32_t(portSerial));
    EXPECT_TRUE(recorder.Statuses().contains(SearchLine(1) + QStringLiteral("\r\ncould not open port.")));
    EXPECT_TRUE(
        recorder.Statuses().contains(SearchLine(5) + QStringLiteral("\r\n Veskora 3   Serial: V3-0001234")));
}

TEST_F(DeviceThreadTest, ScanWithoutStopTriesEveryPort)
{
    ServeOnPty();
    SConnectParams p = SerialSearch(true, false);
    p.skipComPort = 3;
    ASSERT_TRUE(PostConnectJob(&recorder, &p));
    ASSERT_TRUE(recorder.WaitEnds(1, 60000));
    std::vector<int> expected;
    // Without stopAtFirst the scan goes on past the tester on COM5 through every port up to 256
    // except the skipped 3, yet hands over only the one device it found.
    for (int port = 1; port <= 256; ++port)
        if (port != 3)
            expected.push_back(port);
    EXPECT_EQ(PortsTried(recorder.Statuses()), expected);
    EXPECT_EQ(recorder.DeviceCount(), 1u);
}

TEST_F(DeviceThreadTest, SinglePortIsTriedOnce)
{
    ServeOnPty();
    SConnectParams p = SerialSearch(false, true);
    ASSERT_TRUE(PostConnectJob(&recorder, &p));
    ASSERT_TRUE(recorder.WaitEnds(1, 30000));
    EXPECT_EQ(PortsTried(recorder.Statuses()), (std::vector<int>{5}));
    EXPECT_EQ(recorder.DeviceCount(), 1u);
    // A single @ID@ frame shows the single-port search identified the tester exactly once.
    EXPECT_EQ(sim.Engine().CountText("@ID@"), 1);
}

TEST_F(DeviceThreadTest, NothingToProbeEndsWithNone)
{
    SConnectParams noPort;
    // Only the type is set and no port kind, so the job ends at once with no status line; the
    // second job has no type and builds no device.
    noPort.type = typeVeskora3;
    ASSERT_TRUE(PostConnectJob(&recorder, &noPort));
    SConnectParams noType; // type "none": no device object, nothing probed
    noType.portKind = portSerial;
    ASSERT_TRUE(PostConnectJob(&recorder, &noType));
    ASSERT_TRUE(recorder.WaitEnds(2, 10000));
    EXPECT_TRUE(recorder.Statuses().isEmpty());
    EXPECT_EQ(recorder.DeviceCount(), 0u);
    // PostConnectJob refuses a null receiver or null parameters and returns false instead of
    // queueing a job.
    EXPECT_FALSE(PostConnectJob(nullptr, &noPort));
    EXPECT_FALSE(PostConnectJob(&recorder, nullptr));
}

TEST_F(DeviceThreadTest, AbortCutsAWaitingSearchShort)
{
    ServeOnPty();
    sim.Engine().UpdateFaults([](Sim::Faults& f) { f.noAck = true; }); // a silent device
    SConnectParams p = SerialSearch(false, true);
    // How long the search waits for the tester to answer whether it ends its lines.
    constexpr qint64 kLineEndQuestionMs = 8000;
    ASSERT_TRUE(PostConnectJob(&recorder, &p));
    // The abort must land while the search waits on the silent tester, so the test waits until the
    // tester has seen a text frame start.
    ASSERT_TRUE(WaitUntil([&] { return sim.Engine().TextFrameStarts() > 0; }));
    const int statusesBefore = int(recorder.Statuses().size());

    QElapsedTimer timer;
    timer.start();
    // The abort has to wake the search's wait itself; the check below allows at most half the
    // line-end question's time-out.
    AbortDeviceJobs(kLineEndQuestionMs);
    // Not the line-end question's time-out, however busy the machine, nor seconds later
    // as when only the search's own slower looks see the abort.
    EXPECT_LT(timer.elapsed(), kLineEndQuestionMs / 2);
    QThread::msleep(100);
    EXPECT_EQ(recorder.Statuses().size(), statusesBefore); // nothing after the abort
    EXPECT_EQ(recorder.Ends(), 0);                         // an aborted search sends no "none"

    // The abort does not swallow the next job.
    SConnectParams idle;
    idle.type = typeVeskora3;
    ASSERT_TRUE(PostConnectJob(&recorder, &idle));
    EXPECT_TRUE(recorder.WaitEnds(1, 10000));
}

TEST_F(DeviceThreadTest, AnAbortAfterTheHandOverNeverReachesTheFoundDevice)
{
    ServeOnPty();
    // Because the scan goes on past COM5, the job is still running when the device is handed over,
    // so the abort below meets a live job and not the device.
    const SConnectParams p = SerialSearch(true, false); // the scan goes on past COM5
    ASSERT_TRUE(PostConnectJob(&recorder, &p));
    ASSERT_TRUE(recorder.WaitDevices(1, 30000));
    AbortDeviceJobs(8000);
    std::unique_ptr<CVmDevice> device = recorder.TakeDevice();
    SIdentity id;
    // The handed-over device still answers, so the abort did not reach its stream.
    EXPECT_TRUE(device->QueryId(id));
    EXPECT_EQ(id.serialNumber, QStringLiteral("V3-0001234"));
}

TEST_F(DeviceThreadTest, AStaleAbortNeverEndsTheUsersOwnWaits)
{
    // The abort finds no job; what the user's device does afterwards, on the user's own
    // thread, must run as if there had been none.
    AbortDeviceJobs(0);
    // The stream keeps fed input when asked to discard it, so input fed up front is still there to
    // be read; the raw pointer lets a case add scripted exchanges after the device owns the
    // stream.
    const auto attach = [](CVmDevice& device, const QByteArray& input)
    {
        // Lines that arrived on their own stay on the line.
        struct LineStream : ScriptedStream
        {
            void DiscardInput() override {}
        };
        auto stream = std::make_unique<LineStream>();
        stream->Feed(input);
        ScriptedStream* raw = stream.get();
        std::unique_ptr<StreamIO::CIoStream> base = std::move(stream);
        EXPECT_TRUE(device.Attach(base, portSerial));
        return raw;
    };
    struct Case
    {
        const char* name;
        std::function<bool()> run;
    };
    const Case cases[] = {
        {"value lines read byte by byte",
         [&]
         {
             CHarrowindDevice device;
             attach(device, "\n1\r\n2\r\n3\r\n4\r");
             SIdentity id;
             return device.Identify(id);
         }},
        {"polls with pauses between them",
         [&]
         {
             CDelvaSmartDevice meter;
             ScriptedStream* s = attach(meter, {});
             s->Expect(QByteArray::fromHex("C1D202"), QByteArray::fromHex("00"));
             s->Expect(QByteArray::fromHex("C1D205"), QByteArray::fromHex("0100"));
             return meter.RunCommand2();
         }},
        {"an update step run by the device's owner",
         [&]
         {
             CVeskora3SeDevice device;
             attach(device, {});
             // An update step on the caller's own thread must report errNone even though an abort
             // was posted earlier.
             return device.InitUpdate(CPackageHeader()) == errNone;
         }},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.run()) << c.name;
}

TEST_F(DeviceThreadTest, AbortWhileIdleDoesNotSwallowTheNextJob)
{
    // An abort with nothing running must not stay pending and cancel the next job; the job below
    // must still end within 10 s.
    AbortDeviceJobs(0);
    SConnectParams p;
    p.type = typeVeskora3;
    ASSERT_TRUE(PostConnectJob(&recorder, &p));
    EXPECT_TRUE(recorder.WaitEnds(1, 10000));
}

TEST_F(DeviceThreadTest, AbandonedJobStaysSilentAndANewWorkerTakesOver)
{
    ServeOnPty();
    // A 300 ms delay on each reply keeps the job busy talking to the tester when the abort comes.
    sim.Engine().UpdateFaults([](Sim::Faults& f) { f.replyDelayMs = 300; });
    SConnectParams p = SerialSearch(false, true);
    ASSERT_TRUE(PostConnectJob(&recorder, &p));
    // Once "EC?" has reached the tester, the job is in the middle of its exchange.
    ASSERT_TRUE(sim.Engine().WaitForText("EC?", 10000));
    // Too short a wait for any job: the worker is left to finish alone.
    AbortDeviceJobs(1);
    // Any status the abandoned job sends after this count would break the check near the end.
    const int statusesAfterAbort = int(recorder.Statuses().size());
    sim.Engine().UpdateFaults([](Sim::Faults& f) { f.replyDelayMs = 0; });

    // A new job runs at once, even while the old one may still be finishing.
    JobRecorder next;
    SConnectParams noPort;
    noPort.type = typeVeskora3;
    ASSERT_TRUE(PostConnectJob(&next, &noPort));
    ASSERT_TRUE(next.WaitEnds(1, 10000));
    // Once the old job has let its port go, the tester is found again: a search before
    // that finds the port taken, and the user searches again.
    QElapsedTimer searching;
    searching.start();
    // Until the old worker releases COM5 a search finds the port taken, so the search is posted
    // again, each round waiting for a new end or a device, up to kTestHangMs.
    while (next.DeviceCount() == 0 && !searching.hasExpired(kTestHangMs))
    {
        const int ends = next.Ends();
        ASSERT_TRUE(PostConnectJob(&next, &p));
        ASSERT_TRUE(WaitUntil([&] { return next.Ends() > ends || next.DeviceCount() > 0; }));
    }
    EXPECT_EQ(next.DeviceCount(), 1u);
    // The abandoned job's receiver got no statuses, no device and no end after the abort.
    EXPECT_EQ(recorder.Statuses().size(), statusesAfterAbort);
    EXPECT_EQ(recorder.DeviceCount(), 0u);
    EXPECT_EQ(recorder.Ends(), 0);
}

class ThrowingRecorder : public JobRecorder
{
public:
    // Throws on the first status, which the no-such-port job below sends, so the exception comes
    // from inside the running job.
    void OnStatusText(const QString&) override { throw std::runtime_error("receiver failed"); }
};

TEST_F(DeviceThreadTest, AFailingJobEndsTheJobNotTheThread)
{
    std::mutex lock;
    std::vector<SReport> reports;
    // The reporter may be called off the test thread, so the list is guarded by a mutex; the
    // previous reporter is put back before the checks.
    const MessageReporter previous = SetMessageReporter(
        [&](const SReport& r)
        {
            std::lock_guard guard(lock);
            reports.push_back(r);
            return 1;
        });
    ThrowingRecorder throwing;
    SConnectParams p = SerialSearch(false, true);
    p.comPort = 200; // no such port: one status line, which the receiver refuses
    ASSERT_TRUE(PostConnectJob(&throwing, &p));
    SConnectParams idle;
    idle.type = typeVeskora3;
    ASSERT_TRUE(PostConnectJob(&recorder, &idle));
    EXPECT_TRUE(recorder.WaitEnds(1, 10000));
    // The throwing job never reaches its end, while the idle job after it still ends, so the
    // thread outlived the exception.
    EXPECT_EQ(throwing.Ends(), 0);
    // With an application object the report travels to its thread as a queued call.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        std::lock_guard guard(lock);
        if (!reports.empty())
            break;
    }
    SetMessageReporter(previous);
    std::lock_guard guard(lock);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].caption, QStringLiteral("Fatal Error"));
    EXPECT_TRUE(reports[0].text.startsWith(QStringLiteral("Unhandled exception in Device Thread.")));
    EXPECT_EQ(reports[0].sourceFile, QStringLiteral("DeviceThread"));
    EXPECT_EQ(reports[0].sourceLine, 1553);
}

TEST_F(DeviceThreadTest, ReconnectWaitsForTheExpectedSerialNumber)
{
    ServeOnPty();
    SConnectParams p = SerialSearch(false, true);
    // The tester's serial differs from the expected one, so within 600 ms the search keeps asking
    // for the ID (at least twice) and then ends with no device.
    p.reconnectTimeoutMs = 600;
    p.expectedSerial = QStringLiteral("V3-9999999");
    ASSERT_TRUE(PostConnectJob(&recorder, &p));
    ASSERT_TRUE(recorder.WaitEnds(1, 30000));
    EXPECT_EQ(recorder.DeviceCount(), 0u);
    EXPECT_GE(recorder.Statuses().count(QStringLiteral("Await device answer for reconnection...")), 2);
    EXPECT_GE(sim.Engine().CountText("@ID@"), 2);

    JobRecorder found;
    p.expectedSerial = QStringLiteral("V3-0001234");
    ASSERT_TRUE(PostConnectJob(&found, &p));
    ASSERT_TRUE(found.WaitDevices(1, 30000));
    QThread::msleep(200);
    // Once the expected serial answers, the device is handed over and the job sends no end, even
    // 200 ms later.
    EXPECT_EQ(found.Ends(), 0); // a found device ends the job without "none"
}

TEST_F(DeviceThreadTest, EthernetSearchFindsTheTesterOnItsPort)
{
    const QString address = Sim::UniqueLoopbackAddress();
    // The search connects to port 3728 on the given address, as the stream name
    // "IP:<address>:3728" below confirms.
    ASSERT_TRUE(sim.Engine().ServeTcp(address, 3728));
    SConnectParams p;
    p.type = typeVeskora3;
    p.portKind = portEthernet;
    p.ipAddress = address;
    ASSERT_TRUE(PostConnectJob(&recorder, &p));
    ASSERT_TRUE(recorder.WaitEnds(1, 30000));
    ASSERT_EQ(recorder.DeviceCount(), 1u);
    std::unique_ptr<CVmDevice> device = recorder.TakeDevice();
    EXPECT_EQ(device->GetStreamName(), QStringLiteral("IP:%1:3728").arg(address));
    EXPECT_EQ(device->GetPortKind(), uint32_t(portEthernet));
    EXPECT_EQ(recorder.Statuses().first(),
              QStringLiteral("Search Veskora 3 device on Ethernet %1...").arg(address));

    // Nobody listens: the open fails and the search ends.
    JobRecorder none;
    // A fresh loopback address that nothing serves, so the open fails.
    p.ipAddress = Sim::UniqueLoopbackAddress();
    ASSERT_TRUE(PostConnectJob(&none, &p));
    ASSERT_TRUE(none.WaitEnds(1, 30000));
    EXPECT_EQ(none.DeviceCount(), 0u);
    EXPECT_TRUE(none.Statuses().last().endsWith(QStringLiteral("\r\ncould not open port.")));
}

TEST_F(DeviceThreadTest, UsbSearchProbesEveryProbePath)
{
    // Two simulated testers sit on sim0 and sim2, with a broken probe between them whose 3-byte
    // feature report cannot carry an identity.
    auto bus = HidProbeSimulator::Install();
    Sim::IndentationTesterSim first(bus, QStringLiteral("/dev/hidraw-sim0"));
    HidProbeSimulator::Probe broken; // a feature report too short to carry anything
    broken.path = QStringLiteral("/dev/hidraw-sim1");
    broken.featureLength = 3;
    bus->AddProbe(broken);
    Sim::IndentationTesterSim third(bus, QStringLiteral("/dev/hidraw-sim2"));
    Sim::IndentationTesterSim::Identity other;
    other.serialNumber = "VK01-002-0003";
    third.SetIdentity(other);

    SConnectParams p;
    p.type = typeVeskamon3;
    p.portKind = portUsb;
    ASSERT_TRUE(PostConnectJob(&recorder, &p));
    ASSERT_TRUE(recorder.WaitEnds(1, 30000));
    // The broken probe is reported as unopenable and skipped, and the search goes on to the third
    // path, so two devices come back.
    ASSERT_EQ(recorder.DeviceCount(), 2u);
    const QString last = recorder.Statuses().last();
    // Each probe's result is appended to one status, in probe order, so the last status holds the
    // whole search.
    EXPECT_EQ(last, QStringLiteral("Search Veskamon 3 device on USB...") +
                        QStringLiteral("\r\n Veskamon 3 #2   Serial: VK12-345-6789") +
                        QStringLiteral("\r\ncould not open USB device./dev/hidraw-sim1") +
                        QStringLiteral("\r\n Veskamon 3 #2   Serial: VK01-002-0003"));
    // Devices are taken by their index in the order found: sim0 first, then sim2 with the other
    // serial.
    std::unique_ptr<CVmDevice> a = recorder.TakeDevice(0);
    std::unique_ptr<CVmDevice> b = recorder.TakeDevice(1);
    EXPECT_EQ(a->GetPortKind(), uint32_t(portUsb));
    EXPECT_EQ(a->GetStreamName(), QStringLiteral("/dev/hidraw-sim0"));
    EXPECT_EQ(b->GetSerialNumber(), QStringLiteral("VK01-002-0003"));
}

} // namespace
