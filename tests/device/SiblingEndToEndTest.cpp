/*
 * Runs the sibling device classes end to end against instrument simulators. The simulators are
 * served on a pseudo-terminal mapped to COM11, or over TCP on a loopback address at port 3728. The
 * suite starts StreamIO and the device thread once and stops the thread at teardown. Each test
 * serves its simulator, attaches a port opened with the device's serial settings, and identifies
 * the device. It then runs update or download jobs, either at once or through the device thread,
 * and checks the simulator's memory, frames, mode switches and log against what was sent.
 */
#include "device/CorvellLabDevice.h"
#include "device/DelvaSmartDevice.h"
#include "device/DeviceThread.h"
#include "device/HarrowindDevice.h"
#include "device/PelorixDevice.h"
#include "device/PlatformDevice.h"
#include "device/RavnellDevice.h"
#include "device/UpdateJob.h"
#include "device/Veskora3SeDevice.h"
#include "resources/BuiltInStrings.h"
#include "streamio/IpStream.h"
#include "streamio/Rs232Stream.h"
#include "streamio/StreamIO.h"
#include "tests/device/JobRecorder.h"
#include "tests/device/UpdateRecorder.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/PtyPair.h"
#include "tests/support/sim/CoverMeterSim.h"
#include "tests/support/sim/FramedInstrumentSim.h"
#include "tests/support/sim/SRecordInstrumentSim.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Device;

namespace
{
// This COM number is shared by the pseudo-terminal mapping and the port the device opens.
constexpr uint32_t kSimPort = 11;

// The simulator answers on its own thread: the last command of a job may still be on its
// way when the job reports. Waits until the condition holds; past the bound, which a busy
// machine never needs, it has failed.
template <typename Condition> bool Eventually(Condition condition, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition())
    {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Polls every 5 ms, which leaves the simulator's thread time to answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Byte i is (13 * i + seed) & 0xFF; with seed 3 the bytes are 3, 16, 29 and so on. Different seeds
// give different contents, so data written to the wrong place shows.
QByteArray Payload(int size, int seed)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 13 + seed) & 0xFF);
    return out;
}

class SiblingEndToEnd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The strings and StreamIO are set up before the device thread starts.
        RegisterBuiltInStrings();
        StreamIO::StartStreamIO();
        ASSERT_TRUE(StartDeviceThread());
    }
    static void TearDownTestSuite() { StopDeviceThread(); }

    // Serves the profile on a pseudo-terminal mapped to COM11.
    void ServeOnPty(Sim::FrameEngine& engine)
    {
        ASSERT_TRUE(pty.IsValid());
        pty.MapToCom(kSimPort);
        engine.ServeLink(std::make_unique<Sim::FdLink>(pty.MasterFd(), false, false));
    }
    // Opens the mapped port with the device's settings and attaches it.
    void AttachPort(CVmDevice& device)
    {
        auto serial = std::make_unique<StreamIO::CRs232Stream>();
        // The port is opened with the device's own serial settings, so both ends of the
        // pseudo-terminal agree on the line.
        ASSERT_TRUE(serial->OpenPort(kSimPort, StreamIO::STREAM_READ | StreamIO::STREAM_WRITE,
                                     &device.GetSerialSettings()));
        std::unique_ptr<StreamIO::CIoStream> stream = std::move(serial);
        ASSERT_TRUE(device.Attach(stream, portSerial));
    }
    static void AttachTcp(CVmDevice& device, const QString& address)
    {
        // Port 3728 is the one every TCP simulator here serves on via ServeTcp.
        std::unique_ptr<StreamIO::CIoStream> stream = std::make_unique<StreamIO::CIpStream>(
            QStringLiteral("IP:%1:3728").arg(address), StreamIO::STREAM_READ | StreamIO::STREAM_WRITE);
        ASSERT_TRUE(device.Attach(stream, portEthernet));
    }
    static SUpdateJob Job(UpdateRecorder& recorder, CVmDevice& device, const QByteArray& package)
    {
        // The package is read from memory; the job's kind and selection stay at their defaults.
        SUpdateJob job;
        job.callback = &recorder;
        job.device = &device;
        job.package = std::make_shared<MemoryStream>(package);
        return job;
    }

    PtyPair pty;
};

// The identification answer and the boot information differ only in their last field. After an
// update the version is checked against "2.0.1", which shows the application answers again. The
// fourth field equals the device code of the packages below.
Sim::SRecordInstrumentSim::Config Px2()
{
    Sim::SRecordInstrumentSim::Config c;
    c.idAnswer = "PX-2;A1;PR12-345-6789;0C00001F;2.0.1";
    c.shortId = "PX-2;2.0.1;PR12-345-6789";
    c.bootInfo = "PX-2;A1;PR12-345-6789;0C00001F;0.9.0";
    return c;
}

TEST_F(SiblingEndToEnd, SearchFindsTheInstrumentAndUpdatesItsFirmware)
{
    Sim::SRecordInstrumentSim sim(Px2());
    ServeOnPty(sim.Engine());
    JobRecorder search;
    SConnectParams params;
    params.type = typePx2;
    params.portKind = portSerial;
    params.comPort = int32_t(kSimPort);
    ASSERT_TRUE(PostConnectJob(&search, &params));
    ASSERT_TRUE(search.WaitEnds(1, 30000));
    ASSERT_EQ(search.DeviceCount(), 1u);
    // The last status of the search names the instrument type and its serial number.
    EXPECT_TRUE(search.Statuses().last().endsWith(QStringLiteral(" PX-2   Serial: PR12-345-6789")));
    std::unique_ptr<CVmDevice> device = search.TakeDevice();
    ASSERT_NE(dynamic_cast<CPelorixDevice*>(device.get()), nullptr);

    const QByteArray payload = Payload(200, 3);
    PackageBuilder p;
    p.entries.push_back({});
    p.deviceCode = 0x0C00001F;
    p.blocks.push_back({PackageBuilder::SRecordBlock(Sim::MakeSRecords(payload, 0x0100), 24), 0, 0, 0x41});
    UpdateRecorder recorder;
    ASSERT_TRUE(PostUpdateJob(Job(recorder, *device, p.Build())));
    ASSERT_TRUE(recorder.WaitFinished(60000));
    EXPECT_EQ(recorder.result, 0) << recorder.message.toStdString();
    EXPECT_EQ(sim.Erases(), 1);
    EXPECT_EQ(sim.BadLines(), 0);
    EXPECT_EQ(sim.Records(), 14); // 13 data records and the end record
    const std::map<uint32_t, uint8_t> memory = sim.Memory();
    // Only the 200 payload bytes were written, at addresses 0x100 to 0x1C7.
    ASSERT_EQ(memory.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(memory.at(0x100 + uint32_t(i)), uint8_t(payload.at(i)));
    // The simulator leaves the bootloader on its own thread, so this is awaited rather than
    // checked at once.
    EXPECT_TRUE(Eventually([&] { return !sim.InBootloader(); }));
    EXPECT_TRUE(recorder.statuses.contains(QStringLiteral("Erase Memory")));
    EXPECT_EQ(recorder.progress.back(), (UpdateRecorder::Progress{100, 1, 0}));

    // The instrument answers as the application again.
    SIdentity id;
    EXPECT_TRUE(device->QueryId(id));
    EXPECT_EQ(id.version, QStringLiteral("2.0.1"));
}

TEST_F(SiblingEndToEnd, ABlockOfAnotherKindIsPassedOver)
{
    Sim::SRecordInstrumentSim sim(Px2());
    ServeOnPty(sim.Engine());
    CPelorixDevice device;
    AttachPort(device);
    SIdentity id;
    ASSERT_TRUE(device.Identify(id));

    // The instrument takes only S-record text; the block between two of them carries
    // something else, and the second one must still be read from where it begins.
    const QByteArray first = Payload(48, 1);
    const QByteArray second = Payload(32, 2);
    PackageBuilder p;
    p.entries.push_back({});
    p.entries.back().blockCount = 3;
    p.deviceCode = 0x0C00001F;
    p.blocks.push_back({PackageBuilder::SRecordBlock(Sim::MakeSRecords(first, 0x0100)), 0, 0, 0x41});
    // The middle block differs only in its last header value, and its 100 bytes must be passed
    // over without reaching the instrument.
    p.blocks.push_back({Payload(100, 7), 0, 0, 0x01});
    p.blocks.push_back({PackageBuilder::SRecordBlock(Sim::MakeSRecords(second, 0x0200)), 0, 0, 0x41});
    UpdateRecorder recorder;
    RunUpdateJob(Job(recorder, device, p.Build()));
    EXPECT_EQ(recorder.result, 0) << recorder.message.toStdString();
    EXPECT_EQ(sim.BadLines(), 0);
    const std::map<uint32_t, uint8_t> memory = sim.Memory();
    // Memory holds exactly 80 bytes, 48 from 0x100 and 32 from 0x200; the middle block left
    // nothing behind.
    ASSERT_EQ(memory.size(), size_t(first.size() + second.size()));
    for (int i = 0; i < first.size(); ++i)
        EXPECT_EQ(memory.at(0x100 + uint32_t(i)), uint8_t(first.at(i)));
    for (int i = 0; i < second.size(); ++i)
        EXPECT_EQ(memory.at(0x200 + uint32_t(i)), uint8_t(second.at(i)));
}

TEST_F(SiblingEndToEnd, ProgrammingStatesFromTheBootloaderOn)
{
    Sim::SRecordInstrumentSim::Config c;
    c.idAnswer = "Corvell Lab;B;CL-1;09000003;1.0;0.5";
    c.bootInfo = "Corvell Lab;B;CL-1;09000003;1.0;0.5";
    c.entryCommand = 0x01;
    c.entryParams = {};
    c.programNeedsState2 = true;
    Sim::SRecordInstrumentSim sim(c);
    // The simulator starts in its bootloader, so only the bootloader answers the identification.
    sim.StartInBootloader();
    ServeOnPty(sim.Engine());
    CCorvellLabDevice device;
    AttachPort(device);
    SIdentity id;
    ASSERT_TRUE(device.Identify(id)); // the application is silent: the bootloader answers
    // Identified through the bootloader, the device starts in programming state 0.
    EXPECT_EQ(device.GetIdentificationMode(), CSiblingDevice::kBootloader);
    EXPECT_EQ(device.GetProgrammingState(), 0);

    const QByteArray payload = Payload(64, 9);
    UpdateRecorder recorder;
    PackageBuilder p;
    p.entries.push_back({});
    p.deviceCode = 0x09000003;
    p.blocks.push_back({PackageBuilder::SRecordBlock(Sim::MakeSRecords(payload, 0)), 0, 0, 0x40, 2});
    RunUpdateJob(Job(recorder, device, p.Build()));
    EXPECT_EQ(recorder.result, 0) << recorder.message.toStdString();
    EXPECT_EQ(sim.Memory().size(), 64u);
    // No entry command: the bootloader ran already.
    EXPECT_TRUE(sim.Commands().empty());
    EXPECT_TRUE(Eventually([&] { return !sim.InBootloader(); }));
}

TEST_F(SiblingEndToEnd, AnAbortCutsALongEraseShort)
{
    Sim::SRecordInstrumentSim::Config c = Px2();
    // The erase takes 30 s, so it is still running when the abort arrives.
    c.eraseDelayMs = 30000;
    Sim::SRecordInstrumentSim sim(c);
    ServeOnPty(sim.Engine());
    CPelorixDevice device;
    AttachPort(device);
    SIdentity id;
    ASSERT_TRUE(device.Identify(id));
    PackageBuilder p;
    p.entries.push_back({});
    p.deviceCode = 0x0C00001F;
    p.blocks.push_back({PackageBuilder::SRecordBlock(Sim::MakeSRecords(Payload(16, 1), 0)), 0, 0, 0x40});
    UpdateRecorder recorder;
    ASSERT_TRUE(PostUpdateJob(Job(recorder, device, p.Build())));
    ASSERT_TRUE(sim.Engine().WaitForText("@ID@", 10000)); // the device code comes from the identification
    QElapsedTimer waited;
    waited.start();
    // Waits up to about 10 s for the erase command to reach the simulator.
    for (int i = 0; i < 1000 && (sim.Lines().empty() || sim.Lines().back() != "SE030000FC"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(sim.Lines().back(), QByteArray("SE030000FC")); // erasing now
    // Restarts the timer, so the time measured below covers only the abort.
    waited.start();
    AbortDeviceJobs(8000);
    // The abort returns within 3 s, far short of the 30 s erase.
    EXPECT_LT(waited.elapsed(), 3000);
    ASSERT_TRUE(recorder.WaitFinished(5000));
    EXPECT_NE(recorder.result, 0);
    // Even though the job ends in failure, the callback is handed back.
    EXPECT_EQ(device.GetCallback(), nullptr);
}

Sim::FramedInstrumentSim::Config Orlanthe()
{
    Sim::FramedInstrumentSim::Config c;
    c.idAnswer = "Orlanthe;C3;OR-77;05000002;4.1.0;1.2";
    c.deviceCode = 0x05000002;
    c.checkBytes = 2;
    // Command 0x5A has 60 parameter bytes, which the simulator accepts as a long frame.
    c.longCommands = {{0x5A, 60}};
    return c;
}

TEST_F(SiblingEndToEnd, FramedFamilySendsEachBlockInOneFrameWithCrc16)
{
    Sim::FramedInstrumentSim sim(Orlanthe());
    ServeOnPty(sim.Engine());
    CRavnellDevice device;
    AttachPort(device);
    SIdentity id;
    ASSERT_TRUE(device.Identify(id));
    EXPECT_EQ(id.serialNumber, QStringLiteral("OR-77"));

    const QByteArray first = Payload(3000, 1);
    const QByteArray second = Payload(5000, 2);
    PackageBuilder p;
    PackageBuilder::Entry e;
    e.blockCount = 2;
    p.entries.push_back(e);
    p.deviceCode = 0x05000002;
    p.blocks.push_back({first, 0x05, 0x45, 0x01});
    p.blocks.push_back({second, 0x05, 0x4C, 0x01});
    UpdateRecorder recorder;
    RunUpdateJob(Job(recorder, device, p.Build()));
    EXPECT_EQ(recorder.result, 0) << recorder.message.toStdString();
    // Each block goes to the instrument in one frame of its full size, and the check values are
    // all right.
    EXPECT_EQ(sim.FrameSizes(), std::vector<int>({3000, 5000}));
    EXPECT_EQ(sim.Data(), first + second);
    // Two blocks are sent, but the header block only once per job.
    EXPECT_EQ(sim.HeadersReceived(), 1);
    EXPECT_EQ(sim.HeaderBlock(), p.headerBlock);
    EXPECT_EQ(sim.Programmed(), 2);
    EXPECT_EQ(sim.BadChecks(), 0);
    EXPECT_TRUE(Eventually(
        [&] {
            return sim.ModeSwitches() == std::vector<int>({5, 12});
        }))
        << "mode switches: " << sim.ModeSwitches().size();
    EXPECT_TRUE(recorder.statuses.contains(QStringLiteral("Transfer datablock to the device. [2/2]")));

    // A long parameter block in its own frame.
    QByteArray block(60, '\x21');
    // The long frame holds the command byte followed by the 60 parameter bytes, as the next lines
    // check.
    EXPECT_EQ(device.SendBinaryCommand(0x5A, 60, reinterpret_cast<uint8_t*>(block.data()), 60, 1000), 0);
    ASSERT_EQ(sim.LongFrames().size(), 1u);
    EXPECT_EQ(sim.LongFrames()[0], QByteArray(1, '\x5A') + block);
}

TEST_F(SiblingEndToEnd, PlatformUpdateOverEthernetClosesTheLinkAtItsEnd)
{
    Sim::FramedInstrumentSim::Config c;
    c.idAnswer = "Platform;B12;PF-0042;0D000101;3.2.1;2.1.0;1.0.4;1.1;EN;UTC";
    c.powerAnswer = "3600;a;b;c;d;e;AC_LINE_ONLINE";
    c.loginAnswer = "Service;7";
    c.deviceCode = 0x0D000101;
    c.checkBytes = 4;
    Sim::FramedInstrumentSim sim(c);
    const QString address = Sim::UniqueLoopbackAddress();
    ASSERT_TRUE(sim.Engine().ServeTcp(address, 3728));
    CPlatformDevice device;
    AttachTcp(device, address);
    SIdentity id;
    ASSERT_TRUE(device.Identify(id));
    SLoginInfo login;
    login.userName = QStringLiteral("Service");
    login.password = QStringLiteral("secret");
    // The simulator's login answer gives rights 7, which the device keeps.
    ASSERT_TRUE(device.Login(login));
    EXPECT_EQ(device.GetLogin().rights, 7);
    SPowerInfo power;
    ASSERT_TRUE(device.QueryPowerState(power));
    // Index 6 is the seventh field of the power answer.
    EXPECT_EQ(power.fields.value(6), QStringLiteral("AC_LINE_ONLINE"));

    const QByteArray data = Payload(20000, 5);
    PackageBuilder p;
    p.entries.push_back({});
    p.deviceCode = 0x0D000101;
    p.requiredOs[0] = 2;
    p.lowRevision = 0x10C;
    p.blocks.push_back({data, 0x03, 0x40, 0x02});
    UpdateRecorder recorder;
    ASSERT_TRUE(PostUpdateJob(Job(recorder, device, p.Build())));
    ASSERT_TRUE(recorder.WaitFinished(60000));
    EXPECT_EQ(recorder.result, 0) << recorder.message.toStdString();
    // Over this link, 20000 bytes go in frames of at most 8192: 8192 + 8192 + 3616.
    EXPECT_EQ(sim.FrameSizes(), std::vector<int>({8192, 8192, 3616}));
    EXPECT_EQ(sim.Data(), data);
    EXPECT_EQ(sim.HeadersReceived(), 1);
    EXPECT_EQ(sim.Programmed(), 1);
    EXPECT_TRUE(Eventually(
        [&] {
            return sim.ModeSwitches() == std::vector<int>({3, 0});
        }))
        << "mode switches: " << sim.ModeSwitches().size();
    // An operating-system block is programmed in progress mode 3.
    EXPECT_NE(std::find_if(recorder.progress.begin(), recorder.progress.end(),
                           [](const UpdateRecorder::Progress& p) { return p.mode == 3; }),
              recorder.progress.end());
    // At the end of the job the device holds neither a stream nor a command object: the link is
    // closed.
    EXPECT_EQ(device.GetStream(), nullptr);
    EXPECT_EQ(device.GetCommands(), nullptr);
}

TEST_F(SiblingEndToEnd, PortableTesterUpdateOverEthernet)
{
    Sim::FramedInstrumentSim::Config c;
    c.idAnswer = "Veskora 3;C12;V3-0001234;03010205;1.4.2;2.1.0;EN;UTC";
    c.deviceCode = 0x03010205;
    Sim::FramedInstrumentSim sim(c);
    const QString address = Sim::UniqueLoopbackAddress();
    ASSERT_TRUE(sim.Engine().ServeTcp(address, 3728));
    CVeskora3SeDevice device;
    AttachTcp(device, address);
    SIdentity id;
    ASSERT_TRUE(device.Identify(id));

    const QByteArray data = Payload(40000, 7);
    PackageBuilder p;
    p.entries.push_back({});
    p.deviceCode = 0x03010205;
    p.requiredOs[0] = 2;
    p.lowRevision = 0x20C;
    p.blocks.push_back({data, 0x03, 0x4C, 0x02});
    UpdateRecorder recorder;
    RunUpdateJob(Job(recorder, device, p.Build()));
    EXPECT_EQ(recorder.result, 0) << recorder.message.toStdString();
    // Here the frames hold at most 0x8000 bytes, so 40000 bytes split into 32768 + 7232.
    EXPECT_EQ(sim.FrameSizes(), std::vector<int>({0x8000, 40000 - 0x8000}));
    EXPECT_EQ(sim.Data(), data);
    EXPECT_TRUE(Eventually(
        [&] {
            return sim.ModeSwitches() == std::vector<int>({3, 12});
        }))
        << "mode switches: " << sim.ModeSwitches().size();
    EXPECT_EQ(sim.Programmed(), 1);

    // A package for another hardware revision is refused before anything moves.
    sim.Engine().ClearLog();
    // Only the lower revision bound changes, and the identified revision no longer falls within
    // the bounds.
    p.lowRevision = 0x30C;
    UpdateRecorder refused;
    RunUpdateJob(Job(refused, device, p.Build()));
    EXPECT_EQ(refused.result, errHardwareRevision);
    // The refused job programmed nothing; the count stays at the 1 from the first job.
    EXPECT_EQ(sim.Programmed(), 1);
}

TEST_F(SiblingEndToEnd, CoverMeterDownloadsAtAnotherBaudAndUpdates)
{
    Sim::CoverMeterSim sim;
    ServeOnPty(sim.Engine());
    CDelvaSmartDevice device;
    AttachPort(device);
    SIdentity id;
    ASSERT_TRUE(device.Identify(id));
    EXPECT_EQ(device.GetProgrammingState(), 2); // the application answered

    QByteArray records = QByteArray::fromHex("010200"
                                             "0601");
    // Two records follow, with 3 and 0 measurements. Byte 63 of each holds the count, and 64 + i
    // holds the cover 40 + i, so measurement 2 reads 42.
    for (int n : {3, 0})
    {
        QByteArray r(262, '\0');
        r[0] = 1;
        r.replace(2, 10, "Delvaquint");
        r[58] = 'M';
        r[63] = char(n);
        for (int i = 0; i < n; ++i)
        {
            r[64 + i] = char(40 + i);
            r[163 + i] = char(16);
        }
        records += r;
    }
    sim.SetBinaryData(records);
    CDelvaSmartDevice::TDataFile file;
    ASSERT_TRUE(device.DownloadData(file, 38400, true));
    ASSERT_EQ(file.objects.size(), 2u);
    EXPECT_EQ(file.objects[0].measurements.size(), 3u);
    EXPECT_EQ(file.objects[0].measurements[2].cover, 42);
    EXPECT_EQ(sim.Dividers(), std::vector<int>({104, 208})); // to 38400 and back to 19200

    CDelvaSmartDevice::TObjectData object = file.objects[0];
    object.unitSystem = 0;
    object.storageMode = 0;
    object.objectName = QStringLiteral("Slab");
    // Empty texts would shift the labels of the text file.
    object.identity.serialNumber = QStringLiteral("DQ01-234-5678");
    object.identity.version = QStringLiteral("1.2.3");
    object.hardwareIndex = QStringLiteral("B2");
    object.signature = QStringLiteral("06000102");
    object.version = CVersion(QStringLiteral("1.0"));
    QString section;
    // The exported text is wrapped as "1;1;" ... "<eof>", and downloading it reads the object back
    // by name.
    device.ExportObjectText(object, section);
    sim.SetTextData("1;1;" + section.toLatin1() + "<eof>");
    ASSERT_TRUE(device.DownloadData(file, 19200, false));
    ASSERT_EQ(file.objects.size(), 1u);
    EXPECT_EQ(file.objects[0].objectName, QStringLiteral("Slab"));
    EXPECT_EQ(file.objects[0].measurements.size(), 3u);

    sim.SetBinaryData({});
    EXPECT_TRUE(device.DownloadData(file, 19200, true)); // nothing stored: 0xF3
    EXPECT_TRUE(file.objects.empty());

    uint8_t block[44];
    QByteArray raw;
    // The raw block holds 44 bytes, 0xA0 to 0xCB, which are read back unchanged.
    for (int i = 0; i < 44; ++i)
        raw.append(char(0xA0 + i));
    sim.SetRawBlock(raw);
    ASSERT_TRUE(device.ReadBlockAt1000(block));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(block), 44), raw);

    const QByteArray payload = Payload(48, 4);
    UpdateRecorder recorder;
    PackageBuilder p;
    p.entries.push_back({});
    p.deviceCode = 0x06000102;
    p.blocks.push_back({PackageBuilder::SRecordBlock(Sim::MakeSRecords(payload, 0x20)), 0, 0, 0x40, 2});
    RunUpdateJob(Job(recorder, device, p.Build()));
    EXPECT_EQ(recorder.result, 0) << recorder.message.toStdString();
    EXPECT_EQ(sim.Erases(), 2); // once in each programming state
    EXPECT_EQ(sim.Memory().size(), 48u);
    EXPECT_TRUE(Eventually([&] { return !sim.InBootloader(); }));
}

TEST_F(SiblingEndToEnd, HarrowindIsFoundByTheLinesItSends)
{
    ASSERT_TRUE(pty.IsValid());
    pty.MapToCom(kSimPort);
    std::atomic<bool> stop{false};
    // Sends four lines in turn, every 10 ms, for at most 500 lines (about 5 s), until the test
    // sets stop.
    std::thread sender(
        [&]
        {
            const QByteArray lines[] = {"\n12.5\r", "\n80\r", "\n3\r", "\n-1\r"};
            for (int i = 0; !stop.load() && i < 500; ++i)
            {
                pty.WriteMaster(lines[i % 4]);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    CHarrowindDevice device;
    AttachPort(device);
    SIdentity id;
    EXPECT_TRUE(device.Identify(id));
    // The sender is stopped and joined before the fixture's pseudo-terminal is destroyed.
    stop.store(true);
    sender.join();
}

} // namespace
