// What the tester did after the program stopped waiting: a command fails at its time-out
// (the simulated tester stands still before its answer), the tester then carries it out,
// and the device tells what it did (CVmDevice::TakeLateOutcomes). On a simulated line, so
// that the tester's seconds of silence cost no real time.
#include "device/LinkClock.h"
#include "device/Veskora3SeDevice.h"
#include "platform/core/Codepage.h"
#include "resources/BuiltInStrings.h"
#include "streamio/StreamIO.h"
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
        device = std::make_unique<CVeskora3SeDevice>();
        SIdentity id;
        attached = device->Attach(stream, portSerial) && device->Identify(id);
    }
    ~TesterOnVirtualLine()
    {
        device.reset();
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

} // namespace
