// A Cancel in the middle of an exchange with the portable tester, at each step where the
// tester can be in the middle of one: the simulated tester stops at that step (its hold
// switch), the command's token fires there, the tester goes on. The next command works,
// the tester never takes one frame for part of another (the simulator records no
// protocol violation), and the tester's files are what a finished exchange leaves.
#include "device/VmCommands.h"
#include "platform/core/CancelToken.h"
#include "platform/core/Codepage.h"
#include "streamio/FileStream.h"
#include "tests/device/TesterOnLink.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBytes.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <ostream>
#include <string>
#include <thread>

using namespace Device;
using namespace TesterLinks;

namespace
{
constexpr uint32_t kComPort = 11;
// Generous ceilings for events that come at once on an idle machine.
constexpr int kReachMs = 30000;
// Far longer than the simulated tester waits for the command line of a frame it
// acknowledged (3 s).
constexpr int32_t kLongerThanALineMs = 8000;
const QByteArray kRoot = "\\Persistent Storage\\";
const QByteArray kFolder = kRoot + "vsm\\New folder.DIR\\";
const QByteArray kUpload = kRoot + "cnv\\New.cnv";
const QByteArray kExisting = kRoot + "cnv\\Custom.cnv";
const QByteArray kRenamed = kRoot + "cnv\\Renamed.cnv";
const QByteArray kLoaded = kRoot + "vsm\\Test.vsm";
// The largest file the program sends: one the links cannot take in at once.
const QByteArray kUploadData = PseudoRandomBytes(CVmCommands::kMaxUpload, 53);

// Waits until done() holds, at most kReachMs.
bool WaitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done())
    {
        if (timer.elapsed() > kReachMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

enum class Exchange
{
    newFolder,
    upload,
    load,
    remove,
    move
};

struct Step
{
    const char* name;
    Exchange exchange;
    Sim::HoldStep hold;
    QByteArray holdCommand; // the step's command line holds this
    int holdAfterBytes;
};

void PrintTo(const Step& step, std::ostream* os)
{
    *os << step.name;
}

const Step kSteps[] = {
    {"new_folder_before_the_acknowledgement", Exchange::newFolder, Sim::HoldStep::acknowledgement, {}, 0},
    {"new_folder_before_its_ok", Exchange::newFolder, Sim::HoldStep::answerLine, "SAVE", 0},
    {"new_folder_before_its_answer", Exchange::newFolder, Sim::HoldStep::saveResult, "SAVE", 0},
    {"upload_before_the_acknowledgement", Exchange::upload, Sim::HoldStep::acknowledgement, {}, 0},
    {"upload_before_its_ok", Exchange::upload, Sim::HoldStep::answerLine, "SAVE", 0},
    {"upload_in_the_data", Exchange::upload, Sim::HoldStep::saveData, "SAVE", 64 * 1024},
    {"upload_before_its_answer", Exchange::upload, Sim::HoldStep::saveResult, "SAVE", 0},
    {"load_before_the_acknowledgement", Exchange::load, Sim::HoldStep::acknowledgement, {}, 0},
    // The file that answers it is left on the line unless the next frame reads it.
    {"load_before_its_length", Exchange::load, Sim::HoldStep::answerLine, "LOAD", 0},
    {"load_before_the_data", Exchange::load, Sim::HoldStep::loadData, "LOAD", 0},
    {"load_in_the_data", Exchange::load, Sim::HoldStep::loadData, "LOAD", 1500},
    {"delete_before_the_acknowledgement", Exchange::remove, Sim::HoldStep::acknowledgement, {}, 0},
    {"delete_before_its_answer", Exchange::remove, Sim::HoldStep::answerLine, "DELF", 0},
    {"move_before_the_acknowledgement", Exchange::move, Sim::HoldStep::acknowledgement, {}, 0},
    {"move_before_its_answer", Exchange::move, Sim::HoldStep::answerLine, "MOVF", 0},
};

class CancelledExchange : public ::testing::TestWithParam<std::tuple<Step, LinkKind>>
{
protected:
    void SetUp() override { tester.Open(std::get<1>(GetParam()), kComPort); }

    const Step& TheStep() const { return std::get<0>(GetParam()); }

    std::unique_ptr<StreamIO::CFileStream> LocalFile(const char* name, const QByteArray& content)
    {
        auto file = std::make_unique<StreamIO::CFileStream>(
            dir.File(QString::fromLatin1(name)),
            StreamIO::STREAM_READ | StreamIO::STREAM_WRITE | StreamIO::STREAM_CREATE_ALWAYS);
        if (!content.isEmpty())
            file->Write(content.constData(), uint32_t(content.size()));
        file->SetPosition(0);
        return file;
    }

    // The exchange, as the command of the step runs it.
    bool Run(CVeskora3SeDevice& device, StreamIO::CFileStream& source, StreamIO::CFileStream& target) const
    {
        switch (TheStep().exchange)
        {
        case Exchange::newFolder:
            return device.CreateFolder(DecodeCp1252(kFolder));
        case Exchange::upload:
            return device.UploadFile(DecodeCp1252(kUpload), &source);
        case Exchange::load:
            return device.DownloadFile(&target, DecodeCp1252(kLoaded));
        case Exchange::remove:
            return device.DeleteItem(DecodeCp1252(kExisting));
        case Exchange::move:
            return device.MoveItem(DecodeCp1252(kExisting), DecodeCp1252(kRenamed));
        }
        return false;
    }

    // The tester's files are what the exchange leaves once it is finished, or untouched
    // when the command never reached the tester.
    void ExpectTheTestersFiles(bool reached) const
    {
        switch (TheStep().exchange)
        {
        case Exchange::newFolder:
            EXPECT_EQ(sim.Exists(kFolder), reached);
            break;
        case Exchange::upload:
            if (reached)
                EXPECT_EQ(sim.FileData(kUpload), kUploadData) << "a file that is not whole";
            else
                EXPECT_FALSE(sim.Exists(kUpload));
            break;
        case Exchange::load:
            break;
        case Exchange::remove:
            EXPECT_NE(sim.Exists(kExisting), reached);
            break;
        case Exchange::move:
            EXPECT_NE(sim.Exists(kExisting), reached);
            EXPECT_EQ(sim.Exists(kRenamed), reached);
            break;
        }
    }

    TempDir dir;
    TesterOnLink tester;
    Sim::PortableTesterSim& sim = tester.sim;
};

TEST_P(CancelledExchange, TheTesterIsTakenUpAgainAndTheNextCommandWorks)
{
    const Step& step = TheStep();
    CVeskora3SeDevice& device = *tester.device;
    sim.Engine().UpdateFaults(
        [&](Sim::Faults& f)
        {
            f.hold = step.hold;
            f.holdCommand = step.holdCommand;
            f.holdAfterBytes = step.holdAfterBytes;
        });
    auto source = LocalFile("source", kUploadData);
    auto target = LocalFile("target", {});

    // The command runs on a worker; Cancel comes once the tester stands at the step.
    const Platform::CancelToken token = Platform::CancelToken::Create();
    device.SetCancelToken(token);
    bool result = true;
    std::thread command([&] { result = Run(device, *source, *target); });
    const bool held = sim.Engine().WaitHeld(kReachMs);
    token.Cancel();
    command.join();
    device.SetCancelToken({});
    ASSERT_TRUE(held) << "the tester never got to the step";
    EXPECT_FALSE(result);
    EXPECT_EQ(device.GetLinkStatus(), NLinkStatus::aborted);

    // The tester goes on with what it was doing, and the next command settles with it.
    sim.Engine().Release();
    QString listing;
    EXPECT_TRUE(device.ListDirectory(0x3F, listing));
    QByteArray expected = sim.Listing(0x3F);
    expected.chop(1); // the final ';'
    EXPECT_EQ(listing, DecodeCp1252(expected));
    SIdentity id;
    EXPECT_TRUE(device.QueryId(id));

    const bool reached = step.hold != Sim::HoldStep::acknowledgement;
    ExpectTheTestersFiles(reached);
    EXPECT_EQ(target->GetLength(), 0u);
    // The command line went out once, or never when it was cancelled before the tester
    // acknowledged its frame.
    const QByteArray word = step.exchange == Exchange::load     ? "LOAD"
                            : step.exchange == Exchange::remove ? "DELF"
                            : step.exchange == Exchange::move   ? "MOVF"
                                                                : "SAVE";
    EXPECT_EQ(sim.Engine().CountText(word), reached ? 1 : 0);
    const std::vector<QByteArray> violations = sim.Engine().Violations();
    EXPECT_TRUE(violations.empty()) << violations.front().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CancelledExchange,
    ::testing::Combine(::testing::ValuesIn(kSteps), ::testing::Values(LinkKind::pty, LinkKind::tcp)),
    [](const auto& info)
    {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == LinkKind::pty ? "_pty" : "_tcp");
    });

// The tester falls silent for a while, then sends everything at once: the answer of the
// settling the program began with, then the acknowledgements of the two frame starts that
// met its silence. Only the command that met the silence fails: the one after it, whose
// acknowledgement came in time, works, and so does every later one.
class LateTester : public ::testing::TestWithParam<LinkKind>
{
protected:
    void SetUp() override { tester.Open(GetParam(), kComPort); }

    TesterOnLink tester;
    Sim::PortableTesterSim& sim = tester.sim;
};

TEST_P(LateTester, CostsOnlyTheCommandThatMetItsSilence)
{
    CVeskora3SeDevice& device = *tester.device;
    // A command whose answer line stops half way leaves the line to be settled.
    sim.Engine().UpdateFaults([](Sim::Faults& f) { f.partialLine = true; });
    QByteArray answer;
    EXPECT_EQ(device.SendTextCommand("ID", answer, 64, 300), -1);
    sim.Engine().SetFaults({});
    sim.Engine().UpdateFaults([](Sim::Faults& f) { f.holdOutput = true; });

    SIdentity id;
    std::thread silentStretch(
        [&]
        {
            // The first command meets the silence (the settling before it too) and fails.
            // It waits long enough for the tester to give up on the line of its frame
            // before the next frame begins.
            QByteArray first;
            EXPECT_LE(device.SendTextCommand("ID", first, 64, kLongerThanALineMs), 0);
            EXPECT_EQ(device.GetLinkStatus(), NLinkStatus::noAnswer);
            // The second is under way when the tester sends everything.
            EXPECT_TRUE(device.QueryId(id));
            EXPECT_EQ(id.serialNumber, QStringLiteral("V3-0001234"));
        });
    // Once it has the sync answer and both acknowledgements, the tester sends them.
    const bool all = sim.Engine().WaitForHeldOutput(3, kReachMs);
    sim.Engine().ReleaseOutput();
    silentStretch.join();
    EXPECT_TRUE(all);
    EXPECT_TRUE(device.QueryId(id));
    const std::vector<QByteArray> violations = sim.Engine().Violations();
    EXPECT_TRUE(violations.empty()) << violations.front().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Links, LateTester, ::testing::Values(LinkKind::pty, LinkKind::tcp),
                         [](const auto& info) { return info.param == LinkKind::pty ? "Pty" : "Tcp"; });
} // namespace

namespace
{
// A tester that stands still right where an exchange leaves it waiting, then answers
// everything late: what it answers late is taken for what it is, and what it then waits
// for is sent.
class StandingTester : public ::testing::TestWithParam<LinkKind>
{
protected:
    void SetUp() override { tester.Open(GetParam(), kComPort); }

    void ExpectNoViolation() const
    {
        const std::vector<QByteArray> violations = sim.Engine().Violations();
        EXPECT_TRUE(violations.empty()) << violations.front().toStdString();
    }

    TesterOnLink tester;
    Sim::PortableTesterSim& sim = tester.sim;
};

TEST_P(StandingTester, ALateOkToANewFolderGetsItsLengthNotTheNextFrame)
{
    // The SAVE's command fails, and the tester then stores the folder or refuses it: the
    // count of SAVEs stored late tells the caller which.
    struct Case
    {
        const char* name;
        char answer; // the tester's answer to the length
        QByteArray folder;
    };
    const Case cases[] = {
        {"stored", 'y', kFolder},
        {"refused", 'n', kRoot + "vsm\\Refused.DIR\\"},
    };
    CVeskora3SeDevice& device = *tester.device;
    for (const Case& c : cases)
    {
        sim.Engine().UpdateFaults(
            [&](Sim::Faults& f)
            {
                f.hold = Sim::HoldStep::answerLine;
                f.holdCommand = "SAVE";
                f.saveAnswer = c.answer;
            });
        const uint32_t storedBefore = device.GetLateSavesStored();
        // The tester says nothing to the SAVE within its time-out: the command fails.
        EXPECT_FALSE(device.CreateFolder(DecodeCp1252(c.folder))) << c.name;
        EXPECT_EQ(device.GetLinkStatus(), NLinkStatus::noAnswer) << c.name;
        ASSERT_TRUE(sim.Engine().WaitHeld(kReachMs)) << c.name;
        // While it may still say "OK", nothing goes out that it would take for the length.
        SIdentity id;
        EXPECT_FALSE(device.QueryId(id)) << c.name;
        EXPECT_EQ(device.GetLinkStatus(), NLinkStatus::noAnswer) << c.name;
        // It says "OK" late: the next command gives it the length it waits for, and goes on.
        sim.Engine().Release();
        EXPECT_TRUE(device.QueryId(id)) << c.name;
        const bool stored = c.answer == 'y';
        EXPECT_EQ(sim.Exists(c.folder), stored) << c.name;
        EXPECT_EQ(device.GetLateSavesStored(), storedBefore + (stored ? 1 : 0)) << c.name;
        sim.Engine().UpdateFaults([](Sim::Faults& f) { f.saveAnswer = 'y'; });
        EXPECT_TRUE(device.CreateFolder(DecodeCp1252(kRoot + "vsm\\Second" + c.name + ".DIR\\"))) << c.name;
        EXPECT_EQ(device.GetLateSavesStored(), storedBefore + (stored ? 1 : 0)) << c.name;
    }
    ExpectNoViolation();
}

TEST_P(StandingTester, ALateKeepAliveReplyAndAcknowledgementLeaveNoFrameOpen)
{
    CVeskora3SeDevice& device = *tester.device;
    // The tester stands still before its keep-alive reply: the keep-alive fails.
    sim.Engine().UpdateFaults([](Sim::Faults& f) { f.hold = Sim::HoldStep::byteReply; });
    EXPECT_FALSE(device.KeepAlive(true, 30000));
    ASSERT_TRUE(sim.Engine().WaitHeld(kReachMs));
    // The listing goes out while it stands; it answers everything once its frame start
    // is in: the keep-alive reply, the sync answer, the acknowledgement.
    QString listing;
    bool listed = false;
    QElapsedTimer timer;
    timer.start();
    std::thread list([&] { listed = device.ListDirectory(0x3F, listing); });
    // The settling's frame and the listing's frame start wait in front of the tester.
    const bool started = WaitFor([&] { return sim.Engine().UnreadInput() >= 11; });
    sim.Engine().Release();
    list.join();
    EXPECT_TRUE(started);
    EXPECT_TRUE(listed);
    // Far less than the listing's own time-out.
    EXPECT_LT(timer.elapsed(), 60000);
    QByteArray expected = sim.Listing(0x3F);
    expected.chop(1);
    EXPECT_EQ(listing, DecodeCp1252(expected));
    SIdentity id;
    EXPECT_TRUE(device.QueryId(id));
    ExpectNoViolation();
}

INSTANTIATE_TEST_SUITE_P(Links, StandingTester, ::testing::Values(LinkKind::pty, LinkKind::tcp),
                         [](const auto& info) { return info.param == LinkKind::pty ? "Pty" : "Tcp"; });
} // namespace
