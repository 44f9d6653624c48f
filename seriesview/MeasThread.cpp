#include "seriesview/MeasThread.h"

#include "device/Veskamon2Device.h"
#include "streamio/IoStream.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <exception>
#include <optional>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

CMeasThread::~CMeasThread()
{
    Stop();
}

bool CMeasThread::Start(Device::CVmDevice* device, Notifier notifier, int samplesPerNotice)
{
    if (IsRunning())
        return false;
    auto* tester = dynamic_cast<Device::CVeskamon2Device*>(device);
    if (!tester || !tester->GetStream() || !tester->GetStream()->IsOpen())
        return false;
    {
        std::lock_guard guard(m_lock);
        m_tests.clear();
        m_dataNoticeOut = 0;
    }
    m_device = device;
    m_notifier = std::move(notifier);
    m_samplesPerNotice = samplesPerNotice > 0 ? samplesPerNotice : kDefaultSamplesPerNotice;
    m_stop = false;
    m_priority = NPriority::normal;
    m_endedTests = 0;
    {
        std::lock_guard guard(m_endLock);
        m_ended = false;
    }
    m_previousToken = device->GetCancelToken();
    m_cancel = Platform::CancelToken::Create();
    device->SetCancelToken(m_cancel);
    const uint32_t run = ++m_run;
    try
    {
        m_thread = std::thread(
            [this, run]
            {
                ThreadProc(run);
                {
                    std::lock_guard guard(m_endLock);
                    m_ended = true;
                }
                m_endChanged.notify_all();
            });
    }
    catch (const std::exception&)
    {
        device->SetCancelToken(m_previousToken);
        m_device = nullptr;
        return false;
    }
    return true;
}

void CMeasThread::Stop()
{
    if (!m_thread.joinable())
        return;
    m_stop = true;
    bool ended = false;
    {
        std::unique_lock guard(m_endLock);
        ended =
            m_endChanged.wait_for(guard, std::chrono::milliseconds(kStopGraceMs), [this] { return m_ended; });
    }
    if (!ended)
        m_cancel.Cancel(); // the tester holds the thread in a wait: cut it short
    m_thread.join();
    if (ended)
        m_device->SetCancelToken(m_previousToken);
    m_device = nullptr;
}

int CMeasThread::TakeSamples(uint32_t test, std::vector<uint16_t>& out, bool final)
{
    if (!m_device)
        return -1;
    std::lock_guard guard(m_lock);
    if (m_dataNoticeOut == test)
        m_dataNoticeOut = 0;
    while (!m_tests.empty() && m_tests.front().test < test)
        m_tests.pop_front();
    if (m_tests.empty() || m_tests.front().test != test)
        return 0;
    std::vector<uint16_t>& samples = m_tests.front().samples;
    const int n = int(samples.size());
    out.insert(out.end(), samples.begin(), samples.end());
    if (final)
        m_tests.pop_front();
    else
        std::vector<uint16_t>().swap(samples);
    return n;
}

void CMeasThread::SendStreamCommand(bool on)
{
    // The answer does not matter: a tester that missed the command sends nothing.
    uint8_t buffer[64] = {1, uint8_t(on ? 1 : 0)};
    uint32_t answerCount = 0;
    (void)m_device->ExchangeBinaryData(kStreamCommand, buffer, 2, answerCount, sizeof buffer,
                                       kStreamCommandTimeoutMs, -1);
}

namespace
{
// The kernel's scheduling attributes (their first layout, 48 bytes).
struct SchedAttr
{
    uint32_t size = sizeof(SchedAttr);
    uint32_t policy = 0;
    uint64_t flags = 0;
    int32_t nice = 0;
    uint32_t priority = 0;
    uint64_t runtime = 0; // for a normal thread: the time slice it asks for
    uint64_t deadline = 0;
    uint64_t period = 0;
};
static_assert(sizeof(SchedAttr) == 48);

// Asks for a short time slice for the calling thread at its nice value; true when the
// kernel keeps it (older kernels take the call and ignore the slice).
bool AskForShortSlice(int nice, uint64_t sliceNs)
{
    SchedAttr attr;
    attr.policy = SCHED_OTHER;
    attr.nice = nice;
    attr.runtime = sliceNs;
    if (syscall(SYS_sched_setattr, 0, &attr, 0) != 0)
        return false;
    SchedAttr now;
    return syscall(SYS_sched_getattr, 0, &now, sizeof now, 0) == 0 && now.runtime == sliceNs;
}
} // namespace

CMeasThread::NPriority CMeasThread::RaiseOwnPriority()
{
    // The lowest real-time level is above every normally scheduled thread; the thread
    // waits in its reads, so it never holds a core for long.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    if (param.sched_priority >= 0 && pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0)
        return NPriority::realtime;
    // A lower nice value for this thread alone, no lower than RLIMIT_NICE allows (20 minus
    // its value; the usual 0 allows none).
    const auto self = id_t(gettid());
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, self);
    if (errno != 0)
        return NPriority::normal;
    bool raised = false;
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) == 0)
    {
        const int lowest = 20 - int(std::min<rlim_t>(limit.rlim_cur, 40));
        const int wanted = std::max(nice - kRaisedNice, lowest);
        if (wanted < nice && setpriority(PRIO_PROCESS, self, wanted) == 0)
        {
            nice = wanted;
            raised = true;
        }
    }
    const bool shortSlice = AskForShortSlice(nice, kWakeSliceNs);
    return raised ? NPriority::raised : shortSlice ? NPriority::shortSlice : NPriority::normal;
}

void CMeasThread::ThreadProc(uint32_t run)
{
    pthread_setname_np(pthread_self(), kThreadName);
    m_priority = RaiseOwnPriority();
    auto* tester = static_cast<Device::CVeskamon2Device*>(m_device);
    using Clock = std::chrono::steady_clock;
    using Packet = std::array<uint8_t, 8>;
    const auto readPacket = [tester](Packet& packet, uint32_t timeoutMs)
    {
        packet.fill(0);
        uint8_t toggle = 0;
        return tester->ReadSample(packet.data(), toggle, timeoutMs);
    };
    try
    {
        // Open the data channel before the stream starts, so that no first sample is lost.
        {
            Packet packet;
            (void)readPacket(packet, 1);
        }
        SendStreamCommand(true);
        bool running = false; // a test runs
        uint32_t test = 0;
        int reads = 0;
        // The running test: when its first packet came (as near as known), when its last
        // one was read, and its packets.
        Clock::time_point testFrom;
        Clock::time_point lastPacket;
        int testPackets = 0;
        const auto endTest = [&]
        {
            running = false;
            reads = 0;
            m_notifier(NEvent::end, run, test);
            m_endedTests = test; // once its notice is out
        };
        const auto takePacket = [&](const Packet& packet, Clock::time_point came, Clock::time_point read)
        {
            if (!running)
            {
                running = true;
                ++test;
                testFrom = came;
                testPackets = 0;
                {
                    std::lock_guard guard(m_lock);
                    m_tests.push_back({test, {}});
                }
                m_notifier(NEvent::start, run, test);
            }
            ++testPackets;
            lastPacket = read;
            const uint16_t sample = uint16_t(packet[0] | (packet[1] << 8));
            bool notify = false;
            {
                std::lock_guard guard(m_lock);
                if (sample != 0 && sample < kSampleLimit && !m_tests.empty() && m_tests.back().test == test &&
                    m_tests.back().samples.size() < kMaxTestSamples)
                    m_tests.back().samples.push_back(sample);
                if (++reads >= m_samplesPerNotice)
                {
                    reads = 0;
                    // The notice still waiting will take these samples too.
                    notify = m_dataNoticeOut != test;
                    if (notify)
                        m_dataNoticeOut = test;
                }
            }
            if (notify)
                m_notifier(NEvent::data, run, test);
        };
        while (!m_stop.load())
        {
            Packet packet;
            const auto readStart = Clock::now();
            if (!readPacket(packet, kReadTimeoutMs))
            {
                if (tester->IsDataLinkLost())
                {
                    m_notifier(NEvent::lost, run, test);
                    return;
                }
                // A read that failed at once waits out its time all the same.
                const auto rest = readStart + std::chrono::milliseconds(kReadTimeoutMs) - Clock::now();
                if (rest > std::chrono::milliseconds(kReadTimeoutMs / 2) && !m_stop.load())
                    std::this_thread::sleep_for(rest);
                // Nothing came since the last packet was read, however long this read ran.
                if (running && Clock::now() - lastPacket >= std::chrono::milliseconds(kGapMs))
                    endTest();
                continue;
            }
            const auto now = Clock::now();
            if (!running || now - lastPacket < std::chrono::milliseconds(kGapMs))
            {
                // Came while the thread was waiting for it (or within a test's silence).
                takePacket(packet, running ? now : readStart, now);
                continue;
            }
            // The thread did not run for a silence that ends a test: what came meanwhile is
            // queued. While the tester is still sending, the queue ends now and its length at
            // the test's rate dates its first packet; the silence before that tells whether
            // the test ended. A queue the tester stopped sending within continues the test:
            // its last packet came its length in intervals after the test's last one, and the
            // silence after it counts from then.
            std::vector<Packet> queued{packet};
            while (queued.size() < kMaxTestSamples && readPacket(packet, 0))
                queued.push_back(packet);
            const auto drained = Clock::now();
            const auto previous = lastPacket;
            std::optional<Clock::duration> interval;
            if (testPackets >= kMinRatePackets && lastPacket > testFrom)
                interval = (lastPacket - testFrom) / (testPackets - 1);
            bool sending = false;
            if (interval)
            {
                const auto waitMs =
                    std::chrono::ceil<std::chrono::milliseconds>(*interval * kStillSendingIntervals);
                sending = readPacket(packet, uint32_t(std::max<int64_t>(1, waitMs.count())));
                if (sending)
                    queued.push_back(packet);
            }
            const auto read = Clock::now();
            if (sending)
            {
                const auto resumed = drained - *interval * int64_t(queued.size() - 2);
                if (resumed - previous >= std::chrono::milliseconds(kGapMs))
                    endTest();
                for (const Packet& p : queued)
                    takePacket(p, resumed, read);
                continue;
            }
            for (const Packet& p : queued)
                takePacket(p, read, read);
            if (interval)
                lastPacket = std::min(read, previous + *interval * int64_t(queued.size()));
        }
        SendStreamCommand(false);
    }
    catch (const std::exception&)
    {
        // The owner learns nothing more of this run; Stop still joins.
    }
}
