/*
 * Tests package reading and the update job that drives a device through its steps. PackageBuilder
 * produces package bytes, and CPackageHeader reads them back. RunUpdateJob runs a job at once,
 * while PostUpdateJob queues it on the device thread. Some tests use devices whose steps only
 * record the call order and can be told to fail or wait. Others use a ScriptedStream that checks
 * every byte the base steps send. Each device needs AttachScript before a job runs, and an
 * UpdateRecorder collects the result, message, statuses and progress that tests compare.
 */
#include "device/BlockHeader.h"
#include "device/Contents.h"
#include "device/DeviceText.h"
#include "device/DeviceThread.h"
#include "device/PackageHeader.h"
#include "device/UpdateJob.h"
#include "device/Veskora3SeDevice.h"
#include "device/VmCommands.h"
#include "platform/core/Event.h"
#include "resources/BuiltInStrings.h"
#include "tests/device/UpdateRecorder.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/ScriptedStream.h"
#include "tests/support/sim/FrameEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace Device;

namespace
{
// Lets expected wire traffic be written as hex text; the bytes are compared as they stand.
QByteArray H(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// Wraps the bytes in a MemoryStream and returns what Read reports; the header is filled in as it
// goes, so the caller may inspect it only when this returns true.
bool ReadPackage(const QByteArray& bytes, CPackageHeader& header)
{
    MemoryStream stream(bytes);
    return header.Read(stream);
}

// Builds a package with one entry spanning `blocks` blocks, where block i holds 10 + i copies of
// the letter 'a' + i. OneEntry(4) therefore gives blocks of 10 'a', 11 'b', 12 'c' and 13 'd', so
// the transferred data shows both the order and the length of each block.
PackageBuilder OneEntry(int blocks)
{
    PackageBuilder p;
    PackageBuilder::Entry e;
    e.blockCount = uint16_t(blocks);
    p.entries.push_back(e);
    for (int i = 0; i < blocks; ++i)
        p.blocks.push_back({QByteArray(10 + i, char('a' + i))});
    return p;
}

TEST(PackageHeaderTest, ReadsHeadEntriesAndTrailer)
{
    PackageBuilder p;
    p.contentsVersion = 7;
    p.requiredOs[0] = 2;
    p.requiredOs[1] = 1;
    p.deviceCode = 0x03010205;
    p.lowRevision = 0x20C;
    p.highRevision = 0x2FF;
    PackageBuilder::Entry os;
    os.flags = 0x02 | 0x60;
    os.kind = 2;
    os.version[0] = 4;
    os.version[1] = 5;
    os.version[2] = 6;
    os.name = "WCE";
    // Both entries give a size of 5, yet the texts expected below are "20 kB" and "0.5 MB": the
    // size text is chosen by the flags as well as the size field.
    os.size = 5;
    os.blockCount = 2;
    PackageBuilder::Entry app;
    app.flags = 0x40 | 0x80;
    app.size = 5;
    app.firstBlock = 2;
    p.entries = {os, app};
    // Three blocks are present so that BlockCount() can be checked against 3 below.
    p.blocks.resize(3);

    CPackageHeader header;
    ASSERT_TRUE(ReadPackage(p.Build(), header));
    EXPECT_TRUE(header.IsComplete());
    EXPECT_EQ(header.Contents().m_version.Format(2), QStringLiteral("1.7"));
    EXPECT_EQ(header.BlockCount(), 3u);
    EXPECT_EQ(header.DeviceCode(), 0x03010205u);
    EXPECT_EQ(header.RequiredOsVersion().Format(4), QStringLiteral("2.1.0.0"));
    EXPECT_EQ(header.LowRevision(), 0x20C);
    EXPECT_EQ(header.HighRevision(), 0x2FF);
    EXPECT_EQ(header.CheckKind(), 2);
    // KeptBytes and HeaderBlock return raw pointers, so fixed lengths of 8 and 128 bytes are
    // copied out for the comparison.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(header.KeptBytes()), 8), QByteArray("KEPT8BYT"));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(header.HeaderBlock()), 128), p.headerBlock);
    ASSERT_EQ(header.Contents().m_entries.size(), 2u);
    const SContentEntry& first = header.Contents().m_entries[0];
    EXPECT_EQ(first.kind, 2u);
    EXPECT_EQ(first.version.Format(4), QStringLiteral("4.5.6.0"));
    EXPECT_EQ(first.name, QStringLiteral("WCE"));
    EXPECT_EQ(first.sizeText, QStringLiteral("20 kB")); // 0x20 wins over 0x40
    EXPECT_EQ(first.blockCount, 2);
    const SContentEntry& second = header.Contents().m_entries[1];
    EXPECT_EQ(second.name, QString()); // no 0x02: the name characters are not valid
    EXPECT_EQ(second.sizeText, QStringLiteral("0.5 MB"));
    EXPECT_EQ(second.flags, 0xC0);
    EXPECT_EQ(second.firstBlock, 2);
}

// Each case starts from OneEntry(1), changes one thing and states whether the read must succeed.
// Check kind 3 is refused while 4 is accepted, and an entry list shorter than the declared count
// is refused.
TEST(PackageHeaderTest, RefusesWhatIsNotAValidPackage)
{
    struct Case
    {
        const char* name;
        std::function<void(PackageBuilder&)> change;
        int cut = 0; // bytes cut from the end of the built package
        // A case that does not set ok expects the read to fail.
        bool ok = false;
    };
    const Case cases[] = {
        {"valid", [](PackageBuilder&) {}, 0, true},
        {"format 2", [](PackageBuilder& p) { p.format = 2; }},
        {"version field 2", [](PackageBuilder& p) { p.magicVersion = 2; }},
        {"no entries", [](PackageBuilder& p) { p.declaredEntries = 0; }},
        {"2001 entries", [](PackageBuilder& p) { p.declaredEntries = 2001; }},
        {"kind 12", [](PackageBuilder& p) { p.entries[0].kind = 12; }},
        {"entry without blocks", [](PackageBuilder& p) { p.entries[0].blockCount = 0; }},
        {"no blocks", [](PackageBuilder& p) { p.declaredBlocks = 0; }},
        {"check kind 3", [](PackageBuilder& p) { p.checkKind = 3; }},
        {"check kind 4", [](PackageBuilder& p) { p.checkKind = 4; }, 0, true},
        {"short trailer", [](PackageBuilder& p) { p.blocks.clear(); }, 1},
        {"fewer entries than declared", [](PackageBuilder& p) { p.declaredEntries = 2; }, 0, false},
    };
    for (const Case& c : cases)
    {
        PackageBuilder p = OneEntry(1);
        c.change(p);
        QByteArray bytes = p.Build();
        bytes.chop(c.cut);
        CPackageHeader header;
        EXPECT_EQ(ReadPackage(bytes, header), c.ok) << c.name;
    }
    CPackageHeader header;
    // Input of only three bytes is too short for a header and is refused.
    EXPECT_FALSE(ReadPackage(QByteArray("@Vm"), header));

    // The largest declared number of entries is read.
    PackageBuilder big = OneEntry(1);
    // Exactly 2000 entries are read, while the "2001 entries" case is refused, so the bound is
    // 2000 inclusive.
    big.entries.assign(2000, big.entries[0]);
    ASSERT_TRUE(ReadPackage(big.Build(), header));
    EXPECT_EQ(header.Contents().m_entries.size(), 2000u);
}

// A device whose steps only record what the job asks of them; the data of a
// transferred block is taken from the package as the real step would.
class StepDevice : public CVmDevice
{
public:
    StepDevice() : CVmDevice(typeVeskora3) {}
    std::unique_ptr<CVmDevice> CreateInstance() const override { return std::make_unique<StepDevice>(); }
    bool Identify(SIdentity&) override { return true; }
    QString GetInfoText() override { return {}; }
    QString GetSerialNumber() const override { return {}; }
    bool GetVersions(CContents&) override { return true; }

    // Every step override goes through Step, so `steps` holds the exact order in which the job
    // called them.
    NError_code CheckUpdate(const CPackageHeader&) override { return Step("check"); }
    NError_code InitUpdate(const CPackageHeader&) override { return Step("init"); }
    NError_code EnterUpdateMode(const CPackageHeader&, const SBlockHeader&) override
    {
        // The suffix is recorded at the moment the job enters update mode for a block: " [k/n]"
        // when there are four blocks, empty for a single block.
        suffixes.append(GetBlockSuffix());
        return Step("enter");
    }
    NError_code TransferBlock(const SBlockHeader& block) override
    {
        // Reads exactly block.Length() bytes from the stream the job lent the device, which leaves
        // the stream at the start of the next block header.
        QByteArray data(qsizetype(block.Length()), '\0');
        m_dataSource->Read(data.data(), block.Length());
        transferred += data;
        return Step("transfer");
    }
    NError_code ProgramBlock(const SBlockHeader&) override { return Step("program"); }
    NError_code LeaveUpdateMode(const CPackageHeader&, const SBlockHeader&) override { return Step("leave"); }
    NError_code SkipBlock(const SBlockHeader& block) override
    {
        Step("skip");
        // Records the call, then lets the base class skip the block; per the selection test, the
        // base skip moves the package past the block's data.
        return CVmDevice::SkipBlock(block);
    }
    NError_code FinishUpdate() override { return Step("finish"); }
    bool Recover() override
    {
        // Counts recoveries so that tests can tell which error paths recover the device.
        ++recovers;
        return true;
    }

    // Fails once the name matches failAt and the decremented failAfter drops below zero. With
    // failAfter = 1, the first matching call passes (1 to 0) and the second fails (0 to -1). Every
    // later matching call fails too.
    NError_code Step(const char* name)
    {
        steps.append(QString::fromLatin1(name));
        if (failAt == QLatin1String(name) && --failAfter < 0)
            return failWith;
        return errNone;
    }

    QStringList steps;
    QStringList suffixes;
    QByteArray transferred;
    QString failAt;
    int failAfter = 0;
    NError_code failWith = errNone;
    int recovers = 0;
};

class UpdateJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registers the built-in strings so that error and status texts resolve to the English
        // wording the tests compare.
        RegisterBuiltInStrings();
        ASSERT_NE(AttachScript(device), nullptr); // the base steps need a command object
    }
    // Runs the job at once, on this thread. The stream is kept in packageStream so tests can check
    // afterwards that the job closed it.
    void Run(const QByteArray& package, std::optional<std::vector<SContentEntry>> selection = {},
             NJobType kind = jobUpdate)
    {
        SUpdateJob job;
        job.kind = kind;
        job.callback = &recorder;
        job.device = &device;
        packageStream = std::make_shared<MemoryStream>(package);
        job.package = packageStream;
        job.selection = std::move(selection);
        RunUpdateJob(job);
    }
    StepDevice device;
    UpdateRecorder recorder;
    std::shared_ptr<MemoryStream> packageStream;
};

TEST_F(UpdateJobTest, BlocksRunThroughTheStepsWithProgressAndSuffixes)
{
    Run(OneEntry(4).Build(), {}, jobUpdateFlagged);
    ASSERT_TRUE(recorder.finished);
    EXPECT_EQ(recorder.result, 0);
    EXPECT_EQ(recorder.message, QString());
    // The job checks and inits once, then runs enter, transfer, program and leave for each of the
    // four blocks, and finishes once: 2 + 16 + 1 = 19 steps.
    EXPECT_EQ(device.steps.size(), 2 + 4 * 4 + 1);
    EXPECT_EQ(device.steps.mid(0, 6),
              QStringList({"check", "init", "enter", "transfer", "program", "leave"}));
    EXPECT_EQ(device.steps.last(), QStringLiteral("finish"));
    EXPECT_EQ(device.suffixes, QStringList({" [1/4]", " [2/4]", " [3/4]", " [4/4]"}));
    // The job reports overall progress after each block as 100 * k / 4.
    EXPECT_EQ(recorder.Overall(), std::vector<int32_t>({25, 50, 75, 100}));
    EXPECT_FALSE(recorder.WantsFineProgress());
    // jobUpdateFlagged sets the device's update flag to 1; the default kind leaves it at 0, as the
    // second job shows.
    EXPECT_EQ(device.GetUpdateFlag(), 1);
    // What the device was lent goes back; the package is closed.
    EXPECT_EQ(device.GetCallback(), nullptr);
    EXPECT_EQ(device.TakeDataSource(), nullptr);
    EXPECT_FALSE(packageStream->IsOpen());
    EXPECT_EQ(device.transferred,
              QByteArray(10, 'a') + QByteArray(11, 'b') + QByteArray(12, 'c') + QByteArray(13, 'd'));

    // Fewer than four blocks: the steps report their own progress, the job none.
    UpdateRecorder fine;
    StepDevice second;
    ASSERT_NE(AttachScript(second), nullptr);
    SUpdateJob job;
    job.callback = &fine;
    job.device = &second;
    job.package = std::make_shared<MemoryStream>(OneEntry(1).Build());
    RunUpdateJob(job);
    EXPECT_EQ(fine.result, 0);
    EXPECT_TRUE(fine.WantsFineProgress());
    EXPECT_TRUE(fine.Overall().empty());
    EXPECT_EQ(second.suffixes, QStringList({QString()}));
    EXPECT_EQ(second.GetUpdateFlag(), 0);
}

TEST_F(UpdateJobTest, ASelectionSkipsTheBlocksOfEntriesMarkedSo)
{
    // Of five blocks, the first entry covers blocks 0 to 2, and the added entry, flagged 0x80,
    // covers blocks 3 and 4.
    PackageBuilder p = OneEntry(5);
    p.entries[0].blockCount = 3;
    PackageBuilder::Entry skipped;
    skipped.flags = 0x80;
    skipped.firstBlock = 3;
    skipped.blockCount = 2;
    p.entries.push_back(skipped);
    CPackageHeader header;
    ASSERT_TRUE(ReadPackage(p.Build(), header));
    // With every entry selected, only the blocks of the entry flagged 0x80 are skipped: 3
    // transfers and 2 skips.
    Run(p.Build(), header.Contents().m_entries);
    EXPECT_EQ(recorder.result, 0);
    EXPECT_EQ(device.steps.count(QStringLiteral("transfer")), 3);
    EXPECT_EQ(device.steps.count(QStringLiteral("skip")), 2);
    EXPECT_EQ(device.transferred, QByteArray(10, 'a') + QByteArray(11, 'b') + QByteArray(12, 'c'));
    // Skipping seeks over the data: the package ends read to its end.
    EXPECT_EQ(device.steps.last(), QStringLiteral("finish"));

    // Blocks that no entry of the selection reaches are skipped too.
    StepDevice other;
    ASSERT_NE(AttachScript(other), nullptr);
    UpdateRecorder r;
    SUpdateJob job;
    job.callback = &r;
    job.device = &other;
    job.package = std::make_shared<MemoryStream>(p.Build());
    // Selecting only the first entry leaves blocks 3 and 4 unreached, and they are skipped the
    // same way.
    job.selection = std::vector<SContentEntry>{header.Contents().m_entries[0]};
    RunUpdateJob(job);
    EXPECT_EQ(other.steps.count(QStringLiteral("transfer")), 3);
    EXPECT_EQ(other.steps.count(QStringLiteral("skip")), 2);
}

TEST_F(UpdateJobTest, AFailingStepEndsTheJobWithItsMessage)
{
    device.failAt = QStringLiteral("transfer");
    // The first transfer succeeds and the second fails, so exactly two transfers appear before the
    // job stops.
    device.failAfter = 1;
    device.failWith = errUpload;
    Run(OneEntry(3).Build());
    EXPECT_EQ(recorder.result, errUpload);
    EXPECT_EQ(recorder.message, device.GetErrorText(errUpload));
    EXPECT_TRUE(recorder.message.startsWith(QStringLiteral("An error occurred during data upload process.")));
    // A failing step leads to one Recover, no finish step, the callback handed back and the
    // package closed.
    EXPECT_EQ(device.recovers, 1);
    EXPECT_EQ(device.steps.count(QStringLiteral("transfer")), 2);
    EXPECT_FALSE(device.steps.contains(QStringLiteral("finish")));
    EXPECT_EQ(device.GetCallback(), nullptr);
    EXPECT_FALSE(packageStream->IsOpen());
}

TEST_F(UpdateJobTest, PackagesThatCannotBeReadEndWithAFileReadError)
{
    // Not a package; and a package whose block headers stop short of its block count.
    PackageBuilder shortHeaders = OneEntry(2);
    // The header declares 50000 blocks but is cut to 300 bytes, so the block headers run out while
    // the package is being read.
    shortHeaders.declaredBlocks = 50000;
    for (const QByteArray& bytes : {QByteArray("no package at all"), shortHeaders.Build().left(300)})
    {
        StepDevice d;
        ASSERT_NE(AttachScript(d), nullptr);
        UpdateRecorder r;
        SUpdateJob job;
        job.callback = &r;
        job.device = &d;
        job.package = std::make_shared<MemoryStream>(bytes);
        RunUpdateJob(job);
        EXPECT_EQ(r.result, errFileRead);
        EXPECT_EQ(r.message, QStringLiteral("An error occurred during file read."));
        // A package that cannot be read fails before any step runs, yet the device is still
        // recovered once.
        EXPECT_TRUE(d.steps.isEmpty());
        EXPECT_EQ(d.recovers, 1);
    }
}

TEST_F(UpdateJobTest, AStreamFailureEndsTheJobAsACommunicationError)
{
    auto package = std::make_shared<MemoryStream>(OneEntry(2).Build());
    package->ThrowAt(230); // inside the block data (from byte 227)
    SUpdateJob job;
    job.callback = &recorder;
    job.device = &device;
    job.package = package;
    RunUpdateJob(job);
    EXPECT_EQ(recorder.result, errCommunication);
    EXPECT_EQ(recorder.message, QStringLiteral("A communication error occurred during the device Update."));
    // Unlike a read error, an exception from the stream ends the job without Recover, though the
    // callback is still handed back.
    EXPECT_EQ(device.recovers, 0);
    EXPECT_EQ(device.GetCallback(), nullptr);
}

TEST_F(UpdateJobTest, NothingHappensWithoutCallbackDeviceOrPackage)
{
    SUpdateJob job;
    job.device = &device;
    job.package = std::make_shared<MemoryStream>(OneEntry(1).Build());
    // A job without a callback does nothing at all, not even the check.
    RunUpdateJob(job);
    EXPECT_TRUE(device.steps.isEmpty());

    // A device that has a callback already refuses the job's: error 1, and its own
    // callback stays.
    UpdateRecorder other;
    // SetCallback succeeds on a device that has no callback yet; after that, the job's own attempt
    // to lend one is refused with errGeneral.
    ASSERT_TRUE(device.SetCallback(&other));
    Run(OneEntry(1).Build());
    EXPECT_EQ(recorder.result, errGeneral);
    EXPECT_EQ(device.GetCallback(), &other);
}

// A device whose check waits until the job is aborted.
class WaitingDevice : public StepDevice
{
public:
    NError_code CheckUpdate(const CPackageHeader&) override
    {
        // Set before the wait starts, so the test knows the job has reached the check before it
        // aborts.
        checking.store(true);
        // Polls every 10 ms, at most 3000 times (about 30 s), and returns errAborted when an abort
        // was requested.
        for (int i = 0; i < 3000 && !AbortRequested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return AbortRequested() ? errAborted : errNone;
    }
    std::atomic<bool> checking{false};
};

TEST_F(UpdateJobTest, AnAbortEndsTheRunningUpdateAndDropsTheQueuedOnes)
{
    WaitingDevice first;
    ASSERT_NE(AttachScript(first), nullptr);
    UpdateRecorder firstRecorder;
    SUpdateJob job;
    job.callback = &firstRecorder;
    job.device = &first;
    job.package = std::make_shared<MemoryStream>(OneEntry(1).Build());
    // Both jobs are queued on the device thread; the second waits behind the first.
    ASSERT_TRUE(PostUpdateJob(job));
    job.callback = &recorder;
    job.device = &device;
    job.package = std::make_shared<MemoryStream>(OneEntry(1).Build());
    job.kind = jobUpdateFlagged;
    ASSERT_TRUE(PostUpdateJob(job));
    // Waits up to about 10 s for the first job to reach its check, so the abort hits a running job
    // and not a queued one.
    for (int i = 0; i < 1000 && !first.checking.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(first.checking.load());
    AbortDeviceJobs(8000);
    ASSERT_TRUE(firstRecorder.WaitFinished(5000));
    EXPECT_EQ(firstRecorder.result, errAborted);
    EXPECT_EQ(firstRecorder.message, QStringLiteral("The process was aborted by the user."));
    EXPECT_EQ(first.recovers, 1);
    EXPECT_FALSE(first.GetCancelToken().IsCancelled()); // the device is its owner's again
    // The queued update never ran and reported nothing; its device was recovered.
    EXPECT_FALSE(recorder.finished);
    EXPECT_TRUE(device.steps.isEmpty());
    EXPECT_EQ(device.recovers, 1);
    EXPECT_EQ(device.GetUpdateFlag(), 0);
    // An empty job has no device to update, and PostUpdateJob refuses it.
    EXPECT_FALSE(PostUpdateJob(SUpdateJob())); // nothing to update
    StopDeviceThread();
}

// A device whose check listens for no abort: it goes on until the test lets it end (or, if
// the test never does, for a long while).
class DeafDevice : public StepDevice
{
public:
    static constexpr uint32_t kLongMs = 30000;
    NError_code CheckUpdate(const CPackageHeader&) override
    {
        checking.store(true);
        // Waits on release for up to kLongMs and ignores any abort request.
        release.Wait(kLongMs);
        return errNone;
    }
    std::atomic<bool> checking{false};
    Platform::Event release{true, false};
};

// The stream layer goes down right after the thread stops: the stop must end the running
// job first, and say so when it cannot.
TEST_F(UpdateJobTest, StoppingTheThreadEndsTheRunningJobOrSaysItCouldNot)
{
    // Posts a job and returns only once the device's check is running, so the following stop finds
    // a job in progress.
    const auto startCheck = [](StepDevice& target, UpdateRecorder& reports, std::atomic<bool>& checking)
    {
        SUpdateJob job;
        job.callback = &reports;
        job.device = &target;
        job.package = std::make_shared<MemoryStream>(OneEntry(1).Build());
        ASSERT_TRUE(PostUpdateJob(job));
        for (int i = 0; i < 1000 && !checking.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(checking.load());
    };

    WaitingDevice waiting;
    ASSERT_NE(AttachScript(waiting), nullptr);
    startCheck(waiting, recorder, waiting.checking);
    // WaitingDevice sees the abort, so the stop can end its job and reports true.
    EXPECT_TRUE(StopDeviceThread());

    // The abandoned job finishes alone after the test: what it was lent stays.
    static DeafDevice deaf;
    static UpdateRecorder deafReports;
    ASSERT_NE(AttachScript(deaf), nullptr);
    // Resets release so that the check blocks until the test lets it end.
    deaf.release.Reset();
    startCheck(deaf, deafReports, deaf.checking);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(StopDeviceThread());
    const auto waited = std::chrono::steady_clock::now() - started;
    // Lets the abandoned check return, so the job ends in the background.
    deaf.release.Set();
    // The stop waited its own bound (2 s), not for the job.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    // Half of kLongMs serves as an upper bound, which shows the stop did not wait for the deaf
    // check.
    EXPECT_LT(waited, std::chrono::milliseconds(DeafDevice::kLongMs / 2));
}

// The base steps on the wire: the device code, the mode change into the block's mode
// with the header block, the transfer in blocks with CRC-32, programming, and the
// change back.
TEST(BaseUpdateStepsTest, OneBlockUpdateIsByteExact)
{
    RegisterBuiltInStrings();
    StepDevice plain; // only for the text of a code
    // Overrides only the identification members, so every update step runs CVmDevice's own code.
    struct BaseDevice : CVmDevice
    {
        BaseDevice() : CVmDevice(typeVeskora3) {}
        std::unique_ptr<CVmDevice> CreateInstance() const override { return nullptr; }
        bool Identify(SIdentity&) override { return true; }
        QString GetInfoText() override { return {}; }
        QString GetSerialNumber() const override { return {}; }
        bool GetVersions(CContents&) override { return true; }
    } device;
    // Each Expect gives the bytes the device must send next and the reply to return; any deviation
    // is reported by Mismatch.
    ScriptedStream* s = AttachScript(device);
    ASSERT_NE(s, nullptr);

    PackageBuilder p = OneEntry(1);
    p.deviceCode = 0x11223344;
    const QByteArray data(100, '\x42');
    p.blocks[0] = {data, 0x05, 0x4C, 0x01};
    // The reply carries the package's device code, so the check passes. The loop below shows that
    // no answer, or another code, fails the check.
    s->Expect(H("C0F1"), H("0444332211"));
    s->Expect(H("C2F40005"), H("0101"));
    s->Expect(H("C2F40105"), H("0100"));
    s->Expect(H("C2F40305"), H("03140000"));
    s->Expect(H("C2F40205"));
    s->Expect(H("C2F40105"), H("0101"));
    // The header block and its 4-byte check value are sent once, before the first transfer.
    s->Expect(H("C1F800") + p.headerBlock + Sim::SimCheckValue(p.headerBlock, 4), H("00"));
    s->Expect(H("C9F80101") + H("64000000") + H("008000"));
    // The block data follows with its own 4-byte check value.
    s->Expect(data + Sim::SimCheckValue(data, 4), H("00"));
    s->Expect(H("C1F804"), H("03E80300"));
    s->Expect(H("C1F802"), H("00"));
    // This is the same five-command exchange as the one before the header block, ending in the
    // other mode: the change back.
    s->Expect(H("C2F4000C"), H("0101"));
    s->Expect(H("C2F4010C"), H("0100"));
    s->Expect(H("C2F4030C"), H("03140000"));
    s->Expect(H("C2F4020C"));
    s->Expect(H("C2F4010C"), H("0101"));

    UpdateRecorder recorder;
    SUpdateJob job;
    job.callback = &recorder;
    job.device = &device;
    job.package = std::make_shared<MemoryStream>(p.Build());
    RunUpdateJob(job);
    // An empty Mismatch together with Done means every expected exchange happened, in order, with
    // nothing left over.
    EXPECT_EQ(s->Mismatch(), QString());
    EXPECT_TRUE(s->Done());
    EXPECT_EQ(recorder.result, 0) << recorder.message.toStdString();
    EXPECT_TRUE(device.IsHeaderSent());
    // Each step posts one status, and the mode change appears twice, once on entry and once on
    // leaving.
    EXPECT_EQ(recorder.statuses,
              QStringList({"Perform some device checks.", "Do device specific initializations.",
                           "Set the device into the appropriate operation mode.",
                           "Transfer datablock to the device.", "Write datablock.",
                           "Set the device into the appropriate operation mode.",
                           "Finished the device update successfully."}));
    // Programming announced its duration in mode 2 (fine progress: one block).
    EXPECT_NE(
        std::find(recorder.progress.begin(), recorder.progress.end(), UpdateRecorder::Progress{0, 2, 2000}),
        recorder.progress.end());

    // A device code of -1 (no answer) ends the job as a communication error with the
    // restart hint; another code as a type mismatch.
    for (const auto& [answer, code] :
         {std::pair{QByteArray(), errCommunication}, std::pair{H("0401000000"), errDeviceType}})
    {
        BaseDevice d;
        ScriptedStream* t = AttachScript(d);
        t->Expect(H("C0F1"), answer);
        UpdateRecorder r;
        SUpdateJob j;
        j.callback = &r;
        j.device = &d;
        j.package = std::make_shared<MemoryStream>(p.Build());
        RunUpdateJob(j);
        EXPECT_EQ(r.result, code);
        // The job's message is the device's own error text for the code it ended with.
        EXPECT_EQ(r.message, d.GetErrorText(code));
    }
    EXPECT_TRUE(plain.GetErrorText(errCommunication).contains(DeviceText(Ids::RestartHint)));

    // A tester that refuses the header block on each of its tries ends the job at the mode
    // change, and is led back to its normal mode.
    BaseDevice refusing;
    ScriptedStream* t = AttachScript(refusing);
    t->Expect(H("C0F1"), H("0444332211"));
    t->Expect(H("C2F40005"), H("0101"));
    t->Expect(H("C2F40105"), H("0100"));
    t->Expect(H("C2F40305"), H("03140000"));
    t->Expect(H("C2F40205"));
    t->Expect(H("C2F40105"), H("0101"));
    // Each of the three refused tries is followed by the recovery command; after the third refusal
    // the job ends with errInfoBlock and the header counts as not sent.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        t->Expect(H("C1F800") + p.headerBlock + Sim::SimCheckValue(p.headerBlock, 4), H("F3"));
        t->Expect(H("C8F6000555 5AAAAFFFF0"), H("F0")); // before the next try, and to recover
    }
    t->Expect(H("C2F4000C"), H("0101"));
    t->Expect(H("C2F4010C"), H("0100"));
    t->Expect(H("C2F4030C"), H("03140000"));
    t->Expect(H("C2F4020C"));
    t->Expect(H("C2F4010C"), H("0101"));
    UpdateRecorder r;
    SUpdateJob j;
    j.callback = &r;
    j.device = &refusing;
    j.package = std::make_shared<MemoryStream>(p.Build());
    RunUpdateJob(j);
    EXPECT_TRUE(t->Mismatch().isEmpty()) << t->Mismatch().toStdString();
    EXPECT_TRUE(t->Done());
    EXPECT_EQ(r.result, errInfoBlock);
    EXPECT_FALSE(refusing.IsHeaderSent());
}

// The portable tester checks hardware revision (letters A-H, 11 bits of the bounds) and
// operating system; it programs an operating-system block in progress mode 3 and asks
// the device for its programming time-out.
TEST(PortableUpdateTest, PackageChecksAndProgramming)
{
    RegisterBuiltInStrings();
    struct Case
    {
        const char* revision;
        const char* os;
        uint16_t low;
        uint16_t high;
        uint16_t required[3];
        NError_code result;
    };
    // Lowercase "c12" passes where "C11" fails the same lower bound. "I1" lies outside the letter
    // range, and "12" has no letter. A 0x20B upper bound refuses C12. OS 3.1.0 against a
    // requirement of 2 is refused as well, so the OS check is not a plain at-least comparison, and
    // spaces around the dots are tolerated.
    const Case cases[] = {
        {"c12", "2.1.0", 0x20C, 0, {0, 0, 0}, errNone},
        {"C11", "2.1.0", 0x20C, 0, {0, 0, 0}, errHardwareRevision},
        {"I1", "2.1.0", 0x001, 0, {0, 0, 0}, errHardwareRevision},
        {"C12", "2.1.0", 0xF80C, 0, {0, 0, 0}, errNone}, // only 11 bits of the bound count
        {"C12", "2.1.0", 0x100, 0x20B, {0, 0, 0}, errHardwareRevision},
        {"12", "2.1.0", 0x100, 0, {0, 0, 0}, errHardwareRevision},
        {"C12", "2.1.0", 0, 0, {2, 0, 0}, errNone},
        {"C12", "2.1.0", 0, 0, {3, 0, 0}, errOsVersion},
        {"C12", "3.1.0", 0, 0, {2, 0, 0}, errOsVersion},
        {"C12", "2 . 1 . 0", 0, 0, {2, 0, 0}, errNone},
    };
    for (const Case& c : cases)
    {
        CVeskora3SeDevice device;
        ScriptedStream* s = AttachScript(device);
        PackageBuilder p = OneEntry(1);
        p.deviceCode = 0x03010205;
        p.lowRevision = c.low;
        p.highRevision = c.high;
        std::copy(std::begin(c.required), std::end(c.required), p.requiredOs);
        CPackageHeader header;
        ASSERT_TRUE(ReadPackage(p.Build(), header));
        s->Expect(H("C0F1"), H("0405020103"));
        s->Expect(H("10"), H("06"));
        s->Expect("EC?\r", "0\r");
        s->Expect(H("10"), H("06"));
        // The identification reply carries the revision in its second field and the OS version in
        // its sixth; only these change between cases.
        s->Expect("@ID@\r",
                  QByteArray("Veskora 3;") + c.revision + ";V3-1;03010205;1.4.2;" + c.os + ";EN;UTC\r");
        EXPECT_EQ(device.CheckUpdate(header), c.result) << c.revision << " " << c.os;
        EXPECT_EQ(s->Mismatch(), QString());
    }

    CVeskora3SeDevice device;
    ScriptedStream* s = AttachScript(device);
    UpdateRecorder recorder;
    // Turns on fine progress, so ProgramBlock reports its own progress, which is checked below.
    recorder.m_fineProgress = 1;
    ASSERT_TRUE(device.SetCallback(&recorder));
    SBlockHeader block;
    block.bytes[11] = 0x40;
    // These two header bytes select the operating-system path: byte 11 carries the program bit,
    // and byte 12 marks the block.
    block.bytes[12] = 0x02; // an operating-system block
    s->Expect(H("C1F804"), H("03B80B00"));
    s->Expect(H("C1F803"), H("03307500"));
    s->Expect(H("C1F802"), H("00"));
    EXPECT_EQ(device.ProgramBlock(block), errNone);
    EXPECT_EQ(s->Mismatch(), QString());
    EXPECT_EQ(recorder.progress.back(), (UpdateRecorder::Progress{0, 3, 3000}));
    // The programming time-out the device gave (30000 ms) is the read time-out.
    EXPECT_EQ(s->ReadTimeout(), 30000u);
    // Without the program bit nothing is sent.
    block.bytes[11] = 0x0C;
    EXPECT_EQ(device.ProgramBlock(block), errNone);
    // Takes the callback back before the recorder goes out of scope.
    device.TakeCallback();
}

} // namespace
