// The project file, the file commands and the clipboard block of CVeskDoc.
#include "document/DocView.h"
#include "document/FolderPath.h"
#include "document/ProjectPass.h"
#include "document/ProjectReader.h"
#include "document/ProjectWriter.h"
#include "document/SaveFeedback.h"
#include "document/SettingsFolders.h"
#include "document/VeskDoc.h"
#include "measurement/FolderData.h"
#include "measurement/MeasSeries1.h"
#include "measurement/MeasSeriesWrapper.h"
#include "platform/core/ErrorCodes.h"
#include "platform/core/FileException.h"
#include "platform/core/SafeFileWriter.h"
#include "platform/core/StringTable.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/FileDialog.h"
#include "platform/gui/MessageBox.h"
#include "resources/StringIds.h"
#include "streamio/FileVersionInfo.h"
#include "streamio/RamStream.h"
#include "streamio/VMArchive.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include <sys/stat.h>

namespace
{
// Marks the document as opening a file for as long as it lives: nothing may change the
// project meanwhile.
struct SOpening
{
    explicit SOpening(bool& opening) : m_opening(opening) { m_opening = true; }
    ~SOpening() { m_opening = false; }
    SOpening(const SOpening&) = delete;
    SOpening& operator=(const SOpening&) = delete;

private:
    bool& m_opening;
};

const QString kProjectHeader = QStringLiteral("VelmoR Veskador3 project file");
const QString kClipFile = QStringLiteral("RAM:ClipRamStream");
const QString kHeaderFile = QStringLiteral("RAM:ProjectHeader");
const QString kProjectFilter = QStringLiteral("Veskador 3 Project (*.v3p)|*.v3p|All Files (*.*)|*.*||");
const QString kProjectExtension = QStringLiteral("v3p");
constexpr uint16_t kFormatWord = 1;
constexpr uint32_t kArchiveBuffer = StreamIO::ARCHIVE_FILE_BUFFER;
constexpr uint32_t kRamFlags =
    StreamIO::STREAM_READ | StreamIO::STREAM_WRITE | StreamIO::STREAM_CREATE_ALWAYS;
constexpr int kAllReadings = 7;
constexpr int kProgressEnd = 1000;
// What a series takes in the project file besides its readings, and a reading, about: the
// save's progress without another file to go by.
constexpr uint64_t kEstimatedSeriesBytes = 200;
constexpr uint64_t kEstimatedReadingBytes = 8;

// Series named in the message about entries without readings; the rest are counted.
constexpr qsizetype kListedEmptySeries = 20;

// Whether the file begins as a project file does (or is a piece of that beginning): a
// file that does not is no project file at all rather than a damaged one.
bool StartsAsProject(const QString& path)
{
    QByteArray expected;
    try
    {
        StreamIO::CRamStream ram;
        ram.Open(kHeaderFile, kRamFlags);
        StreamIO::CVMArchive archive(ram.GetHandle(), StreamIO::ARCHIVE_NO_CLOSE, kArchiveBuffer);
        archive.WriteString(kProjectHeader);
        archive.Flush();
        expected.resize(qsizetype(ram.GetLength()));
        ram.SetPosition(0);
        if (ram.Read(reinterpret_cast<uint8_t*>(expected.data()), uint32_t(expected.size())) !=
            uint32_t(expected.size()))
            return true;
    }
    catch (const CFileException&)
    {
        return true;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray start = file.read(expected.size());
    return !start.isEmpty() && expected.startsWith(start);
}

uint32_t ReadLe32(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

// ---------------------------------------------------------------------------------------
// The project image

bool CVeskDoc::WriteProject(StreamIO::CVMArchive& archive, const std::vector<uint8_t>* mask,
                            const std::function<void()>& stored)
{
    archive.WriteString(kProjectHeader);
    CFileVersionInfo version;
    version.ReadFromModule();
    for (int part = 3; part >= 0; --part)
        archive.WriteWord(version.GetFileVersionPart(part));
    archive.WriteWord(kFormatWord);
    if (!mask)
    {
        archive.WriteDWord(uint32_t(m_folders.size()));
        for (const auto& [path, folder] : m_folders)
        {
            archive.WriteString(path);
            folder->Serialize(archive, nullptr, stored);
        }
        return true;
    }
    // Without a current folder there is no record to write, so none is counted.
    archive.WriteDWord(m_currentFolder ? 1 : 0);
    if (m_currentFolder)
    {
        archive.WriteString(m_currentFolder->GetName());
        m_currentFolder->Serialize(archive, mask, stored);
    }
    return true;
}

std::vector<CVeskDoc::SStagedFolder> CVeskDoc::StageProject(StreamIO::CVMArchive& archive, FolderDocument* owner)
{
    QString header;
    archive.ReadString(header);
    if (header != kProjectHeader)
        throw CFileException(Err::InvalidData, QString());
    // The program's version and the format word are not checked.
    for (int i = 0; i < 5; ++i)
    {
        uint16_t ignored = 0;
        archive.ReadWord(ignored);
    }
    uint32_t count = 0;
    archive.ReadDWord(count);
    // Every record reads its own bytes: a count the data does not hold ends with the
    // archive's end-of-data error, with no more memory taken than the records read.
    std::vector<SStagedFolder> staged;
    for (uint32_t k = 0; k < count; ++k)
    {
        SStagedFolder record;
        archive.ReadString(record.path);
        // Keys must be normalised, or folder deletes and moves by path prefix miss them.
        NormalizeFolderPath(record.path);
        record.folder = std::make_unique<CFolderData>();
        record.folder->SetDocument(owner);
        record.folder->SetName(record.path);
        record.folder->Serialize(archive);
        if (!owner)
        {
            for (int i = 0; i < record.folder->GetSeriesCount(); ++i)
            {
                const CMeasSeries1* series = record.folder->GetSeriesAt(i)->GetSeries();
                if (series && (series->IsCustomConversion(true) || series->IsCustomConversion(false)))
                    record.conversions.push_back(i);
            }
        }
        staged.push_back(std::move(record));
    }
    return staged;
}

void CVeskDoc::CommitProject(std::vector<SStagedFolder>& staged, FolderMap& folders,
                             CFolderData* targetFolder, const QString& openedPath)
{
    // Entering many folders takes long: the window keeps answering meanwhile, as it did
    // while the file was read, and nothing may change the project. The open is decided on
    // and cannot be given up any more.
    const bool many = staged.size() > size_t(CProjectPass::kSeriesPerStep);
    std::unique_ptr<SaveFeedback> feedback =
        many && m_openFeedback && !openedPath.isEmpty() ? m_openFeedback(openedPath) : nullptr;
    std::optional<SOpening> opening;
    if (feedback)
        opening.emplace(m_opening);
    SaveFeedback quiet;
    SaveFeedback& shown = feedback ? *feedback : quiet;
    shown.SetCancellable(false);
    CProjectPass pass(shown);
    size_t done = 0;
    for (SStagedFolder& record : staged)
    {
        if (!record.folder->GetDocument())
        {
            // Read apart from the project (on the reader's thread): the project's only now,
            // with the customer conversions of its series (StoreStagedConversions took them
            // in steps before; whatever it left is taken here).
            record.folder->SetDocument(this);
            for (int index : std::exchange(record.conversions, {}))
                StoreSeriesConversions(record.folder->GetSeriesAt(index)->GetSeries());
        }
        CFolderData* existing = targetFolder;
        if (const auto there = folders.find(record.path); !existing && there != folders.end())
            existing = there->second.get();
        if (existing)
        {
            // A folder that is already there keeps its series and takes the new ones, moved
            // as they were read: a large folder is no copy of every series on this thread,
            // and each series is what a folder read anew holds.
            existing->TakeEntries(*record.folder);
        }
        else
        {
            folders.emplace(record.path, std::move(record.folder));
        }
        if (++done % CProjectPass::kSeriesPerStep == 0)
            shown.SetProgress(int(done * kProgressEnd / staged.size()));
        pass.Handled();
    }
    staged.clear();
    ++m_folderGeneration;
}

void CVeskDoc::StoreStagedConversions(const QString& path, std::vector<SStagedFolder>& staged)
{
    size_t count = 0;
    for (const SStagedFolder& record : staged)
        count += record.conversions.size();
    if (count == 0)
        return;
    // Registering a conversion may write its file: for many series that takes long, so
    // the window keeps answering, as it did while the file was read, and nothing may
    // change the project meanwhile. The file is read and the open decided on: it cannot
    // be given up any more.
    std::unique_ptr<SaveFeedback> feedback = m_openFeedback ? m_openFeedback(path) : nullptr;
    const SOpening opening(m_opening);
    SaveFeedback quiet;
    SaveFeedback& shown = feedback ? *feedback : quiet;
    shown.SetCancellable(false);
    CProjectPass pass(shown);
    size_t done = 0;
    for (SStagedFolder& record : staged)
    {
        for (int index : std::exchange(record.conversions, {}))
        {
            StoreSeriesConversions(record.folder->GetSeriesAt(index)->GetSeries());
            if (++done % CProjectPass::kSeriesPerStep == 0)
                shown.SetProgress(int(done * kProgressEnd / count));
            pass.Handled();
        }
    }
}

void CVeskDoc::ClearProject()
{
    DeleteContents();
    m_projectPath.clear();
    m_fileStamp = SFileStamp();
    ClearModified();
    UpdateAllViews(nullptr, DOC_HINT_ALL);
}

bool CVeskDoc::ReadProject(StreamIO::CVMArchive& archive, CFolderData* targetFolder)
{
    std::vector<SStagedFolder> staged = StageProject(archive, this);
    CommitProject(staged, m_folders, targetFolder, QString());
    return true;
}

// ---------------------------------------------------------------------------------------
// File commands

QString CVeskDoc::ProjectFolderSetting() const
{
    QString folder;
    Settings::Registry().ReadString(Settings::kProjectsPath, folder);
    return folder;
}

void CVeskDoc::RememberProjectFolder(const QString& filePath) const
{
    QString folder = QFileInfo(filePath).absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    Settings::Registry().WriteString(Settings::kProjectsPath, folder);
}

QStringList CVeskDoc::SeriesWithoutReadings(CProjectPass& pass) const
{
    QStringList empty;
    for (const auto& [path, folder] : m_folders)
        for (const QString& name : folder->GetSeriesWithoutReadings([&pass] { pass.Handled(); }))
            empty << path + name;
    return empty;
}

void CVeskDoc::TellAboutSeriesWithoutReadings(const QStringList& empty)
{
    QString list = empty.mid(0, kListedEmptySeries).join(u'\n');
    if (empty.size() > kListedEmptySeries)
        list += u'\n' + Platform::LoadString(StringId::IDS_AND_MORE).replace(QStringLiteral("%d"),
                                                                  QString::number(empty.size() - kListedEmptySeries));
    Platform::ShowMessageBox(Platform::LoadString(StringId::IDS_EMPTY_SERIES_NOT_KEPT).replace(QStringLiteral("%s"), list),
                             Platform::MB_OK | Platform::MB_ICONINFORMATION);
}

bool CVeskDoc::SaveProject(const QString& path)
{
    if (path.isEmpty())
        return false;

    // A change made while the image is made is not in the file: the project stays modified
    // for it. Nothing should change meanwhile (the screen keeps the user's input from the
    // project), but whatever does is kept for the next save rather than marked saved.
    m_modifiedAtSave = m_modified;
    m_modified = false;
    m_saving = true;
    // Whatever ends the save, the work that waits for it goes on afterwards, and a project
    // that was modified stays so unless the save said otherwise.
    struct SSaving
    {
        CVeskDoc& doc;
        ~SSaving()
        {
            doc.m_saving = false;
            doc.m_modified = doc.m_modified || std::exchange(doc.m_modifiedAtSave, false);
        }
    } saving{*this};
    std::unique_ptr<SaveFeedback> feedback = m_saveFeedback ? m_saveFeedback(path) : nullptr;
    SaveFeedback quiet;
    {
        // Such series have no stored form: the user hears before they are gone from the
        // file. Every series is looked at, the window answering; the message comes as
        // any other, without the job's fence and wait cursor.
        CProjectPass pass(feedback ? *feedback : quiet);
        const QStringList empty = SeriesWithoutReadings(pass);
        pass.Step();
        if (!empty.isEmpty())
        {
            feedback.reset();
            TellAboutSeriesWithoutReadings(empty);
            feedback = m_saveFeedback ? m_saveFeedback(path) : nullptr;
        }
    }
    SaveFeedback& shown = feedback ? *feedback : quiet;
    CProjectPass pass(shown);

    bool saved = false;
    bool cancelled = false;
    bool openFailed = true;
    uint32_t error = Err::Success;
    QString failedFile;
    {
        // The image goes to the file as it is made; the previous file stays until the new
        // one is complete and on the disk, and stays for good after a failure.
        CProjectWriter writer(path, ExpectedImageBytes(pass), shown);
        try
        {
            if (writer.Start())
            {
                openFailed = false;
                {
                    StreamIO::CVMArchive archive(writer.GetHandle(), StreamIO::ARCHIVE_NO_CLOSE, kArchiveBuffer);
                    WriteProject(archive, nullptr, [&pass] { pass.Handled(); });
                    archive.Flush();
                }
                saved = writer.Finish();
            }
        }
        catch (const CFileException& e)
        {
            error = e.Error();
            failedFile = e.FileName();
        }
        catch (const CMemoryException&)
        {
            error = Err::NotEnoughMemory;
        }
        catch (const std::bad_alloc&)
        {
            error = Err::NotEnoughMemory;
        }
        catch (const std::system_error&)
        {
            // No thread for the writer: the system is out of what it takes.
            error = Err::NotEnoughMemory;
        }
        cancelled = !saved && writer.Cancelled();
        if (!saved && !cancelled && writer.Failed())
        {
            // The file's own failure comes first: what it says is why nothing was saved.
            error = writer.Error();
            failedFile = writer.FailedFile();
            openFailed = writer.FailedToOpen();
        }
    }
    // Settled before the feedback goes, which may look at the project's state.
    m_saving = false;
    const bool wasModified = std::exchange(m_modifiedAtSave, false);
    if (!saved)
        m_modified = m_modified || wasModified;
    feedback.reset();
    if (!saved)
    {
        // The user's cancel is no failure: the previous file stays, without a word.
        return cancelled ? false : TellSaveFailed(path, openFailed, error, failedFile);
    }
    return true;
}

uint64_t CVeskDoc::ExpectedImageBytes(CProjectPass& pass) const
{
    // The file this project came from or was saved to is about as large as its next image.
    if (m_fileStamp.exists && m_fileStamp.size > 0)
        return uint64_t(m_fileStamp.size);
    uint64_t bytes = 0;
    for (const auto& [path, folder] : m_folders)
    {
        for (int i = 0; i < folder->GetSeriesCount(); ++i)
        {
            bytes += kEstimatedSeriesBytes + kEstimatedReadingBytes * uint64_t(folder->GetSeriesReadingCount(i));
            pass.Handled();
        }
    }
    return bytes;
}

bool CVeskDoc::TellSaveFailed(const QString& path, bool openFailed, uint32_t error, const QString& failedFile) const
{
    // The previous file, the project's path, title and modified flag all stay as they were.
    Platform::ShowMessageBox(Platform::SafeFileWriter::FailureMessage(
                                 path, openFailed, Platform::SafeFileWriter::ReasonOfError(error, failedFile, path)),
                             Platform::MB_OK | Platform::MB_ICONSTOP);
    return false;
}

bool CVeskDoc::SaveProjectAs()
{
    Platform::FileDialogRequest request;
    request.save = true;
    request.initialFolder = ProjectFolderSetting();
    request.fileName = GetTitle(true);
    request.filter = kProjectFilter;
    request.defaultExtension = kProjectExtension;
    request.flags = Platform::OFN_HIDEREADONLY | Platform::OFN_OVERWRITEPROMPT;
    const std::optional<QString> chosen = Platform::ShowFileDialog(nullptr, request);
    if (!chosen)
        return false;
    // The project takes the new name only once a file of that name holds it. The folder is
    // remembered after the save, whatever its end: a settings box (another program holding
    // the settings lock) must not stand between the user's choice and the write.
    const bool saved = SaveProject(*chosen);
    RememberProjectFolder(*chosen);
    if (!saved)
        return false;
    m_projectPath = *chosen;
    RememberFileStamp(*chosen);
    UpdateAllViews(nullptr, DOC_HINT_SAVED);
    return true;
}

bool CVeskDoc::Save()
{
    if (!m_projectPath.isEmpty())
    {
        switch (CheckFileUnchanged(m_projectPath))
        {
        case NSaveTarget::cancel:
            return false;
        case NSaveTarget::saveAs:
            if (!SaveProjectAs())
                return false;
            break;
        case NSaveTarget::overwrite:
            if (!SaveProject(m_projectPath))
                return false;
            RememberFileStamp(m_projectPath);
            break;
        }
    }
    else if (!SaveProjectAs())
    {
        return false;
    }
    UpdateAllViews(nullptr, DOC_HINT_SAVED);
    return true;
}

CVeskDoc::SFileStamp CVeskDoc::StampOf(const QString& path)
{
    SFileStamp stamp;
    struct stat st{};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = uint64_t(st.st_dev);
    stamp.inode = uint64_t(st.st_ino);
    stamp.size = int64_t(st.st_size);
    stamp.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

void CVeskDoc::RememberFileStamp(const QString& path)
{
    m_fileStamp = StampOf(path);
}

CVeskDoc::NSaveTarget CVeskDoc::CheckFileUnchanged(const QString& path) const
{
    const SFileStamp now = StampOf(path);
    // A file that is gone loses nothing when it is written again.
    if (!now.exists || now == m_fileStamp)
        return NSaveTarget::overwrite;
    const int answer = Platform::ShowMessageBox(
        Platform::LoadString(StringId::IDS_PROJECT_CHANGED_ON_DISK).arg(path),
        Platform::MB_YESNOCANCEL | Platform::MB_ICONEXCLAMATION | Platform::MB_DEFBUTTON2);
    if (answer == Platform::IDYES)
        return NSaveTarget::overwrite;
    return answer == Platform::IDNO ? NSaveTarget::saveAs : NSaveTarget::cancel;
}

bool CVeskDoc::AskToSaveChanges()
{
    if (!IsModified() || !HasFolders())
        return true;
    const int answer = Platform::ShowMessageBox(Platform::LoadString(StringId::IDS_SAVE_CHANGES),
                                                Platform::MB_YESNOCANCEL);
    if (answer == Platform::IDCANCEL)
        return false;
    return answer != Platform::IDYES || Save();
}

bool CVeskDoc::CloseProject()
{
    if (!AskToSaveChanges())
        return false;
    ClearProject();
    return true;
}

bool CVeskDoc::IsProjectFile(const QString& path) const
{
    if (m_projectPath.isEmpty())
        return false;
    const QFileInfo open(m_projectPath);
    const QFileInfo other(path);
    if (open.exists() && other.exists())
        return open.canonicalFilePath() == other.canonicalFilePath();
    return open.absoluteFilePath() == other.absoluteFilePath();
}

bool CVeskDoc::StageProjectFile(const QString& path, std::vector<SStagedFolder>& staged)
{
    auto tell = [&path](uint32_t id, const QString& detail = QString())
    {
        QString text = Platform::LoadString(id).replace(QStringLiteral("%1"), path);
        Platform::ShowMessageBox(text.replace(QStringLiteral("%2"), detail), Platform::MB_OK | Platform::MB_ICONEXCLAMATION);
        return false;
    };
    const QFileInfo info(path);
    // Only a regular file is read: a folder fails obscurely, and a pipe would wait forever.
    if (!info.isFile())
        return tell(StringId::IDS_OPEN_NOT_A_FILE);

    // The file is read and parsed on a thread of its own while the window keeps answering
    // (and takes no input); the folders it makes belong to no document until the whole
    // file is read, so nothing of the project changes meanwhile.
    uint32_t error = Err::Success;
    uint64_t failedAt = 0;
    bool cancelled = false;
    {
        std::unique_ptr<SaveFeedback> feedback = m_openFeedback ? m_openFeedback(path) : nullptr;
        // Declared after the feedback, so that the open is over when the feedback goes
        // (which may look at the project's state).
        const SOpening opening(m_opening);
        SaveFeedback quiet;
        CProjectReader reader(path, uint64_t(std::max<qint64>(info.size(), 0)), feedback ? *feedback : quiet);
        std::vector<SStagedFolder> parsed;
        if (reader.Run([&parsed](StreamIO::CVMArchive& archive) { parsed = StageProject(archive, nullptr); }))
        {
            staged = std::move(parsed);
            return true;
        }
        // Counts are checked against the bytes at hand, so only a damaged file asks for
        // more memory than there is.
        error = reader.AccessDenied() ? Err::AccessDenied : reader.OutOfMemory() ? Err::InvalidData : reader.Error();
        failedAt = reader.FailedAt();
        cancelled = reader.Cancelled();
        // A file read whole but cancelled is freed aside (a failed read freed its part on
        // the reader's thread).
        if (!parsed.empty())
            DisposeAside(std::make_shared<std::vector<SStagedFolder>>(std::move(parsed)));
    }
    staged.clear();
    // The user's cancel is no failure: the project stays as it was, without a word.
    if (cancelled)
        return false;
    if (error == Err::AccessDenied)
        return tell(StringId::IDS_OPEN_NO_PERMISSION);
    if (info.size() == 0)
        return tell(StringId::IDS_OPEN_EMPTY);
    if (!StartsAsProject(path))
        return tell(StringId::IDS_OPEN_NOT_PROJECT);
    if (error == Err::HandleEof || error == Err::InvalidData || error == Err::InsufficientBuffer)
        return tell(StringId::IDS_OPEN_DAMAGED, QString::number(failedAt));
    return tell(StringId::IDS_OPEN_READ_FAILED, QString::number(error));
}

bool CVeskDoc::OpenProject(const QString& path, bool merge)
{
    QString chosen = path;
    if (chosen.isEmpty())
    {
        Platform::FileDialogRequest request;
        request.initialFolder = ProjectFolderSetting();
        request.fileName = QStringLiteral("*.v3p");
        request.filter = kProjectFilter;
        request.defaultExtension = kProjectExtension;
        request.flags = Platform::OFN_HIDEREADONLY | Platform::OFN_OVERWRITEPROMPT;
        const std::optional<QString> answer = Platform::ShowFileDialog(nullptr, request);
        if (!answer || answer->isEmpty())
            return false;
        chosen = *answer;
    }
    // A path from the command line may name no file at all; saying it is not a project
    // file would send the user looking for a damaged file.
    if (!QFileInfo::exists(chosen))
    {
        Platform::ShowMessageBox(Platform::LoadString(StringId::IDS_FILE_NOT_FOUND).replace(QStringLiteral("%s"), chosen),
                                 Platform::MB_OK | Platform::MB_ICONEXCLAMATION);
        return false;
    }
    RememberProjectFolder(chosen);

    // Opening the file that is open now: the save the close question offers comes first and
    // the file is read after it, so what was just saved is what is shown (and No reverts
    // to the saved file). Nothing read before the save could be written back over it.
    const bool reopening = !merge && IsProjectFile(chosen);
    if (reopening && !AskToSaveChanges())
        return false;
    const SFileStamp stamp = StampOf(chosen);

    // The whole file is read before the project changes: a file that cannot be read
    // leaves the open project as it was, and the views are not told anything.
    std::vector<SStagedFolder> staged;
    if (!StageProjectFile(chosen, staged))
        return false;
    // Only a readable file puts the open project up for closing (and saving); the file
    // open now was asked about already.
    if (!reopening && !merge && !AskToSaveChanges())
    {
        // Freeing a large project read takes long: aside, as the project it replaces.
        DisposeAside(std::make_shared<std::vector<SStagedFolder>>(std::move(staged)));
        return false;
    }
    StoreStagedConversions(chosen, staged);
    int unreadable = 0;
    for (const SStagedFolder& record : staged)
        unreadable += record.folder->GetUnreadableCount();
    // A project opened is put together while the old one still stands, as the window shows
    // it (entering many folders lets the window answer, and paint what it shows), and takes
    // its place at once; an added one goes into the open project, whose folders all stay.
    FolderMap opened;
    if (!merge)
        CommitProject(staged, opened, nullptr, chosen);
    QString shownFolder;
    if (reopening)
    {
        // The tree keeps the item it shows when the file still holds that folder, so the
        // folder stays current; otherwise the tree chooses another item and says so.
        shownFolder = m_currentPath;
        DeleteContents();
        m_projectPath.clear();
    }
    else if (!merge)
    {
        ClearProject();
    }
    if (merge)
        CommitProject(staged, m_folders, nullptr, chosen);
    else
    {
        m_folders = std::move(opened);
        ++m_folderGeneration;
    }
    if (CFolderData* folder = shownFolder.isEmpty() ? nullptr : LookupFolder(shownFolder))
        SetCurrentFolder(folder, shownFolder, true);
    if (merge)
    {
        // The open project changed and no longer matches its file.
        m_modified = true;
    }
    else
    {
        m_modified = false;
        m_projectPath = chosen;
        m_fileStamp = stamp;
    }
    UpdateAllViews(nullptr, DOC_HINT_ALL);
    if (unreadable > 0)
        Platform::ShowMessageBox(
            Platform::LoadString(StringId::IDS_UNREADABLE_SERIES_KEPT).replace(QStringLiteral("%d"), QString::number(unreadable)),
            Platform::MB_OK | Platform::MB_ICONEXCLAMATION);
    return true;
}

// ---------------------------------------------------------------------------------------
// Clipboard

bool CVeskDoc::CopySeries(std::vector<uint8_t>& mask)
{
    if (!m_currentFolder || m_currentFolder->GetSeriesCount() == 0)
        return false;
    int chosen = 0;
    const size_t n = std::min(mask.size(), size_t(m_currentFolder->GetSeriesCount()));
    for (size_t i = 0; i < n; ++i)
    {
        if (mask[i] != 1)
            continue;
        CMeasSeries1* series = m_currentFolder->GetSeriesAt(int(i))->GetSeries();
        // A series without readings has nothing to copy.
        if (series && series->GetCount(kAllReadings) > 0)
            ++chosen;
        else
            mask[i] = 0;
    }
    if (chosen == 0)
        return false;

    m_folderCutPending = false;
    m_folderCopyPending = false;
    m_seriesCopyPending = true;

    QByteArray block;
    try
    {
        StreamIO::CRamStream ram;
        ram.Open(kClipFile, kRamFlags);
        // Closing the archive would close the RAM file and drop its bytes: the image is
        // taken out while the archive is still open.
        StreamIO::CVMArchive archive(ram.GetHandle(), StreamIO::ARCHIVE_NO_CLOSE, kArchiveBuffer);
        WriteProject(archive, &mask);
        archive.Flush();
        const uint32_t length = ram.GetLength();
        block = QByteArray(qsizetype(length) + 4, '\0');
        auto* p = reinterpret_cast<uint8_t*>(block.data());
        p[0] = uint8_t(length);
        p[1] = uint8_t(length >> 8);
        p[2] = uint8_t(length >> 16);
        p[3] = uint8_t(length >> 24);
        ram.SetPosition(0);
        if (ram.Read(p + 4, length) != length)
            return false;
    }
    catch (const CFileException&)
    {
        return false;
    }
    catch (const CMemoryException&)
    {
        return false;
    }
    Platform::ClipboardService::Content content;
    content.privateFormats.insert(kClipboardFormat, block);
    return Platform::Clipboard().Set(content);
}

bool CVeskDoc::PasteSeries()
{
    if (!Platform::Clipboard().HasPrivateFormat(kClipboardFormat))
        return true;
    // Offered by a program that did not hand it over (stopped, or gone meanwhile): the
    // user hears of it, and the project stays as it was.
    const std::optional<QByteArray> block = Platform::Clipboard().PrivateData(kClipboardFormat);
    if (!block)
    {
        Platform::ShowMessageBox(Platform::LoadString(StringId::IDS_CLIPBOARD_NO_ANSWER),
                                 Platform::MB_OK | Platform::MB_ICONEXCLAMATION);
        return false;
    }
    // Any program can put data under our format's name: the count must fit the block.
    if (block->size() < 4 || ReadLe32(*block) > uint64_t(block->size() - 4))
        throw CFileException(Err::InvalidData, kClipFile);
    const uint32_t length = ReadLe32(*block);

    std::vector<SStagedFolder> staged;
    {
        StreamIO::CRamStream ram;
        ram.Open(kClipFile, kRamFlags);
        if (ram.Write(block->constData() + 4, length) != length)
            throw CFileException(Err::WriteFault, kClipFile);
        StreamIO::CVMArchive archive(ram.GetHandle(), StreamIO::ARCHIVE_LOAD, kArchiveBuffer);
        staged = StageProject(archive, this);
        archive.Close();
    }
    // The pasted series come selected as they were copied, and they alone are selected.
    if (m_currentFolder)
        for (int i = 0; i < m_currentFolder->GetSeriesCount(); ++i)
            m_currentFolder->SetSeriesSelected(i, 0);
    const QString firstPasted = staged.empty() ? QString() : staged.front().path;
    CommitProject(staged, m_folders, m_currentFolder, QString());
    if (m_currentFolder)
        m_currentFolder->Sort(m_currentFolder->GetSortOrder());
    else if (CFolderData* created = firstPasted.isEmpty() ? nullptr : LookupFolder(firstPasted))
        // A paste without a project made the project: its folder is shown.
        SetCurrentFolder(created, firstPasted, true);
    m_modified = true;
    // While the tree pastes into a folder that is not shown, the views stay as they are.
    if (!m_savedFolder || m_savedFolder == m_currentFolder)
        UpdateAllViews(nullptr, DOC_HINT_ALL);
    return true;
}

// Asked four times a second to enable Paste: from the types the clipboard offers alone,
// never from its content, which another program may take long to hand over or never do. A
// block that turns out empty or damaged is refused when pasted.
bool CVeskDoc::CanPaste() const
{
    return Platform::Clipboard().HasPrivateFormat(kClipboardFormat);
}
