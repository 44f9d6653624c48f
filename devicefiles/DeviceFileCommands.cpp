#include "devicefiles/DeviceFileCommands.h"

#include "controls/ProgressWnd.h"
#include "device/DeviceText.h"
#include "device/DeviceTypes.h"
#include "devicefiles/FileListText.h"
#include "devicefiles/FileManagerKinds.h"
#include "devicefiles/TesterTransfer.h"
#include "devicefiles/TransferCancel.h"
#include "devicefiles/Vesk3FileManager.h"
#include "devicefiles/VeskoraConnection.h"
#include "devicefiles/core/DeviceFileTransfer.h"
#include "devicefiles/core/Vesk3Parser.h"
#include "document/SettingsFolders.h"
#include "platform/core/StringTable.h"
#include "platform/gui/FileDialog.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/WaitCursor.h"
#include "resources/StringIds.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <optional>

using Platform::LoadString;

namespace
{
const QString kRestoredProfilesPath = QStringLiteral("\\Persistent Storage\\newProfiles.bin");
// A restore whose answer did not come in time waits this long for the tester's late
// answer (the longest stop of a busy tester, with room) before it is told as failed.
constexpr int kLateRestoreWaitMs = 25000;
constexpr int kLatePollMs = 100;
constexpr int kTellRestoredRetryMs = 100;

QString Filter(uint32_t nameId, const QString& pattern)
{
    return LoadString(nameId) + QStringLiteral(" (") + pattern + QStringLiteral(")|") + pattern + u'|' +
           LoadString(StringId::IDS_ALL_FILES) + QStringLiteral(" (*.*)|*.*||");
}

// The file dialog of a command; the chosen file's folder is remembered in the setting.
std::optional<QString> ChooseFile(QWidget* parent, bool save, uint32_t nameId, uint32_t filterId,
                                  const QString& extension, const QString& setting)
{
    Platform::FileDialogRequest request;
    request.save = save;
    request.fileName = LoadString(nameId);
    request.defaultExtension = extension;
    request.filter = Filter(filterId, QStringLiteral("*.") + extension);
    request.flags = Platform::OFN_HIDEREADONLY | (save ? uint32_t(Platform::OFN_OVERWRITEPROMPT) : 0u);
    Settings::Registry().ReadString(setting, request.initialFolder);
    std::optional<QString> chosen = Platform::ShowFileDialog(parent, request);
    if (chosen)
        Settings::Registry().WriteString(setting, QFileInfo(*chosen).path() + u'/');
    return chosen;
}
// The tester stored the profiles file: it restarts with the new profiles, so the
// connection is over, and a tester that is restarting cannot be told. Told once no transfer
// runs (a late answer may come while another command uses the tester).
void TellRestored(QPointer<QWidget> parent, CVeskoraConnection& connection)
{
    if (CTesterTransfer::IsUnderWay())
    {
        QTimer::singleShot(kTellRestoredRetryMs, QCoreApplication::instance(),
                           [parent, &connection] { TellRestored(parent, connection); });
        return;
    }
    // The tester answered after all: a box that tells of its silence no longer holds (and
    // no keep-alive of the tester let go would close it).
    Platform::CloseMessageBox(LoadString(StringId::IDS_CONNECTION_LOST));
    connection.DropLostDevice();
    for (const uint32_t textId : {StringId::IDS_RESTORE_DONE, StringId::IDS_RESTORE_REBOOTED})
        Platform::ShowMessageBox(parent, LoadString(textId), QString(),
                                 Platform::MB_OK | Platform::MB_ICONINFORMATION);
}
} // namespace

CDeviceFileCommands::CDeviceFileCommands(QWidget* parent, CVeskoraConnection& connection)
    : m_parent(parent), m_connection(connection)
{
}

void CDeviceFileCommands::Message(unsigned textId, unsigned icon, const QString& detail)
{
    QString text = LoadString(textId);
    if (!detail.isEmpty())
        text += QStringLiteral("\n\n") + detail;
    Platform::ShowMessageBox(m_parent, text, QString(), Platform::MB_OK | icon);
}

CDeviceFileCommands::NListed CDeviceFileCommands::ListFiles(uint32_t kind, QString& listing)
{
    // The wizard may run here: the wait cursor follows it. Without a tester afterwards the
    // user cancelled: the wizard, the login, or the wait for the tester's versions (a
    // search that found nothing was told in the wizard).
    if (!m_connection.Connect(m_parent))
        return NListed::cancelled;
    Platform::WaitCursor wait;
    auto listed = std::make_shared<QString>();
    CTesterTransfer transfer(m_parent, nullptr);
    const bool ok = transfer.Run(
        [connection = &m_connection, listed, kind]
        {
            // The tester keeps its remote connection open through the transfers that follow.
            connection->KeepAlive();
            return connection->ListDirectory(kind, *listed);
        });
    if (transfer.Cancelled())
        return NListed::cancelled;
    listing = *listed;
    return ok ? NListed::listed : NListed::failed;
}

void CDeviceFileCommands::OnConversionsManager()
{
    CVesk3FileManager::Run(m_parent, FileManagerKinds::Conversions(), m_connection);
}

void CDeviceFileCommands::OnHelpFilesManager()
{
    CVesk3FileManager::Run(m_parent, FileManagerKinds::HelpFiles(), m_connection);
}

void CDeviceFileCommands::OnLanguageManager()
{
    CVesk3FileManager::Run(m_parent, FileManagerKinds::Languages(), m_connection);
}

void CDeviceFileCommands::OnDownloadLogFiles()
{
    const std::optional<QString> file =
        ChooseFile(m_parent, true, StringId::IDS_LOG_DEFAULT_NAME, StringId::IDS_LOG_FILTER,
                   QStringLiteral("log"), Settings::kLogFilesPath);
    if (!file)
        return;
    QStringList paths;
    {
        QString listing;
        // Without the listing there is nothing to collect: that is a failure, not an empty
        // collection.
        const NListed listed = ListFiles(Device::fileLog, listing);
        if (listed == NListed::cancelled)
            return;
        if (listed == NListed::failed)
        {
            Message(StringId::IDS_LOG_FAILED, Platform::MB_ICONSTOP);
            return;
        }
        paths = CVesk3Parser(listing, Device::fileLog).GetAllPaths();
    }
    const qsizetype files =
        std::count_if(paths.begin(), paths.end(), [](const QString& p) { return !p.endsWith(u'\\'); });
    DeviceFileTransfer::SLogCollection collected;
    QString writeError;
    bool cancelled = false;
    {
        CProgressWnd progress(m_parent, LoadString(StringId::IDS_LOG_DOWNLOADING),
                              LoadString(StringId::IDS_CANCEL), true);
        progress.SetText(LoadString(StringId::IDS_LOG_DOWNLOADING));
        progress.SetRange(0, int(files), 1);
        CTesterTransfer transfer(m_parent, &progress);
        collected = DeviceFileTransfer::CollectLogFiles(
            transfer.Downloads(m_connection), paths, *file,
            [&progress](int kept, const QString&)
            {
                // What arrived, not what is on its way.
                progress.SetPos(kept);
                progress.PumpMessages(true);
                return !progress.Cancelled();
            },
            &writeError, transfer.Writes());
        // Between two files, during one or while the collection was written (it then lands
        // whole or not at all): either way the user ended it.
        cancelled = transfer.Cancelled() || progress.Cancelled();
    }
    TellLogCollection(collected, *file, writeError, cancelled);
}

void CDeviceFileCommands::TellLogCollection(const DeviceFileTransfer::SLogCollection& collected,
                                            const QString& file, const QString& writeError, bool cancelled)
{
    if (collected.complete)
    {
        Message(StringId::IDS_LOG_DONE, Platform::MB_ICONINFORMATION);
        return;
    }
    if (collected.keptIn.isEmpty())
    {
        // Cancelled before any file arrived: nothing was written, nothing went wrong. A
        // file that arrived but could not be written is a failure all the same.
        if (!cancelled || !writeError.isEmpty())
            Message(StringId::IDS_LOG_FAILED, Platform::MB_ICONSTOP, writeError);
        return;
    }
    // What arrived is kept: the user learns where, and whether the earlier file stayed.
    const QString count = QString::number(collected.kept);
    const QString native = QDir::toNativeSeparators(file);
    const QString keptIn = QDir::toNativeSeparators(collected.keptIn);
    const bool inPlace = collected.keptIn == file;
    if (cancelled)
    {
        const QString text =
            inPlace ? Device::DeviceText(StringId::IDS_LOG_CANCELLED_KEPT, {count, native})
                    : Device::DeviceText(StringId::IDS_LOG_CANCELLED_BESIDE, {native, count, keptIn});
        Platform::ShowMessageBox(m_parent, text, QString(), Platform::MB_OK | Platform::MB_ICONINFORMATION);
        return;
    }
    const QString text = inPlace
                             ? Device::DeviceText(StringId::IDS_LOG_PARTIAL_KEPT, {count, native})
                             : Device::DeviceText(StringId::IDS_LOG_PARTIAL_BESIDE, {native, count, keptIn});
    Platform::ShowMessageBox(m_parent, text, QString(), Platform::MB_OK | Platform::MB_ICONWARNING);
}

void CDeviceFileCommands::OnBackupProfiles()
{
    const std::optional<QString> file =
        ChooseFile(m_parent, true, StringId::IDS_PROFILES_DEFAULT_NAME, StringId::IDS_PROFILES_FILTER,
                   QStringLiteral("pf3"), Settings::kProfilesPath);
    if (!file)
        return;
    QString listing;
    const NListed listed = ListFiles(Device::fileProfiles, listing);
    if (listed == NListed::cancelled)
        return;
    bool done = false;
    QString writeError;
    if (listed == NListed::listed)
    {
        Platform::WaitCursor wait;
        // One profiles file, one backup: the backup is replaced only once it arrived.
        const QString profiles =
            DeviceFileTransfer::FindProfilesFile(CVesk3Parser(listing, Device::fileProfiles).GetAllPaths());
        CTesterTransfer transfer(m_parent, nullptr);
        done = !profiles.isEmpty() &&
               DeviceFileTransfer::DownloadToLocalFile(transfer.Downloads(m_connection), profiles, *file,
                                                       &writeError, transfer.Writes());
        // The backup file was left as it was, or, when the write was under way, replaced whole.
        if (transfer.Cancelled())
            return;
    }
    if (done)
        Message(StringId::IDS_BACKUP_DONE, Platform::MB_ICONINFORMATION);
    else
        Message(StringId::IDS_BACKUP_FAILED, Platform::MB_ICONSTOP, writeError);
}

void CDeviceFileCommands::OnRestoreProfiles()
{
    // Whether the login may restore at all is known before any file is chosen. Without a
    // tester the user cancelled (see ListFiles).
    if (!m_connection.Connect(m_parent))
        return;
    {
        Platform::WaitCursor wait;
        CTesterTransfer transfer(m_parent, nullptr);
        transfer.Run(
            [connection = &m_connection]
            {
                connection->KeepAlive();
                return true;
            });
        if (transfer.Cancelled())
            return;
        if (!m_connection.HasSuperUserRights())
        {
            Message(StringId::IDS_RESTORE_NO_RIGHTS, Platform::MB_ICONSTOP);
            return;
        }
    }
    const std::optional<QString> file =
        ChooseFile(m_parent, false, StringId::IDS_PROFILES_DEFAULT_NAME, StringId::IDS_PROFILES_FILTER,
                   QStringLiteral("pf3"), Settings::kProfilesPath);
    if (!file)
        return;
    QByteArray bytes;
    if (!DeviceFileTransfer::ReadUploadFile(*file, bytes))
    {
        Platform::ShowMessageBox(m_parent,
                                 FileListText(LoadString(StringId::IDS_UNREADABLE_LOCAL_FILE), {*file}),
                                 QString(), Platform::MB_OK | Platform::MB_ICONSTOP);
        Message(StringId::IDS_RESTORE_FAILED, Platform::MB_ICONSTOP);
        return;
    }
    // Once the SAVE went out the tester may store the file whatever the program does: the
    // request runs to its end, and a Cancel is told as what the tester did. A file stored
    // after the Cancel, or after the request gave up waiting for the answer, is told as a
    // restore when the tester's late answer comes (the connection's claim of the path).
    struct SOutcome
    {
        std::atomic<bool> stored{false};
        std::atomic<bool> told{false};
        // The command still runs (and tells what it learns itself).
        bool running = true;
        std::optional<Device::NLinkStatus> status;
    };
    auto outcome = std::make_shared<SOutcome>();
    const QPointer<QWidget> parent(m_parent);
    CVeskoraConnection* connection = &m_connection;
    const auto tell = [outcome, parent, connection]
    {
        if (!outcome->told.exchange(true))
            TellRestored(parent, *connection);
    };
    const int claim = m_connection.ClaimLateSave(kRestoredProfilesPath,
                                                 [outcome, tell]
                                                 {
                                                     outcome->stored = true;
                                                     if (!outcome->running)
                                                         tell();
                                                 });
    bool done = false;
    bool cancelled = false;
    {
        Platform::WaitCursor wait;
        CTesterTransfer transfer(m_parent, nullptr);
        done = transfer.Run(
            [connection, bytes, outcome, tell]
            {
                const bool stored = connection->UploadToTheEnd(kRestoredProfilesPath, bytes, &outcome->status);
                if (stored)
                    outcome->stored = true;
                const CTransferCancel* transfer = CTransferCancel::Current();
                if (stored && transfer && transfer->IsCancelled())
                    QMetaObject::invokeMethod(QCoreApplication::instance(), tell, Qt::QueuedConnection);
                return stored;
            });
        cancelled = transfer.Cancelled();
        // The answer did not come in time: the tester may still be at it. Its late answer
        // is read by the requests of this wait; a Cancel leaves the rest to the claim.
        if (!done && !cancelled && !outcome->stored && outcome->status == Device::NLinkStatus::noAnswer)
        {
            done = transfer.Run(
                [connection, outcome]
                {
                    QElapsedTimer waited;
                    waited.start();
                    while (!outcome->stored && waited.elapsed() < kLateRestoreWaitMs)
                    {
                        const CTransferCancel* transfer = CTransferCancel::Current();
                        if (transfer && transfer->IsCancelled())
                            return false;
                        connection->KeepAlive();
                        std::this_thread::sleep_for(std::chrono::milliseconds(kLatePollMs));
                    }
                    return outcome->stored.load();
                });
            cancelled = transfer.Cancelled();
        }
    }
    outcome->running = false;
    if (outcome->stored)
    {
        m_connection.DropClaim(claim);
        tell();
        return;
    }
    if (cancelled)
        return;
    m_connection.DropClaim(claim);
    if (!done)
        Message(StringId::IDS_RESTORE_FAILED, Platform::MB_ICONSTOP);
}
