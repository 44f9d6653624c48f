#include "platform/gui/PrintServer.h"

#include <QFile>
#include <QUuid>

#include <cups/cups.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace Platform::PrintServer
{
namespace
{
using Clock = std::chrono::steady_clock;

// How often a wait of the client library looks whether it should go on.
constexpr double kPollSeconds = 0.1;
// Between two tries to remove a job from a server that did not answer.
constexpr auto kCancelRetry = std::chrono::milliseconds(500);
// The size of the pieces a printout is sent in: the cancel is asked between them.
constexpr qint64 kPieceBytes = 256 * 1024;
// A job option of the program's own that names the hand-over it was made for, so that a
// job the server made after the hand-over gave up waiting for it is found all the same.
// Printers' filters pass over options they do not know.
constexpr const char* kHandOverOption = "veskador-hand-over";

namespace Text
{
const char* const kNotRunning = "The print server cannot be reached: it is not running, or its address (%1) is "
                                "wrong.";
const char* const kNoAnswer = "The print server (%1) does not answer.";
const char* const kStalled = "The print server (%1) stopped answering while the printout was handed to it. "
                             "Nothing will be printed.";
const char* const kUnreadable = "The printout could not be read back: %1";
} // namespace Text

std::atomic<int> g_answerMs{Bounds{}.answerMs};
std::atomic<int> g_stallMs{Bounds{}.stallMs};

std::mutex& HookMutex()
{
    static std::mutex m;
    return m;
}
std::function<void()>& JobMadeHook()
{
    static std::function<void()> hook;
    return hook;
}
std::function<void()>& AskedHook()
{
    static std::function<void()> hook;
    return hook;
}
void CallHook(const std::function<void()>& slot)
{
    std::function<void()> hook;
    {
        const std::lock_guard lock(HookMutex());
        hook = slot;
    }
    if (hook)
        hook();
}

QString ServerName()
{
    return QString::fromUtf8(cupsServer());
}

// The waits of one connection: cut short when the caller gives up, or when nothing moved
// on for the bound.
class Wait
{
public:
    Wait(int boundMs, std::function<bool()> cancelled)
        : m_bound(std::chrono::milliseconds(boundMs)), m_cancelled(std::move(cancelled)), m_since(Clock::now())
    {
    }

    void MovedOn() { m_since = Clock::now(); }
    bool GivenUp()
    {
        if (!m_wasCancelled && m_cancelled && m_cancelled())
            m_wasCancelled = true;
        return m_wasCancelled;
    }
    bool TimedOut() const { return m_timedOut; }
    bool Cancelled() const { return m_wasCancelled; }

    // The client library's question whether a wait goes on.
    static int GoOn(http_t*, void* data)
    {
        auto* wait = static_cast<Wait*>(data);
        if (wait->GivenUp())
            return 0;
        if (Clock::now() - wait->m_since >= wait->m_bound)
        {
            wait->m_timedOut = true;
            return 0;
        }
        return 1;
    }

private:
    Clock::duration m_bound;
    std::function<bool()> m_cancelled;
    Clock::time_point m_since;
    bool m_timedOut = false;
    bool m_wasCancelled = false;
};

// Never a password asked on a terminal, which would wait for someone to type.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*)
{
    return nullptr;
}

// A connection of the calling thread to the server, its waits bounded by `wait`.
class Connection
{
public:
    explicit Connection(Wait& wait)
    {
        cupsSetPasswordCB2(NoPassword, nullptr);
        m_http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              int(g_answerMs.load()), nullptr);
        if (m_http)
            httpSetTimeout(m_http, kPollSeconds, &Wait::GoOn, &wait);
    }
    ~Connection()
    {
        if (m_http)
            httpClose(m_http);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    http_t* Get() const { return m_http; }

private:
    http_t* m_http = nullptr;
};

// Why the last request on a connection failed, as the user reads it; empty when the caller
// gave it up. `brokenText` is told when the connection itself failed: a server not there, or,
// once it has answered on this connection, one that broke off.
QString Reason(const Wait& wait, const char* timedOutText, const char* brokenText = Text::kNotRunning)
{
    if (wait.Cancelled())
        return {};
    if (wait.TimedOut())
        return QString::fromUtf8(timedOutText).arg(ServerName());
    const ipp_status_t status = cupsLastError();
    // The library's own failures to talk to the server come as the system's error text.
    if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL)
        return QString::fromUtf8(brokenText).arg(ServerName());
    return QString::fromUtf8(cupsLastErrorString());
}

bool Succeeded()
{
    return cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

QByteArray PrinterUri(const QByteArray& queue)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queue.constData());
    return QByteArray(uri);
}

// Whether the server answers at all: asked before anything is made on it.
bool Answers(http_t* http, const QByteArray& queue)
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(queue).constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-state");
    ipp_t* response = cupsDoRequest(http, request, "/");
    ippDelete(response);
    return response != nullptr;
}

// Asks the queue for a job on this connection only (the library's own job request first
// looks up the queue on a connection of its own, whose waits nothing bounds). The job's
// number; 0 when none was made or the answer did not come.
// The job made, or 0; `unanswered` tells whether the whole request reached the server and no
// answer came back (the server may make the job all the same).
int CreateJob(http_t* http, const QByteArray& queue, const QByteArray& title, std::vector<cups_option_t>& options,
              bool& unanswered)
{
    unanswered = false;
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(queue).constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.constData());
    for (const ipp_tag_t group : {IPP_TAG_OPERATION, IPP_TAG_JOB})
        cupsEncodeOptions2(request, int(options.size()), options.data(), group);
    // Sent and answered as the library's request does, with the tests' hook between.
    const QByteArray resource = "/printers/" + queue;
    ipp_t* response = nullptr;
    if (cupsSendRequest(http, request, resource.constData(), ippLength(request)) == HTTP_STATUS_CONTINUE)
    {
        ipp_state_t state = IPP_STATE_IDLE;
        while (state != IPP_STATE_DATA && state != IPP_STATE_ERROR)
            state = ippWrite(http, request);
        if (state == IPP_STATE_DATA)
        {
            CallHook(AskedHook());
            response = cupsGetResponse(http, resource.constData());
            unanswered = response == nullptr;
        }
    }
    ippDelete(request);
    ipp_attribute_t* id = response && Succeeded() ? ippFindAttribute(response, "job-id", IPP_TAG_INTEGER) : nullptr;
    const int job = id ? ippGetInteger(id, 0) : 0;
    ippDelete(response);
    return job;
}

bool Release(http_t* http, const QByteArray& queue, int job)
{
    ipp_t* request = ippNewRequest(IPP_OP_RELEASE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(queue).constData());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippDelete(cupsDoRequest(http, request, "/jobs/"));
    return Succeeded();
}

// The job of the queue made for a hand-over (by the name the hand-over gave it): 0 when
// there is none, nullopt when the server did not answer.
std::optional<int> FindJob(http_t* http, const QByteArray& queue, const QByteArray& handOver)
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(queue).constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
    static const char* const kWanted[] = {"job-id", kHandOverOption};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
    ipp_t* response = cupsDoRequest(http, request, "/");
    if (!response)
        return std::nullopt;
    int found = 0;
    int id = 0;
    bool ours = false;
    // The jobs come one after another, each ended by an attribute without a name.
    const auto jobEnds = [&]
    {
        if (ours && id > 0)
            found = id;
        id = 0;
        ours = false;
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response))
    {
        const char* name = ippGetName(a);
        if (!name)
            jobEnds();
        else if (ippGetGroupTag(a) == IPP_TAG_JOB && std::strcmp(name, "job-id") == 0)
            id = ippGetInteger(a, 0);
        else if (ippGetGroupTag(a) == IPP_TAG_JOB && std::strcmp(name, kHandOverOption) == 0)
            ours = handOver == ippGetString(a, 0, nullptr);
    }
    jobEnds();
    ippDelete(response);
    return found;
}

// A job to remove: by its number, or, when the server did not answer with the number before
// the hand-over gave up, by the name the hand-over gave it.
struct SLeftJob
{
    QByteArray queue;
    int job = 0;
    QByteArray handOver;
    // Lookups by name the server answered without the job.
    int looks = 0;
};
// A server answers requests on new connections only after it read what waited on its open
// ones, one round of its loop at a time: once it answered this many lookups without the job,
// the request it would have made the job from was not there.
constexpr int kLookupsForNone = 3;

// Jobs to remove from a server, tried on a thread of their own until the server answers.
class Canceller
{
public:
    static Canceller& Get()
    {
        // Never destroyed: its thread may still run as the program ends.
        static auto* canceller = new Canceller;
        return *canceller;
    }

    void Add(SLeftJob left)
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(left));
        m_pending.store(int(m_jobs.size()));
        if (m_running)
            return;
        m_running = true;
        std::thread([this] { Run(); }).detach();
    }
    int Pending() const { return m_pending.load(); }

private:
    void Run()
    {
        for (;;)
        {
            SLeftJob job;
            {
                const std::lock_guard lock(m_mutex);
                if (m_jobs.empty())
                {
                    m_running = false;
                    return;
                }
                job = m_jobs.front();
            }
            if (!Remove(job))
            {
                {
                    const std::lock_guard lock(m_mutex);
                    m_jobs.front().looks = job.looks;
                }
                std::this_thread::sleep_for(kCancelRetry);
                continue;
            }
            const std::lock_guard lock(m_mutex);
            m_jobs.pop_front();
            m_pending.store(int(m_jobs.size()));
        }
    }

    // True once the server answered, whatever it said (a job gone already is gone); for a
    // job looked up by name, once it was removed or the server showed it never made it.
    static bool Remove(SLeftJob& left)
    {
        Wait wait(g_answerMs.load(), {});
        const Connection connection(wait);
        if (!connection.Get())
            return false;
        int job = left.job;
        if (job <= 0)
        {
            const std::optional<int> found = FindJob(connection.Get(), left.queue, left.handOver);
            if (!found)
                return false;
            job = *found;
            if (job <= 0)
                return ++left.looks >= kLookupsForNone;
        }
        cupsCancelJob2(connection.Get(), left.queue.constData(), job, 1);
        const ipp_status_t status = cupsLastError();
        return !wait.TimedOut() && status != IPP_STATUS_ERROR_SERVICE_UNAVAILABLE &&
               status != IPP_STATUS_ERROR_INTERNAL;
    }

    std::mutex m_mutex;
    std::deque<SLeftJob> m_jobs;
    std::atomic<int> m_pending{0};
    bool m_running = false;
};
} // namespace

Bounds GetBounds()
{
    return {g_answerMs.load(), g_stallMs.load()};
}

void SetBounds(const Bounds& bounds)
{
    g_answerMs.store(bounds.answerMs);
    g_stallMs.store(bounds.stallMs);
}

Printers ListPrinters()
{
    Printers printers;
    Wait wait(g_answerMs.load(), {});
    const Connection connection(wait);
    if (!connection.Get())
    {
        printers.error = QString::fromUtf8(Text::kNotRunning).arg(ServerName());
        return printers;
    }
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(connection.Get(), &dests);
    if (wait.TimedOut() || (count == 0 && !Succeeded() && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND))
        printers.error = Reason(wait, Text::kNoAnswer);
    for (int i = 0; i < count && printers.error.isEmpty(); ++i)
    {
        // A queue's instances are its options kept by the user; the queue prints them all.
        if (dests[i].instance)
            continue;
        const QString name = QString::fromUtf8(dests[i].name);
        printers.names.append(name);
        if (dests[i].is_default)
            printers.defaultName = name;
    }
    cupsFreeDests(count, dests);
    return printers;
}

bool HandOver(const HandOverRequest& request, const std::function<bool()>& cancelled, QString* error)
{
    Wait wait(g_stallMs.load(), cancelled);
    const QByteArray queue = request.queue.toUtf8();
    const QByteArray handOver = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    int job = 0;
    // The job was asked for, and the server's answer not waited for.
    bool asked = false;
    const auto fail = [&](const QString& why)
    {
        // Held on the server: it never prints, and goes as soon as the server answers.
        if (job > 0)
            Canceller::Get().Add({queue, job, {}});
        else if (asked)
            Canceller::Get().Add({queue, 0, handOver});
        if (error)
            *error = why.isEmpty() ? QString() : request.queue + QStringLiteral("\n\n") + why;
        return false;
    };
    QFile file(request.file);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QString::fromUtf8(Text::kUnreadable).arg(file.errorString()));
    const Connection connection(wait);
    http_t* http = connection.Get();
    if (!http)
        return fail(QString::fromUtf8(Text::kNotRunning).arg(ServerName()));
    // A server that has stopped before the job is asked for never makes it, once it goes on.
    if (!Answers(http, queue) || wait.GivenUp())
        return fail(Reason(wait, Text::kStalled));
    wait.MovedOn();

    std::vector<cups_option_t> options;
    for (const auto& [name, value] : request.options)
        options.push_back({const_cast<char*>(name.constData()), const_cast<char*>(value.constData())});
    // Held until every page is there: a printout cut off never prints.
    options.push_back({const_cast<char*>("job-hold-until"), const_cast<char*>("indefinite")});
    options.push_back({const_cast<char*>(kHandOverOption), const_cast<char*>(handOver.constData())});
    const QByteArray title = request.title.toUtf8();
    bool unanswered = false;
    job = CreateJob(http, queue, title, options, unanswered);
    // A server that took the request and gave no answer (it stalled, the wait was given up,
    // or the connection broke) may make the job all the same, at once or once it goes on.
    asked = job <= 0 && (unanswered || wait.TimedOut() || wait.Cancelled());
    if (job <= 0 || wait.GivenUp())
        return fail(Reason(wait, Text::kStalled, Text::kStalled));
    wait.MovedOn();
    CallHook(JobMadeHook());

    if (cupsStartDocument(http, queue.constData(), job, title.constData(), CUPS_FORMAT_AUTO, 1) !=
        HTTP_STATUS_CONTINUE)
        return fail(Reason(wait, Text::kStalled, Text::kStalled));
    QByteArray piece;
    while (!file.atEnd())
    {
        if (wait.GivenUp())
            return fail({});
        piece = file.read(kPieceBytes);
        if (piece.isEmpty() && file.error() != QFileDevice::NoError)
            return fail(QString::fromUtf8(Text::kUnreadable).arg(file.errorString()));
        if (cupsWriteRequestData(http, piece.constData(), size_t(piece.size())) != HTTP_STATUS_CONTINUE)
            return fail(Reason(wait, Text::kStalled, Text::kStalled));
        wait.MovedOn();
    }
    if (cupsFinishDocument(http, queue.constData()) > IPP_STATUS_OK_EVENTS_COMPLETE || wait.GivenUp())
        return fail(Reason(wait, Text::kStalled, Text::kStalled));
    wait.MovedOn();
    if (!Release(http, queue, job))
        return fail(Reason(wait, Text::kStalled, Text::kStalled));
    return true;
}

int PendingCancels()
{
    return Canceller::Get().Pending();
}

void SetJobMadeHook(std::function<void()> hook)
{
    const std::lock_guard lock(HookMutex());
    JobMadeHook() = std::move(hook);
}

void SetJobAskedHook(std::function<void()> hook)
{
    const std::lock_guard lock(HookMutex());
    AskedHook() = std::move(hook);
}

} // namespace Platform::PrintServer
