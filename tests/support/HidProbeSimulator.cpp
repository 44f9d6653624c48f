/*
 * Simulates HID probes behind the platform's HID backend. Install registers a Backend that lists
 * and opens probes by path, and each opened Handle works on its probe's State under the
 * simulator's single m_lock. Feature reads and writes carry out the probe's half of the handshake.
 * A host write is taken (its sequence checked, its payload recorded, the responder called once the
 * lock is released), and queued answers go into the feature report either on a later poll or as
 * soon as the host acknowledges. Input reports are copied into every open handle's own queue.
 * ReadInput waits on m_changed, which PostInputRaw, SetFailing and Unplug notify, and input
 * sources run under m_sourceLock before m_lock is taken.
 */
#include "tests/support/HidProbeSimulator.h"

#include "platform/core/ErrorCodes.h"
#include "platform/core/Event.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{
// Bit 0 of feature byte 1; together with kHostData it picks which of the four handshake cases
// SetFeature takes.
constexpr uint8_t kBufferFree = 0x01;
constexpr uint8_t kHostData = 0x02;
// Byte 2 keeps the payload length in six bits, so one report carries at most 63 bytes; Post caps
// its chunks at this too.
constexpr uint8_t kLengthMask = 0x3F;
} // namespace

// One probe's state, found by path through Find and read or changed under the simulator's m_lock.
struct HidProbeSimulator::State
{
    Probe info;
    QByteArray feature;
    std::deque<QByteArray> answers;
    // Polls to skip before the next answer is placed. AfterTaken sets it to 1 in AckThenPost
    // timing: the first idle read counts it down to 0 and shows the acknowledgement, and the
    // second read places the answer.
    int postDelay = 0;
    // Starts at 0, so the host's first payload is expected with sequence 1.
    int lastSequence = 0;
    int sequenceErrors = 0;
    int featureReads = 0;
    QList<QByteArray> hostPayloads;
    Responder responder;
    uint8_t inputToggle = 0;
    // Pointers to each open Handle's m_queue: Register adds one and the Handle destructor removes
    // it, so the size is what OpenHandles reports.
    std::vector<std::deque<QByteArray>*> inputQueues;
    // A nonzero error code that every transfer returns while it is set.
    uint32_t failing = 0;
    int inputWaitsRunOut = 0;
    bool unplugged = false;
    bool deaf = false;
};

// One opened device. It keeps the simulator alive through a shared_ptr, looks up its probe by path
// on each call, and owns the queue its input reports arrive in.
class HidProbeSimulator::Handle final : public Platform::HidDevice
{
public:
    Handle(std::shared_ptr<HidProbeSimulator> bus, QString path, uint16_t featureLength, uint16_t inputLength)
        : m_bus(std::move(bus)), m_path(std::move(path)), m_featureLength(featureLength),
          m_inputLength(inputLength)
    {
    }
    // Unregisters the queue under the lock before the deque is destroyed, so PostInputRaw cannot
    // push into it afterwards.
    ~Handle() override
    {
        std::lock_guard guard(m_bus->m_lock);
        if (State* s = m_bus->Find(m_path))
            s->inputQueues.erase(std::remove(s->inputQueues.begin(), s->inputQueues.end(), &m_queue),
                                 s->inputQueues.end());
    }
    // If the probe is not found, the queue stays unregistered and input posted later never reaches
    // this handle.
    void Register()
    {
        std::lock_guard guard(m_bus->m_lock);
        if (State* s = m_bus->Find(m_path))
            s->inputQueues.push_back(&m_queue);
    }

    uint16_t FeatureReportLength() const override { return m_featureLength; }
    uint16_t InputReportLength() const override { return m_inputLength; }

    // Each read counts as a poll. When the report is idle (buffer free, length zero) and answers
    // are waiting, it counts postDelay down or places the next answer. It then copies the report,
    // zero-padded or cut to len.
    uint32_t GetFeature(uint8_t* buffer, size_t len) override
    {
        std::lock_guard guard(m_bus->m_lock);
        State* s = m_bus->Find(m_path);
        // Checked before s is used, since Failure covers a missing probe as well as an unplugged
        // or failing one.
        if (const uint32_t code = Failure(s))
            return code;
        ++s->featureReads;
        const bool idle = (s->feature[1] & kBufferFree) && (s->feature[2] & kLengthMask) == 0;
        if (idle && !s->answers.empty())
        {
            if (s->postDelay > 0)
                --s->postDelay;
            else
                m_bus->PostNextLocked(*s);
        }
        std::memset(buffer, 0, len);
        std::memcpy(buffer, s->feature.constData(),
                    std::min<size_t>(len, static_cast<size_t>(s->feature.size())));
        return Err::Success;
    }

    uint32_t SetFeature(const uint8_t* data, size_t len) override
    {
        Responder responder;
        QByteArray payload;
        {
            std::lock_guard guard(m_bus->m_lock);
            State* s = m_bus->Find(m_path);
            if (const uint32_t code = Failure(s))
                return code;
            // A write must be exactly the feature report's size, report id included; for the
            // default probe that is 64 bytes.
            if (len != static_cast<size_t>(s->feature.size()))
                return Err::InvalidParameter;
            QByteArray report(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
            const uint8_t flags = static_cast<uint8_t>(report[1]);
            const int length = report[2] & kLengthMask;
            // The toggle bits are the probe's own; the host only echoes them.
            report[1] = static_cast<char>((flags & 0x1F) | (s->feature[1] & 0xE0));
            // A deaf probe stores the host's report as written, with buffer free still clear, so
            // the payload stays there untaken.
            if ((flags & kHostData) && !(flags & kBufferFree) && length > 0 && s->deaf)
                s->feature = report;
            else if ((flags & kHostData) && !(flags & kBufferFree) && length > 0)
            {
                // The sequence sits in bits 2 to 4 and must follow the last one modulo 8, so 0
                // follows 7. A mismatch is counted, but the payload is still taken.
                const int sequence = (flags >> 2) & 7;
                if (sequence != ((s->lastSequence + 1) & 7))
                    ++s->sequenceErrors;
                s->lastSequence = sequence;
                // Takes length bytes from byte 3, cut to what the written report holds: length 63
                // in a 64-byte report gives 61 bytes.
                payload = report.mid(3, std::min<int>(length, static_cast<int>(len) - 3));
                s->hostPayloads.append(payload);
                // Copied so it can run after the lock is released, because it gets the bus and may
                // call methods that take m_lock again.
                responder = s->responder;
                report[1] = static_cast<char>(report[1] | kBufferFree); // taken
                s->feature = report;
            }
            else if ((flags & kBufferFree) && !(flags & kHostData) && length > 0)
            {
                // The host took the probe's payload.
                s->feature[1] = static_cast<char>(s->feature[1] | kBufferFree);
                s->feature[2] = static_cast<char>(s->feature[2] & ~kLengthMask);
                AfterTaken(*s);
            }
            else
            {
                // The host finished or withdrew its payload.
                s->feature = report;
                // Only buffer free with zero length counts as the host finishing; a withdrawn
                // payload leaves queued answers where they are.
                if ((flags & kBufferFree) && length == 0)
                    AfterTaken(*s);
            }
        }
        if (responder)
            responder(payload, *m_bus);
        return Err::Success;
    }

    uint32_t ReadInput(uint8_t* buffer, size_t len, uint32_t timeoutMs, size_t& got) override
    {
        got = 0;
        // Runs the due sources without m_lock, so input a source owes is already queued before the
        // wait starts.
        m_bus->PostDue(m_path);
        std::unique_lock lock(m_bus->m_lock);
        State* s = m_bus->Find(m_path);
        if (!s)
            return Err::DeviceNotConnected;
        // Unplug and failure also end the wait, so they come back as errors instead of blocking an
        // infinite read.
        const auto ready = [&] { return s->unplugged || s->failing || !m_queue.empty(); };
        if (timeoutMs == Platform::kInfinite)
            m_bus->m_changed.wait(lock, ready);
        else if (!m_bus->m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        {
            // What came due meanwhile is there before the wait counts as run out.
            lock.unlock();
            m_bus->PostDue(m_path);
            lock.lock();
            s = m_bus->Find(m_path);
            if (!s)
                return Err::DeviceNotConnected;
            if (!ready())
            {
                // Counted only when the late run of the sources still left nothing to read.
                ++s->inputWaitsRunOut;
                return Err::Timeout;
            }
        }
        // Checked after the wait: an unplugged or failing probe returns its error even when
        // reports are queued.
        if (const uint32_t code = Failure(s))
            return code;
        const QByteArray report = m_queue.front();
        m_queue.pop_front();
        got = std::min<size_t>(len, static_cast<size_t>(report.size()));
        std::memcpy(buffer, report.constData(), got);
        return Err::Success;
    }

private:
    // Returns DeviceNotConnected when the probe is missing or unplugged; otherwise it returns the
    // failing code, where 0 lets the transfer go on.
    static uint32_t Failure(const State* s)
    {
        if (!s || s->unplugged)
            return Err::DeviceNotConnected;
        return s->failing;
    }
    // Runs after the host has taken the probe's payload or finished its own. PostAtOnce places the
    // next answer at once; AckThenPost leaves one poll to show the acknowledgement first.
    void AfterTaken(State& s)
    {
        if (s.info.timing == Timing::PostAtOnce)
        {
            if (!s.answers.empty())
                m_bus->PostNextLocked(s);
        }
        else
            s.postDelay = 1;
    }

    std::shared_ptr<HidProbeSimulator> m_bus;
    QString m_path;
    uint16_t m_featureLength;
    uint16_t m_inputLength;
    std::deque<QByteArray> m_queue;
};

// Holds only a weak_ptr, so the globally registered backend does not keep the simulator alive.
// Once the simulator is gone, Enumerate lists nothing and Open fails.
class HidProbeSimulator::Backend final : public Platform::HidBackend
{
public:
    explicit Backend(std::weak_ptr<HidProbeSimulator> bus) : m_bus(std::move(bus)) {}

    uint32_t Enumerate(std::vector<Platform::HidDeviceInfo>& devices) override
    {
        devices.clear();
        auto bus = m_bus.lock();
        if (!bus)
            return Err::Success;
        std::lock_guard guard(bus->m_lock);
        for (const auto& s : bus->m_probes)
        {
            if (s->unplugged)
                continue;
            Platform::HidDeviceInfo d;
            // An unreadable probe is listed with an error and no path or ids.
            if (s->info.unreadable)
                d.error = Err::GenFailure;
            else
            {
                d.path = s->info.path;
                d.vendorId = s->info.vendorId;
                d.productId = s->info.productId;
            }
            devices.push_back(d);
        }
        return Err::Success;
    }

    uint32_t Open(const QString& path, std::unique_ptr<Platform::HidDevice>& device) override
    {
        device.reset();
        auto bus = m_bus.lock();
        if (!bus)
            return Err::FileNotFound;
        uint16_t featureLength = 0;
        uint16_t inputLength = 0;
        {
            std::lock_guard guard(bus->m_lock);
            State* s = bus->Find(path);
            if (!s || s->unplugged)
                return Err::FileNotFound;
            featureLength = s->info.featureLength;
            inputLength = s->info.inputLength;
        }
        auto handle = std::make_unique<Handle>(bus, path, featureLength, inputLength);
        handle->Register();
        device = std::move(handle);
        return Err::Success;
    }

private:
    std::weak_ptr<HidProbeSimulator> m_bus;
};

// The constructor is private, so the object is made with new; the backend is given the same object
// as a weak reference.
std::shared_ptr<HidProbeSimulator> HidProbeSimulator::Install()
{
    std::shared_ptr<HidProbeSimulator> bus(new HidProbeSimulator);
    Platform::SetHidBackend(std::make_shared<Backend>(bus));
    return bus;
}

// Handles hold shared_ptrs, so this runs only once no handle remains.
HidProbeSimulator::~HidProbeSimulator()
{
    Platform::SetHidBackend(nullptr);
}

HidProbeSimulator::State* HidProbeSimulator::Find(const QString& path) const
{
    for (const auto& s : m_probes)
        if (s->info.path == path)
            return s.get();
    return nullptr;
}

void HidProbeSimulator::AddProbe(const Probe& probe)
{
    std::lock_guard guard(m_lock);
    auto s = std::make_unique<State>();
    s->info = probe;
    // At least 3 bytes, so bytes 1 and 2 exist even when featureLength is smaller.
    s->feature = QByteArray(std::max<int>(probe.featureLength, 3), '\0');
    s->feature[1] = static_cast<char>(kBufferFree); // nothing pending either way
    m_probes.push_back(std::move(s));
}

// Needs m_lock held and at least one answer queued. The toggle in bits 5 to 7 advances modulo 8 (7
// becomes 0), and the rest of the report is zeroed, leaving buffer free and host data clear.
void HidProbeSimulator::PostNextLocked(State& s)
{
    const QByteArray payload = s.answers.front();
    s.answers.pop_front();
    const uint8_t toggle = static_cast<uint8_t>((((s.feature[1] >> 5) & 7) + 1) & 7);
    s.feature.fill('\0', s.feature.size());
    s.feature[1] = static_cast<char>(toggle << 5); // buffer not free, not host data
    s.feature[2] = static_cast<char>(payload.size() & kLengthMask);
    std::memcpy(s.feature.data() + 3, payload.constData(), static_cast<size_t>(payload.size()));
    s.postDelay = 0;
}

void HidProbeSimulator::Post(const QString& path, const QByteArray& payload)
{
    std::lock_guard guard(m_lock);
    State* s = Find(path);
    if (!s)
        return;
    // With featureLength 64, room is min(61, 63) = 61, so a 130-byte payload queues 61, 61 and 8
    // bytes. An empty payload queues nothing.
    const int room = std::min<int>(s->info.featureLength - 3, kLengthMask);
    for (qsizetype at = 0; at < payload.size(); at += room)
        s->answers.push_back(payload.mid(at, room));
}

// Replaces any source for the path. Taking m_sourceLock first means the call waits for a source
// that is running.
void HidProbeSimulator::SetInputSource(const QString& path, std::function<void()> postDue)
{
    std::lock_guard guard(m_sourceLock);
    m_sources.erase(std::remove_if(m_sources.begin(), m_sources.end(),
                                   [&](const auto& source) { return source.first == path; }),
                    m_sources.end());
    if (postDue)
        m_sources.emplace_back(path, std::move(postDue));
}

void HidProbeSimulator::PostDue(const QString& path)
{
    std::lock_guard guard(m_sourceLock);
    for (const auto& [sourcePath, postDue] : m_sources)
        if (sourcePath == path)
            postDue();
}

void HidProbeSimulator::SetResponder(const QString& path, Responder responder)
{
    std::lock_guard guard(m_lock);
    if (State* s = Find(path))
        s->responder = std::move(responder);
}

QList<QByteArray> HidProbeSimulator::HostPayloads(const QString& path) const
{
    std::lock_guard guard(m_lock);
    const State* s = Find(path);
    return s ? s->hostPayloads : QList<QByteArray>();
}

int HidProbeSimulator::SequenceErrors(const QString& path) const
{
    std::lock_guard guard(m_lock);
    const State* s = Find(path);
    return s ? s->sequenceErrors : 0;
}

int HidProbeSimulator::FeatureReads(const QString& path) const
{
    std::lock_guard guard(m_lock);
    const State* s = Find(path);
    return s ? s->featureReads : 0;
}

QByteArray HidProbeSimulator::FeatureReport(const QString& path) const
{
    std::lock_guard guard(m_lock);
    const State* s = Find(path);
    return s ? s->feature : QByteArray();
}

// Byte 1 carries the payload length in its low four bits and the toggle in bits 5 to 7, with the
// payload from byte 2. The toggle advances before use, so the first report carries 1.
void HidProbeSimulator::PostInput(const QString& path, const QByteArray& payload)
{
    QByteArray report;
    {
        std::lock_guard guard(m_lock);
        State* s = Find(path);
        if (!s)
            return;
        s->inputToggle = static_cast<uint8_t>((s->inputToggle + 1) & 7);
        report = QByteArray(s->info.inputLength, '\0');
        report[1] = static_cast<char>((payload.size() & 0x0F) | (s->inputToggle << 5));
        // The payload is cut to inputLength minus 2 bytes, which is 9 for the default length of
        // 11.
        std::memcpy(report.data() + 2, payload.constData(),
                    std::min<size_t>(static_cast<size_t>(payload.size()), s->info.inputLength - 2u));
    }
    // Called after the lock is released, because PostInputRaw takes the same non-recursive mutex.
    PostInputRaw(path, report);
}

void HidProbeSimulator::PostInputRaw(const QString& path, const QByteArray& report)
{
    std::lock_guard guard(m_lock);
    if (State* s = Find(path))
        for (auto* queue : s->inputQueues)
            queue->push_back(report);
    // Notifies even for an unknown path, which is harmless for waiters that recheck their
    // condition.
    m_changed.notify_all();
}

void HidProbeSimulator::SetDeaf(const QString& path, bool deaf)
{
    std::lock_guard guard(m_lock);
    if (State* s = Find(path))
        s->deaf = deaf;
}

void HidProbeSimulator::SetFailing(const QString& path, uint32_t code)
{
    std::lock_guard guard(m_lock);
    if (State* s = Find(path))
        s->failing = code;
    m_changed.notify_all();
}

void HidProbeSimulator::Unplug(const QString& path)
{
    std::lock_guard guard(m_lock);
    if (State* s = Find(path))
        s->unplugged = true;
    m_changed.notify_all();
}

int HidProbeSimulator::OpenHandles(const QString& path) const
{
    std::lock_guard guard(m_lock);
    const State* s = Find(path);
    return s ? static_cast<int>(s->inputQueues.size()) : 0;
}

int HidProbeSimulator::InputWaitsRunOut(const QString& path) const
{
    std::lock_guard guard(m_lock);
    const State* s = Find(path);
    return s ? s->inputWaitsRunOut : 0;
}

// Counts per handle, so one report posted while two handles are open counts twice.
int HidProbeSimulator::InputWaiting(const QString& path) const
{
    std::lock_guard guard(m_lock);
    const State* s = Find(path);
    int waiting = 0;
    if (s)
        for (const auto* queue : s->inputQueues)
            waiting += int(queue->size());
    return waiting;
}
