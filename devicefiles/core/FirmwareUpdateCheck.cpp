/*
 * Runs a background check of the update server for application and operating system packages newer
 * than what a tester has installed, and hands the results to the main window through calls queued
 * on the application object. Start drops any earlier job and client, loads the failure counters
 * from the settings store, and copies what the worker needs into its lambda. It then starts a
 * CUpdateJob that connects, lists the .lod packages and compares the versions ParseLodVersion
 * reads from their names. The counters in SShared are shared with the worker under its mutex and
 * written back after every connection attempt that was not aborted.
 */
#include "devicefiles/core/FirmwareUpdateCheck.h"

#include "device/Contents.h"
#include "device/VmDevice.h"
#include "devicefiles/core/UpdateFtpClient.h"
#include "devicefiles/core/UpdateJob.h"
#include "devicefiles/core/VersionNoticeTarget.h"
#include "platform/core/SettingsStore.h"
#include "platform/core/StringTable.h"
#include "platform/gui/MessageBox.h"
#include "resources/StringIds.h"
#include "streamio/FileVersionInfo.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace
{
// Settings key used whenever the registry key is empty, both when reading and when writing the
// counters.
const QString kFallbackKey = QStringLiteral("AutoFwUpdate");

uint32_t LowWord(CVersion v)
{
    return uint32_t(v.GetPart(0)) | uint32_t(v.GetPart(1)) << 16;
}
uint32_t HighWord(CVersion v)
{
    return uint32_t(v.GetPart(2)) | uint32_t(v.GetPart(3)) << 16;
}

// On the UI thread.
void DeliverVersion(QObject* window, uint32_t message, CVersion version)
{
    // A destroyed window arrives as null through QPointer::data, and any object that is not a
    // VersionNoticeTarget also fails the cast, so both are ignored.
    auto* frame = dynamic_cast<VersionNoticeTarget*>(window);
    if (!frame)
        return;
    const uint32_t w = LowWord(version);
    const uint32_t l = HighWord(version);
    switch (message)
    {
    case WM_NEW_PROGRAM_VERSION:
        frame->OnNewProgramVersion(w, l);
        break;
    case WM_NEW_DEVICE_OS_VERSION:
        frame->OnNewDeviceOsVersion(w, l);
        break;
    case WM_NEW_DEVICE_APP_VERSION:
        frame->OnNewDeviceAppVersion(w, l);
        break;
    // Any other message number, including 0, is dropped.
    default:
        break;
    }
}

// Takes the key by value so an empty one can be replaced by the fallback; nothing is written when
// the key cannot be created.
void SaveCounters(QString key, int32_t count, int32_t limit)
{
    if (key.isEmpty())
        key = kFallbackKey;
    auto& store = Platform::SettingsStore::Instance();
    if (!store.CreateKey(key))
        return;
    store.Write(key, QString::fromLatin1(CFirmwareUpdateCheck::kFailCountValue), QString::number(count));
    store.Write(key, QString::fromLatin1(CFirmwareUpdateCheck::kFailCountMaxValue), QString::number(limit));
}

// The worker's own copy of one content entry, so it never reads the tester's contents after Start
// returns.
struct SEntry
{
    uint32_t kind = 0;
    CVersion installed;
};
} // namespace

struct CFirmwareUpdateCheck::SShared
{
    mutable std::mutex lock;
    int32_t failCount = 0;
    // Stays at 1 until LoadFailCounters replaces it with the stored or the default limit.
    int32_t failLimit = 1;
};

// Queued on the application object, so the delivery runs on that object's thread; the QPointer is
// read only there, so a window destroyed in the meantime is skipped.
void PostVersionMessage(const QPointer<QObject>& window, uint32_t message, CVersion version)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [window, message, version] { DeliverVersion(window.data(), message, version); },
        Qt::QueuedConnection);
}

CFirmwareUpdateCheck::CFirmwareUpdateCheck(QObject* notifyWindow, const QString& registryKey)
    : m_notifyWindow(notifyWindow), m_registryKey(registryKey), m_shared(std::make_shared<SShared>())
{
}

CFirmwareUpdateCheck::~CFirmwareUpdateCheck()
{
    Stop();
}

void CFirmwareUpdateCheck::Stop()
{
    if (m_job)
        m_job->Cancel();
}

bool CFirmwareUpdateCheck::WaitFinished(uint32_t timeoutMs) const
{
    // A wait longer than INT32_MAX milliseconds is clamped to fit the job's int parameter.
    return !m_job || m_job->WaitFinished(int(std::min<uint32_t>(timeoutMs, INT32_MAX)));
}

int32_t CFirmwareUpdateCheck::FailCount() const
{
    std::lock_guard lock(m_shared->lock);
    return m_shared->failCount;
}

int32_t CFirmwareUpdateCheck::FailLimit() const
{
    std::lock_guard lock(m_shared->lock);
    return m_shared->failLimit;
}

void CFirmwareUpdateCheck::LoadFailCounters()
{
    const QString key = m_registryKey.isEmpty() ? kFallbackKey : m_registryKey;
    const auto& store = Platform::SettingsStore::Instance();
    // With no stored key the counters keep their current values.
    if (!store.KeyExists(key))
        return;
    auto number = [&](const char* name) -> std::optional<int32_t>
    {
        const std::optional<QString> text = store.ReadString(key, QString::fromLatin1(name));
        // A missing value, a text over 100 characters or anything that does not parse as an
        // integer after trimming counts as absent.
        if (!text || text->size() > 100)
            return std::nullopt;
        bool ok = false;
        const int32_t value = text->trimmed().toInt(&ok);
        return ok ? std::optional<int32_t>(value) : std::nullopt;
    };
    const std::optional<int32_t> count = number(kFailCountValue);
    const std::optional<int32_t> limit = number(kFailCountMaxValue);
    std::lock_guard lock(m_shared->lock);
    // An absent count leaves the current one, but an absent limit falls back to kDefaultFailLimit.
    if (count)
        m_shared->failCount = *count;
    m_shared->failLimit = limit.value_or(kDefaultFailLimit);
}

void CFirmwareUpdateCheck::SaveFailCounters() const
{
    SaveCounters(m_registryKey, FailCount(), FailLimit());
}

std::optional<CFirmwareUpdateCheck::STester> CFirmwareUpdateCheck::AskTester(Device::CVmDevice& device)
{
    Device::SIdentity identity;
    // Both the identification and the version query have to succeed; the identity itself is not
    // kept.
    if (!device.Identify(identity))
        return std::nullopt;
    STester tester;
    if (!device.GetVersions(tester.contents))
        return std::nullopt;
    tester.deviceCode = device.GetDeviceCode();
    return tester;
}

bool CFirmwareUpdateCheck::Start(Device::CVmDevice* device, uint32_t appMessage, uint32_t osMessage)
{
    Stop();
    // The job is dropped before the client because the job's worker holds a reference to the
    // client.
    m_job.reset();
    m_client.reset();
    if (!device)
        return false;
    const std::optional<STester> tester = AskTester(*device);
    // A failed tester query leaves no job, so WaitFinished then returns true at once.
    return tester && Start(*tester, appMessage, osMessage);
}

bool CFirmwareUpdateCheck::Start(const STester& tester, uint32_t appMessage, uint32_t osMessage)
{
    Stop();
    m_job.reset();
    m_client.reset();
    const Device::CContents& contents = tester.contents;

    if (m_registryKey.isEmpty())
    {
        CFileVersionInfo version;
        version.ReadFromModule();
        // An empty key is replaced here, so the counters and RegistryKey use the product's
        // settings path from now on.
        m_registryKey = QStringLiteral("Software\\Velmor\\%1\\Settings").arg(version.GetProductName());
    }
    LoadFailCounters();
    // Eight lowercase hex digits with zero padding: device code 0x1A2B becomes 00001a2b, which
    // names the server folder.
    m_deviceId = QStringLiteral("%1").arg(uint32_t(tester.deviceCode), 8, 16, QLatin1Char('0'));

    std::vector<SEntry> entries;
    for (const Device::SContentEntry& e : contents.m_entries)
        entries.push_back({e.kind, e.version});

    m_client = std::make_unique<CUpdateFtpClient>();
    m_client->SetShowErrors(false);
    m_job = std::make_unique<CUpdateJob>();
    CUpdateFtpClient& ftp = *m_client;
    const std::shared_ptr<SShared> shared = m_shared;
    const QPointer<QObject> window = m_notifyWindow;
    // Records whether a window was given at all, so the reminder can tell a window that is gone
    // from one that was never set.
    const bool hasWindow = window != nullptr;
    // The worker captures everything by value except the client, which stays alive in m_client
    // until the job has been reset.
    return m_job->Start(
        ftp, window.data(),
        [&ftp, shared, window, hasWindow, entries = std::move(entries), deviceId = m_deviceId,
         key = m_registryKey, typeName = contents.m_identity.typeName, appMessage,
         osMessage](const CUpdateJob::Post& post) -> CUpdateJob::Report
        {
            auto deliver = [post, window](uint32_t message, CVersion version)
            { post([window, message, version] { DeliverVersion(window.data(), message, version); }); };
            // Connects to the folder named by the device id; null means no connection.
            Platform::FtpConnection* connection = ftp.ConnectUpdateFolder(deviceId);
            if (!connection)
            {
                // Our own stop is no failure of the server.
                if (ftp.Aborted())
                    return nullptr;
                bool remind = false;
                int32_t count = 0;
                int32_t limit = 0;
                {
                    std::lock_guard lock(shared->lock);
                    ++shared->failCount;
                    if (shared->failCount > shared->failLimit)
                    {
                        // When the count passes the limit, the limit becomes 10 if the count is at
                        // most 10, otherwise half the old limit, and the count restarts. From the
                        // default limit of 100, the 101st failure reminds and sets 50, and 51
                        // further failures set 25.
                        shared->failLimit = shared->failCount <= 10 ? 10 : shared->failLimit / 2;
                        shared->failCount = 0;
                        remind = true;
                    }
                    // Copied under the lock so the settings write below runs without holding it.
                    count = shared->failCount;
                    limit = shared->failLimit;
                }
                SaveCounters(key, count, limit);
                if (remind)
                {
                    // Posted, so that the worker never waits for the UI thread (which may
                    // be waiting for the worker). It is shown even when the check has been
                    // stopped meanwhile, but not once the window is gone.
                    const QString text = Platform::LoadString(StringId::IDS_FIRMWARE_CHECK_REMINDER)
                                             .replace(QStringLiteral("%s"), typeName);
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [window, hasWindow, text]
                        {
                            // Shown when no window was given or the given one still exists.
                            if (!hasWindow || window)
                                Platform::ShowMessageBox(text, Platform::MB_OK | Platform::MB_ICONINFORMATION);
                        },
                        Qt::QueuedConnection);
                }
                return nullptr;
            }
            {
                std::lock_guard lock(shared->lock);
                // A successful connection ends the series of failures, both in memory and in the
                // settings store.
                shared->failCount = 0;
                shared->failLimit = kDefaultFailLimit;
            }
            SaveCounters(key, 0, kDefaultFailLimit);
            CVersion newestApp;
            CVersion newestOs;
            for (const SEntry& entry : entries)
            {
                // Only application (kind 1) and operating system (kind 2) entries are checked, and
                // the folder is listed again for each such entry.
                if (entry.kind != 1 && entry.kind != 2)
                    continue;
                std::vector<Platform::FtpEntry> files;
                // A failed listing skips this entry and does not count as a connection failure.
                if (connection->List(QStringLiteral("*.lod"), files) != 0)
                    continue;
                for (const Platform::FtpEntry& file : files)
                {
                    const CVersion v = ParseLodVersion(file.name, entry.kind);
                    // The last newer one in the server's order is offered.
                    if (v.GetValue() != 0 && v.GetValue() > entry.installed.GetValue())
                        (entry.kind == 1 ? newestApp : newestOs) = v;
                }
            }
            // A stop during the listing delivers nothing.
            if (ftp.Aborted())
                return nullptr;
            // An osMessage of 0 skips the operating system notice; the application notice is
            // always delivered, with a default version when nothing newer was found.
            if (osMessage != 0)
                deliver(osMessage, newestOs);
            deliver(appMessage, newestApp);
            ftp.Close();
            return nullptr;
        });
}

CVersion CFirmwareUpdateCheck::ParseLodVersion(const QString& name, uint32_t kind)
{
    // Only the suffix lod in lower case is accepted; the dot before it is not checked.
    if (name.size() <= 3 || !name.endsWith(QLatin1String("lod"), Qt::CaseSensitive))
        return CVersion();
    // The first -V in the name marks where the version starts.
    const qsizetype marker = name.indexOf(QLatin1String("-V"), 0, Qt::CaseSensitive);
    if (marker < 0)
        return CVersion();
    QString rest = name.mid(marker + 2);
    QString versionText;
    QString tag;
    // Splits the rest at each dot or underscore: tokens of digits only build the version, and the
    // first other token becomes the tag. For Pack-V1.2.3_FW.lod, the tokens 1, 2 and 3 give 1.2.3.
    // and FW is the tag; for X-V2.5.lod, the trailing lod has no separator after it, so the tag
    // stays empty.
    for (;;)
    {
        qsizetype sep = -1;
        for (qsizetype i = 0; i < rest.size(); ++i)
            if (rest[i] == QLatin1Char('.') || rest[i] == QLatin1Char('_'))
            {
                sep = i;
                break;
            }
        if (sep < 0)
            break;
        const QString token = rest.left(sep);
        bool digits = true;
        for (QChar c : token)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digits)
        {
            tag = token;
            break;
        }
        versionText += token + QLatin1Char('.');
        rest = rest.mid(sep + 1);
    }
    const bool fits = tag.isEmpty() ||
                      (kind == 1 && (tag == QLatin1String("FW") || tag == QLatin1String("APP"))) ||
                      (kind == 2 && tag == QLatin1String("OS"));
    if (!fits)
        return CVersion();
    while (versionText.endsWith(QLatin1Char('.')))
        versionText.chop(1);
    // Fewer than four parts count the missing ones as 0.
    const qsizetype parts = versionText.isEmpty() ? 0 : versionText.count(QLatin1Char('.')) + 1;
    for (qsizetype i = parts; i < 4 && parts > 0; ++i)
        versionText += QStringLiteral(".0");
    return CVersion(QStringView(versionText));
}
