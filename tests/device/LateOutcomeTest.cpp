// What the tester did after the program stopped waiting: a command fails at its time-out
// (the simulated tester stands still before its answer), the tester then carries it out,
// and the device tells what it did (CVmDevice::TakeLateOutcomes). On a simulated line, so
// that the tester's seconds of silence cost no real time.
#include "device/LinkClock.h"
#include "device/Veskora3SeDevice.h"
#include "platform/core/CancelToken.h"
#include "platform/core/Codepage.h"
#include "resources/BuiltInStrings.h"
#include "streamio/StreamIO.h"
#include "tests/support/NullStream.h"
#include "tests/support/sim/PortableTesterSim.h"
#include "tests/support/sim/VirtualLine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using namespace Device;

namespace
{
const QByteArray kRoot = "\\Persistent Storage\\";
const QByteArray kExisting = kRoot + "cnv\\Custom.cnv";

// A tester on a simulated line, attached and identified.
class TesterOnVirtualLine
{
public:
    TesterOnVirtualLine()
    {
        static const bool started = []
        {
            RegisterBuiltInStrings();
            StreamIO::StartStreamIO();
            return true;
        }();
        (void)started;
        sim.Engine().SetVirtualLine(&line);
        line.Join();
        sim.Engine().ServeLink(line.TesterEnd());
        SetLinkClock(&Sim::VirtualLine::ClockOfCurrent);
        std::unique_ptr<StreamIO::CIoStream> stream = line.ProgramEnd(QStringLiteral("\\\\.\\COM7"));
        SetLinkWaits({&Sim::VirtualLine::WaitOnCurrent, &Sim::VirtualLine::WakeCurrent,
                      &Sim::VirtualLine::JoinCurrent, &Sim::VirtualLine::LeaveCurrent});
        device = std::make_unique<CVeskora3SeDevice>();
        SIdentity id;
        attached = device->Attach(stream, portSerial) && device->Identify(id);
    }
    ~TesterOnVirtualLine()
    {
        device.reset();
        SetLinkWaits({});
        sim.Engine().Stop();
        line.Leave();
        SetLinkClock(nullptr);
    }
    TesterOnVirtualLine(const TesterOnVirtualLine&) = delete;
    TesterOnVirtualLine& operator=(const TesterOnVirtualLine&) = delete;

    // The tester stands still for ms before its answer to the next command holding word.
    void StallBefore(Sim::HoldStep step, const QByteArray& word, int ms)
    {
        sim.Engine().UpdateFaults(
            [&](Sim::Faults& f)
            {
                f.stallStep = step;
                f.stallCommand = word;
                f.stallMs = ms;
            });
    }

    Sim::VirtualLine line;
    Sim::PortableTesterSim sim;
    std::unique_ptr<CVeskora3SeDevice> device;
    bool attached = false;
};

SLateOutcome Outcome(SLateOutcome::NKind kind, const QByteArray& path, const QByteArray& to = {}, bool folder = false)
{
    SLateOutcome o;
    o.kind = kind;
    o.path = DecodeCp1252(path);
    o.to = DecodeCp1252(to);
    o.folder = folder;
    return o;
}

TEST(LateOutcomes, WhatTheTesterDidAfterTheCommandFailedIsTold)
{
    using K = SLateOutcome::NKind;
    using H = Sim::HoldStep;
    struct Case
    {
        const char* name;
        QByteArray word;
        H step;
        int stallMs;
        std::function<bool(CVmDevice&)> command;
        std::vector<SLateOutcome> told;
    };
    const QByteArray upload = kRoot + "cnv\\Late.cnv";
    const QByteArray folder = kRoot + "vsm\\Late.DIR\\";
    const QByteArray renamed = kRoot + "cnv\\Renamed.cnv";
    const Case cases[] = {
        {"delete", "DELF", H::answerLine, 9000,
         [](CVmDevice& d) { return d.DeleteItem(DecodeCp1252(kExisting)); },
         {Outcome(K::deleted, kExisting)}},
        {"rename", "MOVF", H::answerLine, 14000,
         [renamed](CVmDevice& d) { return d.MoveItem(DecodeCp1252(kExisting), DecodeCp1252(renamed)); },
         {Outcome(K::moved, kExisting, renamed)}},
        {"a late OK to an upload", "SAVE", H::answerLine, 9000,
         [upload](CVmDevice& d)
         {
             class Source : public StreamIO::CIoStream
             {
             public:
                 bool Open(const QString&, uint32_t) override { return true; }
                 void Close() override {}
                 bool IsOpen() const override { return true; }
                 uint32_t GetLength() override { return 300; }
                 uint32_t Read(void* buffer, uint32_t n) override
                 {
                     std::fill_n(static_cast<char*>(buffer), n, 'x');
                     return n;
                 }
                 uint32_t Write(const void*, uint32_t) override { return 0; }
             } source;
             return d.UploadFile(DecodeCp1252(upload), &source);
         },
         {Outcome(K::saved, upload)}},
        {"a late result to a new folder", "SAVE", H::saveResult, 9000,
         [folder](CVmDevice& d) { return d.CreateFolder(DecodeCp1252(folder)); },
         {Outcome(K::saved, folder, {}, true)}},
        {"a refused delete", "DELF", H::answerLine, 9000,
         [](CVmDevice& d) { return d.DeleteItem(QStringLiteral("\\Persistent Storage\\cnv\\None.cnv")); },
         {}},
    };
    for (const Case& c : cases)
    {
        TesterOnVirtualLine tester;
        ASSERT_TRUE(tester.attached) << c.name;
        std::atomic<int> told{0};
        tester.device->SetLateOutcomeListener([&told] { ++told; });
        tester.StallBefore(c.step, c.word, c.stallMs);
        EXPECT_FALSE(c.command(*tester.device)) << c.name;
        EXPECT_TRUE(tester.device->TakeLateOutcomes().empty()) << c.name;
        // The next command reads the late answer in front of its own.
        SIdentity id;
        for (int i = 0; i < 4 && !tester.device->QueryId(id); ++i)
        {
        }
        EXPECT_EQ(tester.device->TakeLateOutcomes(), c.told) << c.name;
        EXPECT_EQ(told.load(), int(c.told.size())) << c.name;
        EXPECT_TRUE(tester.device->TakeLateOutcomes().empty()) << c.name;
        EXPECT_TRUE(tester.sim.Engine().Violations().empty()) << c.name;
        tester.device->SetLateOutcomeListener({});
    }
}

// Nothing follows the failed or cancelled command: the program stays idle, and the
// device's reader takes the tester's late answer as it comes, gives the tester what it
// waits for within its own wait (here one second), and tells what the tester did.
TEST(LateOutcomes, ALateAnswerIsTakenWhileNoCommandFollows)
{
    using K = SLateOutcome::NKind;
    using H = Sim::HoldStep;
    const QByteArray upload = kRoot + "cnv\\Idle.cnv";
    const QByteArray folder = kRoot + "vsm\\Idle.DIR\\";
    struct Case
    {
        const char* name;
        QByteArray word;
        H step;
        int cancelAtMs; // -1: the command fails at its time-out
        std::function<bool(CVmDevice&)> command;
        QByteArray stored;
        SLateOutcome told;
    };
    const Case cases[] = {
        {"a late OK to a new folder", "SAVE", H::answerLine, -1,
         [folder](CVmDevice& d) { return d.CreateFolder(DecodeCp1252(folder)); }, folder,
         Outcome(K::saved, folder, {}, true)},
        {"an OK to a cancelled new folder", "SAVE", H::answerLine, 2000,
         [folder](CVmDevice& d) { return d.CreateFolder(DecodeCp1252(folder)); }, folder,
         Outcome(K::saved, folder, {}, true)},
        {"a late delete", "DELF", H::answerLine, -1,
         [](CVmDevice& d) { return d.DeleteItem(DecodeCp1252(kExisting)); }, {}, Outcome(K::deleted, kExisting)},
        {"a cancelled upload's late result", "SAVE", H::saveResult, 1000,
         [upload](CVmDevice& d) { return d.CreateFolder(DecodeCp1252(upload + "\\")); }, upload + "\\",
         Outcome(K::saved, upload + "\\", {}, true)},
    };
    for (const Case& c : cases)
    {
        TesterOnVirtualLine tester;
        ASSERT_TRUE(tester.attached) << c.name;
        std::atomic<int> told{0};
        tester.device->SetLateOutcomeListener([&told] { ++told; });
        tester.sim.Engine().UpdateFaults([](Sim::Faults& f) { f.owedWaitMs = 1000; });
        tester.StallBefore(c.step, c.word, 9000);
        const Platform::CancelToken token = Platform::CancelToken::Create();
        tester.device->SetCancelToken(token);
        if (c.cancelAtMs >= 0)
            tester.line.At(tester.line.Now() + uint64_t(c.cancelAtMs), [token] { token.Cancel(); });
        EXPECT_FALSE(c.command(*tester.device)) << c.name;
        tester.device->SetCancelToken({});
        // Idle for a while, long after the tester went on.
        static const std::function<bool()> never = [] { return false; };
        tester.line.Wait(tester.line.Now() + 20000, never);
        if (!c.stored.isEmpty())
        {
            EXPECT_TRUE(tester.sim.Exists(c.stored)) << c.name;
        }
        EXPECT_EQ(tester.device->TakeLateOutcomes(), std::vector<SLateOutcome>{c.told}) << c.name;
        EXPECT_EQ(told.load(), 1) << c.name;
        const std::vector<QByteArray> violations = tester.sim.Engine().Violations();
        EXPECT_TRUE(violations.empty()) << c.name << ": " << violations.front().toStdString();
        // The next command goes out at once.
        const uint64_t start = tester.line.Now();
        SIdentity id;
        EXPECT_TRUE(tester.device->QueryId(id)) << c.name;
        EXPECT_LT(tester.line.Now() - start, 100u) << c.name;
        tester.device->SetLateOutcomeListener({});
    }
}

// The tester refuses a LOAD ("?" CR), in time or after the LOAD's time-out, and answers
// the resynchronisation that follows at any moment: the refusal is never taken for part
// of a length, and no later command pays for it.
TEST(RefusedLoad, CostsNoLaterCommandWhenTheResynchronisationIsAnsweredLate)
{
    struct Case
    {
        int refusalLateMs; // 0: the refusal comes at once
        int syncLateMs;
    };
    const Case cases[] = {{0, 0}, {0, 300}, {7000, 0}, {7000, 150}, {7000, 300}, {7000, 1000}, {7000, 2400}};
    for (const Case& c : cases)
    {
        const std::string name = "refusal " + std::to_string(c.refusalLateMs) + " ms late, sync answer " +
                                 std::to_string(c.syncLateMs) + " ms late";
        TesterOnVirtualLine tester;
        ASSERT_TRUE(tester.attached) << name;
        tester.sim.Engine().UpdateFaults([](Sim::Faults& f) { f.refuse.insert("LOAD"); });
        if (c.refusalLateMs > 0)
            tester.StallBefore(Sim::HoldStep::answerLine, "LOAD", c.refusalLateMs);
        NullStream sink;
        const uint64_t start = tester.line.Now();
        EXPECT_FALSE(tester.device->DownloadFile(&sink, DecodeCp1252(kExisting))) << name;
        if (c.refusalLateMs == 0)
        {
            EXPECT_LT(tester.line.Now() - start, 1000u) << name << ": a refusal waited for a length";
        }
        tester.sim.Engine().UpdateFaults(
            [&](Sim::Faults& f)
            {
                f.refuse.clear();
                f.stallStep = Sim::HoldStep::byteReply;
                f.stallCommand.clear();
                f.stallMs = c.syncLateMs;
            });
        // The next command may meet the rest of the tester's silence (it answers within
        // its wait), and the one after goes out at once.
        SIdentity id;
        EXPECT_TRUE(tester.device->QueryId(id)) << name;
        const uint64_t second = tester.line.Now();
        EXPECT_TRUE(tester.device->QueryId(id)) << name;
        EXPECT_LT(tester.line.Now() - second, 100u) << name;
        const std::vector<QByteArray> violations = tester.sim.Engine().Violations();
        EXPECT_TRUE(violations.empty()) << name << ": " << violations.front().toStdString();
    }
}

// A LOAD cancelled before its length: the file behind the length that comes after the
// Cancel is read to its end before the next frame, also when it is still on its way
// (a slow serial line), and never taken for the next answer.
TEST(CancelledLoad, TheFileBehindALengthThatCameAfterTheCancelIsReadToItsEnd)
{
    TesterOnVirtualLine tester;
    ASSERT_TRUE(tester.attached);
    tester.line.SetByteGapMs(1);
    tester.StallBefore(Sim::HoldStep::answerLine, "LOAD", 2000);
    const Platform::CancelToken token = Platform::CancelToken::Create();
    tester.device->SetCancelToken(token);
    tester.line.At(tester.line.Now() + 500, [token] { token.Cancel(); });
    NullStream sink;
    EXPECT_FALSE(tester.device->DownloadFile(&sink, QStringLiteral("\\Persistent Storage\\vsm\\Test.vsm")));
    tester.device->SetCancelToken({});
    SIdentity id;
    EXPECT_TRUE(tester.device->QueryId(id));
    EXPECT_TRUE(tester.device->QueryId(id));
    const std::vector<QByteArray> violations = tester.sim.Engine().Violations();
    EXPECT_TRUE(violations.empty()) << violations.front().toStdString();
}

// A file whose length begins as a refusal line does ("?" CR: 3391 bytes and up) comes over
// a slow line, its bytes some milliseconds apart, in time or after the LOAD's time-out:
// the bytes that come within the quiet time behind "?" CR are the length going on, so the
// file is taken whole, never left on the line as the answer to the next command.
TEST(LateLoad, BytesThatComeWithinTheQuietTimeAreTheAnswerGoingOn)
{
    struct Case
    {
        int gapMs;
        int lateMs; // 0: the length comes at once
    };
    const Case cases[] = {{1, 0}, {1, 6500}, {1, 9000}};
    const QByteArray path = kRoot + "vsm\\Long.vsm";
    QByteArray data;
    for (int i = 0; i < 0x0D3F; ++i)
        data.append(char(i % 7 == 0 ? 0xF0 : 'a' + i % 26));
    // What a download writes, kept.
    class Sink : public StreamIO::CIoStream
    {
    public:
        bool Open(const QString&, uint32_t) override { return true; }
        void Close() override {}
        bool IsOpen() const override { return true; }
        uint32_t Read(void*, uint32_t) override { return 0; }
        uint32_t Write(const void* bytes, uint32_t n) override
        {
            written.append(static_cast<const char*>(bytes), qsizetype(n));
            return n;
        }
        QByteArray written;
    };
    for (const Case& c : cases)
    {
        const std::string name =
            "bytes " + std::to_string(c.gapMs) + " ms apart, the length " + std::to_string(c.lateMs) + " ms late";
        TesterOnVirtualLine tester;
        ASSERT_TRUE(tester.attached) << name;
        tester.sim.AddFile(path, data);
        tester.line.SetByteGapMs(uint32_t(c.gapMs));
        if (c.lateMs > 0)
            tester.StallBefore(Sim::HoldStep::answerLine, "LOAD", c.lateMs);
        Sink first;
        EXPECT_EQ(tester.device->DownloadFile(&first, DecodeCp1252(path)), c.lateMs == 0) << name;
        if (c.lateMs == 0)
        {
            EXPECT_TRUE(first.written == data) << name << ": " << first.written.size() << " bytes written";
        }
        // The next commands are answered as their own, and the file comes whole again.
        SIdentity id;
        EXPECT_TRUE(tester.device->QueryId(id)) << name;
        Sink second;
        EXPECT_TRUE(tester.device->DownloadFile(&second, DecodeCp1252(path))) << name;
        EXPECT_TRUE(second.written == data) << name << ": " << second.written.size() << " bytes written";
        const std::vector<QByteArray> violations = tester.sim.Engine().Violations();
        EXPECT_TRUE(violations.empty()) << name << ": " << violations.front().toStdString();
    }
}

// A frame start that the tester acknowledges only after its command ended (cancelled, or
// at its time-out) is closed with an empty line as soon as the acknowledgement comes, so
// that the tester never takes the next frame for its command line. The alive check asks
// for the line end first, twice when the first question gets no answer.
TEST(LateAcknowledgement, ClosesTheFrameItOpened)
{
    struct Case
    {
        const char* name;
        int stallMs;
        int cancelAtMs; // -1: the command fails at its time-out
        bool aliveCheck; // the alive check rather than a delete
    };
    const Case cases[] = {{"cancelled", 1500, 300, false},
                          {"timed out", 8000, -1, false},
                          {"alive check, its second question sent behind the first", 12000, -1, true}};
    for (const Case& c : cases)
    {
        TesterOnVirtualLine tester;
        ASSERT_TRUE(tester.attached) << c.name;
        tester.StallBefore(Sim::HoldStep::acknowledgement, {}, c.stallMs);
        const Platform::CancelToken token = Platform::CancelToken::Create();
        tester.device->SetCancelToken(token);
        const uint64_t start = tester.line.Now();
        if (c.cancelAtMs >= 0)
            tester.line.At(start + uint64_t(c.cancelAtMs), [token] { token.Cancel(); });
        SIdentity id;
        if (c.aliveCheck)
            tester.device->Identify(id);
        else
            EXPECT_FALSE(tester.device->DeleteItem(DecodeCp1252(kExisting))) << c.name;
        tester.device->SetCancelToken({});
        EXPECT_TRUE(tester.device->QueryId(id)) << c.name;
        // Answered as soon as the tester goes on (on the line's clock).
        EXPECT_LT(tester.line.Now() - start, uint64_t(c.stallMs) + 500) << c.name;
        EXPECT_TRUE(tester.device->QueryId(id)) << c.name;
        // The cancelled command never went out.
        EXPECT_TRUE(tester.sim.Exists(kExisting)) << c.name;
        const std::vector<QByteArray> violations = tester.sim.Engine().Violations();
        EXPECT_TRUE(violations.empty()) << c.name << ": " << violations.front().toStdString();
    }
}

} // namespace
