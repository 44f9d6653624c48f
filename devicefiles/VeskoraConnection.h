#pragma once
#include "device/DeviceTypes.h"
#include "device/LateOutcome.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "devicefiles/DeviceRelease.h"
#include "platform/core/CancelToken.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CFirmwareUpdateCheck;
class CKeepAliveWorker;
class QWidget;

namespace Device
{
class CVmDevice;
}
namespace StreamIO
{
class CIoStream;
}

// The program's one link to a portable tester (Veskora 3), held between commands. A
// command that needs the tester calls Connect first: a held tester that still answers is
// used again, otherwise the connection wizard finds one. The first connection after a
// disconnect starts the firmware update check.
//
// Threads: the device is used only under the device lock, which the operations below take
// for each request. The file commands and the alive check are called on the worker of a
// transfer (TesterTransfer.h), which the device serves with the transfer's cancel for as
// long as it holds the lock (TransferCancel.h); the periodic keep-alive (OnKeepAliveTimer)
// talks to the tester from a worker thread of its own; so a tester that has gone silent
// never freezes the window; nor does the end-of-connection request of Disconnect, which
// runs on a thread of its own. Connect, Disconnect and the rest are called on the UI thread.
// The device is taken and dropped under the lock, on the UI thread, except that the alive
// check drops a device that refuses it. A keep-alive that fails tells the user that the
// tester was lost, unless a transfer began meanwhile (its own outcome is what the user
// learns), and the tester stays held: one that answers again (a late answer, a tester
// that was busy) is used again, and the next command's alive check lets go of one that
// does not. The user is told once per silence, one message at a time: while another
// window is open (a message or a question, a dialog, a wizard; IsModalWindowOpen) the
// report waits (looked at again on the timer's ticks) and is shown once the user is back
// at the main window or a window of the tester's files, and a silence that a transfer has
// already met, and told of, is not told again; an answer ends the silence. No report opens
// from the timer's tick itself (a box there would hold the timer): each is shown from a
// call of its own. The keep-alive goes on whatever is open, the report that waits and its
// box included: once the tester answers one, the box closes by itself and a report that
// waited is dropped, so a tester that was only busy or stopped a while leaves nothing on
// the screen.
class CVeskoraConnection
{
public:
    static CVeskoraConnection& Instance();

    CVeskoraConnection(const CVeskoraConnection&) = delete;
    CVeskoraConnection& operator=(const CVeskoraConnection&) = delete;

    // True when a device is held on return. A held device is asked whether it still
    // answers off the UI thread (a window over parent shows when that takes long, and a
    // cancel there ends the command: false, the device stays held); one that does not is
    // dropped without being told, and the wizard finds a tester.
    bool Connect(QWidget* parent = nullptr);
    // True when a device is held and answers its identify request; a device that
    // refuses is dropped here, one whose link fails stays held for Connect to drop, and so
    // does one whose check was cancelled (even when the check runs after its Cancel).
    bool IsDeviceAlive();
    // Asks the held device to keep its remote connection open for 30 s; the caller waits.
    bool KeepAlive();
    // The main window's timer tick: the same request on the worker thread, unless one is
    // still under way, a transfer is, a request let go after its Cancel still uses the
    // tester (the tick never waits for it), or no device is held. A failure tells the user (once
    // per silence), unless a transfer began meanwhile: that transfer's outcome counts. The
    // tester stays held either way. Reports that wait for a window to close are looked at
    // again from here (in a call of their own).
    void OnKeepAliveTimer();
    // A keep-alive request of the timer is under way.
    bool IsKeepAliveRunning() const;
    // Stops the firmware check and the keep-alive worker and lets the device go: its
    // end-of-connection request runs on a thread of its own, which then deletes the
    // device, so a silent tester never holds up the window; one that still owes the late
    // answer of a request is kept until it comes (and what it did is told) or a while has
    // passed. Nothing is held afterwards.
    void Disconnect();
    // Waits a short while for the end-of-connection request of a device that Disconnect
    // let go, then cuts it short: the tester's link is closed on return. For whatever
    // needs the port next (a new connection, the upgrade tool) and for the window's close.
    void FinishDisconnect();
    // The same for a tester that is known to be gone: it is not told, as it cannot answer.
    void DropLostDevice();
    // Where the firmware check posts the newest versions, and with which messages; the
    // window also owns the message that tells of a lost tester.
    void SetNotifyTarget(QObject* window, uint32_t appVersionMessage, uint32_t osVersionMessage);
    // The held device, or null. Use it through the operations below; the raw device is
    // for reading its description only.
    Device::CVmDevice* GetDevice() const { return m_device.get(); }
    // The held device's login has super-user rights (false without a device).
    bool HasSuperUserRights() const;
    // The running firmware check of this connection, or null.
    CFirmwareUpdateCheck* FirmwareCheck() const { return m_firmwareCheck.get(); }

    // The file commands of the held tester, each under the device lock. False without a
    // device or when the request fails (a link failure included).
    // quiet: a failure is not told to the user (a listing after a command that told its
    // own failure), so a silence it meets is still the keep-alive's to tell.
    bool ListDirectory(uint32_t kindMask, QString& listing, bool quiet = false);
    bool DownloadFile(StreamIO::CIoStream* destination, const QString& devicePath);
    bool UploadFile(const QString& devicePath, StreamIO::CIoStream* source);
    bool MoveItem(const QString& oldPath, const QString& newPath);
    bool DeleteItem(const QString& devicePath);
    bool CreateFolder(const QString& devicePath);

    // A SAVE of these bytes that the user's Cancel does not stop: once its line went out
    // the tester may carry it out whatever the program does, so this request runs to its
    // end, the transfer that runs it lets it go after a Cancel, and its caller can still
    // tell what the tester did. Disconnect and DropLostDevice cut it short. True when the
    // tester stored the file. status (when given) receives how the request ended.
    bool UploadToTheEnd(const QString& devicePath, const QByteArray& bytes,
                        std::optional<Device::NLinkStatus>* status = nullptr);

    // What the held tester did after the program stopped waiting for it (a SAVE stored, a
    // DELF or MOVF done; Device::CVmDevice::TakeLateOutcomes), on the UI thread as the
    // device reads the late answers. A claim of a SAVE's path takes its outcome first, and
    // its owner tells it (a restore: "restored"); the watchers (the windows that show the
    // tester's files) learn of each other outcome, and the user is told of them in one
    // box, one line each, once no other window is open and no transfer runs: all but those of
    // requests the user cancelled, which were told nothing (the windows' lists show what
    // the tester did). A claim ends with its outcome or with the device. A tester let go
    // (Disconnect, DropLostDevice, an alive check that failed) still has what it did told,
    // once, whenever its late answer is read (before the drop, or by its end-of-connection
    // request), and what waited to be told stays: it claims nothing then, and the
    // watchers, which show the tester held now, do not learn of it.
    using LateWatcher = std::function<void(const std::vector<Device::SLateOutcome>&)>;
    int AddLateWatcher(LateWatcher watcher);
    void RemoveLateWatcher(int id);
    int ClaimLateSave(const QString& devicePath, std::function<void()> stored);
    // True when the held tester's late answer for a request of this path (as the request
    // gave it) has come and was not told yet: it is not told then, as the caller that was
    // about to tell a failure tells what the tester did instead.
    bool TakeUntold(const QString& devicePath);
    void DropClaim(int id);

    // What a request of a batch of files (RunInBatch) leaves for the batch to do.
    enum class NOutcome
    {
        done,   // the request succeeded
        failed, // this request failed; the tester answers, the batch goes on
        lost    // the tester no longer answers and cannot be reached again (or the
                // transfer was cancelled): the batch ends
    };
    // A request of a batch of files, on a transfer's worker: call on the device under the
    // device lock. When it fails, a refusal or a reply later than its time-out fails this
    // request alone as long as the tester answers again; a link that was lost is opened
    // again and, once the tester answers, the request is sent once more (reset first
    // empties what the first try wrote). A tester that stands still over a read (changes
    // empty) is waited for as long as it keeps its remote connection (30 s), one revive
    // after another, so that a batch goes on once it is back; a Cancel ends the wait.
    // changes: the tester's path the request changes (a file it stores), if any.
    NOutcome RunInBatch(const std::function<bool(Device::CVmDevice&)>& call, const std::function<void()>& reset,
                        const QString& changes = QString());
    // How long a read of a batch waits, revive after revive, for a tester that stands still
    // (30 s unless set): a seam for tests of what follows such a wait rather than of its
    // length. Set before the transfer begins.
    void SetStandStillWaitMs(uint32_t ms) { m_standStillWaitMs = ms; }
    uint32_t StandStillWaitMs() const { return m_standStillWaitMs; }

private:
    CVeskoraConnection();
    ~CVeskoraConnection();

    // Takes a device, or none, in place of the held one; the old one is given back.
    std::unique_ptr<Device::CVmDevice> Exchange(std::unique_ptr<Device::CVmDevice> device);
    void StopKeepAlive();
    // transfers: CTesterTransfer::BegunCount when the request went out.
    void OnKeepAliveDone(uint64_t generation, uint64_t transfers, bool ok);
    // Tells the user that the tester was lost once no other window is open; until then the
    // report waits. Dropped when it no longer holds: the tester went or was replaced, a
    // transfer began since, which tells its own outcome, or the silence was told already.
    void ReportLost();
    // The late outcomes the device of that generation read, on the UI thread.
    void OnLateOutcomes(uint64_t generation, std::vector<Device::SLateOutcome> outcomes);
    // Tells the late outcomes not told yet, unless another window is open or a transfer
    // runs (then looked at again shortly).
    void TellLate();
    // Tells what waits (TellLate, ReportLost) from a call of its own, after delayMs: never
    // from the keep-alive's tick, which a box would hold up.
    void PostReports(int delayMs);
    bool m_reportsPosted = false;
    // After a request of a transfer on the held device, under the device lock: notes
    // whether the tester answered it.
    void NoteAnswer(bool ok);
    // changes: the tester's path the request changes (see m_cancelledPaths).
    // quiet: see ListDirectory.
    template <typename Call> bool WithDevice(Call call, const QString& changes = QString(), bool quiet = false);
    // After a request that changes the tester's path, under the device lock: one the
    // user cancelled is remembered, so that its late outcome is shown but not told.
    void NoteCancelled(const QString& changes);
    // Before a request that changes the tester's path: an earlier cancelled request's mark
    // of the path goes.
    void ForgetCancelled(const QString& changes);

    // Fires the token of the requests that a Cancel does not stop (UploadToTheEnd), and
    // gives later ones a fresh token: the device is about to go.
    void CutRequestsToTheEnd();

    // Held around every use of m_device and every change of m_device and m_generation.
    std::mutex m_deviceLock;
    // The token of the requests that run to their end (UploadToTheEnd), under its own lock:
    // it is fired before the device lock is taken to let the device go.
    std::mutex m_toTheEndLock;
    Platform::CancelToken m_toTheEnd = Platform::CancelToken::Create();
    std::unique_ptr<Device::CVmDevice> m_device;
    // Counts the devices taken and dropped, so that a late keep-alive answer about an
    // earlier device is not taken for one about the device held now.
    uint64_t m_generation = 0;
    // The tester's present silence was told: the last request of a transfer on the held
    // device got no answer (a time-out or a link that went) and the transfer tells its
    // user that it failed, or the keep-alive's "connection lost" was shown; any answer
    // clears it. Under the device lock.
    bool m_silenceTold = false;
    std::atomic<uint32_t> m_standStillWaitMs;
    // A failed keep-alive whose report waits (UI thread).
    struct SLostReport
    {
        uint64_t generation;
        uint64_t transfers;
    };
    std::optional<SLostReport> m_lostReport;
    // The box that tells of a silence is open (UI thread): a keep-alive that the tester
    // answers closes it.
    bool m_lostBoxOpen = false;
    struct SLateClaim
    {
        int id;
        QString path;
        std::function<void()> stored;
    };
    std::vector<std::pair<int, LateWatcher>> m_lateWatchers;
    std::vector<SLateClaim> m_lateClaims;
    int m_lastLateId = 0;
    // The paths of cancelled requests whose late outcomes are not told (any thread).
    std::mutex m_cancelledLock;
    QStringList m_cancelledPaths;
    // Late outcomes not told yet, with their lines (UI thread).
    struct SUntold
    {
        QString path;
        QString line;
        // The device (m_generation) whose late answer it tells.
        uint64_t generation;
    };
    std::vector<SUntold> m_lateLines;
    std::unique_ptr<CFirmwareUpdateCheck> m_firmwareCheck;
    std::unique_ptr<CKeepAliveWorker> m_keepAlive;
    // The end-of-connection request of the device Disconnect let go.
    CDeviceRelease m_release;
    // Receives the keep-alive answers and the late outcomes on the UI thread; lives as
    // long as the connection (Context creates it).
    std::unique_ptr<QObject> m_context;
    QObject* Context();
    // Where a device's late outcomes are posted, shared with the devices' listeners: a
    // device let go may read a late answer after the connection went (context null).
    struct SLatePost
    {
        std::mutex lock;
        QObject* context = nullptr;
    };
    std::shared_ptr<SLatePost> m_latePost = std::make_shared<SLatePost>();
    QPointer<QObject> m_notifyWindow;
    uint32_t m_appVersionMessage = 0;
    uint32_t m_osVersionMessage = 0;
};

// Shared by both testers' connections.
namespace TesterConnection
{
// The identify request of a held device: false without a device or when it refuses
// (the device is then told to end its remote connection and deleted); a link failure
// gives false and leaves the device held.
bool IsDeviceAlive(std::unique_ptr<Device::CVmDevice>& device);
// The end-of-connection request (its result does not matter), then the device goes.
void DropDevice(std::unique_ptr<Device::CVmDevice>& device);
// Runs the connection wizard (interface and result pages, login accepted required) for
// the device type, with its settings from the product key + subKey, else from the
// read-only fallback key; the settings are saved under the product key's subkey however
// the wizard ends. The found device after Finish, else null.
std::unique_ptr<Device::CVmDevice> RunWizard(const QString& subKey, const QString& fallbackKey,
                                             uint32_t deviceType);
} // namespace TesterConnection
