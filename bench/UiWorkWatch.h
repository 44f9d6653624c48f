#pragma once
// The longest piece of work the UI thread did without getting to its events: the time
// between two moments it reached them (an event delivered to an object of the thread, or
// the event loop entered to look for more), in the thread's own processor time (its CPU
// clock) and in wall time. A job that cuts its work into slices shows each slice here; a
// paint or a step that cannot be cut shows whole. With VESK_BENCH_WORK_REPORT_MS=<ms>, each
// piece of more than that processor time is printed with the events that began and ended
// it, so that a run tells where the long pieces are. Given what tells that a job runs
// (SetJob), the longest piece that ended after the job was seen and was over again is kept
// apart: the work the window does right after the job (its last step's end included), which
// the job's own slices would hide. On a virtual machine that does not account stolen time
// (/proc/stat's steal stays 0), a processor the host takes away for a while counts as the
// thread's own: a piece of about 100 ms in which `perf record` of the thread finds next to
// no samples is such a stall, not the program's work. Made on the UI thread.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

class UiWorkWatch final : public QObject
{
public:
    UiWorkWatch()
    {
        m_reportNs = qEnvironmentVariableIntValue("VESK_BENCH_WORK_REPORT_MS") * 1000000LL;
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        {
            connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { Mark({}); });
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { Mark({}); });
        }
        QCoreApplication::instance()->installEventFilter(this);
        Mark({});
    }
    ~UiWorkWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    UiWorkWatch(const UiWorkWatch&) = delete;
    UiWorkWatch& operator=(const UiWorkWatch&) = delete;

    // The longest piece's processor time, and its wall time (milliseconds).
    double LongestCpuMs() const { return double(m_longestCpuNs) / 1e6; }
    double LongestWallMs() const { return double(m_longestWallNs) / 1e6; }
    const std::string& LongestBegan() const { return m_longestLabel; }

    // Answers whether the job runs; asked whenever the thread gets to its events.
    void SetJob(std::function<bool()> running) { m_jobRunning = std::move(running); }
    // The longest piece that ended after the job (0 when the job was not seen to end), in
    // processor and wall time (milliseconds), and what began it.
    double AfterJobCpuMs() const { return double(m_afterCpuNs) / 1e6; }
    double AfterJobWallMs() const { return double(m_afterWallNs) / 1e6; }
    const std::string& AfterJobBegan() const { return m_afterLabel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (QThread::currentThread() == thread())
            Mark(SBegan{int(event->type()), watched->metaObject()->className()});
        return false;
    }

private:
    // What began a piece: an event (its type and receiver's class) or the event loop.
    struct SBegan
    {
        int type = -1;
        const char* receiver = "the event loop";
    };

    static std::string Describe(const SBegan& began)
    {
        if (began.type < 0)
            return began.receiver;
        const QMetaEnum types = QEvent::staticMetaObject.enumerator(QEvent::staticMetaObject.indexOfEnumerator("Type"));
        const char* name = types.valueToKey(began.type);
        return (name ? std::string(name) : std::to_string(began.type)) + " to " + began.receiver;
    }

    static long long Now(clockid_t clock)
    {
        timespec t{};
        ::clock_gettime(clock, &t);
        return t.tv_sec * 1000000000LL + t.tv_nsec;
    }

    void Mark(SBegan began)
    {
        const long long cpu = Now(CLOCK_THREAD_CPUTIME_ID);
        const long long wall = Now(CLOCK_MONOTONIC);
        const bool running = m_jobRunning && m_jobRunning();
        m_jobSeen = m_jobSeen || running;
        if (m_lastCpu != 0)
        {
            const long long piece = cpu - m_lastCpu;
            if (m_jobSeen && !running && piece > m_afterCpuNs)
            {
                m_afterCpuNs = piece;
                m_afterWallNs = wall - m_lastWall;
                m_afterLabel = Describe(m_last);
            }
            if (piece > m_longestCpuNs)
            {
                m_longestCpuNs = piece;
                m_longestWallNs = wall - m_lastWall;
                m_longestLabel = Describe(m_last);
            }
            if (m_reportNs > 0 && piece > m_reportNs)
                std::fprintf(stderr, "ui work %.1f ms cpu, %.1f ms wall (monotonic %.6f to %.6f s), began with %s, "
                             "ended with %s\n",
                             double(piece) / 1e6, double(wall - m_lastWall) / 1e6, double(m_lastWall) / 1e9,
                             double(wall) / 1e9, Describe(m_last).c_str(), Describe(began).c_str());
        }
        m_lastCpu = Now(CLOCK_THREAD_CPUTIME_ID);
        m_lastWall = wall;
        m_last = began;
    }

    long long m_reportNs = 0;
    long long m_lastCpu = 0;
    long long m_lastWall = 0;
    SBegan m_last;
    long long m_longestCpuNs = 0;
    long long m_longestWallNs = 0;
    std::string m_longestLabel;
    std::function<bool()> m_jobRunning;
    bool m_jobSeen = false;
    long long m_afterCpuNs = 0;
    long long m_afterWallNs = 0;
    std::string m_afterLabel;
};
