// A seeded random explorer of the link to the portable tester: the device library drives
// the simulated tester through random schedules of commands. In the wide world (the random
// schedules, MakeWideSchedule) the tester stands still for 10 ms to 45 s (on a log scale,
// so every time constant of the program is met on both sides), refuses commands, before
// or after a silence, and gives up on a SAVE's length 1 to 30 s after its "OK"; Cancels
// come 10 ms to 45 s into a command, and the program stays idle for 10 ms to 45 s between
// commands (its reader alone takes what comes meanwhile), keep-alives among them. The
// narrow world (the rows of kFixedSeeds; VESKADOR_EXPLORER_NARROW=1 for random ones) has
// the tester standing still for 1 to 15 s at any step of an exchange (the acknowledgement, the answer line,
// a SAVE's "OK", data and result, a LOAD's length and data, a byte-coded reply such as
// the keep-alive's, a resynchronisation's answer), its bytes coming all at once or one at
// a time as over a serial line, and Cancels at random moments. Time is simulated
// (Sim::VirtualLine), so a schedule of minutes of the tester's time runs in milliseconds,
// and takes the same path on every run.
//
// After every command: the simulator recorded no violation (no frame taken for part of
// another, nothing where the tester expects nothing); the link was never taken for lost;
// a command failed only when the tester stood still for all of its wait or it was
// cancelled; what a command reported done is what the tester's store holds; what the
// program was told (each command done or failed, and every late outcome the device told
// since) equals the tester's files, but where a command reported failed may yet be told
// as done late. At the end the tester answers, every file on it is whole, what the program
// was told equals the tester's files everywhere (a command reported failed that the tester
// carried out was told as a late outcome), and each SAVE that failed but was stored after
// all is counted by the device as stored late.
//
// A failure prints the seed and the schedule; each seed that failed once is a row of
// kFixedSeeds. VESKADOR_EXPLORER_RUNS=n runs n random schedules (default kDefaultRuns),
// from a fresh seed each run (tests/support/ExplorerSeed.h), printed;
// VESKADOR_EXPLORER_SEED=s starts them at s; VESKADOR_EXPLORER_VERBOSE=1 prints every
// command's outcome;
// VESKADOR_EXPLORER_CARRY=1 carries a silence its command never came to on to the next
// exchange that does (see Schedule::carrySilences). A silence that never happened is
// counted, and named with a failure.
#include "device/LateOutcome.h"
#include "device/LinkClock.h"
#include "device/Veskora3SeDevice.h"
#include "device/VmCommands.h"
#include "platform/core/CancelToken.h"
#include "platform/core/Codepage.h"
#include "resources/BuiltInStrings.h"
#include "streamio/StreamIO.h"
#include "tests/support/ExplorerSeed.h"
#include "tests/support/sim/PortableTesterSim.h"
#include "tests/support/sim/VirtualLine.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace Device;

namespace
{
constexpr int kDefaultRuns = 1200;
// Seeds that once found a fault, run every time: found with each command's silence
// replacing the one before (kFixedSeeds), and with silences carried on (kFixedCarriedSeeds).
constexpr uint64_t kFixedSeeds[] = {1090,  1154,  1175,  1196,  1222,  1653,  2528,    2842,   3634,  3944,
                                    4290,  4329,  6974,  11365, 23894, 35505, 41463, 52335, 1056583, 4027032};
constexpr uint64_t kFixedCarriedSeeds[] = {4452, 9588, 4027032};
// Seeds of the wide world (MakeWideSchedule) that once found a fault (here: the faults
// planted to try the explorer: the line read only when the program next speaks, a refusal
// taken for part of a length, the file behind a late length not read, a late
// acknowledgement not closed), a tester given up on beyond kLateSaveMs, a cancelled frame
// start whose acknowledgement was read with the time-out an earlier read left, a late
// LOAD refusal in front of a backlog of answers taken for the top of a length, and the
// rest of a file the reader left unread while acknowledgements behind it waited; 9754418: a
// SAVE's "OK" still under way at the bound, which the explorer did not count as beyond it;
// 9541525: a SAVE the reader finished between the explorer's look and its choice of the file
// the step moves.
constexpr uint64_t kFixedWideSeeds[] = {32,       84,       170,      477,      489,      557,      627,
                                        858,      967,      1357,     1767,     2341,     3773,     4577,
                                        10001521, 10136752, 10138952, 10270946, 10416067, 10174248,
                                        9754418,  9541525};
// Found with silences carried on: the program's faults above, and silences carried on to a
// SAVE's answer beyond kLateSaveMs that the explorer did not allow for (10093383 and on).
constexpr uint64_t kFixedWideCarriedSeeds[] = {20021584, 20038506, 20131216, 20258280,
                                               10093383, 10225754, 10295092, 10649659, 10676223};
// How long after the tester went on a command may still fail: the tester sends everything
// it owes, and the program reads it; over a slow line plus the time the largest file it
// may owe (kLargestOwedFile bytes) takes.
constexpr uint64_t kBackInStepMs = 1500;
constexpr uint64_t kLargestOwedFile = 4000;
// After a tester that was given up on beyond kLateSaveMs goes on: the time a command may
// still take to fail (a settling that drains its junk, and a file command's time-out).
constexpr uint64_t kBeyondLateSaveMs = 15000;
// A silence before a SAVE's "OK" this long has the tester given up on (kLateSaveMs past the
// SAVE's own time-out), and so has one that ends while the "OK" line (kOkLineBytes at the
// line's pace) is still under way at that bound: a byte that comes at the bound is too late.
constexpr int kGivenUpMs = int(CVmCommands::kLateSaveMs) + 6000;
constexpr int kOkLineBytes = 4;
const QByteArray kRoot = "\\Persistent Storage\\";

enum class Op
{
    list,
    download,
    upload,
    newFolder,
    remove,
    move,
    keepAlive,
    deviceCode,
    queryId,
    // No command for a while (the window left as it is, a box open): the device's
    // reader alone takes what the tester still sends.
    idle
};

const char* Name(Op op)
{
    static const char* const names[] = {"list",   "download",   "upload",      "new-folder", "delete",
                                        "rename", "keep-alive", "device-code", "id",         "idle"};
    return names[int(op)];
}

const char* Name(Sim::HoldStep step)
{
    static const char* const names[] = {"-",           "acknowledgement", "answer", "save-data",
                                        "save-result", "load-data",       "byte-reply"};
    return names[int(step)];
}

struct Step
{
    Op op = Op::queryId;
    Sim::HoldStep stall = Sim::HoldStep::none;
    int stallMs = 0;
    int cancelAfterMs = -1; // -1: no Cancel
    // The tester refuses the command ("?"), after the silence when there is one.
    bool refused = false;
    int idleMs = 0; // Op::idle
};

struct Schedule
{
    uint64_t seed = 0;
    bool serial = true;  // the port kind the device is attached as
    uint32_t byteGapMs = 0;
    std::vector<Step> steps;
    // A silence that its command never came to (the answer of a settling that did not
    // happen, a step after one that failed) stays for the next exchange that comes to its
    // step, unless the next command brings its own; off: each command's replaces it (the
    // hand-off the rows of kFixedSeeds were found with).
    bool carrySilences = false;
    // How long the tester waits for a SAVE's length once it said "OK".
    int owedWaitMs = 30000;
    bool wide = false;
};

std::string Describe(const Schedule& s)
{
    std::ostringstream out;
    out << (s.wide ? "wide " : "") << "seed " << s.seed << (s.serial ? " serial" : " network") << " gap "
        << s.byteGapMs << " ms" << (s.carrySilences ? "" : ", each silence replacing the one before")
        << ", the tester waits " << s.owedWaitMs << " ms for a SAVE's length:";
    for (const Step& step : s.steps)
    {
        out << ' ' << Name(step.op);
        if (step.op == Op::idle)
            out << '[' << step.idleMs << " ms]";
        if (step.refused)
            out << "[refused]";
        if (step.stall != Sim::HoldStep::none)
            out << "[still " << step.stallMs << " ms at " << Name(step.stall) << ']';
        if (step.cancelAfterMs >= 0)
            out << "[cancel at " << step.cancelAfterMs << " ms]";
    }
    return out.str();
}

// The steps at which an exchange of the command can meet a tester that stands still.
std::vector<Sim::HoldStep> StepsOf(Op op)
{
    using H = Sim::HoldStep;
    switch (op)
    {
    case Op::upload:
        return {H::acknowledgement, H::answerLine, H::saveData, H::saveResult, H::byteReply};
    case Op::newFolder:
        return {H::acknowledgement, H::answerLine, H::saveResult, H::byteReply};
    case Op::download:
        return {H::acknowledgement, H::answerLine, H::loadData, H::byteReply};
    case Op::keepAlive:
    case Op::deviceCode:
        return {H::byteReply};
    default:
        return {H::acknowledgement, H::answerLine, H::byteReply};
    }
}

Schedule MakeSchedule(uint64_t seed)
{
    std::mt19937_64 rng(seed);
    const auto pick = [&](int n) { return int(rng() % uint64_t(n)); };
    Schedule s;
    s.seed = seed;
    s.serial = pick(2) == 0;
    s.byteGapMs = s.serial && pick(2) == 0 ? 1 : 0;
    const int count = 3 + pick(4);
    for (int i = 0; i < count; ++i)
    {
        Step step;
        step.op = Op(pick(9));
        if (pick(100) < 45)
        {
            const std::vector<Sim::HoldStep> steps = StepsOf(step.op);
            step.stall = steps[size_t(pick(int(steps.size())))];
            step.stallMs = 1000 + pick(14001);
        }
        if (pick(100) < 15)
            step.cancelAfterMs = pick(9000);
        s.steps.push_back(step);
    }
    return s;
}

// Delays from 10 ms to 45 s, evenly on a log scale: every time constant of the program
// (the settling's quiet time and its bound, the time-outs, how long a SAVE's "OK" may
// still come after its answer was due) is met on both sides.
int LogDelayMs(std::mt19937_64& rng)
{
    constexpr double kLow = 10.0;
    constexpr double kHigh = 45000.0;
    const double u = double(rng() % 1000001) / 1000000.0;
    return int(kLow * std::pow(kHigh / kLow, u));
}

// The commands a text word names, for the refusals.
bool CanBeRefused(Op op)
{
    return op != Op::keepAlive && op != Op::deviceCode && op != Op::idle;
}

// Schedules of the wide world: silences, Cancels and idle time of 10 ms to 45 s, refusals
// mixed with silences, keep-alive ticks among idle time, and a tester that waits for a
// SAVE's length one to thirty seconds.
Schedule MakeWideSchedule(uint64_t seed)
{
    std::mt19937_64 rng(seed ^ 0x5DEECE66DULL);
    const auto pick = [&](int n) { return int(rng() % uint64_t(n)); };
    Schedule s;
    s.seed = seed;
    s.wide = true;
    s.serial = pick(2) == 0;
    s.byteGapMs = s.serial && pick(2) == 0 ? 1 : 0;
    // Mostly a tester that gives up on a SAVE's length soon, as the stricter one.
    static constexpr int kOwedWaits[] = {1000, 1000, 1500, 2000, 3000, 30000};
    s.owedWaitMs = kOwedWaits[pick(int(std::size(kOwedWaits)))];
    const int count = 3 + pick(6);
    for (int i = 0; i < count; ++i)
    {
        Step step;
        // The commands that change the tester's files, and idle time, more often.
        static constexpr Op kOps[] = {Op::list,      Op::download,  Op::upload,    Op::upload, Op::newFolder,
                                      Op::newFolder, Op::remove,    Op::remove,    Op::move,   Op::move,
                                      Op::keepAlive, Op::deviceCode, Op::queryId,  Op::idle,   Op::idle,
                                      Op::idle};
        step.op = kOps[pick(int(std::size(kOps)))];
        if (step.op == Op::idle)
        {
            step.idleMs = LogDelayMs(rng);
            s.steps.push_back(step);
            continue;
        }
        if (pick(100) < 50)
        {
            const std::vector<Sim::HoldStep> steps = StepsOf(step.op);
            step.stall = steps[size_t(pick(int(steps.size())))];
            step.stallMs = LogDelayMs(rng);
        }
        step.refused = CanBeRefused(step.op) && pick(100) < 12;
        if (pick(100) < 15)
            step.cancelAfterMs = LogDelayMs(rng);
        s.steps.push_back(step);
    }
    return s;
}

// A file in memory, for what the program uploads and downloads.
class MemoryFile : public StreamIO::CIoStream
{
public:
    explicit MemoryFile(QByteArray data = {}) : m_data(std::move(data)) {}
    bool Open(const QString&, uint32_t) override { return true; }
    void Close() override {}
    bool IsOpen() const override { return true; }
    bool IsSeekable() const override { return true; }
    uint32_t GetLength() override { return uint32_t(m_data.size()); }
    uint32_t GetPosition() override { return m_at; }
    uint32_t SetPosition(uint32_t offset) override { return m_at = std::min<uint32_t>(offset, GetLength()); }
    uint32_t Read(void* buffer, uint32_t n) override
    {
        const uint32_t count = std::min<uint32_t>(n, GetLength() - m_at);
        std::copy_n(m_data.constData() + m_at, count, static_cast<char*>(buffer));
        m_at += count;
        return count;
    }
    uint32_t Write(const void* data, uint32_t n) override
    {
        m_data.append(static_cast<const char*>(data), qsizetype(n));
        m_at = uint32_t(m_data.size());
        return n;
    }
    const QByteArray& Data() const { return m_data; }

private:
    QByteArray m_data;
    uint32_t m_at = 0;
};

// One schedule against a fresh simulated tester; empty when every check held, else what
// went wrong.
class ScheduleRun
{
public:
    explicit ScheduleRun(const Schedule& schedule) : m_schedule(schedule) {}

    std::string Go()
    {
        Sim::VirtualLine line;
        line.SetByteGapMs(m_schedule.byteGapMs);
        Sim::PortableTesterSim sim;
        sim.Engine().SetVirtualLine(&line);
        line.Join();
        sim.Engine().ServeLink(line.TesterEnd());
        SetLinkClock(&Sim::VirtualLine::ClockOfCurrent);
        std::string failure;
        {
            auto device = std::make_unique<CVeskora3SeDevice>();
            std::unique_ptr<StreamIO::CIoStream> stream =
                line.ProgramEnd(m_schedule.serial ? QStringLiteral("\\\\.\\COM7") : QStringLiteral("IP:10.0.0.7:3728"));
            SetLinkWaits({&Sim::VirtualLine::WaitOnCurrent, &Sim::VirtualLine::WakeCurrent,
                          &Sim::VirtualLine::JoinCurrent, &Sim::VirtualLine::LeaveCurrent});
            SIdentity id;
            if (!device->Attach(stream, m_schedule.serial ? portSerial : portEthernet) || !device->Identify(id))
                failure = "the tester was not identified";
            m_model = Snapshot(sim);
            sim.Engine().UpdateFaults([&](Sim::Faults& f) { f.owedWaitMs = m_schedule.owedWaitMs; });
            for (size_t i = 0; failure.empty() && i < m_schedule.steps.size(); ++i)
                failure = Command(line, sim, *device, int(i));
            if (failure.empty())
                failure = Finish(line, sim, *device);
            if (line.Stuck())
                failure += " (the line's time stood still)";
            device.reset();
            SetLinkWaits({});
        }
        sim.Engine().Stop();
        line.Leave();
        SetLinkClock(nullptr);
        return failure;
    }

private:
    static QByteArray Pattern(int size, uint64_t seed)
    {
        QByteArray out(size, '\0');
        for (int i = 0; i < size; ++i)
            out[i] = char((uint64_t(i) * 131 + seed * 7) & 0xFF);
        return out;
    }

    // The files the commands work on: those the tester starts with and those uploaded.
    QByteArray SomeFile(const Sim::PortableTesterSim& sim, int i) const
    {
        std::vector<QByteArray> files;
        for (const QByteArray& path : sim.AllPaths())
            if (!path.endsWith('\\') && path.startsWith(kRoot + "cnv\\"))
                files.push_back(path);
        if (files.empty())
            return kRoot + "vsm\\Test.vsm";
        return files[size_t(i) % files.size()];
    }

    std::string Command(Sim::VirtualLine& line, Sim::PortableTesterSim& sim, CVeskora3SeDevice& device, int i)
    {
        const Step& step = m_schedule.steps[size_t(i)];
        // A SAVE stored since the last step (the reader finished it while the program was
        // idle) counts before this step may move or delete it.
        NoteStoredLate(sim);
        if (step.op == Op::idle)
        {
            static const std::function<bool()> never = [] { return false; };
            const uint64_t start = line.Now();
            line.Wait(start + uint64_t(step.idleMs), never);
            std::ostringstream where;
            where << "step " << i + 1 << " (idle, " << start << "-" << line.Now() << " ms)";
            return AfterStep(sim, device, where.str(), false);
        }
        const QByteArray upload = kRoot + "cnv\\Up" + QByteArray::number(i) + ".cnv";
        const QByteArray uploadData = Pattern(200 + i * 97, m_schedule.seed + uint64_t(i));
        const QByteArray folder = kRoot + "vsm\\F" + QByteArray::number(i) + ".DIR\\";
        // In the wide world a download takes the longer file now and then, which a slow
        // line still brings long after its length.
        const QByteArray existing = m_schedule.wide && step.op == Op::download && i % 2 == 0
                                        ? kRoot + "vsm\\Test.vsm"
                                        : SomeFile(sim, i);
        const QByteArray renamed = kRoot + "cnv\\Moved" + QByteArray::number(i) + ".cnv";
        // Once more now that the step's file is chosen: the reader may have finished a SAVE
        // after the look above, and the step may move or delete that very file.
        NoteStoredLate(sim);
        QByteArray word;
        switch (step.op)
        {
        case Op::list:
            word = "DIRS";
            break;
        case Op::download:
            word = "LOAD";
            break;
        case Op::upload:
        case Op::newFolder:
            word = "SAVE";
            break;
        case Op::remove:
            word = "DELF";
            break;
        case Op::move:
            word = "MOVF";
            break;
        case Op::queryId:
            word = "ID";
            break;
        case Op::keepAlive:
            word = QByteArray("\xC2\xF4\x10", 3);
            break;
        case Op::deviceCode:
            word = QByteArray("\xC0\xF1", 2);
            break;
        case Op::idle:
            break;
        }
        NoteSilence(sim, i);
        sim.Engine().UpdateFaults(
            [&](Sim::Faults& f)
            {
                if (m_schedule.carrySilences && step.stall == Sim::HoldStep::none)
                {
                    // Any exchange that comes to the step.
                    f.stallCommand.clear();
                    return;
                }
                f.stallStep = step.stall;
                f.stallMs = step.stallMs;
                // The acknowledgement comes before the line is known; a byte reply of a
                // text command is the answer of the settling before it.
                const bool anyFrame = step.stall == Sim::HoldStep::acknowledgement ||
                                      (step.stall == Sim::HoldStep::byteReply && !word.startsWith('\xC0') &&
                                       !word.startsWith('\xC2'));
                f.stallCommand = anyFrame ? QByteArray() : word;
            });
        sim.Engine().UpdateFaults(
            [&](Sim::Faults& f)
            {
                f.refuse.clear();
                if (step.refused)
                    f.refuse.insert(word == "LOAD" || word == "SAVE" || word == "DELF" || word == "MOVF" ? word
                                    : step.op == Op::list ? QByteArray("DIRS")
                                                          : QByteArray("ID"));
            });
        // Commands the tester refuses as it should (no such file, the new name taken).
        const bool refusable = step.refused ||
                               ((step.op == Op::download || step.op == Op::remove || step.op == Op::move) &&
                                !sim.Exists(existing)) ||
                               (step.op == Op::move && sim.Exists(renamed));
        const Platform::CancelToken token = Platform::CancelToken::Create();
        device.SetCancelToken(token);
        const uint64_t start = line.Now();
        // The silence this step may meet: its own, or one carried on to it.
        const Sim::Faults silence = sim.Engine().GetFaults();
        const size_t stallsBefore = sim.Engine().Stalls().size();
        if (step.cancelAfterMs >= 0)
            line.At(start + uint64_t(step.cancelAfterMs), [token] { token.Cancel(); });
        bool done = false;
        QString listing;
        MemoryFile source(uploadData);
        MemoryFile target;
        int32_t code = -1;
        SIdentity id;
        switch (step.op)
        {
        case Op::list:
            done = device.ListDirectory(0x3F, listing);
            break;
        case Op::download:
            done = device.DownloadFile(&target, DecodeCp1252(existing));
            break;
        case Op::upload:
            done = device.UploadFile(DecodeCp1252(upload), &source);
            break;
        case Op::newFolder:
            done = device.CreateFolder(DecodeCp1252(folder));
            break;
        case Op::remove:
            done = device.DeleteItem(DecodeCp1252(existing));
            break;
        case Op::move:
            done = device.MoveItem(DecodeCp1252(existing), DecodeCp1252(renamed));
            break;
        case Op::keepAlive:
            done = device.KeepAlive(true, 30000);
            break;
        case Op::deviceCode:
            code = device.GetDeviceCode();
            done = code >= 0;
            break;
        case Op::queryId:
            done = device.QueryId(id);
            break;
        case Op::idle:
            break;
        }
        const uint64_t end = line.Now();
        const NLinkStatus status = device.GetLinkStatus();
        // A silence carried on from another command that met this SAVE's answer beyond
        // kLateSaveMs: the tester is given up on as if it were the SAVE's own.
        if ((step.op == Op::upload || step.op == Op::newFolder) && silence.stallStep == Sim::HoldStep::answerLine &&
            GivenUp(silence.stallMs) && sim.Engine().Stalls().size() > stallsBefore)
            m_carriedBeyondLateSave = true;
        NoteStoredLate(sim);
        device.SetCancelToken({});
        const bool cancelled = token.IsCancelled();
        m_uploads[upload] = uploadData;

        if (std::getenv("VESKADOR_EXPLORER_VERBOSE"))
        {
            std::cout << "  " << Name(step.op) << " " << start << "-" << end << (done ? " done" : " failed")
                      << (cancelled ? " cancelled" : "") << " status " << int(status) << "; the tester got";
            for (const QByteArray& t : sim.Engine().TextCommands())
                std::cout << " [" << t.left(40).toStdString() << ']';
            for (const QByteArray& b : sim.Engine().BinaryFrames())
                std::cout << " <" << b.toHex().toStdString() << '>';
            std::cout << std::endl;
            sim.Engine().ClearLog();
        }
        std::ostringstream where;
        where << "command " << i + 1 << " (" << Name(step.op) << ", " << start << "-" << end << " ms)";
        const std::vector<QByteArray> violations = Violations(sim);
        if (!violations.empty())
            return where.str() + ": the tester saw " + violations.front().toStdString();
        // What the program now knows the tester's files to be: what it reported done, and
        // what it reported failed but may yet learn of.
        SLateOutcome change;
        change.path = DecodeCp1252(step.op == Op::upload ? upload : step.op == Op::newFolder ? folder : existing);
        change.kind = step.op == Op::remove ? SLateOutcome::NKind::deleted
                      : step.op == Op::move ? SLateOutcome::NKind::moved
                                            : SLateOutcome::NKind::saved;
        change.folder = step.op == Op::newFolder;
        change.to = step.op == Op::move ? DecodeCp1252(renamed) : QString();
        const bool changes = step.op == Op::upload || step.op == Op::newFolder || step.op == Op::remove ||
                             step.op == Op::move;
        // What the command read of earlier exchanges came before its own answer.
        if (std::string told = TakeOutcomes(device, where.str()); !told.empty())
            return told;
        if (changes && done)
            Apply(change);
        else if (changes)
            m_uncertain.push_back(change);
        if (std::string told = AfterStep(sim, device, where.str(), false); !told.empty())
            return told;
        if (status == NLinkStatus::lost)
            return where.str() + ": the link was taken for lost";
        if (refusable)
            return done ? where.str() + ": reported done, but the tester had to refuse it" : std::string();
        if (!done && !cancelled && !Overlapped(sim, start, end))
            return where.str() + ": failed though the tester answered within its wait";
        if (!done)
        {
            // The tester may still store it; then the device layer counts it (below).
            if (step.op == Op::upload)
                m_failedSaves[upload] = false;
            else if (step.op == Op::newFolder)
                m_failedSaves[folder] = false;
            return {};
        }
        // Done: the tester's store holds what the command did.
        bool holds = true;
        switch (step.op)
        {
        case Op::list:
        {
            QByteArray expected = sim.Listing(0x3F);
            expected.chop(1);
            holds = listing == DecodeCp1252(expected);
            break;
        }
        case Op::download:
            holds = sim.FileData(existing) == target.Data() || !sim.Exists(existing);
            break;
        case Op::upload:
            holds = sim.FileData(upload) == uploadData;
            break;
        case Op::newFolder:
            holds = sim.Exists(folder);
            break;
        case Op::remove:
            holds = !sim.Exists(existing);
            break;
        case Op::move:
            holds = !sim.Exists(existing) && sim.Exists(renamed);
            break;
        case Op::deviceCode:
            holds = code == 0x00030001;
            break;
        case Op::queryId:
            holds = id.serialNumber == QStringLiteral("V3-0001234");
            break;
        case Op::keepAlive:
        case Op::idle:
            break;
        }
        return holds ? std::string() : where.str() + ": reported done, but the tester's files say otherwise";
    }

    // Whether the tester stood still for all of the command's wait, or was still getting
    // back in step (kBackInStepMs after it went on).
    bool Overlapped(Sim::PortableTesterSim& sim, uint64_t start, uint64_t end) const
    {
        // A tester given up on beyond kLateSaveMs answers junk first, which the line is
        // settled by draining from: the command that meets it fails too.
        const uint64_t backInStep = kBackInStepMs + kLargestOwedFile * m_schedule.byteGapMs +
                                    (BeyondLateSave() ? kBeyondLateSaveMs : 0);
        for (const auto& [from, to] : sim.Engine().Stalls())
            if (from <= end && end <= to + backInStep && to + backInStep >= start)
                return true;
        return false;
    }

    std::string Finish(Sim::VirtualLine& line, Sim::PortableTesterSim& sim, CVeskora3SeDevice& device)
    {
        NoteSilence(sim, int(m_schedule.steps.size()));
        sim.Engine().UpdateFaults(
            [](Sim::Faults& f)
            {
                f.stallStep = Sim::HoldStep::none;
                f.refuse.clear();
            });
        // The tester is back for good: it answers the next command, or the one after a
        // command that still met the end of its silence.
        SIdentity id;
        bool answered = false;
        for (int attempt = 0; attempt < 24 && !answered; ++attempt)
        {
            const uint64_t start = line.Now();
            answered = device.QueryId(id);
            if (std::getenv("VESKADOR_EXPLORER_VERBOSE"))
                std::cout << "  end: id " << start << "-" << line.Now() << (answered ? " done" : " failed")
                          << " status " << int(device.GetLinkStatus()) << std::endl;
            if (!answered && !Overlapped(sim, start, line.Now()))
                break;
        }
        if (!answered)
        {
            std::ostringstream out;
            out << "the tester was not taken up again at the end (" << line.Now() << "; stalls";
            for (const auto& [from, to] : sim.Engine().Stalls())
                out << ' ' << from << '-' << to;
            out << "; the tester got";
            for (const QByteArray& t : sim.Engine().TextCommands())
                out << " [" << t.left(24).toStdString() << ']';
            for (const QByteArray& b : sim.Engine().BinaryFrames())
                out << " <" << b.toHex().toStdString() << '>';
            out << ')';
            return out.str();
        }
        for (const auto& [path, data] : m_uploads)
            if (sim.Exists(path) && sim.FileData(path) != data)
                return "the tester holds a file that is not whole: " + path.toStdString();
        // The tester answered again: everything it did was told by now.
        if (std::string told = AfterStep(sim, device, "at the end", true); !told.empty())
            return told;
        // A SAVE reported failed that the tester stored after all was counted as one.
        NoteStoredLate(sim);
        const auto storedLate = uint32_t(std::count_if(m_failedSaves.begin(), m_failedSaves.end(),
                                                       [](const auto& save) { return save.second; }));
        if (device.GetLateSavesStored() != storedLate)
            return "SAVEs counted as stored late: " + std::to_string(device.GetLateSavesStored()) + ", stored after they failed: " +
                   std::to_string(storedLate);
        const std::vector<QByteArray> violations = Violations(sim);
        if (!violations.empty())
            return "the tester saw " + violations.front().toStdString();
        return {};
    }

    // What the tester saw against the protocol. A tester that says "OK" to a SAVE more than
    // kLateSaveMs after its answer was due has been given up: the program sends again, and
    // the tester takes the first four bytes of the resynchronisation frame for the length,
    // which every tester refuses (over the limit; for a folder, not 0), so nothing is
    // stored, and passes over the frame's other bytes. That is what the program does beyond
    // its bound, and is let pass.
    bool BeyondLateSave() const
    {
        return m_carriedBeyondLateSave || std::any_of(m_schedule.steps.begin(), m_schedule.steps.end(),
                           [this](const Step& step)
                           {
                               return (step.op == Op::upload || step.op == Op::newFolder) &&
                                      step.stall == Sim::HoldStep::answerLine && GivenUp(step.stallMs);
                           });
    }

    bool GivenUp(int stallMs) const
    {
        return stallMs + kOkLineBytes * int(m_schedule.byteGapMs) + 1 > kGivenUpMs;
    }

    std::vector<QByteArray> Violations(Sim::PortableTesterSim& sim) const
    {
        std::vector<QByteArray> violations = sim.Engine().Violations();
        if (BeyondLateSave())
            std::erase_if(violations,
                          [](const QByteArray& v)
                          {
                              return (v.startsWith("SAVE ") && v.endsWith(" (c8 f6 00 05)")) ||
                                     v.startsWith("a byte that begins no frame");
                          });
        return violations;
    }

    static QByteArray Key(const QString& path) { return EncodeCp1252(path).toLower(); }
    static constexpr const char* kFolderMark = "\x01folder";

    // The tester's files: lower-case path, data (kFolderMark for a folder).
    static std::map<QByteArray, QByteArray> Snapshot(const Sim::PortableTesterSim& sim)
    {
        std::map<QByteArray, QByteArray> files;
        for (const QByteArray& path : sim.AllPaths())
            files[path.toLower()] = path.endsWith('\\') ? QByteArray(kFolderMark) : sim.FileData(path).value_or(QByteArray());
        return files;
    }

    void Apply(const SLateOutcome& change)
    {
        const QByteArray key = Key(change.path);
        switch (change.kind)
        {
        case SLateOutcome::NKind::saved:
            m_model[key] = change.folder ? QByteArray(kFolderMark) : m_uploads[EncodeCp1252(change.path)];
            break;
        case SLateOutcome::NKind::deleted:
            m_model.erase(key);
            break;
        case SLateOutcome::NKind::moved:
            if (const auto it = m_model.find(key); it != m_model.end())
            {
                m_model[Key(change.to)] = it->second;
                m_model.erase(Key(change.path));
            }
            break;
        }
    }

    // After every step: the late outcomes the device told are taken in, each for a
    // command that failed; what the program knows of the tester's files equals its
    // store, but where a command it reported failed (and whose outcome it may still
    // learn) touches it; at the end (`final`), everywhere.
    std::string TakeOutcomes(CVeskora3SeDevice& device, const std::string& where)
    {
        for (const SLateOutcome& told : device.TakeLateOutcomes())
        {
            const auto it = std::find(m_uncertain.begin(), m_uncertain.end(), told);
            if (it == m_uncertain.end())
                return where + ": a late outcome told for no failed command: " + told.path.toStdString();
            m_uncertain.erase(it);
            Apply(told);
        }
        return {};
    }

    std::string AfterStep(const Sim::PortableTesterSim& sim, CVeskora3SeDevice& device, const std::string& where,
                          bool final)
    {
        if (std::string told = TakeOutcomes(device, where); !told.empty())
            return told;
        const std::map<QByteArray, QByteArray> store = Snapshot(sim);
        std::vector<QByteArray> keys;
        for (const auto& [key, data] : store)
            keys.push_back(key);
        for (const auto& [key, data] : m_model)
            keys.push_back(key);
        for (const QByteArray& key : keys)
        {
            const auto held = store.find(key);
            const auto known = m_model.find(key);
            if ((held == store.end()) == (known == m_model.end()) &&
                (held == store.end() || held->second == known->second))
                continue;
            const bool unsure = !final && std::any_of(m_uncertain.begin(), m_uncertain.end(),
                                                      [&](const SLateOutcome& c)
                                                      { return Key(c.path) == key || Key(c.to) == key; });
            if (!unsure)
                return where + ": the tester " + (held == store.end() ? "does not hold " : "holds ") +
                       key.toStdString() + ", and the program was " +
                       (known == m_model.end() ? "told otherwise" : "told it does") +
                       " (a command reported failed that the tester carried out, and no late outcome)";
        }
        return {};
    }

    // After a command (which may have moved or deleted one; never one stored meanwhile, whose
    // path was not known when the command began).
    void NoteStoredLate(Sim::PortableTesterSim& sim)
    {
        for (auto& [path, stored] : m_failedSaves)
            stored = stored || sim.Exists(path);
    }

    // Before step i (or the end, i == the count) sets its silence: whether the one set
    // before happened (a switch that is used clears itself); one that step i replaces, or
    // that is still set at the end, never did (its exchange never came to the step).
    void NoteSilence(Sim::PortableTesterSim& sim, int i)
    {
        if (m_open >= 0 && sim.Engine().GetFaults().stallStep == Sim::HoldStep::none)
            m_open = -1;
        const bool end = i == int(m_schedule.steps.size());
        const bool replaces = end || m_schedule.steps[size_t(i)].stall != Sim::HoldStep::none ||
                              !m_schedule.carrySilences;
        if (!replaces)
            return;
        if (m_open >= 0)
            m_skipped.push_back(m_open + 1);
        m_open = -1;
        if (!end && m_schedule.steps[size_t(i)].stall != Sim::HoldStep::none)
        {
            m_open = i;
            ++m_silences;
        }
    }

public:
    int Silences() const { return m_silences; }
    // The steps (from 1) whose silence never happened.
    const std::vector<int>& Skipped() const { return m_skipped; }

private:
    const Schedule& m_schedule;
    std::map<QByteArray, QByteArray> m_uploads;
    // What the program knows of the tester's files, and the changes of commands it
    // reported failed whose outcome it has not learnt (yet).
    std::map<QByteArray, QByteArray> m_model;
    std::vector<SLateOutcome> m_uncertain;
    // SAVEs reported failed: whether the tester held the file since.
    std::map<QByteArray, bool> m_failedSaves;
    int m_silences = 0;
    std::vector<int> m_skipped;
    // A silence carried on met a SAVE's answer beyond kLateSaveMs (see BeyondLateSave).
    bool m_carriedBeyondLateSave = false;
    int m_open = -1; // the step whose silence is set and has not happened yet
};

std::string SkippedText(const ScheduleRun& run)
{
    if (run.Skipped().empty())
        return {};
    std::ostringstream out;
    out << "\n  silences that never happened: steps";
    for (const int step : run.Skipped())
        out << ' ' << step;
    return out.str();
}

void StartOnce()
{
    static const bool started = []
    {
        RegisterBuiltInStrings();
        StreamIO::StartStreamIO();
        return true;
    }();
    (void)started;
}

bool CarrySilences()
{
    const char* carry = std::getenv("VESKADOR_EXPLORER_CARRY");
    return carry && std::string(carry) == "1";
}

// VESKADOR_EXPLORER_NARROW=1: the random schedules of the narrow world (silences of 1 to
// 15 s, no idle time, no refusals), in which the rows of kFixedSeeds were found.
bool Narrow()
{
    const char* narrow = std::getenv("VESKADOR_EXPLORER_NARROW");
    return narrow && std::string(narrow) == "1";
}

int RunsWanted()
{
    return int(std::max(0LL, ExplorerSeed::EnvNumber("VESKADOR_EXPLORER_RUNS", kDefaultRuns)));
}

TEST(LinkExplorer, FixedSeeds)
{
    StartOnce();
    std::vector<Schedule> schedules;
    for (const uint64_t seed : kFixedSeeds)
    {
        schedules.push_back(MakeSchedule(seed));
    }
    for (const uint64_t seed : kFixedCarriedSeeds)
    {
        schedules.push_back(MakeSchedule(seed));
        schedules.back().carrySilences = true;
    }
    for (const uint64_t seed : kFixedWideSeeds)
        schedules.push_back(MakeWideSchedule(seed));
    for (const uint64_t seed : kFixedWideCarriedSeeds)
    {
        schedules.push_back(MakeWideSchedule(seed));
        schedules.back().carrySilences = true;
    }
    for (const Schedule& schedule : schedules)
    {
        ScheduleRun run(schedule);
        const std::string failure = run.Go();
        EXPECT_TRUE(failure.empty()) << Describe(schedule) << "\n  " << failure << SkippedText(run);
    }
}

TEST(LinkExplorer, RandomSchedules)
{
    StartOnce();
    const int runs = RunsWanted();
    const uint64_t first = ExplorerSeed::First("VESKADOR_EXPLORER_SEED", "link");
    std::cout << "[ explorer ] " << runs << " schedules from seed " << first << std::endl;
    int failures = 0;
    int silences = 0;
    int skipped = 0;
    for (int i = 0; i < runs && failures < 3; ++i)
    {
        Schedule schedule = Narrow() ? MakeSchedule(first + uint64_t(i)) : MakeWideSchedule(first + uint64_t(i));
        schedule.carrySilences = CarrySilences();
        ScheduleRun run(schedule);
        const std::string failure = run.Go();
        silences += run.Silences();
        skipped += int(run.Skipped().size());
        if (!failure.empty())
        {
            ++failures;
            ADD_FAILURE() << "after " << i + 1 << " schedules: " << Describe(schedule) << "\n  " << failure
                          << SkippedText(run);
        }
    }
    std::cout << "[ explorer ] " << silences - skipped << " of " << silences
              << " scheduled silences happened (the others met a step their exchange never came to)" << std::endl;
}

} // namespace
